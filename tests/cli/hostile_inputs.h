// Small files whose headers claim far more pixels than their bytes can
// hold, one or more for each format encode reads. The tests check that
// each is refused as cut short; scripts/memory_check.sh runs the program on
// the same files (written by make_hostile_inputs) and measures its peak
// resident memory.
#ifndef TESTS_CLI_HOSTILE_INPUTS_H
#define TESTS_CLI_HOSTILE_INPUTS_H

#include <string>
#include <vector>

namespace clitest {

struct HostileInput {
    std::string name;   // a file name, its extension the format's
    std::string bytes;  // the whole file
    std::string reason; // how encode's message begins, after "macpaint: PATH: "
};

[[nodiscard]] std::vector<HostileInput> hostileInputs();

} // namespace clitest

#endif // TESTS_CLI_HOSTILE_INPUTS_H

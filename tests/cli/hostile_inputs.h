// Small files whose headers claim far more pixels than their bytes can
// hold, one or more for each format encode reads, and small files claiming
// 16384 x 16384 pixels, zeros or junk after a valid header, or a valid
// picture that deflate packs into 32 KB. The tests check that each is
// refused, as cut short or as needing more memory than --memory-limit
// allows; scripts/memory_check.sh runs the program on the same files
// (written by make_hostile_inputs) and measures its peak resident memory.
#ifndef TESTS_CLI_HOSTILE_INPUTS_H
#define TESTS_CLI_HOSTILE_INPUTS_H

#include <string>
#include <vector>

namespace clitest {

struct HostileInput {
    std::string name;   // a file name, its extension the format's
    std::string bytes;  // the whole file
    std::string reason; // how encode's message begins, after "macpaint: PATH: "
    int peakMegabytes;  // the most resident memory encode may take on it
};

[[nodiscard]] std::vector<HostileInput> hostileInputs();

} // namespace clitest

#endif // TESTS_CLI_HOSTILE_INPUTS_H

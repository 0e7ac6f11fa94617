// Writes the files of hostileInputs() into a folder, with a list of them:
// "NAME<TAB>PEAK MB<TAB>REASON" a line. scripts/memory_check.sh runs encode on each.
#include <cstdio>
#include <fstream>
#include <string>

#include "hostile_inputs.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_inputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::ofstream list(folder + "/inputs.tsv");
    for (const clitest::HostileInput& input : clitest::hostileInputs()) {
        std::ofstream(folder + "/" + input.name, std::ios::binary) << input.bytes;
        list << input.name << '\t' << input.peakMegabytes << '\t' << input.reason << '\n';
    }
    return list.good() ? 0 : 1;
}

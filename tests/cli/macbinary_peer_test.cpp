// Saved files in the hands of standard MacBinary tools, run as a user runs
// them: macutils' macsave unpacks the data fork, hfsutils' hcopy puts the
// file onto an HFS disk image made by hformat in the test's folder, and
// netpbm's macptopbm reads the fork back as the picture that was saved.
// Both tools must see the fork's exact bytes: a header that reports no fork,
// or a fork not padded to its 128-byte blocks, loses the picture.
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace clitest {
namespace {

// Runs a shell command line in the folder, with HOME there too: hfsutils
// keeps its current volume in $HOME/.hcwd.
[[nodiscard]] Outcome shellIn(const ScratchFolder& folder, const std::string& commandLine)
{
    RunOptions options;
    options.program = "/bin/sh";
    options.environment["HOME"] = folder.path();
    return run({"-c", "cd \"$0\" && " + commandLine, folder.path()}, options);
}

// Pixels no run code shortens: most rows code as literals, so the data
// fork passes the 32,768 bytes where an unpadded fork is cut short.
[[nodiscard]] Picture noisePicture()
{
    Picture picture = blankPicture(576, 720);
    std::uint32_t state = 12345;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            state = state * 1103515245U + 12345U;
            picture.set(x, y, ((state >> 16) & 1U) != 0);
        }
    }
    return picture;
}

[[nodiscard]] std::size_t dataForkLength(const std::string& file)
{
    std::size_t length = 0;
    for (std::size_t i = 83; i < 87; ++i) {
        length = (length << 8) | static_cast<std::uint8_t>(file.at(i));
    }
    return length;
}

struct PeerCase {
    std::string label;
    Picture picture;
};

void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.label;
}

class MacBinaryPeers : public ::testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override
    {
        writeFile(folder / "in.pbm", pbmBytes(GetParam().picture));
        const Outcome encoded = run({"encode", folder / "in.pbm", "-o", folder / "Moon.mac"});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        saved = readText(folder / "Moon.mac");
        ASSERT_GT(saved.size(), 640U);
        fork = saved.substr(128, dataForkLength(saved));
    }

    // The fork read as a plain MacPaint file by netpbm.
    void expectPicture(const std::string& forkPath) const
    {
        const Outcome read = shellIn(folder, "macptopbm '" + forkPath + "'");
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_TRUE(parsePbm(read.out) == GetParam().picture) << "macptopbm's picture differs";
    }

    ScratchFolder folder;
    std::string saved;
    std::string fork;
};

TEST_P(MacBinaryPeers, MacsaveUnpacksTheExactDataFork)
{
    const Outcome unpacked = shellIn(folder, "macsave -d < Moon.mac");
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    ASSERT_TRUE(exists(folder / "Moon.mac.data")) << "no data fork under the MacBinary name";
    EXPECT_TRUE(readText(folder / "Moon.mac.data") == fork) << "macsave's data fork differs";
    expectPicture("Moon.mac.data");
}

TEST_P(MacBinaryPeers, HcopyPutsItOntoAnHfsImage)
{
    const Outcome made = shellIn(folder, "dd if=/dev/zero of=disk.hfs bs=1024 count=1440 2>&1 && "
                                         "hformat -l Scratch disk.hfs && hcopy -m Moon.mac : && "
                                         "hls -l && hcopy -r :Moon.mac back.data && humount");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // hls -l: kind, type/creator, resource and data fork sizes, date, name.
    const std::regex listed("PNTG/MPNT +0 +" + std::to_string(fork.size()) + " .* Moon\\.mac\n");
    EXPECT_TRUE(std::regex_search(made.out, listed)) << made.out;
    EXPECT_TRUE(readText(folder / "back.data") == fork) << "hcopy's data fork differs";
    expectPicture("back.data");
}

// Mac names that a path cannot carry to the module, written into the
// header by the command: hfsutils checks the header's CRC and lists the file
// under its name.
TEST_P(MacBinaryPeers, HcopyTakesMacNamesThatAreNoPaths)
{
    const struct {
        std::string name;   // given to --name
        std::string listed; // by hls
    } cases[] = {{"a/../b", "a/../b"}, {"/", "/"}, {"x/", "x/"}, {"c:d", "c/d"}};
    std::string commands = "dd if=/dev/zero of=disk.hfs bs=1024 count=1440 2>&1 && "
                           "hformat -l Scratch disk.hfs";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string file = "n" + std::to_string(i) + ".mac";
        const Outcome encoded =
            run({"encode", folder / "in.pbm", "-o", folder / file, "--name", cases[i].name});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        commands += " && hcopy -m " + file + " :";
    }
    const Outcome made = shellIn(folder, commands + " && hls -1 && humount");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const auto& c : cases) {
        EXPECT_NE(made.out.find("\n" + c.listed + "\n"), std::string::npos) << made.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, MacBinaryPeers,
                         ::testing::Values(PeerCase{"Detailed", detailedPicture()},
                                           PeerCase{"Noise", noisePicture()}),
                         [](const ::testing::TestParamInfo<PeerCase>& p) { return p.param.label; });

} // namespace
} // namespace clitest

// Saved files in the hands of standard MacBinary tools, run as a user runs
// them: macutils' macsave unpacks the data fork, hfsutils' hcopy puts the
// file onto an HFS disk image made by hformat in the test's folder, and
// netpbm's macptopbm reads the fork back as the picture that was saved.
// Both tools must see the fork's exact bytes: a header that reports no fork,
// or a fork not padded to its 128-byte blocks, loses the picture.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support/reference.h"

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

[[nodiscard]] std::uint32_t wordAt(const std::string& file, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = offset; i < offset + 4; ++i) {
        word = (word << 8) | static_cast<std::uint8_t>(file.at(i));
    }
    return word;
}

// Seconds from 1904, the Mac's epoch, to 1970.
constexpr std::int64_t MAC_EPOCH_TO_UNIX = 2'082'844'800;

// Every saved file has a Mac name and dates: a file's its source's
// modification time, a stream's the time of the save, each in the
// header's created and modified fields with the CRC over them, so that
// hcopy -m takes even a piped file and hls -l shows its date.
TEST(MacMetadata, SavedFilesAreNamedAndDatedOnAnHfsDisk)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    // 3 February 2001, 04:05:06 UTC.
    constexpr std::int64_t SOURCE_TIME = 981'173'106;
    const std::array<timespec, 2> times{timespec{SOURCE_TIME, 0}, timespec{SOURCE_TIME, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "in.pbm").c_str(), times.data(), 0), 0);

    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const Outcome piped = shellIn(folder, "cat in.pbm | '" + std::string(MACPAINT_PROGRAM) +
                                              "' encode - -o - > piped.mac");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "macpaint: standard input: warning: no name to give the Mac file; it is "
                         "named 'untitled' (--name NAME names it)\n");
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    const Outcome named = run({"encode", folder / "in.pbm", "-o", folder / "Moon.mac"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, "");
    const Outcome streamed = shellIn(folder, "'" + std::string(MACPAINT_PROGRAM) +
                                                 "' encode in.pbm -o - > streamed.bin");
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.err, "");

    const struct {
        std::string file;
        std::string macName;
        std::int64_t earliest;
        std::int64_t latest;
    } cases[] = {{"piped.mac", "untitled", before, after},
                 {"Moon.mac", "Moon.mac", SOURCE_TIME, SOURCE_TIME},
                 {"streamed.bin", "in.mac", SOURCE_TIME, SOURCE_TIME}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string saved = readText(folder / c.file);
        ASSERT_GT(saved.size(), 128U);
        EXPECT_EQ(macBinaryName(saved), c.macName);
        const std::int64_t created = wordAt(saved, 91) - MAC_EPOCH_TO_UNIX;
        EXPECT_GE(created, c.earliest);
        EXPECT_LE(created, c.latest);
        EXPECT_EQ(wordAt(saved, 95), wordAt(saved, 91));
        const std::uint16_t crc = reference::crc16Xmodem(
            std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), 124));
        EXPECT_EQ(static_cast<std::uint8_t>(saved[124]), crc >> 8);
        EXPECT_EQ(static_cast<std::uint8_t>(saved[125]), crc & 0xFF);
    }

    const Outcome disk = shellIn(
        folder, "export TZ=UTC && dd if=/dev/zero of=disk.hfs bs=1024 count=1440 2>&1 && "
                "hformat -l Scratch disk.hfs && hcopy -m piped.mac : && hcopy -m Moon.mac : && "
                "hcopy -m streamed.bin : && hls -l && humount");
    ASSERT_EQ(disk.status, 0) << disk.out << disk.err;
    // hls -l gives a date within six months as "Mon DD HH:MM", an older one
    // as "Mon DD  YYYY", in local time, here UTC.
    EXPECT_TRUE(std::regex_search(disk.out,
                                  std::regex(" [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d untitled\n")))
        << disk.out;
    EXPECT_TRUE(std::regex_search(disk.out, std::regex(" Feb  3  2001 Moon\\.mac\n"))) << disk.out;
    EXPECT_TRUE(std::regex_search(disk.out, std::regex(" Feb  3  2001 in\\.mac\n"))) << disk.out;
}

// The header's dates are 32-bit seconds from 1904, which end in 2040: a
// source dated outside them is saved, its date taken to the nearer end.
TEST(MacMetadata, ADateTheHeaderCannotHoldIsTakenToItsNearerEnd)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    const struct {
        std::int64_t time;
        std::uint32_t field;
    } cases[] = {{-2'208'988'800, 0},            // 1 January 1900
                 {4'102'444'800, 0xFFFF'FFFFU}, // 1 January 2100
                 {0, 2'082'844'800}};           // 1 January 1970
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const std::array<timespec, 2> times{timespec{c.time, 0}, timespec{c.time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "in.pbm").c_str(), times.data(), 0), 0);
        const Outcome encoded = run({"encode", folder / "in.pbm", "-o", folder / "out.mac"});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const std::string saved = readText(folder / "out.mac");
        EXPECT_EQ(wordAt(saved, 91), c.field);
        EXPECT_EQ(wordAt(saved, 95), c.field);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, MacBinaryPeers,
                         ::testing::Values(PeerCase{"Detailed", detailedPicture()},
                                           PeerCase{"Noise", noisePicture()}),
                         [](const ::testing::TestParamInfo<PeerCase>& p) { return p.param.label; });

} // namespace
} // namespace clitest

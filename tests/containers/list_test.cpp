// macpaint list, run as a user runs it, on a zip that bsdtar makes of real
// MacPaint files (one with its AppleDouble sidecar under __MACOSX/, one in a
// BinHex file from macutils' binhex) and a text file: each line agrees with
// lsar's listing of the same zip, the pictures are told from the rest, and
// a damaged member or a file that is no container fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container_support.h"
#include "containers/apple_single.h"

namespace containertest {
namespace {

// Gives the first line that holds the part anywhere in it, so the part must be specific enough to
// pick one line. The reference points into the caller's vector, which must outlive it. With no
// match it throws, which fails the test there instead of comparing against a wrong line.
[[nodiscard]] const std::string& lineWith(const std::vector<std::string>& lines,
                                          const std::string& part)
{
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return line;
        }
    }
    throw std::runtime_error("no line with " + part);
}

// Builds a fresh folder and art.zip for each test, since gtest makes a new fixture object every
// time. The loose files stay beside the zip, and the last test reuses them.
class List : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<Fixture> some = someFixtures();
        plain = some[0];
        macBinary = some[1];
        std::filesystem::create_directories(folder / "art");
        std::filesystem::create_directories(folder / "__MACOSX/art");
        testsupport::writeFile(folder / "art/moon", plain.dataFork);
        // Only type and creator are set. The data fork goes into art/moon bare, so the PNTG and
        // MPNT expected for it can come only from this sidecar, which is paired by its place and
        // its "._" name.
        containers::MacFile sidecar;
        sidecar.type = fourCC("PNTG");
        sidecar.creator = fourCC("MPNT");
        testsupport::writeFile(folder / "__MACOSX/art/._moon", containers::writeAppleDouble(sidecar));
        // No type or creator is passed, unlike binhexOf in walk_test.cpp for a fixture that is not
        // MacBinary, so this one has to bring its own.
        const Outcome coded = runIn(testsupport::fixtureDir().string(), {"binhex", macBinary.name});
        ASSERT_EQ(coded.status, 0) << coded.err;
        testsupport::writeFile(folder / "art/sun.hqx", coded.out);
        testsupport::writeFile(folder / "art/notes.txt", std::string_view("not a picture\n"));
        // Run inside the folder so that members are stored under relative names such as art/moon,
        // which the tests search for.
        const Outcome zipped = runIn(folder.path(), {"bsdtar", "--format", "zip", "-cf", "art.zip",
                                                     "art", "__MACOSX"});
        ASSERT_EQ(zipped.status, 0) << zipped.err;
    }

    ScratchFolder folder;
    Fixture plain;
    Fixture macBinary;
};

TEST_F(List, EachFileAgreesWithLsarAndThePicturesAreTold)
{
    const Outcome listed = clitest::run({"list", "--json", folder / "art.zip"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> lines = linesOf(listed.out);
    // Four files went in but three lines come out: the sidecar is folded into art/moon, and
    // folders get no line.
    ASSERT_EQ(lines.size(), 3U) << listed.out;

    const std::string& moon = lineWith(lines, "\"path\":\"art/moon\"");
    EXPECT_NE(moon.find("\"chain\":[{\"kind\":\"zip\",\"path\":\"" + (folder / "art.zip") + "\"}]"),
              std::string::npos)
        << moon;
    EXPECT_NE(moon.find("\"type\":\"PNTG\",\"creator\":\"MPNT\""), std::string::npos) << moon;
    // The closing comma ends the number, so a size of 512 would not match 5120.
    EXPECT_NE(moon.find("\"dataFork\":" + std::to_string(plain.dataFork.size()) + ","),
              std::string::npos);
    EXPECT_NE(moon.find("\"macpaint\":true"), std::string::npos);

    // Found by its chain, because the file's own path is the name held inside the BinHex file.
    const std::string& sun = lineWith(lines, "{\"kind\":\"binhex\",\"path\":\"art/sun.hqx\"}");
    EXPECT_NE(sun.find("\"type\":\"" + std::string(macBinary.type.data(), 4) + "\""),
              std::string::npos)
        << sun;
    EXPECT_NE(sun.find("\"dataFork\":" + std::to_string(macBinary.dataFork.size()) + ","),
              std::string::npos);
    EXPECT_NE(sun.find("\"resourceFork\":" + std::to_string(macBinary.resourceForkSize) + ","),
              std::string::npos);
    EXPECT_NE(sun.find("\"macpaint\":true"), std::string::npos);

    const std::string& notes = lineWith(lines, "\"path\":\"art/notes.txt\"");
    EXPECT_NE(notes.find("\"macpaint\":false"), std::string::npos) << notes;
    // Neither a sidecar nor a wrapper gives the notes a type.
    EXPECT_NE(notes.find("\"type\":null"), std::string::npos);

    // lsar lists the same members with the same sizes, and the sidecar's
    // type and creator for art/moon.
    const Outcome peer = runIn(folder.path(), {"lsar", "-j", "art.zip"});
    ASSERT_EQ(peer.status, 0) << peer.err;
    // 14 is the length of "not a picture\n". It is spelled as size_t so that both pairs have one
    // type, as the braced list needs.
    for (const auto& [path, size] :
         {std::pair{std::string("art/moon"), plain.dataFork.size()},
          std::pair{std::string("art/notes.txt"), std::size_t{14}}}) {
        // lsar gives an entry's size just before its name.
        const std::size_t at = peer.out.find("\"XADFileName\": \"" + path + "\"");
        ASSERT_NE(at, std::string::npos) << path;
        const std::size_t sized = peer.out.rfind("\"XADFileSize\": ", at);
        ASSERT_NE(sized, std::string::npos) << path;
        // The slice starts at the size key, so a result of 0 means the expected value stands right
        // there.
        EXPECT_EQ(peer.out.substr(sized, at - sized).find("\"XADFileSize\": " + std::to_string(size) + ","),
                  0U)
            << path;
    }
    // PNTG read as a big-endian number: 0x504E5447 is 1347310663.
    EXPECT_NE(peer.out.find("\"XADFileType\": 1347310663"), std::string::npos);
}

TEST_F(List, TextLinesNameTheChainAndTheFacts)
{
    const Outcome listed = clitest::run({"list", folder / "art.zip"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> lines = linesOf(listed.out);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_NE(lineWith(lines, "art/moon").find(": zip: art/moon, type PNTG, creator MPNT"),
              std::string::npos);
    EXPECT_NE(lineWith(lines, "art/sun.hqx").find(": zip > binhex art/sun.hqx: "),
              std::string::npos);
    EXPECT_NE(lineWith(lines, "art/sun.hqx").find(", MacPaint image"), std::string::npos);
}

TEST_F(List, ADamagedMemberOrAFileThatIsNoContainerFailsTheRun)
{
    std::string hqx = testsupport::readText(folder / "art/sun.hqx");
    hqx.resize(hqx.size() / 2);
    testsupport::writeFile(folder / "cut.hqx", hqx);
    const Outcome cut = clitest::run({"list", folder / "cut.hqx", folder / "art.zip"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("error: BinHex: cut short"), std::string::npos) << cut.out;
    // One line for the cut file, whose error goes to standard output, plus three for the zip.
    EXPECT_EQ(linesOf(cut.out).size(), 4U) << "the zip after it is listed too";

    const Outcome none = clitest::run({"list", folder / "art/notes.txt"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("not a container this program reads"), std::string::npos) << none.err;
}

} // namespace
} // namespace containertest

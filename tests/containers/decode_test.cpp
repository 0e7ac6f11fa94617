// macpaint decode CONTAINER... -d DIR, run as a user runs it: a tar whose
// member names climb out of the folder, begin at the root, repeat each
// other or hold control bytes (and a BinHex file among them) is decoded
// into DIR alone, every picture to its fixture's PBM under a safe name, with
// a manifest line for each whose SHA-256 is sha256sum's; a damaged member is
// listed in the manifest and fails the run while the rest are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "container_support.h"
#include "containers/binhex.h"

namespace containertest {
namespace {

// Paths are relative to the folder and kept in a set, so the order in which the disk lists them
// does not matter. Folders are left out, so an empty one goes unnoticed.
[[nodiscard]] std::set<std::string> filesUnder(const std::string& folder)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.insert(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    return files;
}

// Leaves a file named digested in the folder, so a test must check the folder's own listing before
// it calls this. The first 64 characters of the output are the hex digest; the file name after
// them is dropped.
[[nodiscard]] std::string sha256sum(const ScratchFolder& folder, const Bytes& bytes)
{
    testsupport::writeFile(folder / "digested", bytes);
    const Outcome digest = runIn(folder.path(), {"sha256sum", "digested"});
    return digest.out.substr(0, 64);
}

TEST(DecodeContainers, HostileNamesStayInTheFolderAndEveryPictureIsItsFixture)
{
    const ScratchFolder folder;
    const std::vector<Fixture> some = someFixtures();
    const Fixture& a = some[0];
    const Fixture& b = some[1];
    containers::MacFile coded;
    // The literal is split because a hex escape takes as many hex digits as follow: unsplit, the e
    // of evil would become part of the escape.
    coded.macName = "..:\x01" "evil"; // the Mac name "../\x01evil"
    coded.dataFork = b.dataFork;
    const std::string hqx = containers::writeBinHex(coded);
    // The two fixtures are spread over the names so that a mix-up shows in the pixels; dup and
    // dup.mac, which both want dup.pbm, hold different pictures. The notes member is neither a
    // picture nor a container, and must yield no output and no failure.
    const Bytes tar = tarOf({
        {tarHeader("../../evil", a.dataFork.size()), a.dataFork},
        {tarHeader("/abs/pic", b.dataFork.size()), b.dataFork},
        {tarHeader("a/../../b", a.dataFork.size()), a.dataFork},
        {tarHeader("dup", a.dataFork.size()), a.dataFork},
        {tarHeader("dup.mac", b.dataFork.size()), b.dataFork},
        {tarHeader("notes", 5), bytesOf("notes")},
        {tarHeader("x.hqx", hqx.size()), bytesOf(hqx)},
    });
    testsupport::writeFile(folder / "t.tar", tar);

    const Outcome decoded =
        clitest::run({"decode", folder / "t.tar", "-d", folder / "out", "--format", "pbm"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // Joined as it stands to out/t.tar, the name ../../evil would land right here beside the tar,
    // so this listing must show nothing new.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"out", "t.tar"}));
    // An archive's name becomes a folder, and so does x.hqx inside the tar. A ".." turns into
    // "__", the leading slash goes, the control byte turns into "_", and the later of two equal
    // names gets " (2)".
    const std::map<std::string, const Fixture*> expected{
        {"t.tar/__/__/evil.pbm", &a},   {"t.tar/abs/pic.pbm", &b},
        {"t.tar/a/__/__/b.pbm", &a},    {"t.tar/dup.pbm", &a},
        {"t.tar/dup (2).pbm", &b},      {"t.tar/x.hqx/__/_evil.pbm", &b},
    };
    std::set<std::string> names{"manifest.jsonl"};
    for (const auto& [name, fixture] : expected) {
        names.insert(name);
    }
    // Comparing whole sets catches a stray file, such as one made from notes, as well as a missing
    // one.
    EXPECT_EQ(filesUnder(folder / "out"), names);
    for (const auto& [name, fixture] : expected) {
        EXPECT_TRUE(readBytes(folder / ("out/" + name)) ==
                    readBytes((testsupport::fixtureDir() / (fixture->name + ".pbm")).string()))
            << name;
    }

    const std::vector<std::string> manifest = linesOf(testsupport::readText(folder / "out/manifest.jsonl"));
    // With one line for each expected picture and each name looked up below, there is no room for
    // a line about notes.
    ASSERT_EQ(manifest.size(), expected.size());
    for (const auto& [name, fixture] : expected) {
        // The digest is of the data fork, not of the PBM written or of the MacBinary file around
        // the fork.
        const std::string digest = sha256sum(folder, fixture->dataFork);
        bool found = false;
        for (const std::string& line : manifest) {
            if (line.find("\"output\":\"" + name + "\"") != std::string::npos) {
                found = true;
                EXPECT_NE(line.find("\"result\":\"decoded\""), std::string::npos) << line;
                EXPECT_NE(line.find("\"sha256\":\"" + digest + "\""), std::string::npos) << line;
                // The chain begins with the outermost container, under the path given on the
                // command line.
                EXPECT_NE(line.find("\"chain\":[{\"kind\":\"tar\",\"path\":\"" + (folder / "t.tar") + "\"}"),
                          std::string::npos)
                    << line;
            }
        }
        EXPECT_TRUE(found) << name << " not in the manifest";
    }
    const std::string& evil = *std::find_if(manifest.begin(), manifest.end(), [](const std::string& l) {
        return l.find("x.hqx/__/_evil") != std::string::npos;
    });
    EXPECT_NE(evil.find("\"path\":\"../\\u0001evil\""), std::string::npos) << evil;
    EXPECT_NE(evil.find("{\"kind\":\"binhex\",\"path\":\"x.hqx\"}"), std::string::npos) << evil;
}

// Only the BinHex file is damaged; the tar around it is whole, so the walk can go on to the next
// member.
TEST(DecodeContainers, ADamagedMemberIsInTheManifestAndTheRestAreWritten)
{
    const ScratchFolder folder;
    const std::vector<Fixture> some = someFixtures();
    std::string cut = containers::writeBinHex([&] {
        containers::MacFile file;
        file.macName = "Cut";
        file.dataFork = some[1].dataFork;
        return file;
    }());
    // The cut must come before tarHeader is called with the size, or the header would claim more
    // bytes than the body has and the tar itself would be broken.
    cut.resize(cut.size() / 2);
    const Bytes tar = tarOf({{tarHeader("cut.hqx", cut.size()), bytesOf(cut)},
                             {tarHeader("good", some[0].dataFork.size()), some[0].dataFork}});
    testsupport::writeFile(folder / "t.tar", tar);
    testsupport::writeFile(folder / "loose.mac", some[0].dataFork);

    const Outcome decoded = clitest::run(
        {"decode", folder / "t.tar", folder / "loose.mac", "-d", folder / "out", "--format", "pbm"});
    // One unreadable member is enough for status 1, even though both good pictures are written.
    EXPECT_EQ(decoded.status, 1);
    EXPECT_NE(decoded.err.find("cut short"), std::string::npos) << decoded.err;
    // A file given directly goes straight into the output folder, while a tar's members go under
    // the tar's name. Nothing is left behind for the cut member.
    EXPECT_EQ(filesUnder(folder / "out"),
              (std::set<std::string>{"loose.pbm", "manifest.jsonl", "t.tar/good.pbm"}));
    const std::vector<std::string> manifest = linesOf(testsupport::readText(folder / "out/manifest.jsonl"));
    // Three pictures went in but two lines are expected, in the tar's order: the cut member, with
    // a null output and its reason, and then a decoded one.
    ASSERT_EQ(manifest.size(), 2U);
    EXPECT_NE(manifest[0].find("\"output\":null,\"result\":\"unreadable: BinHex: cut short"),
              std::string::npos)
        << manifest[0];
    EXPECT_NE(manifest[1].find("\"result\":\"decoded\""), std::string::npos) << manifest[1];
}

} // namespace
} // namespace containertest

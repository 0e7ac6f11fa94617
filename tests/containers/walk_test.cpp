// The walk through containers inside containers, made by the real tools: a
// BinHex file (macutils' binhex) in a zip in a tar (bsdtar) gives its
// picture with the whole chain; the bounds on depth and on bytes unpacked
// hold; a damaged container inside is reported and the rest still read; no
// real MacPaint file is taken for a container.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "container_support.h"
#include "containers/binhex.h"

namespace containertest {
namespace {

using containers::Walked;

[[nodiscard]] std::string binhexOf(const Fixture& fixture)
{
    std::vector<std::string> command{"binhex"};
    if (!fixture.macBinary) {
        command.insert(command.end(), {"-d", "-t", "PNTG", "-c", "MPNT"});
    }
    command.push_back(fixture.name);
    const Outcome coded = runIn(testsupport::fixtureDir().string(), command);
    if (coded.status != 0) {
        throw std::runtime_error("binhex: " + coded.err);
    }
    return coded.out;
}

void bsdtar(const ScratchFolder& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"bsdtar"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Outcome made = runIn(folder.path(), command);
    if (made.status != 0) {
        throw std::runtime_error("bsdtar: " + made.err);
    }
}

// in/art/a.hqx and in/art/b.mac zipped as inner.zip, which goes with
// in/c.hqx into outer.tar.
struct Nest {
    ScratchFolder folder;
    std::vector<Fixture> some = someFixtures();
    Bytes outer;

    Nest()
    {
        std::filesystem::create_directories(folder / "z/art");
        std::filesystem::create_directories(folder / "t");
        testsupport::writeFile(folder / "z/art/a.hqx", binhexOf(some[0]));
        testsupport::writeFile(folder / "z/art/b.mac", some[1].dataFork);
        testsupport::writeFile(folder / "t/c.hqx", binhexOf(some[1]));
        bsdtar(folder, {"--format", "zip", "-C", "z", "-cf", "t/inner.zip", "art/a.hqx", "art/b.mac"});
        bsdtar(folder, {"--format", "ustar", "-C", "t", "-cf", "outer.tar", "inner.zip", "c.hqx"});
        outer = readBytes(folder / "outer.tar");
    }
};

[[nodiscard]] std::string chainOf(const Walked& walked)
{
    std::string text;
    for (const containers::Link& link : walked.chain) {
        text += link.kind + "(" + link.path + ")";
    }
    return text;
}

TEST(Walk, ABinHexInAZipInATarGivesItsPictureWithTheChain)
{
    const Nest nest;
    const std::vector<Walked> walked = walkAll(nest.outer);
    ASSERT_EQ(walked.size(), 3U);
    EXPECT_EQ(chainOf(walked[0]), "tar()zip(inner.zip)binhex(art/a.hqx)");
    EXPECT_TRUE(walked[0].found.file.dataFork == nest.some[0].dataFork);
    EXPECT_EQ(walked[0].found.file.type, fourCC("PNTG"));
    EXPECT_EQ(chainOf(walked[1]), "tar()zip(inner.zip)");
    EXPECT_EQ(walked[1].found.file.path, "art/b.mac");
    EXPECT_TRUE(walked[1].found.file.dataFork == nest.some[1].dataFork);
    EXPECT_EQ(chainOf(walked[2]), "tar()binhex(c.hqx)");
    EXPECT_TRUE(walked[2].found.file.dataFork == nest.some[1].dataFork);
    for (const Walked& one : walked) {
        EXPECT_EQ(one.found.error, "");
        EXPECT_EQ(one.found.warning, "");
    }
}

TEST(Walk, ContainersDeeperThanTheBoundAreHandedOutUnopened)
{
    const Nest nest;
    containers::WalkLimits limits;
    limits.depth = 2;
    const std::vector<Walked> walked = walkAll(nest.outer, limits);
    ASSERT_EQ(walked.size(), 3U);
    EXPECT_EQ(chainOf(walked[0]), "tar()zip(inner.zip)");
    EXPECT_EQ(walked[0].found.file.path, "art/a.hqx");
    EXPECT_NE(walked[0].found.error.find("nested deeper than 2"), std::string::npos);
    EXPECT_TRUE(containers::looksLikeBinHex(walked[0].found.file.dataFork));
    EXPECT_EQ(walked[1].found.error, "");
}

TEST(Walk, StopsOnceTheBytesUnpackedPassTheBound)
{
    const Nest nest;
    containers::WalkLimits limits;
    // inner.zip and then a.hqx's picture pass it.
    limits.bytes = nest.outer.size() / 2 + 100;
    const std::vector<Walked> walked = walkAll(nest.outer, limits);
    ASSERT_FALSE(walked.empty());
    EXPECT_NE(walked.back().found.error.find("more than"), std::string::npos)
        << walked.back().found.error;
    EXPECT_TRUE(walked.back().found.file.dataFork.empty());
    EXPECT_LT(walked.size(), 3U);
}

TEST(Walk, AVisitorThatSaysStopStopsIt)
{
    const Nest nest;
    int calls = 0;
    containers::walk(nest.outer, *containers::containerKindOf(nest.outer), [&](Walked&&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

TEST(Walk, ADamagedContainerInsideIsReportedAndTheRestRead)
{
    const ScratchFolder folder;
    const std::vector<Fixture> some = someFixtures();
    std::string hqx = binhexOf(some[0]);
    // A character of the header changed: its CRC fails, nothing is read.
    const std::size_t colon = hqx.find("\n:") + 2;
    hqx[colon + 3] = hqx[colon + 3] == 'A' ? 'B' : 'A';
    std::string cut = binhexOf(some[1]);
    cut.resize(cut.size() / 2);
    std::filesystem::create_directories(folder / "art");
    testsupport::writeFile(folder / "art/bad.hqx", hqx);
    testsupport::writeFile(folder / "art/cut.hqx", cut);
    testsupport::writeFile(folder / "art/good.mac", some[1].dataFork);
    bsdtar(folder, {"--format", "zip", "-cf", "art.zip", "art"});

    // bsdtar takes a folder's files in the order the file system lists
    // them: each is known by where it lies in the zip.
    const std::vector<Walked> walked = walkAll(readBytes(folder / "art.zip"));
    ASSERT_EQ(walked.size(), 3U);
    const auto at = [&](const std::string& path) -> const Walked& {
        for (const Walked& one : walked) {
            if ((one.chain.size() == 1 ? one.found.file.path : one.chain.back().path) == path) {
                return one;
            }
        }
        throw std::runtime_error(path + " not walked");
    };
    // Nothing came out of it: the file is handed out as it is, with a word.
    const Walked& bad = at("art/bad.hqx");
    EXPECT_EQ(bad.found.error, "");
    EXPECT_NE(bad.found.warning.find("looks like binhex"), std::string::npos)
        << bad.found.warning;
    EXPECT_EQ(chainOf(bad), "zip()");
    // The cut one's header was whole: its file, with the error.
    const Walked& cutOne = at("art/cut.hqx");
    EXPECT_EQ(chainOf(cutOne), "zip()binhex(art/cut.hqx)");
    EXPECT_NE(cutOne.found.error.find("cut short"), std::string::npos);
    const Walked& good = at("art/good.mac");
    EXPECT_EQ(good.found.error, "");
    EXPECT_TRUE(good.found.file.dataFork == some[1].dataFork);
}

TEST(ContainerKinds, NoRealMacPaintFileIsTakenForAContainer)
{
    for (const Fixture& fixture : fixtures()) {
        EXPECT_EQ(containers::containerKindOf(fixture.bytes), nullptr) << fixture.name;
        EXPECT_EQ(containers::containerKindOf(fixture.dataFork), nullptr) << fixture.name;
    }
    EXPECT_EQ(containers::containerKindOf({}), nullptr);
}

} // namespace
} // namespace containertest

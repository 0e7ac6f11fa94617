// macpaint info and sheet given containers, run as a user runs them: each
// picture inside a tar (one in a BinHex file there) is probed or drawn as
// the same file given loose would be, named "container: path inside"; a
// file that is no picture is passed over, and a damaged one fails the run
// while the rest are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container_support.h"
#include "containers/binhex.h"

namespace containertest {
namespace {

class InfoAndSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<Fixture> some = someFixtures();
        ASSERT_EQ(some.size(), 2U);
        a = some[0].dataFork;
        b = some[1].dataFork;
        containers::MacFile coded;
        coded.macName = "b";
        coded.dataFork = b;
        const std::string hqx = containers::writeBinHex(coded);
        std::string cut = hqx;
        cut.resize(cut.size() / 2);
        testsupport::writeFile(folder / "t.tar",
                               tarOf({{tarHeader("art/a", a.size()), a},
                                      {tarHeader("notes", 5), bytesOf("notes")},
                                      {tarHeader("art/b.hqx", hqx.size()), bytesOf(hqx)},
                                      {tarHeader("cut.hqx", cut.size()), bytesOf(cut)}}));
        std::filesystem::create_directories(folder / "loose");
        testsupport::writeFile(folder / "loose/a", a);
        testsupport::writeFile(folder / "loose/b", b);
    }

    ScratchFolder folder;
    Bytes a;
    Bytes b;
};

TEST_F(InfoAndSheet, InfoProbesEachPictureInsideAsItProbesItLoose)
{
    const std::string tar = folder / "t.tar";
    const Outcome inside = clitest::run({"info", tar});
    EXPECT_EQ(inside.status, 1);
    const Outcome loose = clitest::run({"info", folder / "loose/a", folder / "loose/b"});
    ASSERT_EQ(loose.status, 0) << loose.err;
    const std::string prefix = folder / "loose/";
    std::string expected = loose.out;
    for (std::size_t at = 0; (at = expected.find(prefix, at)) != std::string::npos;) {
        expected.replace(at, prefix.size(), tar + ": art/");
    }
    expected.replace(expected.find(tar + ": art/b"), (tar + ": art/b").size(), tar + ": art/b.hqx: b");
    EXPECT_EQ(inside.out, expected);
    EXPECT_NE(inside.err.find(tar + ": cut.hqx: b: BinHex: cut short"), std::string::npos) << inside.err;
    EXPECT_EQ(inside.err.find("notes"), std::string::npos) << inside.err;

    const Outcome json = clitest::run({"info", "--json", tar});
    EXPECT_NE(json.out.find("{\"file\":\"" + tar + ": art/a\",\"macpaint\":true"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"file\":\"" + tar + ": cut.hqx: b\",\"error\":"), std::string::npos) << json.out;
}

TEST_F(InfoAndSheet, SheetDrawsEachPictureInsideAsItDrawsItLoose)
{
    const Outcome inside = clitest::run({"sheet", folder / "t.tar", "-o", folder / "inside.png"});
    EXPECT_EQ(inside.status, 1);
    EXPECT_NE(inside.err.find("1 of 3 files could not be read"), std::string::npos) << inside.err;
    // The labels are the last parts of the names, the same both ways.
    std::filesystem::rename(folder / "loose/b", folder / "loose/b.hqx: b");
    const Outcome loose =
        clitest::run({"sheet", folder / "loose/a", folder / "loose/b.hqx: b", "-o", folder / "loose.png"});
    ASSERT_EQ(loose.status, 0) << loose.err;
    EXPECT_TRUE(readBytes(folder / "inside.png") == readBytes(folder / "loose.png"));
}

} // namespace
} // namespace containertest

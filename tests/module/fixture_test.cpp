// MacPaint files written by other programs: each must be taken by the probe
// and load to exactly the rows of the PBM beside it (P4, 576 x 720, a 1 bit
// black as in the file). MANIFEST.tsv gives each file's size and the results
// expected of the probe and the load.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "load_host.h"
#include "module_support.h"
#include "tests/support/test_files.h"

namespace module_test {
namespace {

TEST(Fixtures, ProbeAndLoadToTheirRows)
{
    const std::filesystem::path folder = testsupport::fixtureDir();
    if (!std::filesystem::exists(folder / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no fixtures: " << (folder / "MANIFEST.tsv").string() << " is absent";
    }
    ASSERT_NE(module().load, nullptr);
    const std::vector<testsupport::FixtureEntry> manifest = testsupport::readManifest();
    ASSERT_FALSE(manifest.empty()) << "MANIFEST.tsv lists no file";

    std::set<std::string> listed;
    for (const testsupport::FixtureEntry& entry : manifest) {
        listed.insert(entry.name);
    }
    for (const std::filesystem::path& image : testsupport::fixtureImages()) {
        EXPECT_EQ(listed.count(image.filename().string()), 1U)
            << image.filename().string() << " is not in MANIFEST.tsv";
    }

    for (const testsupport::FixtureEntry& entry : manifest) {
        const std::string& name = entry.name;
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        ASSERT_EQ(std::filesystem::file_size(folder / name), entry.bytes);
        EXPECT_EQ(probeFile(path), entry.probe);

        LoadHost host;
        const LoadRun run = runLoad(host, path);
        EXPECT_EQ(run.result, entry.load);
        if (entry.load == FLT_SUCCESS) {
            const std::optional<Image> expected = testsupport::readPbm(path + ".pbm");
            ASSERT_TRUE(expected.has_value()) << "no 576 x 720 raw PBM beside the file";
            const Image rows = sunkRows(host);
            ASSERT_EQ(rows.size(), ROWS);
            for (std::size_t i = 0; i < ROWS; ++i) {
                if (rows[i] != (*expected)[i]) {
                    ADD_FAILURE() << "row " << i << " differs from the PBM:\n  loaded " << hex(rows[i])
                                  << "\n  PBM    " << hex((*expected)[i]);
                    break;
                }
            }
        }
    }
}

} // namespace
} // namespace module_test

// MacPaint files written by other programs: each must be taken by the probe
// and load to exactly the rows of the PBM beside it (P4, 576 x 720, a 1 bit
// black as in the file). MANIFEST.tsv gives each file's size and the results
// expected of the probe and the load.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "load_host.h"
#include "module_support.h"

namespace module_test {
namespace {

struct ManifestEntry {
    std::uintmax_t bytes;
    std::int32_t probe;
    std::int32_t load;
};

std::map<std::string, ManifestEntry> readManifest(const std::filesystem::path& path)
{
    std::map<std::string, ManifestEntry> entries;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string layout;
        ManifestEntry entry{};
        if (fields >> name >> entry.bytes >> layout >> entry.probe >> entry.load) {
            entries[name] = entry;
        }
    }
    return entries;
}

// The raster of a raw PBM of 576 x 720: 720 rows of 72 bytes.
std::optional<Image> readPbm(const std::string& path)
{
    const std::optional<Bytes> bytes = readFile(path);
    if (!bytes.has_value()) {
        return std::nullopt;
    }
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < bytes->size() && ((*bytes)[at] == '#' || std::isspace((*bytes)[at]) != 0)) {
            if ((*bytes)[at] == '#') {
                while (at < bytes->size() && (*bytes)[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
    };
    const auto token = [&] {
        skipSpace();
        std::string text;
        while (at < bytes->size() && std::isspace((*bytes)[at]) == 0) {
            text += static_cast<char>((*bytes)[at++]);
        }
        return text;
    };
    if (token() != "P4" || token() != "576" || token() != "720") {
        return std::nullopt;
    }
    ++at;  // the one whitespace byte before the raster
    if (bytes->size() - at != ROWS * ROW_BYTES) {
        return std::nullopt;
    }
    Image image(ROWS);
    for (Row& row : image) {
        std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(at), ROW_BYTES, row.begin());
        at += ROW_BYTES;
    }
    return image;
}

bool isImageFile(const std::filesystem::path& path)
{
    const std::string extension = path.extension().string();
    return extension != ".pbm" && extension != ".tsv" && extension != ".md";
}

TEST(Fixtures, ProbeAndLoadToTheirRows)
{
    const std::filesystem::path folder = MACPAINT_FIXTURE_DIR;
    if (!std::filesystem::exists(folder / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no fixtures: " << (folder / "MANIFEST.tsv").string() << " is absent";
    }
    ASSERT_NE(module().load, nullptr);
    const std::map<std::string, ManifestEntry> manifest = readManifest(folder / "MANIFEST.tsv");
    ASSERT_FALSE(manifest.empty()) << "MANIFEST.tsv lists no file";

    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        if (item.is_regular_file() && isImageFile(item.path())) {
            EXPECT_EQ(manifest.count(item.path().filename().string()), 1U)
                << item.path().filename().string() << " is not in MANIFEST.tsv";
        }
    }

    for (const auto& [name, entry] : manifest) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        ASSERT_EQ(std::filesystem::file_size(folder / name), entry.bytes);
        EXPECT_EQ(probeFile(path), entry.probe);

        LoadHost host;
        const LoadRun run = runLoad(host, path);
        EXPECT_EQ(run.result, entry.load);
        if (entry.load == FLT_SUCCESS) {
            const std::optional<Image> expected = readPbm(path + ".pbm");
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

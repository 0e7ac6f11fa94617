#include "tests/support/test_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// Test names are folder names here: keep letters and digits only.
std::string currentTestLabel()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string label = info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name()
                                        : std::string("outside");
    std::replace_if(
        label.begin(), label.end(),
        [](char c) { return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')); },
        '-');
    return label.substr(0, 80);
}

} // namespace

TempDir::TempDir()
{
    std::random_device entropy;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            base / ("macpaint-" + currentTestLabel() + "-" + std::to_string(entropy()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
        }
    }
    EXPECT_FALSE(path_.empty()) << "no temporary folder under " << base.string();
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string TempDir::file(std::string_view name) const
{
    return (path_ / std::filesystem::path(std::string(name))).string();
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot create " << path;
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    const int closed = std::fclose(file);
    ASSERT_EQ(written, bytes.size()) << "short write to " << path;
    ASSERT_EQ(closed, 0) << "cannot close " << path;
}

std::optional<Bytes> readFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    Bytes bytes;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::filesystem::path>
filesIn(const std::filesystem::path& folder, bool (*wanted)(const std::filesystem::path&))
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && wanted(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::filesystem::path fixtureDir()
{
    return MACPAINT_FIXTURE_DIR;
}

bool isFixtureImage(const std::filesystem::path& file)
{
    const std::string extension = file.extension().string();
    return extension != ".pbm" && extension != ".tsv" && extension != ".md";
}

std::vector<std::filesystem::path> fixtureImages()
{
    return filesIn(fixtureDir(), isFixtureImage);
}

std::vector<FixtureEntry> readManifest()
{
    std::vector<FixtureEntry> entries;
    std::ifstream in(fixtureDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FixtureEntry entry;
        if (fields >> entry.name >> entry.bytes >> entry.layout >> entry.probe >> entry.load) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::optional<std::vector<PbmRow>> readPbm(const std::string& path)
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
    if (bytes->size() - at != PBM_ROWS * PBM_ROW_BYTES) {
        return std::nullopt;
    }
    std::vector<PbmRow> rows(PBM_ROWS);
    for (PbmRow& row : rows) {
        std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(at), PBM_ROW_BYTES, row.begin());
        at += PBM_ROW_BYTES;
    }
    return rows;
}

} // namespace testsupport

// The row codec on real MacPaint images written by other programs: the
// decoder reads each file's 720 rows, from an input of exactly the file's
// bytes, to the rows of the PBM beside it; and every one of those rows makes
// the same round trip as the generated rows do.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_support.h"

namespace codec_test {
namespace {

using macpaint::DecodeOutcome;

constexpr std::size_t IMAGE_ROWS = 720;

struct Fixture {
    std::string name;
    std::size_t dataStart;  // from the layout column of MANIFEST.tsv
};

std::optional<Bytes> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Fixture> readManifest(const std::filesystem::path& path)
{
    std::vector<Fixture> fixtures;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::size_t bytes = 0;
        std::string layout;
        if (fields >> name >> bytes >> layout) {
            fixtures.push_back({name, layout == "wrapped" ? macpaint::WRAPPED_DATA_OFFSET
                                                          : macpaint::PLAIN_DATA_OFFSET});
        }
    }
    return fixtures;
}

// The raster of a raw PBM of 576 x 720 with a plain "P4 576 720" header.
std::optional<std::vector<Row>> readPbm(const std::filesystem::path& path)
{
    const std::optional<Bytes> bytes = readFile(path);
    if (!bytes.has_value()) {
        return std::nullopt;
    }
    std::size_t at = 0;
    const auto token = [&] {
        while (at < bytes->size() && std::isspace((*bytes)[at]) != 0) {
            ++at;
        }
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
    if (bytes->size() - at != IMAGE_ROWS * MACPAINT_ROW_BYTES) {
        return std::nullopt;
    }
    std::vector<Row> rows(IMAGE_ROWS);
    for (Row& row : rows) {
        std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(at), MACPAINT_ROW_BYTES, row.begin());
        at += MACPAINT_ROW_BYTES;
    }
    return rows;
}

TEST(RealImages, DecodeToTheirRowsAndRoundTrip)
{
    const std::filesystem::path folder = MACPAINT_FIXTURE_DIR;
    if (!std::filesystem::exists(folder / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no fixtures: " << (folder / "MANIFEST.tsv").string() << " is absent";
    }
    const std::vector<Fixture> fixtures = readManifest(folder / "MANIFEST.tsv");
    ASSERT_FALSE(fixtures.empty()) << "MANIFEST.tsv lists no file";
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const std::optional<Bytes> file = readFile(folder / fixture.name);
        const std::optional<std::vector<Row>> expected = readPbm(folder / (fixture.name + ".pbm"));
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(expected.has_value()) << "no 576 x 720 raw PBM beside the file";

        const ExactBuffer held(*file);
        ExactRow row;
        std::size_t position = fixture.dataStart;
        for (std::size_t y = 0; y < IMAGE_ROWS; ++y) {
            const macpaint::DecodeResult result = macpaint::rleDecodeRow(held.bytes(), position, row.span());
            ASSERT_EQ(result.outcome, DecodeOutcome::complete) << "row " << y;
            ASSERT_EQ(row.value(), (*expected)[y]) << "row " << y;
            position = result.next;
        }

        for (std::size_t y = 0; y < IMAGE_ROWS; ++y) {
            SCOPED_TRACE(::testing::Message() << "row " << y);
            expectRoundTrip((*expected)[y]);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

} // namespace
} // namespace codec_test

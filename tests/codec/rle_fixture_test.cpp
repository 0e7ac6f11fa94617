// The row codec on real MacPaint images written by other programs: the
// decoder reads each file's 720 rows, from an input of exactly the file's
// bytes, to the rows of the PBM beside it; and every one of those rows makes
// the same round trip as the generated rows do.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "codec_support.h"
#include "tests/support/test_files.h"

namespace codec_test {
namespace {

using macpaint::DecodeOutcome;

constexpr std::size_t IMAGE_ROWS = 720;

TEST(RealImages, DecodeToTheirRowsAndRoundTrip)
{
    const std::filesystem::path folder = testsupport::fixtureDir();
    if (!std::filesystem::exists(folder / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no fixtures: " << (folder / "MANIFEST.tsv").string() << " is absent";
    }
    const std::vector<testsupport::FixtureEntry> fixtures = testsupport::readManifest();
    ASSERT_FALSE(fixtures.empty()) << "MANIFEST.tsv lists no file";
    for (const testsupport::FixtureEntry& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const std::optional<Bytes> file = testsupport::readFile((folder / fixture.name).string());
        const std::optional<std::vector<Row>> expected =
            testsupport::readPbm((folder / (fixture.name + ".pbm")).string());
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(expected.has_value()) << "no 576 x 720 raw PBM beside the file";

        const ExactBuffer held(*file);
        ExactRow row;
        std::size_t position =
            fixture.layout == "wrapped" ? macpaint::WRAPPED_DATA_OFFSET : macpaint::PLAIN_DATA_OFFSET;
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

// Save, then probe and load the file the save wrote: the load yields the rows
// that SaveFetchRow supplied, in fetch order, byte for byte, or their
// complements when byte 10 of the colour record was zero.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "load_host.h"
#include "module_support.h"
#include "save_host.h"

namespace module_test {
namespace {

// The name goes into the test's name, so it must be unique and free of spaces and punctuation.
struct NamedImage {
    std::string name;
    Image image;
};

// The fixed seed repeats the same image in each run with the same standard library; the
// distributions may give other values under another one. blackOneIn must be at least 1, since the
// upper bound blackOneIn - 1 is unsigned and would wrap at 0.
Image randomImage(std::uint32_t seed, std::uint32_t blackOneIn)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::uint32_t> pick(0, blackOneIn - 1);
    Image image(ROWS);
    for (Row& row : image) {
        for (std::uint8_t& b : row) {
            // 1 selects evenly random bytes. Taken literally as one in one, it would set each bit
            // and give an all-black image.
            if (blackOneIn == 1) {
                b = static_cast<std::uint8_t>(byte(random));
            } else {
                // Bits are only ever set here, which relies on the rows starting as zeros. With
                // blackOneIn 16 about one bit in sixteen is set, leftmost pixel in 0x80.
                for (int bit = 0; bit < 8; ++bit) {
                    b = static_cast<std::uint8_t>(b | (pick(random) == 0 ? 0x80 >> bit : 0));
                }
            }
        }
    }
    return image;
}

Image alternating(const Row& even, const Row& odd)
{
    Image image;
    for (std::size_t i = 0; i < ROWS; ++i) {
        image.push_back(i % 2 == 0 ? even : odd);
    }
    return image;
}

Image diagonal()
{
    Image image(ROWS, filledRow(0));
    for (std::size_t i = 0; i < ROWS; ++i) {
        // Multiplied before dividing, or the integer quotient would be 0 in each row. Row 719
        // gives 414144 / 720 = 575, the last pixel: byte 71, bit 0x01.
        const std::size_t x = i * 576 / 720;
        image[i][x / 8] = static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return image;
}

// Built on first use and then shared, because the case list, the test names and the tests all look
// images up by the same index.
const std::vector<NamedImage>& images()
{
    static const std::vector<NamedImage> all{
        {"Random", randomImage(1, 1)},
        {"SparseRandom", randomImage(2, 16)},
        {"DenseRandom", randomImage(3, 2)},
        {"HorizontalStripes", alternating(filledRow(0x00), filledRow(0xFF))},
        {"Checkerboard", alternating(filledRow(0xAA), filledRow(0x55))},
        {"Diagonal", diagonal()},
        {"WorstRowsBetweenWhiteRows", alternating(stripesRow(), filledRow(0x00))},
        {"Pattern", patternImage()},
        {"FillsTheBuffer", fillingImage(15)},
    };
    return all;
}

// Holds an index into images() and not the image, which keeps the parameter small.
struct RoundTrip {
    std::size_t image;
    std::uint8_t senseByte;
    std::int32_t useAsIs;
};

class SaveThenLoad : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SaveThenLoad, GivesTheFetchedRows)
{
    const RoundTrip& c = GetParam();
    const Image& image = images()[c.image].image;
    const ScratchFolder dir;
    // Makes the bare name rt.pnt land in the scratch folder. Declared after dir, it is destroyed
    // before it.
    const CurrentDir inDir(dir.path());
    HostBitmap source(WIDTH, HEIGHT);
    source.fill(image);
    SaveHost saver;
    saver.senseByte = c.senseByte;
    SaveSetup setup;
    setup.useAsIs = c.useAsIs;

    const SaveRun saved = runSave(saver, source.descriptor(), "rt.pnt", setup);
    ASSERT_EQ(saved.result, FLT_SUCCESS);
    // Ties the rows expected from the load to the source image; without this, a host that supplied
    // wrong rows could still pass the final comparison.
    ASSERT_EQ(saver.fetchedRows, image) << "the host did not fetch its own image";
    const std::optional<Bytes> file = readFile("rt.pnt");
    ASSERT_TRUE(file.has_value());
    expectSavedHeader(*file, "rt.pnt");
    EXPECT_LE(128 + dataForkLength(*file), FILE_BUFFER) << "the load's one read holds every row";

    EXPECT_EQ(probeFile("rt.pnt"), FLT_SUCCESS);

    LoadHost loader;
    const LoadRun loaded = runLoad(loader, "rt.pnt");
    EXPECT_EQ(loaded.result, FLT_SUCCESS);
    EXPECT_EQ(sunkRows(loader), c.senseByte == 0 ? complemented(saver.fetchedRows) : saver.fetchedRows);
}

// Each image runs with both sense bytes and both modes: 9 * 2 * 2 = 36 cases.
std::vector<RoundTrip> roundTrips()
{
    std::vector<RoundTrip> all;
    for (std::size_t i = 0; i < images().size(); ++i) {
        for (std::uint8_t sense : {std::uint8_t{1}, std::uint8_t{0}}) {
            for (std::int32_t asIs : {0, 1}) {
                all.push_back({i, sense, asIs});
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(RoundTrip, SaveThenLoad, ::testing::ValuesIn(roundTrips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& p) {
                             // Joins the three choices into a unique name, such as
                             // CheckerboardInvertedAsIs.
                             return images()[p.param.image].name + (p.param.senseByte == 0 ? "Inverted" : "") +
                                    (p.param.useAsIs != 0 ? "AsIs" : "Copy");
                         });

} // namespace
} // namespace module_test

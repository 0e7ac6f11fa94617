/*
 * Builds the inputs and expected rows for the plug-in tests and compares rasters. Real images are
 * paired with the PBM beside them, while damaged and oversized files are assembled byte by byte or
 * cut from a real one. Helpers that meet an unreadable file record a test failure and return empty
 * bytes, so callers go on without a crash and the comparison then reports row 0. A file written by
 * a plug-in is judged by running the macpaint program on it and reading the PBM it leaves.
 */
#include "tests/plugins/plugin_files.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "macpaint/macpaint.h"

namespace plugin_test {
namespace {

constexpr std::size_t MACPAINT_HEADER = 512;
constexpr std::size_t MACBINARY_HEADER = 128;
constexpr std::size_t DATA_FORK_LENGTH_AT = 83; // big-endian, in the MacBinary header

[[nodiscard]] Bytes flatten(const std::vector<testsupport::PbmRow>& rows)
{
    Bytes flat;
    for (const testsupport::PbmRow& row : rows) {
        flat.insert(flat.end(), row.begin(), row.end());
    }
    return flat;
}

[[nodiscard]] Bytes rowsOf(const std::filesystem::path& pbm)
{
    const std::optional<std::vector<testsupport::PbmRow>> rows = testsupport::readPbm(pbm.string());
    EXPECT_TRUE(rows.has_value()) << pbm << " is no 576 x 720 raw PBM";
    return rows ? flatten(*rows) : Bytes{};
}

[[nodiscard]] Bytes fileBytes(const std::filesystem::path& path)
{
    const std::optional<Bytes> bytes = testsupport::readFile(path.string());
    EXPECT_TRUE(bytes.has_value()) << path << " cannot be read";
    return bytes.value_or(Bytes{});
}

// A plain header of version 2: the version word, the rest zero.
[[nodiscard]] Bytes versionTwoHeader()
{
    Bytes header(MACPAINT_HEADER, 0);
    // The version is a big-endian 32 bit word, so bytes 0 to 3 read 0, 0, 0, 2.
    header[3] = 2;
    return header;
}

} // namespace

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    for (const std::filesystem::path& image : testsupport::fixtureImages()) {
        // The PBM's name is the image's whole name with .pbm added, suffix included: X.MAC goes
        // with X.MAC.pbm.
        all.push_back({image, rowsOf(image.string() + ".pbm")});
    }
    EXPECT_FALSE(all.empty()) << "no fixtures in " << testsupport::fixtureDir();
    return all;
}

std::vector<Damaged> damagedFiles()
{
    const Bytes real = fileBytes(testsupport::fixtureDir() / "arcollector_MUST4.MAC");
    // The minimum keeps the range inside the file if it is shorter than 1000 bytes or could not be
    // read.
    Bytes cutShort(real.begin(), real.begin() + std::min<std::ptrdiff_t>(1000, std::ssize(real)));

    // A literal of 128 bytes where the row holds 72.
    Bytes overrun = versionTwoHeader();
    overrun.push_back(0x7F);
    // Far more than the 128 bytes the code asks for, so the data cannot run out first and give a
    // read error in place of the row error.
    overrun.insert(overrun.end(), 2000, 0xAA);

    Bytes macBinaryAlone(MACBINARY_HEADER, 0);
    // A name of length 1, the letter x; the type and creator follow at 65 and 69. The fork length
    // at 83 stays zero.
    macBinaryAlone[1] = 1;
    macBinaryAlone[2] = 'x';
    const std::string type = "PNTGMPNT";
    std::copy(type.begin(), type.end(), macBinaryAlone.begin() + 65);

    return {
        {"cut short", std::move(cutShort), MACPAINT_ERR_READ},
        {"row overrun", std::move(overrun), MACPAINT_ERR_ROW},
        {"MacBinary header alone", std::move(macBinaryAlone), MACPAINT_ERR_READ},
    };
}

Bytes hostileFile()
{
    Bytes bytes = versionTwoHeader();
    // In PackBits each pair of zero bytes is a literal of one zero byte, so a row of 72 takes 144
    // bytes.
    bytes.resize(8 << 20, 0);
    return bytes;
}

DataFork versionThreeDataFork()
{
    const std::filesystem::path wrapped = testsupport::fixtureDir() / "arcollector_FEMHEAD1.MAC";
    const Bytes file = fileBytes(wrapped);
    // Also keeps the length bytes, 83 to 86, within the file.
    if (file.size() < MACBINARY_HEADER) {
        ADD_FAILURE() << wrapped << " is too short";
        return {};
    }
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Most significant byte first: 00 00 12 34 gives 0x1234, or 4660.
        length = length << 8 | file[DATA_FORK_LENGTH_AT + i];
    }
    if (MACBINARY_HEADER + length > file.size()) {
        ADD_FAILURE() << wrapped << " is shorter than its data fork";
        return {};
    }
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(MACBINARY_HEADER);
    DataFork fork{Bytes(begin, begin + static_cast<std::ptrdiff_t>(length)),
                  rowsOf(wrapped.string() + ".pbm")};
    // at() throws on a fork of under four bytes, where [] would read past the end.
    EXPECT_EQ(fork.bytes.at(3), 3) << "FEMHEAD1.MAC's data fork is not of version 3";
    return fork;
}

Bytes decodedByCommand(const std::string& path, const std::string& scratch)
{
    const std::string pbm = scratch + "/decoded-by-command.pbm";
    const std::string command =
        "'" MACPAINT_PROGRAM "' decode '" + path + "' -o '" + pbm + "' --format pbm";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return rowsOf(pbm);
}

int firstDifferentRow(const Bytes& a, const Bytes& b)
{
    for (std::size_t y = 0; y < HEIGHT; ++y) {
        const std::size_t at = y * STRIDE;
        // The sizes are tested before any byte is read, so a raster that ends early differs at its
        // first incomplete row. Rows past 720 are not compared.
        if (a.size() < at + STRIDE || b.size() < at + STRIDE ||
            !std::equal(a.begin() + static_cast<std::ptrdiff_t>(at),
                        a.begin() + static_cast<std::ptrdiff_t>(at + STRIDE),
                        b.begin() + static_cast<std::ptrdiff_t>(at))) {
            return static_cast<int>(y);
        }
    }
    return -1;
}

} // namespace plugin_test

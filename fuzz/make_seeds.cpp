// Writes the seed corpora of the fuzzers: make_seeds OUT writes OUT/file
// (whole files, for the probe and the load), OUT/rows (row codes), OUT/row
// (flag byte and rows, for the round trip) and OUT/image (flag byte and
// pixels, for the save). The files are built with the reference coding,
// which the save fuzzer holds the module's save to byte for byte: plain and
// wrapped layouts, each version word, rows cut short, rows that overrun in
// each way, no-op headers, filler after the last row, and files past the
// 60,000 bytes the load reads.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/support/reference.h"

namespace {

namespace fs = std::filesystem;
using reference::Bytes;
using reference::Row;

// The images the seeds are made of, one row at a time.
[[nodiscard]] Row patternRow(int pattern, std::size_t index)
{
    Row row{};
    for (std::size_t i = 0; i < row.size(); ++i) {
        switch (pattern) {
        case 0: // white
            break;
        case 1: // black
            row[i] = 0xFF;
            break;
        case 2: // checkerboard
            row[i] = index % 2 == 0 ? 0xAA : 0x55;
            break;
        case 3: // no two neighbours equal: one literal a row
            row[i] = static_cast<std::uint8_t>(i + index);
            break;
        default: // single bytes between pairs: the longest codes
            row[i] = i % 3 == 0 ? static_cast<std::uint8_t>(index)
                                : static_cast<std::uint8_t>(i / 3 * 7);
            break;
        }
    }
    return row;
}

[[nodiscard]] std::vector<Row> image(int pattern)
{
    std::vector<Row> rows;
    for (std::size_t index = 0; index < reference::IMAGE_ROWS; ++index) {
        rows.push_back(patternRow(pattern, index));
    }
    return rows;
}

[[nodiscard]] Bytes codes(const std::vector<Row>& rows)
{
    Bytes all;
    for (const Row& row : rows) {
        const Bytes coded = reference::encodeRow(row, false);
        all.insert(all.end(), coded.begin(), coded.end());
    }
    return all;
}

[[nodiscard]] Bytes plain(std::span<const std::uint8_t, 4> version, const Bytes& rowCodes)
{
    Bytes file(reference::PLAIN_DATA_OFFSET, 0);
    std::copy(version.begin(), version.end(), file.begin());
    file.insert(file.end(), rowCodes.begin(), rowCodes.end());
    return file;
}

[[nodiscard]] Bytes wrapped(const Bytes& rowCodes)
{
    Bytes file = reference::savedHeader("Seed:MOON.PNT", rowCodes.size());
    file.insert(file.end(), rowCodes.begin(), rowCodes.end());
    return file;
}

// A white image whose row `at` is coded by `bad` instead.
[[nodiscard]] Bytes withRow(std::size_t at, const Bytes& bad)
{
    Bytes rowCodes;
    for (std::size_t index = 0; index < reference::IMAGE_ROWS; ++index) {
        const Bytes coded = index == at ? bad : Bytes{0xB9, 0x00};
        rowCodes.insert(rowCodes.end(), coded.begin(), coded.end());
    }
    return wrapped(rowCodes);
}

void write(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + (folder / name).string());
    }
}

void writeFiles(const fs::path& folder)
{
    for (int pattern = 0; pattern < 5; ++pattern) {
        const Bytes rowCodes = codes(image(pattern));
        const std::string name = "pattern" + std::to_string(pattern);
        write(folder, name + "-wrapped", wrapped(rowCodes));
        write(folder, name + "-v2", plain(reference::VERSION_2, rowCodes));
        write(folder, name + "-v0", plain(reference::VERSION_0, rowCodes));
    }
    const Bytes white = codes(image(0));
    const Bytes saved = wrapped(white);
    for (const std::size_t cut :
         {std::size_t{99}, std::size_t{100}, std::size_t{515}, std::size_t{516}, std::size_t{639},
          std::size_t{640}, std::size_t{641}, saved.size() - 1}) {
        write(folder, "cut" + std::to_string(cut),
              Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    const std::array<std::uint8_t, 4> version3{0, 0, 0, 3};
    write(folder, "version3", plain(version3, white));

    // Overruns: each kind of header that cannot fit, and a fitting code
    // followed by one a byte too long, at the first, a middle and the last row.
    for (const std::size_t at : {std::size_t{0}, std::size_t{359}, std::size_t{719}}) {
        const std::string row = "-row" + std::to_string(at);
        Bytes literal48(74, 0x11);
        literal48.front() = 0x48;
        write(folder, "literal48" + row, withRow(at, literal48));
        write(folder, "repeat81" + row, withRow(at, {0x81, 0x00}));
        write(folder, "repeatB8" + row, withRow(at, {0xB8, 0x00}));
        // 49 copies, then a code of 24 bytes where 23 are missing.
        Bytes longLiteral{0xD0, 0x00, 23};
        longLiteral.insert(longLiteral.end(), 24, 0x33);
        write(folder, "long-literal" + row, withRow(at, longLiteral));
        write(folder, "long-repeat" + row, withRow(at, {0xD0, 0x00, 257 - 24, 0x33}));
        // The file ends just after a literal header that calls for 72 bytes.
        const Bytes cutInside = withRow(at, {0x47});
        write(folder, "inside-code" + row,
              Bytes(cutInside.begin(),
                    cutInside.begin() +
                        static_cast<std::ptrdiff_t>(reference::WRAPPED_DATA_OFFSET + 2 * at + 1)));
    }

    // No-op headers: before rows, as a whole file, and pushing the rows past
    // the 60,000 bytes read.
    Bytes noOps = white;
    noOps.insert(noOps.begin(), 100, 0x80);
    write(folder, "noop-before-rows", wrapped(noOps));
    write(folder, "noop-only", plain(reference::VERSION_2, Bytes(60000, 0x80)));
    Bytes late(reference::FILE_BUFFER_SIZE - reference::WRAPPED_DATA_OFFSET - white.size() + 1, 0x80);
    late.insert(late.end(), white.begin(), white.end());
    write(folder, "rows-end-past-60000", wrapped(late));
    late.erase(late.begin());
    write(folder, "rows-end-at-60000", wrapped(late));

    Bytes filler = saved;
    filler.resize(((filler.size() + 511) / 512) * 512, 0);
    write(folder, "filler", filler);
    Bytes probeRow(516, 0);
    probeRow[512] = 0x80;
    probeRow[514] = 0x80;
    write(folder, "probe-first-row", probeRow);
}

void writeRows(const fs::path& folder)
{
    write(folder, "white", {0xB9, 0x00, 0xB9, 0xFF});
    write(folder, "noop", {0x80, 0x80, 0xB9, 0x00});
    Bytes literal{0x47};
    for (std::uint8_t i = 0; i < 72; ++i) {
        literal.push_back(i);
    }
    write(folder, "literal", literal);
    write(folder, "mixed", {0x01, 0x33, 0x33, 0xBB, 0x00});
    write(folder, "overrun", {0x00, 0xAA, 0xB8, 0x55});
    write(folder, "cut", {0x46, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    write(folder, "longest", codes({patternRow(4, 1), patternRow(4, 2)}));
}

void writeRowInputs(const fs::path& folder)
{
    for (int pattern = 0; pattern < 5; ++pattern) {
        for (const std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}}) {
            Bytes input{flag};
            const Row row = patternRow(pattern, 3);
            input.insert(input.end(), row.begin(), row.end());
            write(folder, "pattern" + std::to_string(pattern) + "-" + std::to_string(flag), input);
        }
    }
}

void writeImages(const fs::path& folder)
{
    for (std::uint8_t flags = 0; flags < 8; ++flags) {
        write(folder, "white-" + std::to_string(flags), {flags});
        write(folder, "stripes-" + std::to_string(flags), {flags, 0x00, 0xFF, 0xFF, 0x0F});
    }
    write(folder, "longest", {0x00, 0x01, 0x02, 0x02});
    Bytes distinct{0x01};
    for (int i = 0; i < 200; ++i) {
        distinct.push_back(static_cast<std::uint8_t>(i * 37));
    }
    write(folder, "distinct", distinct);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_seeds OUT\n";
        return 2;
    }
    try {
        const fs::path out = argv[1];
        writeFiles(out / "file");
        writeRows(out / "rows");
        writeRowInputs(out / "row");
        writeImages(out / "image");
    } catch (const std::exception& error) {
        std::cerr << "make_seeds: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

// Netpbm images: PBM, PGM and PPM, raw (P4, P5, P6) and plain (P1, P2, P3),
// read as they stream in. PBM is read as bilevel, 1 bits black; PGM and PPM
// as grey. Once the header is read, the rest of the file must be long
// enough for the pixels it promises before they are allocated: every byte
// of a raw image, one byte a pixel of a plain PBM (its digits need no
// separators), and a digit and a separator a sample of a plain PGM or PPM;
// none of them packs more than one pixel into a byte, so zeros count too.
#include <algorithm>
#include <vector>

#include "cli/errors.h"
#include "cli/picture/grey.h"
#include "cli/readers/image_input.h"
#include "cli/readers/memory_bound.h"

namespace cli {
namespace {

constexpr std::int64_t MAX_SAMPLE_VALUE = 65535;

[[nodiscard]] bool isSpace(int byte) noexcept
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
           byte == '\f';
}

[[nodiscard]] bool isDigit(int byte) noexcept
{
    return byte >= '0' && byte <= '9';
}

// A cursor over the file that knows Netpbm's header syntax: fields
// separated by white space, '#' starting a comment that runs to the end of
// the line.
class PnmScanner {
public:
    explicit PnmScanner(InputFile& file) : file_(file) {}

    // The next byte that is not a separator or in a comment, or -1.
    [[nodiscard]] int afterSeparators()
    {
        for (;;) {
            const int byte = file_.next();
            if (byte == '#') {
                int skipped = 0;
                do {
                    skipped = file_.next();
                } while (skipped >= 0 && skipped != '\n' && skipped != '\r');
            } else if (!isSpace(byte)) {
                return byte;
            }
        }
    }

    // A decimal number after optional separators; the byte after it is
    // consumed too, and must be a separator, a comment or the end.
    [[nodiscard]] std::int64_t number(const char* what)
    {
        int byte = afterSeparators();
        if (byte < 0) {
            file_.fail(std::string("the image is cut short (no ") + what + ")");
        }
        if (!isDigit(byte)) {
            file_.fail(std::string("not a valid Netpbm image (bad ") + what + ")");
        }
        std::int64_t value = 0;
        while (isDigit(byte)) {
            value = value * 10 + (byte - '0');
            if (value > INT32_MAX) {
                file_.fail(std::string("not a valid Netpbm image (") + what + " too large)");
            }
            byte = file_.next();
        }
        if (byte >= 0 && !isSpace(byte) && byte != '#') {
            file_.fail(std::string("not a valid Netpbm image (bad ") + what + ")");
        }
        last_ = byte;
        if (byte == '#') {
            int skipped = 0;
            do {
                skipped = file_.next();
            } while (skipped >= 0 && skipped != '\n' && skipped != '\r');
            last_ = '\n';
        }
        return value;
    }

    // The byte that ended the last number: a raw image's header must end
    // in exactly one white-space byte.
    void endOfHeader() const
    {
        if (!isSpace(last_)) {
            file_.fail("not a valid Netpbm image (no space after the header)");
        }
    }

    // A plain PBM pixel: a single '0' or '1', which need not be separated.
    [[nodiscard]] bool bit()
    {
        const int byte = afterSeparators();
        if (byte < 0) {
            file_.fail("the image data is cut short");
        }
        if (byte != '0' && byte != '1') {
            file_.fail("not a valid plain PBM image (a pixel is not 0 or 1)");
        }
        return byte == '1';
    }

    void take(std::span<std::uint8_t> out)
    {
        if (file_.read(out) != out.size()) {
            file_.fail("the image data is cut short");
        }
    }

private:
    InputFile& file_;
    int last_ = -1;
};

void readBitmap(InputFile& file, PnmScanner& scanner, bool plain, std::int64_t width,
                std::int64_t height, RowSink& rows)
{
    const auto stride = static_cast<std::uint64_t>((width + 7) / 8);
    if (!plain) {
        scanner.endOfHeader();
    }
    requireBytesFor(file, file.position(),
                    plain ? static_cast<std::uint64_t>(width * height)
                          : stride * static_cast<std::uint64_t>(height),
                    Coding::raw, width, height);
    requireMemoryFor(file, rasterBytes(Raster::Kind::bilevel, width, height), width, height);
    const PictureShape shape{Raster::Kind::bilevel, static_cast<std::int32_t>(width),
                             static_cast<std::int32_t>(height), true, std::nullopt};
    rows.begin(shape);
    // A raw image's rows are taken whole from the file; a plain one's 1
    // bits are set on white.
    std::vector<std::uint8_t> row(shape.stride());
    for (std::int32_t y = 0; y < shape.height; ++y) {
        if (!plain) {
            scanner.take(row);
        } else {
            std::ranges::fill(row, std::uint8_t{0});
            for (std::int32_t x = 0; x < shape.width; ++x) {
                if (scanner.bit()) {
                    row[static_cast<std::size_t>(x / 8)] = static_cast<std::uint8_t>(
                        row[static_cast<std::size_t>(x / 8)] | (0x80u >> (x % 8)));
                }
            }
        }
        rows.take(row.data());
    }
}

void readGreyOrColour(InputFile& file, PnmScanner& scanner, bool plain, bool colour,
                      std::int64_t width, std::int64_t height, RowSink& rows)
{
    const std::int64_t maxValue = scanner.number("maximum value");
    if (maxValue < 1 || maxValue > MAX_SAMPLE_VALUE) {
        file.fail("not a valid Netpbm image (maximum value " + std::to_string(maxValue) +
                  " is not from 1 to 65535)");
    }
    if (!plain) {
        scanner.endOfHeader();
    }
    const std::int64_t channels = colour ? 3 : 1;
    const std::int64_t samples = width * height * channels;
    const std::int64_t sampleBytes = maxValue > 255 ? 2 : 1;
    requireBytesFor(file, file.position(),
                    static_cast<std::uint64_t>(plain ? 2 * samples - 1 : samples * sampleBytes),
                    Coding::raw, width, height);
    // The raster, a row as read and its levels.
    requireMemoryFor(file,
                     rasterBytes(Raster::Kind::grey, width, height) +
                         static_cast<std::uint64_t>(width * channels * (sampleBytes + 1)),
                     width, height);
    const PictureShape shape{Raster::Kind::grey, static_cast<std::int32_t>(width),
                             static_cast<std::int32_t>(height), false, std::nullopt};
    rows.begin(shape);

    const auto scale = [&](std::int64_t value) {
        if (value > maxValue) {
            file.fail("not a valid Netpbm image (a sample exceeds the maximum value " +
                      std::to_string(maxValue) + ")");
        }
        return static_cast<std::uint8_t>((value * 255 + maxValue / 2) / maxValue);
    };
    std::vector<std::uint8_t> rawRow(
        plain ? 0 : static_cast<std::size_t>(width * channels * sampleBytes));
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(width * channels));
    std::vector<std::uint8_t> row(colour ? shape.stride() : 0);
    for (std::int32_t y = 0; y < shape.height; ++y) {
        if (plain) {
            for (std::uint8_t& level : levels) {
                level = scale(scanner.number("sample"));
            }
        } else {
            scanner.take(rawRow);
            for (std::size_t i = 0; i < levels.size(); ++i) {
                const std::int64_t value =
                    sampleBytes == 2 ? rawRow[2 * i] * 256 + rawRow[2 * i + 1] : rawRow[i];
                levels[i] = scale(value);
            }
        }
        if (colour) {
            srgbGreyLevels().rowOf(levels.data(), row);
        }
        rows.take(colour ? row.data() : levels.data());
    }
}

} // namespace

void readPnm(InputFile& file, RowSink& rows)
{
    (void)file.seek(0);
    const int magic = file.next();
    const int kind = file.next() - '0';
    if (magic != 'P' || kind < 1 || kind > 6) {
        file.fail("not a PBM, PGM or PPM image");
    }
    const bool plain = kind <= 3;
    PnmScanner scanner(file);
    const std::int64_t width = scanner.number("width");
    const std::int64_t height = scanner.number("height");
    Raster::checkSize(file.subject(), width, height);
    switch (kind) {
    case 1:
    case 4:
        readBitmap(file, scanner, plain, width, height, rows);
        return;
    case 2:
    case 5:
        readGreyOrColour(file, scanner, plain, false, width, height, rows);
        return;
    default:
        readGreyOrColour(file, scanner, plain, true, width, height, rows);
    }
}

} // namespace cli

#include "cli/pnm.h"

#include <algorithm>
#include <vector>

#include "cli/errors.h"
#include "cli/grey.h"

namespace cli {
namespace {

constexpr std::int64_t MAX_SAMPLE_VALUE = 65535;

// A cursor over the file's bytes that knows Netpbm's header syntax: fields
// separated by white space, '#' starting a comment that runs to the end of
// the line.
class PnmScanner {
public:
    PnmScanner(const std::string& subject, std::span<const std::uint8_t> bytes)
        : subject_(subject), bytes_(bytes)
    {
    }

    void skipSeparators()
    {
        while (position_ < bytes_.size()) {
            const std::uint8_t byte = bytes_[position_];
            if (byte == '#') {
                while (position_ < bytes_.size() && bytes_[position_] != '\n' &&
                       bytes_[position_] != '\r') {
                    ++position_;
                }
            } else if (isSpace(byte)) {
                ++position_;
            } else {
                return;
            }
        }
    }

    // A decimal number after optional separators.
    [[nodiscard]] std::int64_t number(const char* what)
    {
        skipSeparators();
        if (position_ >= bytes_.size()) {
            throw Failure(subject_, std::string("the image is cut short (no ") + what + ")");
        }
        if (!isDigit(bytes_[position_])) {
            throw Failure(subject_, std::string("not a valid Netpbm image (bad ") + what + ")");
        }
        std::int64_t value = 0;
        while (position_ < bytes_.size() && isDigit(bytes_[position_])) {
            value = value * 10 + (bytes_[position_] - '0');
            if (value > INT32_MAX) {
                throw Failure(subject_,
                              std::string("not a valid Netpbm image (") + what + " too large)");
            }
            ++position_;
        }
        return value;
    }

    // A plain PBM pixel: a single '0' or '1', which need not be separated.
    [[nodiscard]] bool bit()
    {
        skipSeparators();
        if (position_ >= bytes_.size()) {
            throw Failure(subject_, "the image data is cut short");
        }
        const std::uint8_t byte = bytes_[position_++];
        if (byte != '0' && byte != '1') {
            throw Failure(subject_, "not a valid plain PBM image (a pixel is not 0 or 1)");
        }
        return byte == '1';
    }

    // The single white-space byte that ends a raw image's header.
    void endOfHeader()
    {
        if (position_ >= bytes_.size() || !isSpace(bytes_[position_])) {
            throw Failure(subject_, "not a valid Netpbm image (no space after the header)");
        }
        ++position_;
    }

    [[nodiscard]] std::span<const std::uint8_t> take(std::size_t count)
    {
        if (bytes_.size() - position_ < count) {
            throw Failure(subject_, "the image data is cut short");
        }
        const std::span<const std::uint8_t> taken = bytes_.subspan(position_, count);
        position_ += count;
        return taken;
    }

    void skip(std::size_t count) { position_ += count; }

private:
    [[nodiscard]] static bool isSpace(std::uint8_t byte) noexcept
    {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
               byte == '\f';
    }
    [[nodiscard]] static bool isDigit(std::uint8_t byte) noexcept
    {
        return byte >= '0' && byte <= '9';
    }

    const std::string& subject_;
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Samples of PGM and PPM, scaled from 0..maxValue to 0..255.
class SampleReader {
public:
    SampleReader(const std::string& subject, PnmScanner& scanner, bool plain, std::int64_t maxValue)
        : subject_(subject), scanner_(scanner), plain_(plain), maxValue_(maxValue),
          wide_(maxValue > 255)
    {
    }

    [[nodiscard]] std::uint8_t next()
    {
        std::int64_t value = 0;
        if (plain_) {
            value = scanner_.number("sample");
        } else if (wide_) {
            const std::span<const std::uint8_t> two = scanner_.take(2);
            value = two[0] * 256 + two[1];
        } else {
            value = scanner_.take(1)[0];
        }
        if (value > maxValue_) {
            throw Failure(subject_,
                          "not a valid Netpbm image (a sample exceeds the maximum value " +
                              std::to_string(maxValue_) + ")");
        }
        return static_cast<std::uint8_t>((value * 255 + maxValue_ / 2) / maxValue_);
    }

private:
    const std::string& subject_;
    PnmScanner& scanner_;
    bool plain_;
    std::int64_t maxValue_;
    bool wide_;
};

[[nodiscard]] Raster readBitmap(const std::string& subject, PnmScanner& scanner, bool plain,
                                std::int64_t width, std::int64_t height)
{
    Raster raster = Raster::bilevel(subject, width, height, true);
    if (!plain) {
        scanner.endOfHeader();
    }
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::uint8_t* const row = raster.row(y);
        if (!plain) {
            const std::span<const std::uint8_t> bytes = scanner.take(raster.stride());
            std::copy(bytes.begin(), bytes.end(), row);
            continue;
        }
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            if (scanner.bit()) {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
            }
        }
    }
    return raster;
}

[[nodiscard]] Raster readGreyOrColour(const std::string& subject, PnmScanner& scanner, bool plain,
                                      bool colour, std::int64_t width, std::int64_t height)
{
    const std::int64_t maxValue = scanner.number("maximum value");
    if (maxValue < 1 || maxValue > MAX_SAMPLE_VALUE) {
        throw Failure(subject, "not a valid Netpbm image (maximum value " +
                                   std::to_string(maxValue) + " is not from 1 to 65535)");
    }
    Raster raster = Raster::grey(subject, width, height);
    if (!plain) {
        scanner.endOfHeader();
    }
    SampleReader samples(subject, scanner, plain, maxValue);
    for (std::int32_t y = 0; y < raster.height(); ++y) {
        std::uint8_t* const row = raster.row(y);
        for (std::int32_t x = 0; x < raster.width(); ++x) {
            if (!colour) {
                row[x] = samples.next();
                continue;
            }
            const std::uint8_t red = samples.next();
            const std::uint8_t green = samples.next();
            const std::uint8_t blue = samples.next();
            row[x] = greyOf(red, green, blue);
        }
    }
    return raster;
}

} // namespace

bool looksLikePnm(std::span<const std::uint8_t> bytes) noexcept
{
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
}

Raster readPnm(const std::string& subject, std::span<const std::uint8_t> bytes)
{
    if (!looksLikePnm(bytes)) {
        throw Failure(subject, "not a PBM, PGM or PPM image");
    }
    const int kind = bytes[1] - '0';
    const bool plain = kind <= 3;
    PnmScanner scanner(subject, bytes);
    scanner.skip(2);
    const std::int64_t width = scanner.number("width");
    const std::int64_t height = scanner.number("height");
    switch (kind) {
    case 1:
    case 4:
        return readBitmap(subject, scanner, plain, width, height);
    case 2:
    case 5:
        return readGreyOrColour(subject, scanner, plain, false, width, height);
    default:
        return readGreyOrColour(subject, scanner, plain, true, width, height);
    }
}

bool writePbm(const Raster& raster, std::FILE* stream)
{
    std::fprintf(stream, "P4\n%d %d\n", raster.width(), raster.height());
    // The rows are contiguous and already padded as PBM pads them: one write
    // of them all. PBM's 1 bit is black; a raster of the other sense is
    // turned round first.
    const std::size_t size = raster.stride() * static_cast<std::size_t>(raster.height());
    const std::uint8_t* pixels = raster.row(0);
    std::vector<std::uint8_t> inverted;
    if (!raster.oneBitsAreBlack()) {
        inverted.resize(size);
        std::transform(pixels, pixels + size, inverted.begin(),
                       [](std::uint8_t byte) { return static_cast<std::uint8_t>(~byte); });
        pixels = inverted.data();
    }
    if (std::fwrite(pixels, 1, size, stream) != size) {
        return false;
    }
    return std::ferror(stream) == 0;
}

} // namespace cli

/*
 * Reads and writes a single Mac file as BinHex text. Reading locates the banner, turns the digits
 * between the colons into one byte vector through decodeStream and RunDecoder, then slices that
 * vector by the lengths in its header. Damage found up to the header's CRC is thrown; later damage
 * to a fork is noted in the Found handed to the visitor. Writing builds the header and CRCs in
 * memory and feeds them around the data fork through one Encoder, whose finish must come last.
 */
#include "containers/binhex.h"

#include "containers/bytes.h"
#include "libmacpaint/src/mac_roman.h"
#include "macpaint/layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace containers {
namespace {

// The search matches this prefix alone, so the rest of the line may differ from BANNER_LINE, which
// is what the writer emits.
constexpr std::string_view BANNER = "(This file must be converted";
constexpr std::string_view BANNER_LINE = "(This file must be converted with BinHex 4.0)";
constexpr std::size_t BANNER_SEARCH = 4096;
// The 64 characters of the coding, digit 0 first.
constexpr std::string_view DIGITS =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(DIGITS.size() == 64);
constexpr std::uint8_t RUN_MARK = 0x90;
constexpr std::size_t LONGEST_RUN = 255;
constexpr std::size_t LINE_LENGTH = 64;
constexpr std::size_t LONGEST_NAME = 63;
// After the name: version byte, type, creator, Finder flags, the two fork
// lengths and the header's CRC.
constexpr std::size_t HEADER_AFTER_NAME = 1 + 4 + 4 + 2 + 4 + 4 + 2;
constexpr std::size_t CRC_BYTES = 2;

// Both markers are negative so that they can't collide with the digit values 0 to 63.
constexpr std::int8_t NOT_A_DIGIT = -1;
constexpr std::int8_t SPACE = -2;

[[nodiscard]] constexpr std::array<std::int8_t, 256> digitValues() noexcept
{
    std::array<std::int8_t, 256> values{};
    values.fill(NOT_A_DIGIT);
    for (std::size_t digit = 0; digit < DIGITS.size(); ++digit) {
        // The index goes through unsigned char because a plain char may be signed and give a
        // negative index.
        values[static_cast<unsigned char>(DIGITS[digit])] = static_cast<std::int8_t>(digit);
    }
    for (const char space : std::string_view(" \t\r\n")) {
        values[static_cast<unsigned char>(space)] = SPACE;
    }
    return values;
}
constexpr std::array<std::int8_t, 256> DIGIT_VALUES = digitValues();

[[nodiscard]] bool isLineEnd(std::uint8_t byte) noexcept
{
    return byte == '\n' || byte == '\r';
}

// Where the banner begins, or bytes.size() when no line of the first
// BANNER_SEARCH bytes begins with it.
[[nodiscard]] std::size_t bannerAt(std::span<const std::uint8_t> bytes) noexcept
{
    const std::size_t end = std::min(bytes.size(), BANNER_SEARCH);
    // Adding on the left keeps the test right for input shorter than the banner, where subtracting
    // from end would wrap round. The whole prefix has to lie inside the searched bytes.
    for (std::size_t at = 0; at + BANNER.size() <= end; ++at) {
        if ((at == 0 || isLineEnd(bytes[at - 1])) &&
            std::equal(BANNER.begin(), BANNER.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char expected, std::uint8_t byte) {
                           return static_cast<std::uint8_t>(expected) == byte;
                       })) {
            return at;
        }
    }
    return bytes.size();
}

// The run-length coding undone a byte at a time, into `out`.
class RunDecoder {
public:
    explicit RunDecoder(std::vector<std::uint8_t>& out) : out_(out) {}

    // A mark says nothing until the next byte arrives, so marked_ carries it from one call to the
    // next.
    void push(std::uint8_t byte)
    {
        if (!marked_) {
            if (byte == RUN_MARK) {
                marked_ = true;
            } else {
                out_.push_back(byte);
            }
            return;
        }
        marked_ = false;
        if (byte == 0) {
            out_.push_back(RUN_MARK);
            return;
        }
        // back() on an empty vector is undefined, so a stream that opens with a run has to be
        // refused first.
        if (out_.empty()) {
            throw Damaged("BinHex: a run with no byte before it to repeat");
        }
        const std::uint8_t repeated = out_.back();
        // The count includes the copy already written: 0x41 0x90 0x05 stands for five 0x41, one
        // pushed earlier and four inserted here.
        out_.insert(out_.end(), static_cast<std::size_t>(byte) - 1, repeated);
    }

private:
    std::vector<std::uint8_t>& out_;
    bool marked_ = false;
};

// The bytes coded after the opening colon at `from`, up to the closing
// colon or the end of the bytes (a cut file: its forks come up short). Each
// coded byte gives at most 255, so the result is bounded by the input.
[[nodiscard]] std::vector<std::uint8_t> decodeStream(std::span<const std::uint8_t> bytes,
                                                     std::size_t from)
{
    std::vector<std::uint8_t> stream;
    RunDecoder runs(stream);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t at = from; at < bytes.size() && bytes[at] != ':'; ++at) {
        const std::int8_t value = DIGIT_VALUES[bytes[at]];
        if (value == SPACE) {
            continue;
        }
        if (value == NOT_A_DIGIT) {
            throw Damaged("BinHex: byte " + std::to_string(at) +
                          " is no character of the coding");
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        // Each digit adds 6 bits and a byte leaves once 8 are held. Four digits make three bytes:
        // held goes 6, then 12 to 4, 10 to 2, and 8 to 0.
        if (held >= 8) {
            held -= 8;
            runs.push(static_cast<std::uint8_t>(bits >> held));
            bits &= (1U << held) - 1;
        }
    }
    // Fewer than 8 bits may still be held here; they are the last digit's padding and are dropped.
    return stream;
}

[[nodiscard]] FourCC fourCCAt(std::span<const std::uint8_t> bytes) noexcept
{
    FourCC code{};
    std::transform(bytes.begin(), bytes.begin() + 4, code.begin(),
                   [](std::uint8_t byte) { return static_cast<char>(byte); });
    return code;
}

// The CRC of `covered` against the two bytes after it.
[[nodiscard]] bool crcHolds(std::span<const std::uint8_t> covered,
                            std::span<const std::uint8_t> stored) noexcept
{
    return macpaint::macBinaryCrc(covered) == bigEndian16(stored);
}

// The run-length coding and the 6-bit coding done, 64 characters a line.
class Encoder {
public:
    void add(std::span<const std::uint8_t> bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::uint8_t byte = bytes[at];
            std::size_t run = 1;
            // The run stops at 255 because its length must fit one byte. 300 equal bytes become a
            // run of 255 and another of 45.
            while (at + run < bytes.size() && bytes[at + run] == byte && run < LONGEST_RUN) {
                ++run;
            }
            // A 0x90 always stands alone, as 0x90 0; a run of another byte
            // is the byte, the mark and its length once it saves a byte.
            if (byte == RUN_MARK) {
                code(RUN_MARK);
                code(0);
                run = 1;
            } else if (run >= 4) {
                code(byte);
                code(RUN_MARK);
                code(static_cast<std::uint8_t>(run));
            } else {
                for (std::size_t i = 0; i < run; ++i) {
                    code(byte);
                }
            }
            at += run;
        }
    }

    [[nodiscard]] std::string finish()
    {
        // The 2 or 4 bits left over are moved to the top of a last digit, with zeros below. After
        // 8 bits in all, one digit is out and 2 bits are held, so they shift left by 4.
        if (held_ > 0) {
            digit(bits_ << (6 - held_));
        }
        text_ += ":\n";
        // The text is moved out, so the encoder is spent after this call.
        return std::move(text_);
    }

private:
    void code(std::uint8_t byte)
    {
        bits_ = (bits_ << 8) | byte;
        held_ += 8;
        // One byte yields one digit, or two when 4 bits were already held. Bits and column carry
        // over between add calls, so the parts join without a gap.
        while (held_ >= 6) {
            held_ -= 6;
            digit(bits_ >> held_);
        }
        bits_ &= (1U << held_) - 1;
    }

    void digit(std::uint32_t value)
    {
        // The line is broken before a digit that needs room, not after the 64th, so the closing
        // colon never lands on a line of its own.
        if (column_ == LINE_LENGTH) {
            text_ += '\n';
            column_ = 0;
        }
        // The mask drops bits already written: when 12 are held, the second digit is taken from a
        // value that still has the first above it.
        text_ += DIGITS[value & 0x3F];
        ++column_;
    }

    std::string text_ = std::string(BANNER_LINE) + "\n\n:";
    // The opening colon already fills the first column, leaving 63 digits for that line.
    std::size_t column_ = 1;
    std::uint32_t bits_ = 0;
    int held_ = 0;
};

} // namespace

bool looksLikeBinHex(std::span<const std::uint8_t> bytes) noexcept
{
    return bannerAt(bytes) < bytes.size();
}

void readBinHex(std::span<const std::uint8_t> bytes, const Visitor& visit)
{
    std::size_t at = bannerAt(bytes);
    if (at == bytes.size()) {
        throw Damaged("BinHex: no banner line");
    }
    // The rest of the banner line is skipped first, so a colon in it isn't taken for the opening
    // one.
    while (at < bytes.size() && !isLineEnd(bytes[at])) {
        ++at;
    }
    while (at < bytes.size() && DIGIT_VALUES[bytes[at]] == SPACE) {
        ++at;
    }
    if (at == bytes.size() || bytes[at] != ':') {
        throw Damaged("BinHex: no coded file after the banner");
    }
    const std::vector<std::uint8_t> stream = decodeStream(bytes, at + 1);
    const std::span<const std::uint8_t> coded(stream);

    const std::size_t nameLength = coded.empty() ? 0 : coded[0];
    if (nameLength == 0 || nameLength > LONGEST_NAME) {
        throw Damaged("BinHex: a header naming no file");
    }
    // A 5-byte name gives 1 + 5 + 21 = 27 bytes.
    const std::size_t headerLength = 1 + nameLength + HEADER_AFTER_NAME;
    if (coded.size() < headerLength) {
        throw Damaged("BinHex: cut short in its header");
    }
    const auto header = coded.first(headerLength);
    if (!crcHolds(header.first(headerLength - CRC_BYTES), header.last(CRC_BYTES))) {
        throw Damaged("BinHex: the header's CRC fails");
    }
    // Past the length byte, the name and the version byte, the fields lie at fixed offsets: type
    // 0, creator 4, flags 8, data length 10, resource length 14.
    const auto facts = header.subspan(1 + nameLength + 1);
    Found found;
    MacFile& file = found.file;
    const std::string name(reinterpret_cast<const char*>(header.data() + 1), nameLength);
    file.macName = macpaint::fromMacRoman(name);
    file.path = file.macName;
    file.type = fourCCAt(facts.subspan(0, 4));
    file.creator = fourCCAt(facts.subspan(4, 4));
    file.finderFlags = bigEndian16(facts.subspan(8, 2));
    // The lengths are widened to 64 bits so that adding CRC_BYTES to a claim near 0xFFFFFFFF can't
    // wrap and pass the size checks below.
    const std::uint64_t dataLength = bigEndian32(facts.subspan(10, 4));
    const std::uint64_t resourceLength = bigEndian32(facts.subspan(14, 4));
    file.resourceForkSize = resourceLength;

    const auto forks = coded.subspan(headerLength);
    // With the data fork short, the resource fork can't be located either, so the file goes out
    // with its header's facts and an empty data fork.
    if (forks.size() < dataLength + CRC_BYTES) {
        found.error = "BinHex: cut short: its data fork claims " + std::to_string(dataLength) +
                      " bytes and " + std::to_string(forks.size()) + " are there";
        (void)visit(std::move(found));
        return;
    }
    const auto data = forks.first(static_cast<std::size_t>(dataLength));
    file.dataFork.assign(data.begin(), data.end());
    if (!crcHolds(data, forks.subspan(data.size(), CRC_BYTES))) {
        found.error = "BinHex: the data fork's CRC fails";
    }
    const auto resource = forks.subspan(data.size() + CRC_BYTES);
    if (resource.size() < resourceLength + CRC_BYTES) {
        found.warning = "BinHex: cut short in its resource fork";
    } else if (!crcHolds(resource.first(static_cast<std::size_t>(resourceLength)),
                         resource.subspan(static_cast<std::size_t>(resourceLength), CRC_BYTES))) {
        found.warning = "BinHex: the resource fork's CRC fails";
    }
    (void)visit(std::move(found));
}

std::string writeBinHex(const MacFile& file)
{
    constexpr FourCC unknown{'?', '?', '?', '?'};
    const std::string name = macpaint::macNameOf(file.macName).bytes;
    if (name.empty()) {
        throw std::invalid_argument("BinHex: a file needs a name");
    }
    std::vector<std::uint8_t> header;
    header.push_back(static_cast<std::uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    header.push_back(0);
    // Type comes before creator, the order in which readBinHex takes them back.
    for (const FourCC& code : {file.type.value_or(unknown), file.creator.value_or(unknown)}) {
        header.insert(header.end(), code.begin(), code.end());
    }
    appendBigEndian16(header, file.finderFlags);
    appendBigEndian32(header, static_cast<std::uint32_t>(file.dataFork.size()));
    appendBigEndian32(header, 0);
    // The CRC is computed before the append grows the header, so it covers all the bytes but its
    // own two.
    appendBigEndian16(header, macpaint::macBinaryCrc(header));

    // The resource fork is empty, so its CRC directly follows the data fork's and both can be
    // added as one piece.
    std::vector<std::uint8_t> crcs;
    appendBigEndian16(crcs, macpaint::macBinaryCrc(file.dataFork));
    appendBigEndian16(crcs, macpaint::macBinaryCrc({}));
    Encoder encoder;
    encoder.add(header);
    encoder.add(file.dataFork);
    encoder.add(crcs);
    return encoder.finish();
}

} // namespace containers

/*
 * Builds MacPaint test inputs byte by byte, checks saved files against their expected layout, and
 * renders the test kernel's record as readable lines. Row builders feed the image builders, and
 * literalFile joins an image to one of the header builders to give a complete file. Host bitmaps
 * are filled through their descriptor and read back a storage row at a time. For traces, hostEvent
 * stamps a callback with the current kernel call count, and trace later uses that stamp to place
 * it between calls, while a Namer carries pointer and handle names from one call to the next.
 */
#include "module_support.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace module_test {

CurrentDir::CurrentDir(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
{
    // The old folder is already held in previous_ here. If this throws, the constructor fails, the
    // destructor does not run, and the current folder stays as it was.
    std::filesystem::current_path(path);
}

CurrentDir::~CurrentDir()
{
    // The overload with an error_code reports failure through it rather than by throwing, which in
    // a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

// ---------------------------------------------------------------------------

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes literalCodes(const Row& row)
{
    Bytes codes(1 + ROW_BYTES);
    // A PackBits literal code is the byte count less one: 72 - 1 = 71, or 0x47.
    codes[0] = static_cast<std::uint8_t>(ROW_BYTES - 1);
    std::copy(row.begin(), row.end(), codes.begin() + 1);
    return codes;
}

Bytes repeatCodes(std::uint8_t value)
{
    // A PackBits repeat code is 257 less the run length: 257 - 72 = 185, or 0xB9. The braces list
    // two elements, the code and the value.
    return {static_cast<std::uint8_t>(257 - ROW_BYTES), value};
}

Row filledRow(std::uint8_t value)
{
    Row row{};
    row.fill(value);
    return row;
}

Row complemented(const Row& row)
{
    Row out{};
    // The operand of ~ is promoted to int, so the result has high bits set; the cast keeps the low
    // byte, 0x0F giving 0xF0.
    std::transform(row.begin(), row.end(), out.begin(),
                   [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
    return out;
}

Image complemented(const Image& image)
{
    Image out;
    out.reserve(image.size());
    for (const Row& row : image) {
        out.push_back(complemented(row));
    }
    return out;
}

Row patternRow(std::size_t index)
{
    Row row{};
    // The index itself, low byte first, is what makes rows differ: 719 is stored as CF 02. Two
    // bytes keep rows distinct up to index 65535.
    row[0] = static_cast<std::uint8_t>(index & 0xFF);
    row[1] = static_cast<std::uint8_t>(index >> 8);
    for (std::size_t k = 2; k < ROW_BYTES; ++k) {
        // The sum is cut to its low byte. It varies along the row and between rows, so a shifted
        // or swapped row shows up: row 1 has 131 + 58 + 2 = 191 at k = 2.
        row[k] = static_cast<std::uint8_t>(index * 131 + k * 29 + index * k);
    }
    return row;
}

Image patternImage()
{
    Image image;
    for (std::size_t i = 0; i < ROWS; ++i) {
        image.push_back(patternRow(i));
    }
    return image;
}

Row stripesRow()
{
    Row row{};
    for (std::size_t i = 0; i < ROW_BYTES; ++i) {
        row[i] = i % 3 == 0 ? 0x00 : 0xFF;
    }
    return row;
}

Image fillingImage(std::size_t distinct)
{
    // With the one mixed row after them, 720 - 616 - 1 = 103 white rows remain.
    constexpr std::size_t stripes = 616;
    Row mixed = filledRow(0);
    for (std::size_t i = 0; i < distinct; ++i) {
        // Values start at 1 so that none of them joins the zero run that follows. The index is not
        // checked, so distinct must not exceed ROW_BYTES, and values stay different only within a
        // byte's range.
        mixed[i] = static_cast<std::uint8_t>(i + 1);
    }
    Image image;
    for (std::size_t i = 0; i < ROWS; ++i) {
        image.push_back(i < stripes ? stripesRow() : i == stripes ? mixed : filledRow(0));
    }
    return image;
}

Bytes plainHeader(std::array<std::uint8_t, 4> version)
{
    Bytes header(PLAIN_HEADER, 0);
    std::copy(version.begin(), version.end(), header.begin());
    return header;
}

Bytes wrappedHeader()
{
    // Only bytes 65..68 mark the layout: the creator is not "MPNT", the
    // MacBinary fields hold data, and the MacPaint header carries version 3,
    // none of which a reader may look at.
    Bytes header(WRAPPED_HEADERS, 0);
    const std::string_view name = "MOON";
    header[1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 2);
    const std::string_view typeAndCreator = "PNTGxxxx";
    // Eight characters fill bytes 65..72, the type followed by the creator.
    std::copy(typeAndCreator.begin(), typeAndCreator.end(), header.begin() + 65);
    // With bytes 84 and 85 left zero, dataForkLength reads these as 0x12000034, far more than the
    // file holds.
    header[83] = 0x12;
    header[86] = 0x34;
    header[128 + 3] = 3;
    // Starts just after the version word at 128..131 and fills the rest of the MacPaint header
    // with varied bytes: byte 132 holds 924 cut to 0x9C.
    for (std::size_t i = 128 + 4; i < WRAPPED_HEADERS; ++i) {
        header[i] = static_cast<std::uint8_t>(i * 7);
    }
    return header;
}

Bytes literalFile(const Bytes& headers, const Image& image)
{
    Bytes file = headers;
    for (const Row& row : image) {
        const Bytes codes = literalCodes(row);
        file.insert(file.end(), codes.begin(), codes.end());
    }
    return file;
}

std::size_t dataForkLength(const Bytes& file)
{
    std::size_t length = 0;
    // The length is big-endian, so each step shifts the earlier bytes up. The size test stops the
    // loop on a short file, which then yields only the bytes present, and 0 when it ends before
    // byte 83.
    for (std::size_t i = 83; i < 87 && i < file.size(); ++i) {
        length = (length << 8) | file[i];
    }
    return length;
}

std::uint16_t storedCrc(const Bytes& file)
{
    // Stored high byte first: 12 34 reads as 0x1234. at() throws std::out_of_range when the file
    // has fewer than 126 bytes.
    return static_cast<std::uint16_t>((file.at(124) << 8) | file.at(125));
}

void expectSavedHeader(const Bytes& file, std::string_view name)
{
    // ASSERT returns from this function on failure, which the unchecked indexing of header bytes
    // below depends on.
    ASSERT_GE(file.size(), WRAPPED_HEADERS) << "shorter than the headers";
    EXPECT_EQ(file[0], 0) << "MacBinary version byte";
    EXPECT_EQ(file[1], name.size()) << "name length";
    const Bytes expectedName(name.begin(), name.end());
    // The name field is bytes 2..64, 63 in all. Capping the length keeps a wrong length byte from
    // pulling the type and creator into the comparison.
    const std::size_t stored = std::min<std::size_t>(file[1], 63);
    // Compared as hex so that a failure prints unprintable bytes legibly.
    EXPECT_EQ(hex(Bytes(file.begin() + 2, file.begin() + 2 + static_cast<std::ptrdiff_t>(stored))),
              hex(expectedName))
        << "name field";
    for (std::size_t i = 2 + stored; i < 65; ++i) {
        EXPECT_EQ(file[i], 0) << "name field byte " << i;
    }
    EXPECT_EQ(std::string(file.begin() + 65, file.begin() + 69), "PNTG");
    EXPECT_EQ(std::string(file.begin() + 69, file.begin() + 73), "MPNT");
    EXPECT_EQ(file[122], 129) << "MacBinary II: version that wrote the header";
    EXPECT_EQ(file[123], 129) << "MacBinary II: least version that reads it";
    // The CRC covers the bytes before itself, so it also takes in the two version bytes checked
    // above.
    EXPECT_EQ(storedCrc(file), reference::crc16Xmodem(std::span(file).first(124)))
        << "CRC of bytes 0..123";
    for (std::size_t i = 73; i < WRAPPED_HEADERS; ++i) {
        // The data fork length (83..86), the two version bytes and the CRC (122..125) may be
        // nonzero and have checks of their own.
        const bool field = (i >= 83 && i < 87) || (i >= 122 && i < 126);
        if (!field && file[i] != 0) {
            ADD_FAILURE() << "header byte " << i << " is not zero";
            // One failure is enough; without the break a header full of stray bytes would report
            // each of them.
            break;
        }
    }

    // The data fork is the MacPaint header and the 720 rows, exactly; it is
    // stored padded with zeros to a multiple of 128 bytes.
    std::size_t end = WRAPPED_HEADERS;
    // Each row starts where the previous one ended, so an incomplete row has to stop the test: no
    // later offset would mean anything. After the loop, end is the offset just past the last row.
    for (std::size_t row = 0; row < ROWS; ++row) {
        const reference::DecodedRow decoded = reference::decodeRow(file, end);
        ASSERT_EQ(decoded.outcome, reference::Outcome::complete) << "row " << row;
        end = decoded.next;
    }
    // The fork starts after the 128-byte MacBinary header. If end is 60000, the length is 59872,
    // which rounds up to 468 blocks or 59904 bytes, and the file size is 60032.
    EXPECT_EQ(dataForkLength(file), end - 128) << "data fork length";
    EXPECT_EQ(file.size(), 128 + (end - 128 + 127) / 128 * 128) << "padded data fork";
    const auto nonZero = std::find_if(file.begin() + static_cast<std::ptrdiff_t>(end), file.end(),
                                      [](std::uint8_t b) { return b != 0; });
    EXPECT_EQ(nonZero, file.end()) << "padding byte " << (nonZero - file.begin()) << " is not zero";
}

// ---------------------------------------------------------------------------

HostBitmap::HostBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel)
{
    // A failed EXPECT does not stop the constructor, so the object exists even without pixels;
    // fill and storageRow test for that.
    EXPECT_EQ(krnBitmapInit(&bitmap_, width, height, bitsPerPixel), 1)
        << "the kernel made no " << width << " x " << height << " bitmap of " << bitsPerPixel << " bits";
}

HostBitmap::~HostBitmap()
{
    (void)krnBitmapFree(&bitmap_);
}

void HostBitmap::fill(const Image& image)
{
    if (bitmap_.Pixels == nullptr) {
        return;
    }
    const auto lineBytes = static_cast<std::size_t>(bitmap_.BytesPerLine);
    // Copies no more than both sides hold: a narrow bitmap cuts the row, a wide one keeps zeros
    // after it.
    const std::size_t rowBytes = std::min(lineBytes, ROW_BYTES);
    for (std::int32_t r = 0; r < bitmap_.Height; ++r) {
        // In a bottom-up bitmap of height 720, image row 0 goes to storage row 719 and row 719 to
        // storage row 0.
        const std::int32_t storage =
            bitmap_.Orientation == ORIENTATION_BOTTOM_UP ? bitmap_.Height - 1 - r : r;
        std::uint8_t* line = bitmap_.Pixels + static_cast<std::size_t>(storage) * lineBytes;
        // Clears the full storage line first, so that bytes beyond the image row and lines without
        // an image row hold zeros instead of old contents.
        std::fill_n(line, lineBytes, std::uint8_t{0});
        if (static_cast<std::size_t>(r) < image.size()) {
            std::copy_n(image[static_cast<std::size_t>(r)].begin(), rowBytes, line);
        }
    }
}

Row storageRow(const BitmapDescriptor& bitmap, std::int32_t index)
{
    Row row{};
    // The index counts lines in memory, without regard to Orientation: for a bottom-up bitmap, 0
    // is the lowest row of the picture.
    if (bitmap.Pixels == nullptr || index < 0 || index >= bitmap.Height || bitmap.BytesPerLine <= 0) {
        return row;
    }
    const auto lineBytes = static_cast<std::size_t>(bitmap.BytesPerLine);
    std::copy_n(bitmap.Pixels + static_cast<std::size_t>(index) * lineBytes,
                std::min(lineBytes, ROW_BYTES), row.begin());
    return row;
}

// ---------------------------------------------------------------------------

void arm(const Fault& fault)
{
    // The short count and the result are set even when no service is to fail, so a Fault can ask
    // for a short count alone.
    testkrnSetShortCount(fault.shortCount);
    testkrnSetFaultResult(fault.result);
    if (fault.service != 0) {
        testkrnFailService(fault.service, fault.nth, 0);
    }
}

HostEvent hostEvent(std::string name)
{
    // The count taken now is the number of calls made before this event, which trace relies on for
    // its place.
    return {testkrnCallCount(), std::move(name)};
}

std::string hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        // Room for two digits and the terminating zero that snprintf writes.
        std::array<char, 4> digits{};
        std::snprintf(digits.data(), digits.size(), "%02x", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += digits.data();
    }
    return text;
}

std::int32_t probeFile(const std::string& path)
{
    // Counted before the open and compared after the close, so the file handle must be given back
    // as well as anything the probe took.
    const LiveCounts before = liveCounts();
    const KrnFile file = krnFileOpen(path.c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ);
    EXPECT_GE(file, 0) << "cannot open " << path;
    ImageFileInfo info{};
    ProbeRequest request{0, file, &info};
    // A module without an info entry point counts as a probe result of 0.
    const std::int32_t result = module().info != nullptr ? module().info(&request) : 0;
    EXPECT_EQ(krnFileClose(file), 1);
    EXPECT_EQ(liveCounts(), before) << "resources left over by the probe";
    return result;
}

namespace {

std::string signedArg(std::uintptr_t arg)
{
    // Arguments are recorded at pointer width; cutting to 32 bits before the signed cast shows
    // 0xFFFFFFFF as -1 whatever the upper bits hold.
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(arg)));
}

std::string hexArg(std::uintptr_t arg)
{
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%x", static_cast<unsigned>(arg));
    return text.data();
}

// Gives pointers and handles stable names across one trace. It learns from each call as it is
// described, so calls have to reach it in the order they happened, and a new trace needs a new
// Namer.
class Namer {
public:
    explicit Namer(const TraceNames& names) : names_(names), pointers_(names.pointers) {}

    std::string pointer(std::uintptr_t address)
    {
        if (address == 0) {
            return "null";
        }
        const auto known = pointers_.find(address);
        if (known != pointers_.end()) {
            return known->second;
        }
        // Remembered under its address, so later appearances get the same name and the counter
        // moves only for new addresses.
        std::string name = "p" + std::to_string(++unknown_);
        pointers_[address] = name;
        return name;
    }

    void allocated(std::uint32_t size, std::uintptr_t block)
    {
        if (block == 0) {
            return;
        }
        const auto bySize = names_.blocksBySize.find(size);
        // Overwrites any earlier name, because an address may be handed out again after a free and
        // must then go by its newest block. A size without a given name, say 500, becomes
        // "block500".
        pointers_[block] =
            bySize != names_.blocksBySize.end() ? bySize->second : "block" + std::to_string(size);
    }

    void opened(std::intptr_t handle) { opened_ = handle; }

    std::string handle(std::uintptr_t arg) const
    {
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(arg));
        // A handle opened during the trace is tested first, so it wins if its number equals the
        // host's. Negative values mean no handle is known. The latest open replaces the one
        // before, and a close does not clear it.
        if (opened_ >= 0 && value == opened_) {
            return "file";
        }
        if (names_.hostFile >= 0 && value == names_.hostFile) {
            return names_.hostFileLabel;
        }
        return "handle " + std::to_string(value);
    }

    std::string path(const char* text) const
    {
        return names_.path == text ? "path" : "\"" + std::string(text) + "\"";
    }

private:
    // Held by reference, so the TraceNames must outlive the Namer; the pointer names are copied
    // because the map grows during the trace.
    const TraceNames& names_;
    std::map<std::uintptr_t, std::string> pointers_;
    int unknown_ = 0;
    std::intptr_t opened_ = -1;
};

// Updates the namer as well as reading it, so describing a call twice or out of order could change
// the names in later lines.
std::string describe(const TestKrnCall& call, Namer& namer)
{
    const auto& a = call.Args;
    std::string text = testsupport::serviceName(call.Service);
    switch (call.Service) {
    case KRN_ORDINAL_FILE_OPEN:
        text += " " + namer.path(call.Path) + " " + hexArg(a[1]) + " " + hexArg(a[2]);
        // A failed open leaves the previously opened handle in place.
        if (call.Result < 0) {
            text += " failed";
        } else {
            namer.opened(call.Result);
        }
        break;
    case KRN_ORDINAL_FILE_READ:
    case KRN_ORDINAL_FILE_WRITE:
        text += " " + namer.handle(a[0]) + " " + namer.pointer(a[1]) + " " + signedArg(a[2]);
        break;
    case KRN_ORDINAL_FILE_SEEK:
        text += " " + namer.handle(a[0]) + " " + signedArg(a[1]) + " " + signedArg(a[2]);
        break;
    case KRN_ORDINAL_FILE_CLOSE:
        text += " " + namer.handle(a[0]);
        break;
    case KRN_ORDINAL_MEM_ALLOC:
        text += " " + signedArg(a[0]);
        if (call.Result == 0) {
            text += " null";
        }
        // Registered after the size is printed, so the block's name first shows in the calls that
        // use it.
        namer.allocated(static_cast<std::uint32_t>(a[0]), static_cast<std::uintptr_t>(call.Result));
        break;
    case KRN_ORDINAL_BITMAP_INIT:
    case KRN_ORDINAL_BITMAP_RESIZE:
        text += " " + namer.pointer(a[0]) + " " + signedArg(a[1]) + " " + signedArg(a[2]) + " " +
                signedArg(a[3]);
        break;
    case KRN_ORDINAL_PALETTE_CREATE:
        // Shows the bytes recorded with the call in place of the pointer, so the line tells what
        // the palette held.
        text += " " + hex(call.Bytes) + " " + signedArg(a[1]);
        break;
    case KRN_ORDINAL_BITMAP_COPY:
    case KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR:
        text += " " + namer.pointer(a[0]) + " " + namer.pointer(a[1]);
        break;
    default:
        // Services not listed above are shown with their first argument alone, read as a pointer.
        text += " " + namer.pointer(a[0]);
        break;
    }
    if (call.Faulted != 0) {
        text += " FAULT";
    }
    return text;
}

} // namespace

std::vector<std::string> trace(const std::vector<TestKrnCall>& calls,
                               const std::vector<HostEvent>& events, const TraceNames& names)
{
    std::vector<std::pair<std::string, int>> lines;  // text, repeats
    // Merging looks only at the last line, so a repeat after something else starts a new one.
    // Kernel calls pass false: two equal calls in a row stay two lines.
    const auto add = [&lines](std::string text, bool merge) {
        if (merge && !lines.empty() && lines.back().first == text) {
            ++lines.back().second;
        } else {
            lines.emplace_back(std::move(text), 1);
        }
    };
    Namer namer(names);
    std::size_t next = 0;
    // Runs one step past the last call so that events stamped with the full call count are still
    // placed. An event stamped 3 is added when i is 3, after calls 0..2 and before calls[3]. This
    // needs a record that begins at count 0 and events in the order they happened.
    for (std::size_t i = 0; i <= calls.size(); ++i) {
        while (next < events.size() && events[next].kernelCallsBefore <= i) {
            add(events[next++].name, true);
        }
        if (i < calls.size()) {
            add(describe(calls[i], namer), false);
        }
    }
    // Events stamped beyond the end of the record are kept and go last, rather than being dropped.
    while (next < events.size()) {
        add(events[next++].name, true);
    }
    std::vector<std::string> out;
    for (const auto& [text, repeats] : lines) {
        out.push_back(repeats > 1 ? text + " x" + std::to_string(repeats) : text);
    }
    return out;
}

} // namespace module_test

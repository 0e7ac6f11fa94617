// Save: the host's side of fltSave. The library hands the module a 1-bit
// bitmap of the rows, 576 x 720, to save as it is (as-is mode: the module
// shares its pixels rather than copy and resize them, which a bitmap of
// the page's size needs none of), fetches its rows through SaveFetchRow
// and writes a MacBinary II file into a memory file.
// The module names the file after its path and dates it nothing; the
// library then writes the caller's Mac name and dates into the header,
// with its CRC, and takes the data fork alone for a plain file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "filter/macpaint_layout.h"
#include "host/kernel_owners.h"
#include "libmacpaint/src/library.h"
#include "libmacpaint/src/mac_roman.h"
#include "libmacpaint/src/memory_file.h"

namespace libmacpaint {
namespace {

using namespace macpaint;

// The host's colour record for a save. The module reads one byte of it:
// byte 10, nonzero when the 1 bits of the rows the host hands over are
// black (MacPaint's own sense), zero when they are white, so that the
// module complements every byte it codes. The other bytes are unused.
constexpr std::size_t COLOR_RECORD_SIZE = 16;
constexpr std::size_t COLOR_RECORD_ONE_IS_BLACK = 10;

constexpr std::array<std::uint8_t, 8> WHITE_THEN_BLACK{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 8> BLACK_THEN_WHITE{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};

constexpr const char* UNTITLED = "untitled";

// The bitmap given to the save: the rows as a 1-bit bitmap, with a palette
// that says which bit is black. The module only reads its pixels, through
// the row fetches, so rows of the bitmap's own stride are handed over as
// they are, a view the kernel does not own (as a load's bitmap is); rows
// further apart are copied into a kernel bitmap.
class SaveSource {
public:
    [[nodiscard]] std::int32_t make(const std::uint8_t* rows, std::size_t stride, bool whiteIsOne)
    {
        BitmapDescriptor& bitmap = bitmap_.descriptor();
        if (stride == MACPAINT_STRIDE) {
            bitmap.StructSize = sizeof(BitmapDescriptor);
            bitmap.Width = MACPAINT_WIDTH;
            bitmap.Height = MACPAINT_HEIGHT;
            bitmap.BitsPerPixel = 1;
            bitmap.BytesPerLine = MACPAINT_STRIDE;
            bitmap.Pixels = const_cast<std::uint8_t*>(rows);
            bitmap.Flags = BITMAP_FLAG_SET_UP;
        } else {
            const std::int32_t made = bitmap_.init(MACPAINT_WIDTH, MACPAINT_HEIGHT, 1);
            if (made != KRN_OK) {
                return made;
            }
            for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
                std::memcpy(krnBitmapRowAddress(&bitmap, y),
                            rows + static_cast<std::size_t>(y) * stride, MACPAINT_STRIDE);
            }
        }
        if (!palette_.create(whiteIsOne ? BLACK_THEN_WHITE : WHITE_THEN_BLACK)) {
            return MACPAINT_ERR_NO_MEMORY;
        }
        bitmap.ColorCount = 2;
        bitmap.Palette = palette_.get();
        return MACPAINT_OK;
    }

    [[nodiscard]] BitmapDescriptor* bitmap() noexcept { return &bitmap_.descriptor(); }

private:
    // Declared first so that it outlives the bitmap that names it.
    host::KernelPalette palette_;
    host::KernelBitmap bitmap_;
};

// The host's side of one save: what SaveBegin hands the module (the state,
// the row buffer and the colour record, all living here) and the progress
// of the row fetches. The callbacks find it through HostSaveData.
class HostSave {
public:
    [[nodiscard]] SaveRequest request(const char* path, BitmapDescriptor* bitmap) noexcept
    {
        SaveRequest request{};
        request.FileName = path;
        request.Bitmap = bitmap;
        request.BitsPerPixel = 1;
        request.HostSaveData = reinterpret_cast<FltHostValue>(this);
        request.UseAsIs = 1;
        request.SaveBegin = begin;
        request.SaveEnd = end;
        request.SaveFetchRow = fetch;
        return request;
    }

private:
    static std::int32_t FLT_CALL begin(BitmapDescriptor* work, void** state,
                                       std::int32_t /*bitsPerPixel*/, FltHostValue* hostSaveData,
                                       std::uint8_t** rowBuffer, std::int32_t /*rowCount*/,
                                       std::int32_t /*useAsIs*/, FltHostValue /*options*/,
                                       std::uint8_t** colorRecord) noexcept
    {
        auto* const session = reinterpret_cast<HostSave*>(*hostSaveData);
        *state = session;
        *rowBuffer = session->row_.data();
        *colorRecord = session->colorRecord_.data();
        return session->start(*work);
    }

    static std::int32_t FLT_CALL fetch(BitmapDescriptor* work, void* state, std::uint8_t* rowBuffer,
                                       std::int32_t index, std::int32_t count,
                                       FltHostValue /*hostSaveData*/, std::int32_t /*useAsIs*/,
                                       FltHostValue /*options*/,
                                       std::uint8_t* /*colorRecord*/) noexcept
    {
        return static_cast<HostSave*>(state)->fetchRow(*work, rowBuffer, index, count);
    }

    // Everything SaveBegin handed out lives in the session, so there is
    // nothing to give back.
    static std::int32_t FLT_CALL end(BitmapDescriptor* /*work*/, void** /*state*/,
                                     FltHostValue* /*hostSaveData*/, std::uint8_t** /*rowBuffer*/,
                                     std::uint8_t** /*colorRecord*/) noexcept
    {
        return FLT_SUCCESS;
    }

    // SaveBegin sees the module's work bitmap, a copy of our descriptor:
    // its palette tells the sense of the rows to come.
    [[nodiscard]] std::int32_t start(const BitmapDescriptor& work) noexcept
    {
        if (work.BitsPerPixel != 1) {
            return MACPAINT_ERR_HOST_BITMAP;
        }
        const std::optional<bool> sense = host::oneBitsAreBlack(work);
        if (!sense.has_value()) {
            return MACPAINT_ERR_HOST_BITMAP;
        }
        colorRecord_[COLOR_RECORD_ONE_IS_BLACK] = *sense ? 1 : 0;
        return FLT_SUCCESS;
    }

    // The module asks for the rows once each, top row first; anything else
    // ends the save.
    [[nodiscard]] std::int32_t fetchRow(const BitmapDescriptor& work, std::uint8_t* rowBuffer,
                                        std::int32_t index, std::int32_t count) noexcept
    {
        if (work.Width != MACPAINT_WIDTH || work.Height != MACPAINT_HEIGHT ||
            work.BitsPerPixel != 1) {
            return MACPAINT_ERR_HOST_BITMAP;
        }
        if (count != 1 || host::imageRowOfIndex(work, index) != nextRow_) {
            return MACPAINT_ERR_HOST_PROTOCOL;
        }
        const std::uint8_t* const pixels = krnBitmapRowAddress(&work, nextRow_);
        if (pixels == nullptr) {
            return MACPAINT_ERR_HOST_BITMAP;
        }
        std::memcpy(rowBuffer, pixels, MACPAINT_ROW_BYTES);
        ++nextRow_;
        return FLT_SUCCESS;
    }

    std::array<std::uint8_t, MACPAINT_ROW_BYTES> row_{};
    std::array<std::uint8_t, COLOR_RECORD_SIZE> colorRecord_{};
    std::int32_t nextRow_ = 0;
};

// A date for the header: seconds since 1904, 0 for the Mac's epoch;
// nothing when it falls outside the 32-bit field.
[[nodiscard]] std::optional<std::uint32_t> macDate(std::int64_t date, std::int64_t now) noexcept
{
    // Not named unix, which some compilers define as a macro.
    const std::int64_t seconds = date == MACPAINT_NO_DATE ? now : date;
    if (seconds < -MAC_EPOCH_TO_UNIX || seconds - 0xFFFFFFFFLL > -MAC_EPOCH_TO_UNIX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(seconds + MAC_EPOCH_TO_UNIX);
}

// The name, type and dates of the header the module wrote, and its CRC.
void completeHeader(std::span<std::uint8_t> header, const std::string& name,
                    std::uint32_t created, std::uint32_t modified) noexcept
{
    std::fill_n(header.begin() + MACBINARY_NAME_LENGTH_OFFSET, 1 + MACBINARY_NAME_CAPACITY,
                std::uint8_t{0});
    header[MACBINARY_NAME_LENGTH_OFFSET] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + MACBINARY_NAME_OFFSET);
    storeBigEndian(header.subspan(MACBINARY_CREATED_OFFSET, 4), created);
    storeBigEndian(header.subspan(MACBINARY_MODIFIED_OFFSET, 4), modified);
    storeBigEndian(header.subspan(MACBINARY_CRC_OFFSET, 2),
                   macBinaryCrc(header.first(MACBINARY_CRC_COVERS)));
}

// The checked options of a save: the Mac name in Mac OS Roman and the two
// dates.
struct Settings {
    std::string name;
    std::uint32_t created;
    std::uint32_t modified;
};

[[nodiscard]] std::int32_t settle(std::size_t stride, const macpaint_save_options& options,
                                  Settings& settings)
{
    if (stride < MACPAINT_STRIDE ||
        (options.layout != MACPAINT_LAYOUT_PLAIN && options.layout != MACPAINT_LAYOUT_MACBINARY) ||
        (options.white_is_one != 0 && options.white_is_one != 1)) {
        return MACPAINT_ERR_ARGUMENT;
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::optional<std::uint32_t> created = macDate(options.created, now);
    const std::optional<std::uint32_t> modified = macDate(options.modified, now);
    if (!created.has_value() || !modified.has_value()) {
        return MACPAINT_ERR_ARGUMENT;
    }
    const char* const given =
        options.mac_name == nullptr || options.mac_name[0] == '\0' ? UNTITLED : options.mac_name;
    std::optional<std::string> name = toMacRoman(given);
    if (!name.has_value() || name->size() > MACBINARY_NAME_CAPACITY) {
        return MACPAINT_ERR_NAME;
    }
    settings = {std::move(*name), *created, *modified};
    return MACPAINT_OK;
}

// The module's save of the rows as a MacBinary II file at path.
[[nodiscard]] std::int32_t saveThrough(const macpaint_module& module, const std::uint8_t* rows,
                                       std::size_t stride, bool whiteIsOne, const char* path)
{
    SaveSource source;
    const std::int32_t made = source.make(rows, stride, whiteIsOne);
    if (made != MACPAINT_OK) {
        return made;
    }
    HostSave session;
    SaveRequest request = session.request(path, source.bitmap());
    return module.save(&request);
}

// The data fork's length at bytes 83..86, the fork from byte 128: whether
// a file of `size` bytes holds it.
[[nodiscard]] bool holdsFork(std::span<const std::uint8_t> header, std::uint64_t size) noexcept
{
    return size >= MACBINARY_HEADER_SIZE &&
           loadBigEndian(header.subspan(MACBINARY_DATA_LENGTH_OFFSET, 4)) <=
               size - MACBINARY_HEADER_SIZE;
}

} // namespace

std::int32_t save(const macpaint_module& module, const std::uint8_t* rows, std::size_t stride,
                  const macpaint_save_options& options, std::vector<std::uint8_t>& file)
{
    Settings settings;
    const std::int32_t settled = settle(stride, options, settings);
    if (settled != MACPAINT_OK) {
        return settled;
    }
    MemoryFile memory;
    if (!memory.create({})) {
        return MACPAINT_ERR_CREATE;
    }
    const std::int32_t result =
        saveThrough(module, rows, stride, options.white_is_one != 0, memory.path().c_str());
    if (result != FLT_SUCCESS) {
        return result;
    }
    if (!memory.contents(file)) {
        return MACPAINT_ERR_READ;
    }
    if (!holdsFork(file, file.size())) {
        return MACPAINT_ERR_READ;
    }
    if (options.layout == MACPAINT_LAYOUT_PLAIN) {
        const std::uint32_t fork =
            loadBigEndian(std::span(file).subspan(MACBINARY_DATA_LENGTH_OFFSET, 4));
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(MACBINARY_HEADER_SIZE + fork),
                   file.end());
        file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(MACBINARY_HEADER_SIZE));
        return MACPAINT_OK;
    }
    completeHeader(std::span(file).first(MACBINARY_HEADER_SIZE), settings.name, settings.created,
                   settings.modified);
    return MACPAINT_OK;
}

std::int32_t saveInto(const macpaint_module& module, const std::uint8_t* rows,
                      std::size_t stride, const macpaint_save_options& options, int descriptor)
{
    Settings settings;
    const std::int32_t settled = settle(stride, options, settings);
    if (settled != MACPAINT_OK) {
        return settled;
    }
    if (options.layout != MACPAINT_LAYOUT_MACBINARY) {
        return MACPAINT_ERR_ARGUMENT;
    }
    // The module opens the descriptor's file again by its /proc name and
    // writes it from the start; the header is then completed where it lies.
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    const std::int32_t result =
        saveThrough(module, rows, stride, options.white_is_one != 0, path.c_str());
    if (result != FLT_SUCCESS) {
        return result;
    }
    std::array<std::uint8_t, MACBINARY_HEADER_SIZE> header{};
    struct stat status {};
    if (::pread(descriptor, header.data(), header.size(), 0) !=
            static_cast<ssize_t>(header.size()) ||
        ::fstat(descriptor, &status) != 0 ||
        !holdsFork(header, static_cast<std::uint64_t>(status.st_size))) {
        return MACPAINT_ERR_READ;
    }
    completeHeader(header, settings.name, settings.created, settings.modified);
    if (::pwrite(descriptor, header.data(), header.size(), 0) !=
        static_cast<ssize_t>(header.size())) {
        return MACPAINT_ERR_WRITE;
    }
    return MACPAINT_OK;
}

} // namespace libmacpaint

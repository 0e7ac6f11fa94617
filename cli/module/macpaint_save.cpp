// Save: the host's side of fltSave. The program hands the module a 1-bit
// kernel bitmap of the page, already 576 x 720; the module copies it, has
// the kernel bring the copy to 576 x 720 (which leaves it as it is) and
// fetches its rows through SaveFetchRow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "cli/publish/descriptor.h"
#include "cli/errors.h"
#include "cli/readers/input_file.h"
#include "cli/module/kernel_objects.h"
#include "libmacpaint/src/mac_roman.h"
#include "cli/module/macpaint_io.h"
#include "cli/publish/outputs.h"
#include "cli/module/results.h"
#include "filter/macpaint_filter.h"
#include "macpaint/layout.h"

namespace cli {
using macpaint::macNameOf;
namespace {

// The host's colour record for a save. The module reads one byte of it:
// byte 10, nonzero when the 1 bits of the rows the host hands over are
// black (MacPaint's own sense), zero when they are white, so that the
// module complements every byte it codes. The other bytes are unused.
constexpr std::size_t COLOR_RECORD_SIZE = 16;
constexpr std::size_t COLOR_RECORD_ONE_IS_BLACK = 10;

constexpr std::array<std::uint8_t, 8> WHITE_THEN_BLACK{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 8> BLACK_THEN_WHITE{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};

// The bitmap given to the save: the page in a 1-bit kernel bitmap, with a
// palette that says which bit is black.
class SaveSource {
public:
    SaveSource(const Raster& raster, const std::string& source)
    {
        const std::int32_t made = bitmap_.init(raster.width(), raster.height(), 1);
        if (made != KRN_OK) {
            throw Failure(source, "cannot encode: " + describeResult(made), made);
        }
        BitmapDescriptor& bitmap = bitmap_.descriptor();
        if (!palette_.create(raster.oneBitsAreBlack() ? WHITE_THEN_BLACK : BLACK_THEN_WHITE)) {
            throw Failure(source, "cannot encode: " + describeResult(FLT_ERR_NO_MEMORY),
                          FLT_ERR_NO_MEMORY);
        }
        bitmap.ColorCount = 2;
        bitmap.Palette = palette_.get();
        for (std::int32_t y = 0; y < raster.height(); ++y) {
            std::memcpy(imageRow(bitmap, y), raster.row(y), raster.stride());
        }
    }

    [[nodiscard]] BitmapDescriptor* bitmap() noexcept { return &bitmap_.descriptor(); }

private:
    // Declared first so that it outlives the bitmap that names it.
    KernelPalette palette_;
    KernelBitmap bitmap_;
};

// The host's side of one save: what SaveBegin hands the module (the state,
// the row buffer and the colour record, all living here) and the progress
// of the row fetches. The callbacks find it through HostSaveData.
class HostSave {
public:
    [[nodiscard]] SaveRequest request(const std::string& path, BitmapDescriptor* bitmap) noexcept
    {
        SaveRequest request{};
        request.FileName = path.c_str();
        request.Bitmap = bitmap;
        request.BitsPerPixel = 1;
        request.HostSaveData = reinterpret_cast<FltHostValue>(this);
        request.UseAsIs = 0;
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

    // SaveBegin sees the module's copy: its palette tells the sense of the
    // rows to come.
    [[nodiscard]] std::int32_t start(const BitmapDescriptor& work) noexcept
    {
        if (work.BitsPerPixel != 1) {
            return HOST_ERR_BITMAP;
        }
        const std::optional<bool> sense = oneBitsAreBlack(work);
        if (!sense.has_value()) {
            return HOST_ERR_BITMAP;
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
            return HOST_ERR_BITMAP;
        }
        if (count != 1 || imageRowOfIndex(work, index) != nextRow_) {
            return HOST_ERR_PROTOCOL;
        }
        const std::uint8_t* const pixels = imageRow(work, nextRow_);
        if (pixels == nullptr) {
            return HOST_ERR_BITMAP;
        }
        std::memcpy(rowBuffer, pixels, MACPAINT_ROW_BYTES);
        ++nextRow_;
        return FLT_SUCCESS;
    }

    std::array<std::uint8_t, MACPAINT_ROW_BYTES> row_{};
    std::array<std::uint8_t, COLOR_RECORD_SIZE> colorRecord_{};
    std::int32_t nextRow_ = 0;
};

// The module takes the MacBinary name from the part of its path behind the
// last ':' or '\', and the system takes each '/' of that part for a folder:
// a Mac name holding a '/' or a '\' ("a/../b", "/", from a file name ":")
// cannot reach the module whole. Such a file is saved under an empty name
// and given its Mac name here, with the header's CRC, in the layout the
// module writes.
[[nodiscard]] bool moduleSpells(const std::string& macName) noexcept
{
    return macName.find_first_of("/\\") == std::string::npos;
}

void nameMacBinary(std::vector<std::uint8_t>& saved, const std::string& macName,
                   const std::string& output)
{
    using namespace macpaint;
    if (saved.size() < MACBINARY_HEADER_SIZE || macName.size() > MACBINARY_NAME_CAPACITY) {
        throw Failure(output, "cannot read the saved file back");
    }
    saved[MACBINARY_NAME_LENGTH_OFFSET] = static_cast<std::uint8_t>(macName.size());
    const auto name = saved.begin() + MACBINARY_NAME_OFFSET;
    std::fill_n(name, MACBINARY_NAME_CAPACITY, std::uint8_t{0});
    std::copy(macName.begin(), macName.end(), name);
    const std::uint16_t crc = macBinaryCrc(std::span(saved).first(MACBINARY_CRC_COVERS));
    saved[MACBINARY_CRC_OFFSET] = static_cast<std::uint8_t>(crc >> 8);
    saved[MACBINARY_CRC_OFFSET + 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

// The data fork of a saved file: its length at bytes 83..86 of the
// MacBinary header, the fork from byte 128.
[[nodiscard]] std::vector<std::uint8_t> dataFork(const std::vector<std::uint8_t>& saved,
                                                 const std::string& output)
{
    constexpr std::size_t HEADER = 128;
    if (saved.size() < HEADER) {
        throw Failure(output, "cannot read the saved file back");
    }
    std::size_t length = 0;
    for (std::size_t i = 83; i < 87; ++i) {
        length = (length << 8) | saved[i];
    }
    if (length > saved.size() - HEADER) {
        throw Failure(output, "the saved file is shorter than its data fork");
    }
    const auto fork = saved.begin() + static_cast<std::ptrdiff_t>(HEADER);
    return {fork, fork + static_cast<std::ptrdiff_t>(length)};
}

// What a page written to a stream is called: its source's name with the
// extension .mac.
[[nodiscard]] std::string streamFileName(const std::string& source)
{
    std::filesystem::path name = std::filesystem::path(source).filename();
    if (name.empty() || source == STANDARD_INPUT_NAME) {
        return "";
    }
    return name.replace_extension(".mac").string();
}

// The whole of a file that the module has written.
[[nodiscard]] std::vector<std::uint8_t> wholeFile(const std::string& path,
                                                  const std::string& subject)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        throw Failure(subject, "cannot read the saved file back: " + systemError(errno));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (read <= 0) {
            if (read < 0 && errno == EINTR) {
                continue;
            }
            throw Failure(subject, "cannot read the saved file back: " +
                                       systemError(read < 0 ? errno : EIO));
        }
        got += static_cast<std::size_t>(read);
    }
    return bytes;
}

} // namespace

void saveMacPaint(const FilterModule& module, const Raster& page, const std::string& source,
                  const OutputTarget& target, Publisher& publisher, std::size_t ticket,
                  const MacFileOptions& file)
{
    SaveSource bitmap(page, source);

    // The module names the file in its MacBinary header after the part of
    // the path behind the last ':' or '\'. So the file the module writes is
    // named ':' and the Mac name. A file output is staged under that name
    // beside its target, where the module writes it; for a Mac name the
    // module cannot be given (moduleSpells), for the data fork alone, and for
    // outputs written in place, the module writes into a scratch folder and
    // the bytes go on from there.
    const std::string fileName = target.kind == OutputTarget::Kind::stream
                                     ? streamFileName(source)
                                     : outputFileName(target.path);
    const std::string macName =
        file.macName.has_value() ? *file.macName : macNameOf(fileName).bytes;
    const bool spelled = moduleSpells(macName);
    const std::string moduleName = std::string(":").append(spelled ? macName : "");
    const bool direct = target.kind == OutputTarget::Kind::file && !file.plain && spelled;
    HostSave session;
    if (direct) {
        StagedFile staged = publisher.stage(target.path, target.replaced, target.name, moduleName);
        SaveRequest request = session.request(staged.path(), bitmap.bitmap());
        const std::int32_t result = module.save(request);
        if (result != FLT_SUCCESS) {
            throw Failure(target.name, "cannot save: " + describeResult(result), result);
        }
        publisher.publish(std::move(staged), ticket);
        return;
    }
    // The scratch folder goes before the bytes go on, which may wait for a
    // reader.
    std::vector<std::uint8_t> saved;
    {
        const ScratchFolder scratch = publisher.scratchFolder(target.name);
        const std::string modulePath = scratch.file(moduleName);
        SaveRequest request = session.request(modulePath, bitmap.bitmap());
        const std::int32_t result = module.save(request);
        if (result != FLT_SUCCESS) {
            throw Failure(target.name, "cannot save: " + describeResult(result), result);
        }
        saved = wholeFile(modulePath, target.name);
    }
    if (!spelled) {
        nameMacBinary(saved, macName, target.name);
    }
    writeOutput(publisher, target, file.plain ? dataFork(saved, target.name) : saved, ticket);
}

} // namespace cli

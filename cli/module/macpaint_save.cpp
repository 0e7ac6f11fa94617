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
#include "filter/macpaint_layout.h"

namespace cli {
using macpaint::fromMacRoman;
using macpaint::MAC_EPOCH_TO_UNIX;
using macpaint::MACBINARY_CRC_COVERS;
using macpaint::MACBINARY_CRC_OFFSET;
using macpaint::MACBINARY_CREATED_OFFSET;
using macpaint::MACBINARY_HEADER_SIZE;
using macpaint::MACBINARY_MODIFIED_OFFSET;
using macpaint::macBinaryCrc;
using macpaint::macNameOf;
using macpaint::storeBigEndian;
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

// A '/' of the Mac name is a folder of the path the module is given, so the
// parts after the first cannot be empty, "." or "..": such a name ("a//b",
// from a file name "a::b") is refused with a pointer to --name.
void requireStageableName(const std::string& macName, const std::string& output)
{
    for (std::size_t slash = macName.find('/'); slash != std::string::npos;
         slash = macName.find('/', slash + 1)) {
        const std::size_t end = macName.find('/', slash + 1);
        const std::string part = macName.substr(slash + 1, end == std::string::npos ? end : end - slash - 1);
        if (part.empty() || part == "." || part == "..") {
            throw Failure(output, "cannot save under the Mac name '" + fromMacRoman(macName) +
                                      "': a part after a '/' is empty, '.' or '..'; give "
                                      "another with --name");
        }
    }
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

// The module writes the MacBinary dates as zero, which a Mac shows as
// 1 January 1904; the host writes the file's dates over them, and the
// header's CRC, which covers them, before the file is published. A date
// the field cannot hold is taken to its nearest end.
void dateHeader(std::span<std::uint8_t> header, std::int64_t date) noexcept
{
    const auto macDate = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(date + MAC_EPOCH_TO_UNIX, 0, std::int64_t{0xFFFFFFFF}));
    storeBigEndian(header.subspan(MACBINARY_CREATED_OFFSET, 4), macDate);
    storeBigEndian(header.subspan(MACBINARY_MODIFIED_OFFSET, 4), macDate);
    storeBigEndian(header.subspan(MACBINARY_CRC_OFFSET, 2),
                   macBinaryCrc(header.first(MACBINARY_CRC_COVERS)));
}

// dateHeader on the header of the file the module wrote at `file`.
void dateSavedFile(const StagedFile& file, std::int64_t date, const std::string& output)
{
    std::array<std::uint8_t, MACBINARY_HEADER_SIZE> header{};
    if (::pread(file.descriptor(), header.data(), header.size(), 0) !=
        static_cast<ssize_t>(header.size())) {
        throw Failure(output, "cannot read the saved file back: " + systemError(errno));
    }
    dateHeader(header, date);
    if (::pwrite(file.descriptor(), header.data(), header.size(), 0) !=
        static_cast<ssize_t>(header.size())) {
        throw Failure(output, "cannot date the saved file: " + systemError(errno));
    }
}

} // namespace

void saveMacPaint(const FilterModule& module, const Raster& page, const std::string& source,
                  const OutputTarget& target, Publisher& publisher, std::size_t ticket,
                  const MacFileOptions& file)
{
    SaveSource bitmap(page, source);

    // The module names the file in its MacBinary header after the part of
    // the path behind the last ':' or '\'; the path's '/' it takes for part
    // of the name. So the file the module writes is named ':' and the Mac
    // name. A file output is staged under that name beside its target, where
    // the module writes it; when the Mac name holds a '/' (which needs
    // subfolders), for the data fork alone, and for outputs written in
    // place, the module writes into a scratch folder and the bytes go on
    // from there.
    const std::string fileName = target.kind == OutputTarget::Kind::stream
                                     ? streamFileName(source)
                                     : outputFileName(target.path);
    const std::string macName =
        file.macName.has_value() ? *file.macName : macNameOf(fileName).bytes;
    requireStageableName(macName, target.name);
    const std::string moduleName = std::string(":").append(macName);
    const bool direct = target.kind == OutputTarget::Kind::file && !file.plain &&
                        macName.find('/') == std::string::npos;
    HostSave session;
    if (direct) {
        StagedFile staged = publisher.stage(target.path, target.replaced, target.name, moduleName);
        SaveRequest request = session.request(staged.path(), bitmap.bitmap());
        const std::int32_t result = module.save(request);
        if (result != FLT_SUCCESS) {
            throw Failure(target.name, "cannot save: " + describeResult(result), result);
        }
        if (file.date.has_value()) {
            dateSavedFile(staged, *file.date, target.name);
        }
        publisher.publish(std::move(staged), ticket);
        return;
    }
    // The scratch folder goes before the bytes go on, which may wait for a
    // reader.
    std::vector<std::uint8_t> saved;
    {
        const ScratchFolder scratch = publisher.scratchFolder(target.name);
        const std::string modulePath = scratch.file(moduleName, target.name);
        SaveRequest request = session.request(modulePath, bitmap.bitmap());
        const std::int32_t result = module.save(request);
        if (result != FLT_SUCCESS) {
            throw Failure(target.name, "cannot save: " + describeResult(result), result);
        }
        saved = wholeFile(modulePath, target.name);
    }
    if (file.date.has_value() && saved.size() >= MACBINARY_HEADER_SIZE) {
        dateHeader(std::span(saved).first(MACBINARY_HEADER_SIZE), *file.date);
    }
    writeOutput(publisher, target, file.plain ? dataFork(saved, target.name) : saved, ticket);
}

} // namespace cli

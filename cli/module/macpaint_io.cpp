// The command's side of libmacpaint: results as Failures with the
// program's messages, images as rasters.
#include "cli/module/macpaint_io.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "cli/errors.h"
#include "cli/module/results.h"
#include "cli/readers/input_file.h"
#include "filter/macpaint_layout.h"
#include "libmacpaint/src/library.h"
#include "libmacpaint/src/mac_roman.h"

namespace cli {
namespace {

using Image = std::unique_ptr<macpaint_image>;

// Lets a unique_ptr give the library's buffers back through macpaint_free, the library's own
// release call, instead of delete.
struct BytesFreer {
    void operator()(std::uint8_t* bytes) const noexcept { macpaint_free(bytes); }
};

// Why a file would not open, for a message: the library leaves errno saying
// why, a directory included.
[[nodiscard]] Failure openFailure(const std::string& path, int error)
{
    // An errno of 0 means no reason was left, so the message does without one.
    return Failure(path, error != 0 ? "cannot open: " + systemError(error)
                                    : std::string("cannot open"));
}

// Clears errno before loading, so that a caller who gets MACPAINT_ERR_OPEN reads this load's
// reason and not one left by an earlier call.
[[nodiscard]] std::int32_t loadInto(const FilterModule& module, const std::string& path,
                                    std::uint32_t flags, Image& image)
{
    // The command takes the rows and what became of them, never the file's
    // description, which would read the file's header again.
    errno = 0;
    return libmacpaint::loadImage(*module.get(), libmacpaint::Source::file(path.c_str()), flags,
                                  image);
}

} // namespace

std::string streamFileName(const std::string& source)
{
    std::filesystem::path name = std::filesystem::path(source).filename();
    // A source that ends in a slash has no file name and is treated like standard input.
    if (name.empty() || source == STANDARD_INPUT_NAME) {
        return "";
    }
    // Only the last extension is replaced: "cat.png" gives "cat.mac", "a.tar.gz" gives
    // "a.tar.mac", and "cat" gets ".mac" added.
    return name.replace_extension(".mac").string();
}

std::string locateFilterModule()
{
    if (std::optional<std::string> named = libmacpaint::modulePathFromEnvironment()) {
        return *named;
    }
    std::array<char, PATH_MAX> link{};
    const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
    // readlink cuts a long path without saying so and adds no NUL. A completely filled buffer may
    // therefore hold a cut path and is refused as too long; otherwise the length alone marks the
    // end.
    if (length < 0 || static_cast<std::size_t>(length) == link.size()) {
        throw Failure("/proc/self/exe", "cannot find the program's own directory (" +
                                            systemError(length < 0 ? errno : ENAMETOOLONG) +
                                            "); set MACPAINT_FILTER to the module file");
    }
    const std::filesystem::path self(std::string(link.data(), static_cast<std::size_t>(length)));
    return (self.parent_path() / MACPAINT_MODULE_DIR / MACPAINT_MODULE_FILE_NAME)
        .lexically_normal()
        .string();
}

FilterModule::FilterModule(const std::string& path)
{
    const std::int32_t result = macpaint_module_open(path.c_str(), &module_);
    if (result == MACPAINT_ERR_NO_MODULE) {
        // dlerror clears its message when read, so it is called once, straight after the failed
        // open, and the result kept.
        const char* const reason = dlerror();
        throw Failure(path, std::string("cannot load the filter module: ") +
                                (reason != nullptr ? reason : "unknown error"));
    }
    if (result != MACPAINT_OK) {
        throw Failure(path, describeResult(result));
    }
}

ProbeOutcome probeMacPaint(const FilterModule& module, const std::string& path, bool force)
{
    ProbeOutcome outcome{0, macpaint_probe_report{}};
    // Cleared so that openFailure below reports what this probe left, not an older error.
    errno = 0;
    const std::uint32_t flags = force ? std::uint32_t{MACPAINT_LOAD_FORCE} : 0u;
    outcome.result = macpaint_probe_report_file(module.get(), path.c_str(), flags, &outcome.report);
    // Only a file that cannot be opened throws. Other results go back in the outcome, and the
    // report counts only when the result is MACPAINT_OK.
    if (outcome.result == MACPAINT_ERR_OPEN) {
        throw openFailure(path, errno);
    }
    return outcome;
}

std::optional<FileLayout> examineLayout(const std::string& path)
{
    FileLayout layout{macpaint_file_info{}, ""};
    if (macpaint_examine_file(path.c_str(), &layout.info) != MACPAINT_OK) {
        return std::nullopt;
    }
    using macpaint::MACBINARY_NAME_CAPACITY;
    using macpaint::MACBINARY_NAME_OFFSET;
    if (layout.info.layout == MACPAINT_LAYOUT_MACBINARY) {
        // Just enough bytes to reach the end of the name field.
        constexpr std::size_t HEAD_BYTES = MACBINARY_NAME_OFFSET + MACBINARY_NAME_CAPACITY;
        std::vector<std::uint8_t> head;
        std::uint64_t size = 0;
        // The file is read a second time here. If that fails or comes up short, the name stays
        // empty and the layout is still returned.
        if (libmacpaint::readHead(path.c_str(), HEAD_BYTES, head, size) == MACPAINT_OK &&
            head.size() == HEAD_BYTES) {
            const std::uint8_t stored = head[macpaint::MACBINARY_NAME_LENGTH_OFFSET];
            // The length byte can claim up to 255, so it is held to the field's capacity.
            // Assigning by length rather than as a C string keeps any NUL bytes in the name.
            layout.macName.assign(reinterpret_cast<const char*>(head.data()) + MACBINARY_NAME_OFFSET,
                                  std::min<std::size_t>(stored, MACBINARY_NAME_CAPACITY));
        }
    }
    return layout;
}

std::string fourCharacterCode(const char (&code)[5])
{
    std::string text;
    // The fifth element, the string's terminator, is left out.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(code[i]);
        // The backslash is escaped as well, so that a \x in the text can only be the start of an
        // escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text.push_back(static_cast<char>(byte));
        } else {
            // Room for the backslash, the x, two hex digits and the NUL: a zero byte becomes \x00.
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
            text += escaped.data();
        }
    }
    return text;
}

// Loads once with the flags asked for, then sorts out the failure. Open failures come first, while
// errno is still this load's: the hints below run loads of their own, which reset it. A hint that
// does not apply falls through to the plain failure at the end.
LoadedImage loadMacPaint(const FilterModule& module, const std::string& path,
                         const ReadOptions& options)
{
    Image image;
    const std::uint32_t flags = (options.force ? std::uint32_t{MACPAINT_LOAD_FORCE} : 0u) |
                                (options.salvage ? std::uint32_t{MACPAINT_LOAD_SALVAGE} : 0u);
    const std::int32_t result = loadInto(module, path, flags, image);
    if (result == MACPAINT_ERR_OPEN) {
        throw openFailure(path, errno);
    }
    if (result == MACPAINT_ERR_FORMAT && !options.force) {
        const std::string hint = forceHint(module, path);
        if (!hint.empty()) {
            throw Failure(path, describeResult(result) + "; " + hint, result);
        }
    }
    // Salvaging is tried here only to find out whether it would work and which row is bad. Its
    // image is dropped, and the failure still carries the first load's result.
    if ((result == MACPAINT_ERR_READ || result == MACPAINT_ERR_ROW) && options.offersSalvage &&
        !options.salvage) {
        Image salvaged;
        const std::uint32_t salvaging = flags | std::uint32_t{MACPAINT_LOAD_SALVAGE};
        if (loadInto(module, path, salvaging, salvaged) == MACPAINT_OK) {
            throw Failure(path,
                          describeResult(result) + " at row " +
                              std::to_string(salvaged->badRow) +
                              "; --salvage keeps the rows that decode",
                          result);
        }
    }
    if (result != MACPAINT_OK) {
        throw Failure(path, describeResult(result), result);
    }
    // The image's rows are the raster's rows (72 bytes, 1 bits black): taken over, not copied.
    const std::int32_t badRow = image->badRow;
    // Only `rows` is moved out of the image; its other members remain valid for the return below.
    Raster raster =
        Raster::adoptBilevel(MACPAINT_WIDTH, MACPAINT_HEIGHT, true, std::move(image->rows));
    // A negative badRow means that no row failed, which callers see as no value.
    return {std::move(raster), badRow >= 0 ? std::optional<std::int32_t>(badRow) : std::nullopt,
            image->loadResult, image->salvagedRows};
}

// Really loads the file with force, so the hint is given only when --force would succeed. A forced
// MacBinary file of type TEXT gives "--force reads it as a MacBinary file of type 'TEXT'".
std::string forceHint(const FilterModule& module, const std::string& path)
{
    const std::optional<FileLayout> layout = examineLayout(path);
    Image forced;
    if (!layout.has_value() || loadInto(module, path, MACPAINT_LOAD_FORCE, forced) != MACPAINT_OK) {
        return "";
    }
    if (layout->info.layout == MACPAINT_LAYOUT_MACBINARY) {
        return "--force reads it as a MacBinary file of type '" +
               fourCharacterCode(layout->info.type) + "'";
    }
    return "--force reads it as a MacPaint data fork";
}

namespace {

using SavedBytes = std::unique_ptr<std::uint8_t, BytesFreer>;

// The file the module saves of the page, and its size.
[[nodiscard]] std::pair<SavedBytes, std::size_t> saved(const FilterModule& module, const Raster& page,
                                                       const macpaint_save_options& options,
                                                       const std::string& subject)
{
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const std::int32_t result =
        macpaint_save_memory(module.get(), page.row(0), page.stride(), &options, &data, &size);
    // Takes ownership before the result is looked at, so that the throw below also frees whatever
    // was handed back.
    SavedBytes owner(data);
    if (result != MACPAINT_OK) {
        throw Failure(subject, "cannot save: " + describeResult(result), result);
    }
    return {std::move(owner), size};
}

} // namespace

// Builds the options once for two routes: straight into a staged file, or through memory and
// writeOutput. Streams and plain data forks take the memory route, as does a file whose staged
// copy cannot be opened again.
void saveMacPaint(const FilterModule& module, const Raster& page, const std::string& source,
                  const OutputTarget& target, Publisher& publisher, std::size_t ticket,
                  const MacFileOptions& file)
{
    // The Mac name goes to the library in UTF-8; every Mac OS Roman byte has
    // a UTF-8 form, so it comes back as it was.
    const std::string fileName = target.kind == OutputTarget::Kind::stream
                                     ? streamFileName(source)
                                     : outputFileName(target.path);
    // A name given in `file` is used as it is; otherwise one is made from the output's name.
    const std::string macName = macpaint::fromMacRoman(
        file.macName.has_value() ? *file.macName : macpaint::macNameOf(fileName).bytes);
    macpaint_save_options options;
    macpaint_save_options_init(&options);
    options.layout = file.plain ? MACPAINT_LAYOUT_PLAIN : MACPAINT_LAYOUT_MACBINARY;
    // The options hold only a pointer, so macName must live until both ways of saving below are
    // done.
    options.mac_name = macName.c_str();
    // The library asks the opposite question: a raster whose 1 bits are black gives 0 here.
    options.white_is_one = page.oneBitsAreBlack() ? 0 : 1;
    // The module writes zero dates, 1 January 1904 on a Mac; the library
    // writes these over them, and the header's CRC, before the bytes are
    // handed over. Undated, the file keeps the zeros, so that a picture
    // saved twice is the same file. A date the 32-bit field cannot hold is
    // taken to its nearest end.
    const std::int64_t date =
        file.date.has_value()
            ? std::clamp<std::int64_t>(*file.date, MACPAINT_MAC_EPOCH,
                                       MACPAINT_MAC_EPOCH + std::int64_t{0xFFFFFFFF})
            : MACPAINT_MAC_EPOCH;
    options.created = date;
    options.modified = date;
    if (target.kind == OutputTarget::Kind::file && !file.plain) {
        // Written straight into the staged file, its header completed there,
        // unless the module cannot open it again by name (the permission
        // bits of the file it replaces deny its owner writing).
        StagedFile staged = publisher.stage(target.path, target.replaced, target.name);
        const std::int32_t result = libmacpaint::saveInto(
            *module.get(), page.row(0), page.stride(), options, staged.descriptor());
        if (result == MACPAINT_OK) {
            publisher.publish(std::move(staged), ticket);
            return;
        }
        // Only MACPAINT_ERR_CREATE goes on to the memory route; other errors are final. The staged
        // file goes out of scope with this block, before writeOutput starts on the same target.
        if (result != MACPAINT_ERR_CREATE) {
            throw Failure(target.name, "cannot save: " + describeResult(result), result);
        }
    }
    const auto [bytes, size] = saved(module, page, options, target.name);
    // The span only refers to the bytes; `bytes` owns them and outlives this call.
    writeOutput(publisher, target, std::span<const std::uint8_t>(bytes.get(), size), ticket);
}

// Sets neither name nor dates, since those belong to the MacBinary header, which a plain layout
// does without.
std::vector<std::uint8_t> savedDataFork(const FilterModule& module, const Raster& page,
                                        const std::string& subject)
{
    macpaint_save_options options;
    macpaint_save_options_init(&options);
    options.layout = MACPAINT_LAYOUT_PLAIN;
    options.white_is_one = page.oneBitsAreBlack() ? 0 : 1;
    const auto [bytes, size] = saved(module, page, options, subject);
    // Copied into the vector, because the library's buffer is freed when `bytes` goes at the
    // return.
    return {bytes.get(), bytes.get() + size};
}

} // namespace cli

// The C boundary: every entry point checks its arguments, runs the C++
// inside and turns whatever it throws into a result, so that no exception
// crosses into the caller.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libmacpaint/src/descriptor.h"
#include "libmacpaint/src/library.h"

namespace {

using libmacpaint::Source;

// A load refuses any bit outside this set. Probes accept less, MACPAINT_LOAD_FORCE alone.
constexpr std::uint32_t KNOWN_LOAD_FLAGS = MACPAINT_LOAD_FORCE | MACPAINT_LOAD_SALVAGE;

// Runs body, a result; out of memory is one too, and so is the one other
// exception the library has, iconv lacking Mac OS Roman (a system without
// its conversion modules), which leaves a name it cannot convert.
template <typename Body> [[nodiscard]] std::int32_t guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return MACPAINT_ERR_NO_MEMORY;
    } catch (...) {
        // Whatever is not a std::bad_alloc ends up here, so a new kind of exception thrown inside
        // a body would also be reported as a name error.
        return MACPAINT_ERR_NAME;
    }
}

// Shared by the file and memory probes, which check their own source pointer first. info is
// optional and is filled only after the module's probe succeeds; the result of that second
// examination is dropped, so MACPAINT_OK speaks for the module's probe alone.
[[nodiscard]] std::int32_t probeWith(const macpaint_module* module, const Source& source,
                                     std::uint32_t flags, macpaint_file_info* info) noexcept
{
    // The complement keeps every bit but MACPAINT_LOAD_FORCE, so flags of 0 or FORCE pass and any
    // further bit is refused.
    if (module == nullptr || (flags & ~std::uint32_t{MACPAINT_LOAD_FORCE}) != 0) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return guarded([&]() -> std::int32_t {
        // The module needs somewhere to write its report, but callers of this function want only
        // the result, so it is discarded.
        ImageFileInfo report{};
        const std::int32_t result = libmacpaint::probe(*module, source, flags, report);
        if (result == MACPAINT_OK && info != nullptr) {
            (void)libmacpaint::examineSource(source, *info);
        }
        return result;
    });
}

// Shared by the file and memory loads. It clears *image before the arguments are checked, so a
// failed load leaves the caller with null and not with an old pointer that might be freed twice.
[[nodiscard]] std::int32_t loadWith(const macpaint_module* module, const Source& source,
                                    std::uint32_t flags, macpaint_image** image) noexcept
{
    if (image != nullptr) {
        *image = nullptr;
    }
    if (module == nullptr || image == nullptr || (flags & ~KNOWN_LOAD_FLAGS) != 0) {
        return MACPAINT_ERR_ARGUMENT;
    }
    // Owns the image until release() hands it over; from then on the caller must free it with
    // macpaint_image_free.
    std::unique_ptr<macpaint_image> loaded;
    const std::int32_t result = libmacpaint::loadImage(*module, source, flags, loaded);
    if (result != MACPAINT_OK) {
        return result;
    }
    (void)libmacpaint::examineSource(source, loaded->info);
    *image = loaded.release();
    return MACPAINT_OK;
}

// Has no guard of its own, so it must be called inside guarded, as both save entry points do. Null
// options stand for the values macpaint_save_options_init sets.
[[nodiscard]] std::int32_t saveWith(const macpaint_module* module, const std::uint8_t* rows,
                                    std::size_t stride, const macpaint_save_options* options,
                                    std::vector<std::uint8_t>& file)
{
    macpaint_save_options defaults;
    macpaint_save_options_init(&defaults);
    return libmacpaint::save(*module, rows, stride, options != nullptr ? *options : defaults, file);
}

// A view and not a copy: the caller's memory must stay in place until the probe or load has
// returned.
[[nodiscard]] std::span<const std::uint8_t> bytesOf(const void* data, std::size_t size) noexcept
{
    return {static_cast<const std::uint8_t*>(data), size};
}

} // namespace

namespace libmacpaint {

std::int32_t loadImage(const macpaint_module& module, const Source& source, std::uint32_t flags,
                       std::unique_ptr<macpaint_image>& image) noexcept
{
    return guarded([&]() -> std::int32_t {
        // The module fills a fresh image, which replaces the caller's only on success. On failure
        // the partly written rows are freed here and the caller's pointer stays as it was.
        auto loaded = std::make_unique<macpaint_image>();
        const std::int32_t result = load(module, source, flags, *loaded);
        if (result == MACPAINT_OK) {
            image = std::move(loaded);
        }
        return result;
    });
}

std::int32_t writeFile(const char* path, std::span<const std::uint8_t> bytes)
{
    // O_TRUNC empties an existing file at once, so its old contents are gone even when the write
    // then fails.
    macpaint::Descriptor file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return MACPAINT_ERR_CREATE;
    }
    int error = macpaint::writeAll(file.get(), bytes);
    // The close is made even after a failed write, but its error counts only when the writing
    // itself went through: the first failure is the one reported.
    const int closed = file.close();
    error = error != 0 ? error : closed;
    if (error != 0) {
        (void)::unlink(path);
        // unlink may have changed errno, so the error of the write or close is put back for the
        // caller to read.
        errno = error;
        return MACPAINT_ERR_WRITE;
    }
    return MACPAINT_OK;
}

} // namespace libmacpaint

extern "C" {

const char* macpaint_version(void)
{
    return MACPAINT_LIBRARY_VERSION;
}

int32_t macpaint_module_open(const char* path, macpaint_module** module)
{
    if (module == nullptr) {
        return MACPAINT_ERR_ARGUMENT;
    }
    *module = nullptr;
    // dlopen takes "" for the program itself.
    if (path != nullptr && path[0] == '\0') {
        return MACPAINT_ERR_ARGUMENT;
    }
    return guarded([&]() -> std::int32_t {
        // Until release() the module belongs to this pointer, so a failed or throwing openModule
        // destroys it and *module stays null.
        auto opened = std::make_unique<macpaint_module>();
        const std::int32_t result = libmacpaint::openModule(
            path != nullptr ? std::string(path) : libmacpaint::defaultModulePath(), *opened);
        if (result == MACPAINT_OK) {
            *module = opened.release();
        }
        return result;
    });
}

// Closing null does nothing. The string behind macpaint_module_path goes with the module, and no
// other thread may still be in a call that uses it.
void macpaint_module_close(macpaint_module* module)
{
    delete module;
}

const char* macpaint_module_path(const macpaint_module* module)
{
    return module != nullptr ? module->path.c_str() : nullptr;
}

int32_t macpaint_probe_file(const macpaint_module* module, const char* path, uint32_t flags,
                            macpaint_file_info* info)
{
    if (path == nullptr) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return probeWith(module, Source::file(path), flags, info);
}

int32_t macpaint_probe_memory(const macpaint_module* module, const void* data, size_t size,
                              uint32_t flags, macpaint_file_info* info)
{
    // Null is accepted together with size 0, which is passed on as an empty source.
    if (data == nullptr && size != 0) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return probeWith(module, Source::memory(bytesOf(data, size)), flags, info);
}

// Unlike info in the other probes, report is required. It is written only on success and keeps its
// old contents otherwise.
int32_t macpaint_probe_report_file(const macpaint_module* module, const char* path,
                                   uint32_t flags, macpaint_probe_report* report)
{
    if (module == nullptr || path == nullptr || report == nullptr ||
        (flags & ~std::uint32_t{MACPAINT_LOAD_FORCE}) != 0) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return guarded([&]() -> std::int32_t {
        ImageFileInfo facts{};
        const std::int32_t result = libmacpaint::probe(*module, Source::file(path), flags, facts);
        if (result == MACPAINT_OK) {
            report->format = facts.Format;
            report->width = facts.Width;
            report->height = facts.Height;
            report->bits_per_pixel = facts.BitsPerPixel;
            report->size_in_bytes = facts.SizeInBytes;
            static_assert(sizeof report->compression == sizeof facts.Compression);
            std::memcpy(report->compression, facts.Compression, sizeof facts.Compression);
            // The copy takes the whole array, whose text may fill it to the end, so the last byte
            // is given up for a terminator.
            report->compression[sizeof report->compression - 1] = '\0';
        }
        return result;
    });
}

// Needs no module, since the answer comes from the file's first bytes. info is the only output and
// so may not be null.
int32_t macpaint_examine_file(const char* path, macpaint_file_info* info)
{
    if (path == nullptr || info == nullptr) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return guarded([&]() -> std::int32_t {
        return libmacpaint::examineSource(Source::file(path), *info);
    });
}

int32_t macpaint_load_file(const macpaint_module* module, const char* path, uint32_t flags,
                           macpaint_image** image)
{
    if (path == nullptr) {
        // loadWith would clear *image, but this path returns before reaching it.
        if (image != nullptr) {
            *image = nullptr;
        }
        return MACPAINT_ERR_ARGUMENT;
    }
    return loadWith(module, Source::file(path), flags, image);
}

int32_t macpaint_load_memory(const macpaint_module* module, const void* data, size_t size,
                             uint32_t flags, macpaint_image** image)
{
    if (data == nullptr && size != 0) {
        if (image != nullptr) {
            *image = nullptr;
        }
        return MACPAINT_ERR_ARGUMENT;
    }
    return loadWith(module, Source::memory(bytesOf(data, size)), flags, image);
}

int32_t macpaint_image_new(macpaint_image** image)
{
    if (image == nullptr) {
        return MACPAINT_ERR_ARGUMENT;
    }
    *image = nullptr;
    return guarded([&]() -> std::int32_t {
        auto made = std::make_unique<macpaint_image>();
        // The struct leaves its rows uninitialised, so they are made white here: 720 rows of 72
        // bytes, 51840 zero bytes in all.
        std::fill_n(made->rows.get(), macpaint_image::ROWS_SIZE, std::uint8_t{0});
        // A value-initialised info holds 0 in its dates, which in Unix seconds is a real moment in
        // 1970.
        made->info.created = MACPAINT_NO_DATE;
        made->info.modified = MACPAINT_NO_DATE;
        *image = made.release();
        return MACPAINT_OK;
    });
}

const uint8_t* macpaint_image_rows(const macpaint_image* image)
{
    return image != nullptr ? image->rows.get() : nullptr;
}

// Points into the image itself, so it is valid only until macpaint_image_free.
uint8_t* macpaint_image_rows_mutable(macpaint_image* image)
{
    return image != nullptr ? image->rows.get() : nullptr;
}

const macpaint_file_info* macpaint_image_info(const macpaint_image* image)
{
    return image != nullptr ? &image->info : nullptr;
}

// An image without a bad row also gives -1, so null cannot be told from a complete image by this
// value.
int32_t macpaint_image_bad_row(const macpaint_image* image)
{
    return image != nullptr ? image->badRow : -1;
}

int32_t macpaint_image_salvaged_rows(const macpaint_image* image)
{
    return image != nullptr ? image->salvagedRows : 0;
}

// After a salvaged load the load call returns MACPAINT_OK while the image keeps the module's own
// failing result, which is read here.
int32_t macpaint_image_load_result(const macpaint_image* image)
{
    return image != nullptr ? image->loadResult : MACPAINT_ERR_ARGUMENT;
}

void macpaint_image_free(macpaint_image* image)
{
    delete image;
}

// saveWith takes its defaults from here too, so a change alters both callers that start from this
// function and those that pass null options.
void macpaint_save_options_init(macpaint_save_options* options)
{
    if (options == nullptr) {
        return;
    }
    options->layout = MACPAINT_LAYOUT_MACBINARY;
    options->mac_name = nullptr;
    options->white_is_one = 0;
    options->created = MACPAINT_NO_DATE;
    options->modified = MACPAINT_NO_DATE;
}

int32_t macpaint_save_file(const macpaint_module* module, const uint8_t* rows, size_t stride,
                           const macpaint_save_options* options, const char* path)
{
    if (module == nullptr || rows == nullptr || path == nullptr) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return guarded([&]() -> std::int32_t {
        std::vector<std::uint8_t> file;
        const std::int32_t result = saveWith(module, rows, stride, options, file);
        // The path is opened only once the module has produced all the bytes, so a save that fails
        // in the module leaves an existing file untouched.
        return result != MACPAINT_OK ? result : libmacpaint::writeFile(path, file);
    });
}

// Both outputs are cleared before the check and set together at the end, so a failure leaves null
// and 0.
int32_t macpaint_save_memory(const macpaint_module* module, const uint8_t* rows, size_t stride,
                             const macpaint_save_options* options, uint8_t** data, size_t* size)
{
    if (data != nullptr) {
        *data = nullptr;
    }
    if (size != nullptr) {
        *size = 0;
    }
    if (module == nullptr || rows == nullptr || data == nullptr || size == nullptr) {
        return MACPAINT_ERR_ARGUMENT;
    }
    return guarded([&]() -> std::int32_t {
        std::vector<std::uint8_t> file;
        const std::int32_t result = saveWith(module, rows, stride, options, file);
        if (result != MACPAINT_OK) {
            return result;
        }
        // malloc, so that a C caller may also free it with free().
        auto* const copy = static_cast<std::uint8_t*>(std::malloc(file.size()));
        if (copy == nullptr) {
            return MACPAINT_ERR_NO_MEMORY;
        }
        std::memcpy(copy, file.data(), file.size());
        *data = copy;
        *size = file.size();
        return MACPAINT_OK;
    });
}

// For the bytes of macpaint_save_memory only: modules and images are made with new and have their
// own functions to release them.
void macpaint_free(void* data)
{
    std::free(data);
}

} // extern "C"

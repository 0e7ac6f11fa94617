// The library's handles and its drivers of the module's three entry points,
// behind the C boundary of api.cpp. Everything here may throw (std::bad_alloc,
// a conversion's std::runtime_error); api.cpp turns that into results.
#ifndef LIBMACPAINT_LIBRARY_H
#define LIBMACPAINT_LIBRARY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filter/macpaint_filter.h"
#include "libmacpaint/include/macpaint/macpaint.h"

// A loaded module: its dlopen handle and entry points. Any number of threads
// may call them at once: the module keeps no state between calls.
struct macpaint_module {
    std::string path;
    void* handle = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
    FltSaveFn save = nullptr;

    macpaint_module() = default;
    macpaint_module(const macpaint_module&) = delete;
    macpaint_module& operator=(const macpaint_module&) = delete;
    ~macpaint_module();
};

// 720 rows of 72 bytes, 1 bits black, and what the file said of itself.
// The rows are not zeroed: a load writes every byte before it hands the
// image on (the rows the module gave, the rest white), and a host may take
// them over (takeRows) rather than copy them.
struct macpaint_image {
    static constexpr std::size_t ROWS_SIZE = std::size_t{MACPAINT_HEIGHT} * MACPAINT_STRIDE;
    std::unique_ptr<std::uint8_t[]> rows{new std::uint8_t[ROWS_SIZE]};
    [[nodiscard]] std::span<std::uint8_t> rowBytes() noexcept { return {rows.get(), ROWS_SIZE}; }
    macpaint_file_info info{};
    std::int32_t badRow = -1;
    std::int32_t salvagedRows = 0;
    std::int32_t loadResult = MACPAINT_OK;
};

namespace libmacpaint {

// The module file that $MACPAINT_FILTER names, when it is set and not
// empty: a name without '/' is a file of the current folder, never searched
// for. For the library and the command alike.
[[nodiscard]] std::optional<std::string> modulePathFromEnvironment();

// Where the module is: modulePathFromEnvironment(), else macpaint/ beside
// the library's own file.
[[nodiscard]] std::string defaultModulePath();

// Opens the module at path into module; a result.
[[nodiscard]] std::int32_t openModule(const std::string& path, macpaint_module& module);

// A file's bytes as the module is to see them: the named file itself, or a
// copy held in memory. A source reads the file's head and its size.
class Source {
public:
    [[nodiscard]] static Source file(const char* path) { return Source(path, {}); }
    [[nodiscard]] static Source memory(std::span<const std::uint8_t> bytes)
    {
        return Source(nullptr, bytes);
    }

    [[nodiscard]] const char* path() const noexcept { return path_; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

private:
    Source(const char* path, std::span<const std::uint8_t> bytes) : path_(path), bytes_(bytes) {}
    const char* path_;
    std::span<const std::uint8_t> bytes_;
};

// What bytes (a file's first ones; size the whole file's) say of the file,
// as macpaint_examine_file tells it.
[[nodiscard]] std::int32_t examineBytes(std::span<const std::uint8_t> head, std::uint64_t size,
                                        macpaint_file_info& info);

// What the source's first bytes say of it, read without blocking, as
// macpaint_examine_file tells it. errno is left as it was unless the result
// is MACPAINT_ERR_OPEN.
[[nodiscard]] std::int32_t examineSource(const Source& source, macpaint_file_info& info);

// Reads up to count bytes from the start of a regular file, without
// blocking; MACPAINT_ERR_OPEN with errno set when it is no regular file or
// cannot be opened, MACPAINT_ERR_READ when a read fails.
[[nodiscard]] std::int32_t readHead(const char* path, std::size_t count,
                                    std::vector<std::uint8_t>& head, std::uint64_t& size);

// The module's probe of a source; report filled on success.
[[nodiscard]] std::int32_t probe(const macpaint_module& module, const Source& source,
                                 std::uint32_t flags, ImageFileInfo& report);

// Loads a source into image (rows, bad row, load result; not the info).
[[nodiscard]] std::int32_t load(const macpaint_module& module, const Source& source,
                                std::uint32_t flags, macpaint_image& image);

// The same into a new image, errors and out of memory as results, as
// macpaint_load_file gives them but without the image's info (the file's
// header read again), for a caller that takes only the rows.
[[nodiscard]] std::int32_t loadImage(const macpaint_module& module, const Source& source,
                                     std::uint32_t flags,
                                     std::unique_ptr<macpaint_image>& image) noexcept;

// Saves rows through the module as a file's bytes.
[[nodiscard]] std::int32_t save(const macpaint_module& module, const std::uint8_t* rows,
                                std::size_t stride, const macpaint_save_options& options,
                                std::vector<std::uint8_t>& file);

// The same as a MacBinary II file written into the regular file open at
// descriptor (read and write), from its start; no copy of the file's bytes
// is held. MACPAINT_ERR_ARGUMENT for any other layout.
[[nodiscard]] std::int32_t saveInto(const macpaint_module& module, const std::uint8_t* rows,
                                    std::size_t stride, const macpaint_save_options& options,
                                    int descriptor);

// Writes bytes at path, created or truncated, removed again when the write
// fails.
[[nodiscard]] std::int32_t writeFile(const char* path, std::span<const std::uint8_t> bytes);

} // namespace libmacpaint

#endif // LIBMACPAINT_LIBRARY_H

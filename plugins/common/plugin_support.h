// What the viewers' plug-ins share: owners of the library's handles, the
// load of bytes that a host hands over as a MacPaint file, and the one
// rule by which a saver takes a host's pixel for black or white.
#ifndef PLUGINS_COMMON_PLUGIN_SUPPORT_H
#define PLUGINS_COMMON_PLUGIN_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "macpaint/macpaint.h"

namespace macpaint_plugin {

struct ModuleCloser {
    void operator()(macpaint_module* module) const noexcept { macpaint_module_close(module); }
};
using Module = std::unique_ptr<macpaint_module, ModuleCloser>;

struct ImageFreer {
    void operator()(macpaint_image* image) const noexcept { macpaint_image_free(image); }
};
using Image = std::unique_ptr<macpaint_image, ImageFreer>;

struct BytesFreer {
    void operator()(std::uint8_t* bytes) const noexcept { macpaint_free(bytes); }
};
using SavedBytes = std::unique_ptr<std::uint8_t, BytesFreer>;

// The module reads no more than a file's first 60,000 bytes, so a plug-in
// that is fed a stream keeps no more than these.
inline constexpr std::size_t READ_LIMIT = 60000;

// The data fork version that MacPaint 2.0 writes; the module's probe claims
// only versions 0 and 2 unforced.
inline constexpr std::uint32_t VERSION_3 = 3;

struct Opened {
    std::int32_t result = MACPAINT_ERR_NO_MODULE;
    Module module;
};

// The module installed beside the library (or the file MACPAINT_FILTER names).
[[nodiscard]] inline Opened openModule() noexcept
{
    macpaint_module* module = nullptr;
    const std::int32_t result = macpaint_module_open(nullptr, &module);
    return {result, Module(module)};
}

struct Loaded {
    std::int32_t result = MACPAINT_ERR_NO_MODULE;
    Image image;
};

// Whether the module takes these bytes for a MacPaint file: as it probes
// them, or a data fork of version 3, which it reads when forced.
[[nodiscard]] inline std::optional<std::uint32_t>
acceptedFlags(const macpaint_module& module, std::span<const std::uint8_t> bytes) noexcept
{
    if (macpaint_probe_memory(&module, bytes.data(), bytes.size(), 0, nullptr) == MACPAINT_OK) {
        return 0u;
    }
    macpaint_file_info info{};
    if (macpaint_probe_memory(&module, bytes.data(), bytes.size(), MACPAINT_LOAD_FORCE, &info) ==
            MACPAINT_OK &&
        info.layout == MACPAINT_LAYOUT_PLAIN && info.version == VERSION_3) {
        return std::uint32_t{MACPAINT_LOAD_FORCE};
    }
    return std::nullopt;
}

[[nodiscard]] inline Loaded loadFlagged(const macpaint_module& module,
                                        std::span<const std::uint8_t> bytes,
                                        std::uint32_t flags) noexcept
{
    macpaint_image* image = nullptr;
    const std::int32_t result =
        macpaint_load_memory(&module, bytes.data(), bytes.size(), flags, &image);
    return {result, Image(image)};
}

// Loads the bytes of a file that the host takes for MacPaint: as the module
// loads them, or forced when they are a data fork of version 3.
[[nodiscard]] inline Loaded load(const macpaint_module& module,
                                 std::span<const std::uint8_t> bytes) noexcept
{
    Loaded loaded = loadFlagged(module, bytes, 0);
    if (loaded.result != MACPAINT_ERR_FORMAT) {
        return loaded;
    }
    const std::optional<std::uint32_t> flags = acceptedFlags(module, bytes);
    if (!flags || *flags == 0) {
        return loaded;
    }
    return loadFlagged(module, bytes, *flags);
}

// A saver's pixel: opaque black is a 1 bit, opaque white a 0 bit; anything
// else (a grey, a colour, a translucent pixel) has no place in a MacPaint
// picture, and the image is refused rather than altered unasked.
[[nodiscard]] constexpr std::optional<bool> isBlack(std::uint8_t red, std::uint8_t green,
                                                    std::uint8_t blue, std::uint8_t alpha) noexcept
{
    if (alpha != 0xFF) {
        return std::nullopt;
    }
    if (red == 0 && green == 0 && blue == 0) {
        return true;
    }
    if (red == 0xFF && green == 0xFF && blue == 0xFF) {
        return false;
    }
    return std::nullopt;
}

} // namespace macpaint_plugin

#endif // PLUGINS_COMMON_PLUGIN_SUPPORT_H

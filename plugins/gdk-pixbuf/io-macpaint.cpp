// The gdk-pixbuf loader of MacPaint pictures, on libmacpaint: every probe,
// load and save is the filter module's.
//
// Loading is incremental, as GdkPixbufLoader drives it (gdk_pixbuf_new_from_file
// drives the same calls): the file's bytes are gathered, up to the most the
// module reads, and decoded when the last has come. The pixbuf is RGB, 8 bits
// a channel, black and white; its options "macpaint-name", "macpaint-layout"
// ("macbinary" or "plain") and "macpaint-version" say what the file said of
// itself. Saving takes a 576 x 720 pixbuf of opaque black and white pixels,
// with the save options "name" (the Mac name, UTF-8) and "layout".
//
// The build defines GDK_PIXBUF_ENABLE_BACKEND, for the module interface.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/common/plugin_support.h"

namespace {

using macpaint_plugin::isBlack;

constexpr int WIDTH = MACPAINT_WIDTH;
constexpr int HEIGHT = MACPAINT_HEIGHT;
constexpr std::size_t STRIDE = MACPAINT_STRIDE;
constexpr int RGB_CHANNELS = 3;

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const noexcept { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// What one incremental load keeps between the calls.
struct LoadContext {
    GdkPixbufModuleSizeFunc size = nullptr;
    GdkPixbufModulePreparedFunc prepared = nullptr;
    GdkPixbufModuleUpdatedFunc updated = nullptr;
    gpointer user = nullptr;
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] GdkPixbufError errorCode(std::int32_t result) noexcept
{
    switch (result) {
    case MACPAINT_ERR_FORMAT:
        return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    case MACPAINT_ERR_ROW:
    case MACPAINT_ERR_READ:
        return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    case MACPAINT_ERR_NO_MEMORY:
        return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case MACPAINT_ERR_NAME:
    case MACPAINT_ERR_ARGUMENT:
        return GDK_PIXBUF_ERROR_BAD_OPTION;
    default:
        return GDK_PIXBUF_ERROR_FAILED;
    }
}

// The library's words for the result, as the GError's message.
gboolean fail(GError** error, std::int32_t result) noexcept
{
    g_set_error_literal(error, GDK_PIXBUF_ERROR, errorCode(result), macpaint_message(result));
    return FALSE;
}

gboolean failWith(GError** error, GdkPixbufError code, const char* message) noexcept
{
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message);
    return FALSE;
}

gpointer beginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error) noexcept
{
    auto* context = new (std::nothrow) LoadContext{size, prepared, updated, user, {}};
    if (context == nullptr) {
        failWith(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, macpaint_message(MACPAINT_ERR_NO_MEMORY));
    }
    return context;
}

gboolean loadIncrement(gpointer data, const guchar* buffer, guint size, GError** error) noexcept
{
    LoadContext& context = *static_cast<LoadContext*>(data);
    const std::size_t room = macpaint_plugin::READ_LIMIT - context.bytes.size();
    const std::size_t taken = std::min<std::size_t>(room, size);
    try {
        context.bytes.insert(context.bytes.end(), buffer, buffer + taken);
    } catch (const std::bad_alloc&) {
        return fail(error, MACPAINT_ERR_NO_MEMORY);
    }
    return TRUE;
}

// The options that tell what the file said of itself.
void setInfoOptions(GdkPixbuf* pixbuf, const macpaint_file_info& info) noexcept
{
    const bool wrapped = info.layout == MACPAINT_LAYOUT_MACBINARY;
    gdk_pixbuf_set_option(pixbuf, "macpaint-layout", wrapped ? "macbinary" : "plain");
    const std::string version = std::to_string(info.version);
    gdk_pixbuf_set_option(pixbuf, "macpaint-version", version.c_str());
    if (wrapped) {
        gdk_pixbuf_set_option(pixbuf, "macpaint-name", info.mac_name);
    }
}

void paint(GdkPixbuf* pixbuf, const std::uint8_t* rows) noexcept
{
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (std::size_t y = 0; y < HEIGHT; ++y) {
        const std::uint8_t* row = rows + y * STRIDE;
        guchar* out = pixels + y * rowstride;
        for (std::size_t x = 0; x < WIDTH; ++x) {
            const bool black = (row[x / 8] & (0x80u >> (x % 8))) != 0;
            std::memset(out + x * RGB_CHANNELS, black ? 0x00 : 0xFF, RGB_CHANNELS);
        }
    }
}

gboolean stopLoad(gpointer data, GError** error) noexcept
{
    const std::unique_ptr<LoadContext> context(static_cast<LoadContext*>(data));
    const macpaint_plugin::Opened opened = macpaint_plugin::openModule();
    if (opened.result != MACPAINT_OK) {
        return fail(error, opened.result);
    }
    const macpaint_plugin::Loaded loaded = macpaint_plugin::load(*opened.module, context->bytes);
    if (loaded.result != MACPAINT_OK) {
        return fail(error, loaded.result);
    }

    // The caller may only want the size, or ask for another; gdk-pixbuf
    // scales afterwards for a loader that does not scale.
    int width = WIDTH;
    int height = HEIGHT;
    if (context->size != nullptr) {
        context->size(&width, &height, context->user);
        if (width == 0 || height == 0) {
            return TRUE;
        }
    }

    const Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, WIDTH, HEIGHT));
    if (!pixbuf) {
        return fail(error, MACPAINT_ERR_NO_MEMORY);
    }
    paint(pixbuf.get(), macpaint_image_rows(loaded.image.get()));
    setInfoOptions(pixbuf.get(), *macpaint_image_info(loaded.image.get()));
    if (context->prepared != nullptr) {
        context->prepared(pixbuf.get(), nullptr, context->user);
    }
    if (context->updated != nullptr) {
        context->updated(pixbuf.get(), 0, 0, WIDTH, HEIGHT, context->user);
    }
    return TRUE;
}

// The pixbuf's rows in MacPaint's form, or the reason it has none.
[[nodiscard]] const char* packRows(GdkPixbuf* pixbuf, std::vector<std::uint8_t>& rows) noexcept
{
    if (gdk_pixbuf_get_width(pixbuf) != WIDTH || gdk_pixbuf_get_height(pixbuf) != HEIGHT) {
        return "a MacPaint picture is 576 x 720 pixels";
    }
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        return "a MacPaint picture is saved from 8-bit RGB pixels";
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (std::size_t y = 0; y < HEIGHT; ++y) {
        const guint8* in = pixels + y * rowstride;
        std::uint8_t* row = rows.data() + y * STRIDE;
        for (std::size_t x = 0; x < WIDTH; ++x) {
            const guint8* pixel = in + x * static_cast<std::size_t>(channels);
            const std::optional<bool> black =
                isBlack(pixel[0], pixel[1], pixel[2], alpha ? pixel[3] : 0xFF);
            if (!black) {
                return "a MacPaint picture holds only opaque black and white pixels";
            }
            if (*black) {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
            }
        }
    }
    return nullptr;
}

gboolean saveToCallback(GdkPixbufSaveFunc save, gpointer user, GdkPixbuf* pixbuf, gchar** keys,
                        gchar** values, GError** error) noexcept
{
    macpaint_save_options options;
    macpaint_save_options_init(&options);
    for (std::size_t i = 0; keys != nullptr && keys[i] != nullptr; ++i) {
        const std::string_view key = keys[i];
        const std::string_view value = values[i];
        if (key == "name") {
            options.mac_name = values[i];
        } else if (key == "layout" && (value == "macbinary" || value == "plain")) {
            options.layout = value == "plain" ? MACPAINT_LAYOUT_PLAIN : MACPAINT_LAYOUT_MACBINARY;
        } else {
            return failWith(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                            key == "layout" ? "the layout is \"macbinary\" or \"plain\""
                                            : "MacPaint takes the options \"name\" and \"layout\"");
        }
    }

    std::vector<std::uint8_t> rows;
    try {
        rows.assign(STRIDE * HEIGHT, 0);
    } catch (const std::bad_alloc&) {
        return fail(error, MACPAINT_ERR_NO_MEMORY);
    }
    if (const char* refusal = packRows(pixbuf, rows)) {
        return failWith(error, GDK_PIXBUF_ERROR_BAD_OPTION, refusal);
    }

    const macpaint_plugin::Opened opened = macpaint_plugin::openModule();
    if (opened.result != MACPAINT_OK) {
        return fail(error, opened.result);
    }
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const std::int32_t result =
        macpaint_save_memory(opened.module.get(), rows.data(), STRIDE, &options, &data, &size);
    const macpaint_plugin::SavedBytes saved(data);
    if (result != MACPAINT_OK) {
        return fail(error, result);
    }
    return save(reinterpret_cast<const gchar*>(saved.get()), size, error, user);
}

gboolean isSaveOptionSupported(const gchar* key) noexcept
{
    const std::string_view name = key;
    return name == "name" || name == "layout" ? TRUE : FALSE;
}

// A signature pattern: the bytes to compare and, for each, how ('z' a zero
// byte, ' ' the byte itself, 'x' any byte). gdk-pixbuf keeps the pointers.
template <std::size_t N> struct Signature {
    std::array<char, N + 1> prefix{};
    std::array<char, N + 1> mask{};
};

// Byte 0 zero, bytes 1..64 anything, PNTG at 65: a MacBinary MacPaint file.
consteval Signature<69> macBinarySignature()
{
    Signature<69> s;
    for (std::size_t i = 0; i < 69; ++i) {
        s.prefix[i] = 'x';
        s.mask[i] = i == 0 ? 'z' : 'x';
    }
    constexpr std::string_view type = "PNTG";
    for (std::size_t i = 0; i < type.size(); ++i) {
        s.prefix[65 + i] = type[i];
        s.mask[65 + i] = ' ';
    }
    return s;
}

// A data fork of version 2: the version word, the patterns, the zero filler
// from 496 to 511.
consteval Signature<512> versionTwoSignature()
{
    Signature<512> s;
    for (std::size_t i = 0; i < 512; ++i) {
        s.prefix[i] = 'x';
        s.mask[i] = i < 3 || i >= 496 ? 'z' : 'x';
    }
    s.prefix[3] = '\2';
    s.mask[3] = ' ';
    return s;
}

// A data fork of version 3: the version word and the first pattern, solid
// black, as MacPaint 2.0 has it.
consteval Signature<12> versionThreeSignature()
{
    Signature<12> s;
    for (std::size_t i = 0; i < 12; ++i) {
        s.prefix[i] = i < 3 ? 'x' : '\xFF';
        s.mask[i] = i < 3 ? 'z' : ' ';
    }
    s.prefix[3] = '\3';
    return s;
}

// Version 0: bytes 0..499 zero, nothing else to tell it by.
consteval Signature<500> versionZeroSignature()
{
    Signature<500> s;
    for (std::size_t i = 0; i < 500; ++i) {
        s.prefix[i] = 'x';
        s.mask[i] = 'z';
    }
    return s;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) noexcept
{
    module->begin_load = beginLoad;
    module->stop_load = stopLoad;
    module->load_increment = loadIncrement;
    module->save_to_callback = saveToCallback;
    module->is_save_option_supported = isSaveOptionSupported;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) noexcept
{
    // gdk-pixbuf keeps these for the life of the process and never writes them.
    static constinit Signature<69> macBinary = macBinarySignature();
    static constinit Signature<512> version2 = versionTwoSignature();
    static constinit Signature<12> version3 = versionThreeSignature();
    static constinit Signature<500> version0 = versionZeroSignature();
    static GdkPixbufModulePattern signature[] = {
        {macBinary.prefix.data(), macBinary.mask.data(), 100},
        {version2.prefix.data(), version2.mask.data(), 100},
        {version3.prefix.data(), version3.mask.data(), 100},
        // Below the others, so that a format that says more of itself wins.
        {version0.prefix.data(), version0.mask.data(), 20},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/x-macpaint", nullptr};
    static const gchar* extensions[] = {"mac", "pntg", "pnt", "macp", nullptr};

    info->name = const_cast<gchar*>("macpaint");
    info->signature = signature;
    info->description = const_cast<gchar*>("MacPaint");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

} // extern "C"

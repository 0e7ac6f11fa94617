// The gdk-pixbuf loader as a program meets it: gdk-pixbuf finds it through a
// private loaders.cache (GDK_PIXBUF_MODULE_FILE), made by
// gdk-pixbuf-query-loaders from the built loader, and picks it by the
// file's first bytes. Each real file loads to its PBM's pixels, whole or fed
// in pieces; a damaged one fails with the library's words; a save reads back
// with the macpaint command.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "macpaint/macpaint.h"
#include "tests/plugins/plugin_files.h"
#include "tests/support/test_files.h"

namespace plugin_test {
namespace {

struct Unref {
    // A GdkPixbuf and a GdkPixbufLoader are both GObjects, so one deleter serves both. It drops
    // one reference, and the object lives on while another holder remains.
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;
using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

// A GError is a plain structure and no GObject, so it has its own release call. unique_ptr skips
// the deleter on null, so an Error made from an unset pointer is harmless.
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// The pixbuf's pixels as MacPaint rows; a pixel neither black nor white
// fails the test.
[[nodiscard]] Bytes rowsOf(GdkPixbuf* pixbuf)
{
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), WIDTH);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), HEIGHT);
    Bytes rows(STRIDE * HEIGHT, 0);
    // The loader may give three channels or four, so the step from pixel to pixel is taken from
    // the pixbuf.
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Rows can be padded, so y steps by rowstride and not by width times channels.
            const guint8* p = pixels + y * rowstride + x * channels;
            // Only red, green and blue are compared; an alpha channel, where there is one, is
            // passed over.
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            const bool white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
            // Returning at the first bad pixel gives one failure and not up to 414720 of them (576
            // x 720).
            if (!black && !white) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is neither black nor white";
                return rows;
            }
            if (black) {
                // The leftmost pixel is the high bit: x = 10 lands in byte 1 of its row with the
                // mask 0x80 >> 2 = 0x20.
                rows[static_cast<std::size_t>(y) * STRIDE + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    return rows;
}

// What a feed came to: a pixbuf when every step succeeded, otherwise the error. Both are empty if
// the loader closes well but holds no pixbuf, so tests print "no error" in that case.
struct Fed {
    Pixbuf pixbuf;
    Error error;
};

// The bytes through a GdkPixbufLoader, in pieces of `piece` bytes; the
// loader is the one gdk-pixbuf picks by the first bytes, or the named one.
[[nodiscard]] Fed feed(const Bytes& bytes, std::size_t piece, const char* type = nullptr)
{
    GError* error = nullptr;
    Loader loader(type == nullptr ? gdk_pixbuf_loader_new()
                                  : gdk_pixbuf_loader_new_with_type(type, &error));
    // Only the named route can end here, when gdk-pixbuf knows no such type; the error it set
    // passes to the caller.
    if (!loader) {
        return {nullptr, Error(error)};
    }
    bool fed = true;
    // Stops at the first refused write. `piece` must be above zero or `at` would not advance; with
    // no bytes the loop is skipped and the verdict is left to the close.
    for (std::size_t at = 0; fed && at < bytes.size(); at += piece) {
        // The last piece may be shorter: 1000 bytes in pieces of 4096 make a single write of 1000.
        const std::size_t count = std::min(piece, bytes.size() - at);
        fed = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, count, &error) != FALSE;
    }
    // A loader must be closed before its last reference goes, even after a failed write. The close
    // gets the error pointer only when no write has failed, because a GError that is already set
    // must not be set again.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), fed ? &error : nullptr) != FALSE;
    if (!fed || !closed) {
        return {nullptr, Error(error)};
    }
    // The loader lends this pointer and keeps its own reference. Since the loader is released when
    // this function returns, the result takes a reference of its own.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return {Pixbuf(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr), nullptr};
}

TEST(PixbufLoader, IsRegisteredForTheMimeTypeAndWritable)
{
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* found = nullptr;
    for (GSList* at = formats; at != nullptr; at = at->next) {
        auto* format = static_cast<GdkPixbufFormat*>(at->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::string(name) == "macpaint") {
            found = format;
        }
        g_free(name);
    }
    // Only the list is the caller's to free. The formats in it belong to gdk-pixbuf, so `found`
    // stays valid for the checks below.
    g_slist_free(formats);
    ASSERT_NE(found, nullptr) << "no macpaint loader in " << std::getenv("GDK_PIXBUF_MODULE_FILE");
    EXPECT_TRUE(gdk_pixbuf_format_is_writable(found));
    gchar** types = gdk_pixbuf_format_get_mime_types(found);
    ASSERT_NE(types, nullptr);
    EXPECT_STREQ(types[0], "image/x-macpaint");
    g_strfreev(types);
}

TEST(PixbufLoader, EachFixtureFromItsFileGivesItsPbmPixels)
{
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.path.string());
        GError* error = nullptr;
        const Pixbuf pixbuf(gdk_pixbuf_new_from_file(fixture.path.c_str(), &error));
        // Takes the error before the first ASSERT, which may leave the test early; the raw pointer
        // still serves for the message.
        const Error owned(error);
        ASSERT_TRUE(pixbuf) << (error != nullptr ? error->message : "no error");
        EXPECT_EQ(firstDifferentRow(rowsOf(pixbuf.get()), fixture.rows), -1);
        const char* layout = gdk_pixbuf_get_option(pixbuf.get(), "macpaint-layout");
        ASSERT_NE(layout, nullptr);
        macpaint_file_info info{};
        macpaint_module* module = nullptr;
        ASSERT_EQ(macpaint_module_open(nullptr, &module), MACPAINT_OK);
        // The expected layout and name come from the library itself, not from a table in the test.
        // EXPECT, unlike ASSERT, goes on after a failure, so the module is still closed.
        EXPECT_EQ(macpaint_probe_file(module, fixture.path.c_str(), 0, &info), MACPAINT_OK);
        macpaint_module_close(module);
        const bool wrapped = info.layout == MACPAINT_LAYOUT_MACBINARY;
        EXPECT_STREQ(layout, wrapped ? "macbinary" : "plain");
        const char* name = gdk_pixbuf_get_option(pixbuf.get(), "macpaint-name");
        if (wrapped) {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, info.mac_name);
        } else {
            // A plain file carries no Mac name, so the option must be absent, not an empty string.
            EXPECT_EQ(name, nullptr);
        }
    }
}

TEST(PixbufLoader, FedInSmallPiecesAFixtureGivesTheSamePixels)
{
    const Fixture fixture = fixtures().front();
    const std::optional<Bytes> bytes = testsupport::readFile(fixture.path.string());
    ASSERT_TRUE(bytes.has_value());
    // One byte at a time puts a boundary at every offset; seven divides neither the 128 byte nor
    // the 512 byte header, so pieces straddle the end of each; 4096 spans both headers in the
    // first write.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const Fed fed = feed(*bytes, piece);
        ASSERT_TRUE(fed.pixbuf) << (fed.error ? fed.error->message : "no error");
        EXPECT_EQ(firstDifferentRow(rowsOf(fed.pixbuf.get()), fixture.rows), -1) << piece;
    }
}

TEST(PixbufLoader, ADataForkOfVersionThreeLoads)
{
    const DataFork fork = versionThreeDataFork();
    // No type is named, so gdk-pixbuf must recognise the fork by its content, without a MacBinary
    // header to go by.
    const Fed fed = feed(fork.bytes, 4096);
    ASSERT_TRUE(fed.pixbuf) << (fed.error ? fed.error->message : "no error");
    EXPECT_EQ(firstDifferentRow(rowsOf(fed.pixbuf.get()), fork.rows), -1);
}

TEST(PixbufLoader, ADamagedFileGivesTheLibrarysMessage)
{
    for (const Damaged& damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.what);
        // The damaged bytes must still be recognised as MacPaint, as no type is named here; the
        // failure then comes from this loader and not from gdk-pixbuf's own search for one.
        const Fed fed = feed(damaged.bytes, 4096);
        EXPECT_FALSE(fed.pixbuf);
        // The checks below read through the error, so a missing one has to end the test here.
        ASSERT_TRUE(fed.error);
        EXPECT_EQ(fed.error->domain, GDK_PIXBUF_ERROR);
        EXPECT_STREQ(fed.error->message, macpaint_message(damaged.result));
    }
}

TEST(PixbufLoader, HostileInputsFailCleanly)
{
    // Eight megabytes that say MacPaint: kept to the module's reach, refused.
    const Fed big = feed(hostileFile(), 65536);
    ASSERT_TRUE(big.error);
    EXPECT_STREQ(big.error->message, macpaint_message(MACPAINT_ERR_READ));

    // Another format's bytes handed to this loader by name.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    png.resize(1000, 0x55);
    // Naming the type skips the choice by first bytes, so the loader itself has to turn the PNG
    // down.
    const Fed other = feed(png, 4096, "macpaint");
    ASSERT_TRUE(other.error);
    EXPECT_EQ(other.error->code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
    EXPECT_STREQ(other.error->message, macpaint_message(MACPAINT_ERR_FORMAT));

    // With no bytes there is nothing to choose a loader by, hence the name. No write takes place,
    // so the error has to come from the close.
    const Fed empty = feed({}, 4096, "macpaint");
    EXPECT_TRUE(empty.error);
}

TEST(PixbufLoader, ASaveReadsBackWithTheCommand)
{
    const testsupport::ScratchFolder scratch;
    for (const char* layout : {"macbinary", "plain"}) {
        SCOPED_TRACE(layout);
        const Fixture fixture = fixtures().front();
        GError* error = nullptr;
        const Pixbuf pixbuf(gdk_pixbuf_new_from_file(fixture.path.c_str(), &error));
        ASSERT_TRUE(pixbuf) << Error(error)->message;
        // Both layouts go to the same path, so the second save has to replace the first file
        // completely.
        const std::string out = scratch / "saved.mac";
        // The options are pairs of key and value, and the nullptr ends the list.
        ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), out.c_str(), "macpaint", &error, "name",
                                    "Saved from gdk-pixbuf", "layout", layout, nullptr))
            << Error(error)->message;
        // The command reads the file back, so a mistake shared by the loader's own reading and
        // writing cannot hide here.
        EXPECT_EQ(firstDifferentRow(decodedByCommand(out, scratch.path()), fixture.rows), -1);

        macpaint_module* module = nullptr;
        ASSERT_EQ(macpaint_module_open(nullptr, &module), MACPAINT_OK);
        macpaint_file_info info{};
        EXPECT_EQ(macpaint_probe_file(module, out.c_str(), 0, &info), MACPAINT_OK);
        macpaint_module_close(module);
        if (std::string(layout) == "macbinary") {
            EXPECT_EQ(info.layout, MACPAINT_LAYOUT_MACBINARY);
            EXPECT_STREQ(info.mac_name, "Saved from gdk-pixbuf");
        } else {
            EXPECT_EQ(info.layout, MACPAINT_LAYOUT_PLAIN);
        }
    }
}

TEST(PixbufLoader, ASaveRefusesWhatAMacPaintPictureCannotHold)
{
    const testsupport::ScratchFolder scratch;
    const std::string out = scratch / "refused.mac";
    struct Case {
        const char* what;
        int width;
        int height;
        guint32 fill;
    };
    // Each case departs from a valid picture in one respect. The fill is 0xRRGGBBAA, so
    // "translucent" is pure black with alpha 0x80: its colour would pass and only the alpha is at
    // fault.
    for (const Case& c : {Case{"larger", WIDTH + 1, HEIGHT, 0xFFFFFFFFu},
                          Case{"smaller", 100, 100, 0xFFFFFFFFu},
                          Case{"grey", WIDTH, HEIGHT, 0x808080FFu},
                          Case{"red", WIDTH, HEIGHT, 0xFF0000FFu},
                          Case{"translucent", WIDTH, HEIGHT, 0x00000080u}}) {
        SCOPED_TRACE(c.what);
        // Made with an alpha channel, for without one the fill's alpha would be dropped and
        // "translucent" would be plain black.
        const Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, c.width, c.height));
        gdk_pixbuf_fill(pixbuf.get(), c.fill);
        // Declared anew in each round, since a GError pointer must be null when it is handed to a
        // call.
        GError* error = nullptr;
        EXPECT_FALSE(gdk_pixbuf_save(pixbuf.get(), out.c_str(), "macpaint", &error, nullptr));
        const Error owned(error);
        ASSERT_TRUE(owned);
        EXPECT_EQ(owned->code, GDK_PIXBUF_ERROR_BAD_OPTION);
    }
    GError* error = nullptr;
    // Right size, all white and no alpha: the picture itself can be held, so the refusal must come
    // from the unknown layout.
    const Pixbuf white(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, WIDTH, HEIGHT));
    gdk_pixbuf_fill(white.get(), 0xFFFFFFFFu);
    EXPECT_FALSE(gdk_pixbuf_save(white.get(), out.c_str(), "macpaint", &error, "layout", "round",
                                 nullptr));
    EXPECT_TRUE(Error(error));
}

} // namespace
} // namespace plugin_test

int main(int argc, char** argv)
{
    // Before gdk-pixbuf first reads its loaders and GIO its MIME database
    // (by which gdk-pixbuf picks a loader): the build's cache alone, the
    // MIME database of the package file before the system's.
    setenv("GDK_PIXBUF_MODULE_FILE", MACPAINT_PIXBUF_CACHE, 1);
    setenv("XDG_DATA_DIRS", MACPAINT_MIME_DATA ":/usr/local/share:/usr/share", 1);
    // The user's data folder ranks above XDG_DATA_DIRS, so left alone, MIME entries of whoever
    // runs the tests could change which loader is picked.
    setenv("XDG_DATA_HOME", MACPAINT_MIME_DATA "/home", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

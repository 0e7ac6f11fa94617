// libmacpaint's C API: the module found and refused, every real file loaded
// to its rows from a file and from memory, saves that load back equal with
// the name and dates asked for, damaged and foreign files refused with the
// module's results, and NULL arguments refused without a crash.
#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "library_support.h"
#include "tests/support/test_files.h"

namespace libtest {
namespace {

using testsupport::ScratchFolder;

// Copies the library's buffer into a vector so that callers hold plain bytes and free nothing
// themselves. A failed save is reported but does not stop the test; the caller then gets an empty
// vector.
[[nodiscard]] Bytes saved(const macpaint_module* module, const Bytes& rows,
                          const macpaint_save_options* options)
{
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(macpaint_save_memory(module, rows.data(), MACPAINT_STRIDE, options, &data, &size),
              MACPAINT_OK);
    // Takes the buffer before the copy below, so it goes back through macpaint_free even if that
    // copy throws. A null pointer is left alone by unique_ptr.
    const std::unique_ptr<std::uint8_t, BytesFreer> owner(data);
    return data == nullptr ? Bytes() : Bytes(data, data + size);
}

// Loads from memory and checks the result against the one expected, so a refusal can be tested in
// one line. The pointer starts null, and callers that expect a refusal get an Image holding
// nothing.
[[nodiscard]] Image loaded(const macpaint_module* module, const Bytes& file, std::uint32_t flags,
                           std::int32_t expected = MACPAINT_OK)
{
    macpaint_image* image = nullptr;
    EXPECT_EQ(macpaint_load_memory(module, file.data(), file.size(), flags, &image), expected);
    return Image(image);
}

TEST(Module, FoundBesideTheLibraryOrWhereTheSettingSays)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    const std::string path = macpaint_module_path(module.get());
    EXPECT_TRUE(path.ends_with("/macpaint/libfltmacpaint.so")) << path;

    ::setenv("MACPAINT_FILTER", path.c_str(), 1);
    macpaint_module* named = nullptr;
    EXPECT_EQ(macpaint_module_open(nullptr, &named), MACPAINT_OK);
    EXPECT_EQ(std::string(macpaint_module_path(named)), path);
    // This handle is a raw pointer with no owner, so it is closed by hand.
    macpaint_module_close(named);
    ::unsetenv("MACPAINT_FILTER");
}

TEST(Module, AFileThatIsNoModuleIsRefused)
{
    // The two results tell apart a file that cannot be loaded at all and one that is there but is
    // refused as a filter module.
    const struct {
        const char* path;
        std::int32_t result;
    } cases[] = {
        {"/nonexistent/libfltmacpaint.so", MACPAINT_ERR_NO_MODULE},
        {MACPAINT_KERNEL, MACPAINT_ERR_NOT_MODULE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The pointer starts as its own address, a value that is not null, so the check for null
        // below proves that the refused call cleared it.
        macpaint_module* module = reinterpret_cast<macpaint_module*>(&module);
        EXPECT_EQ(macpaint_module_open(c.path, &module), c.result);
        EXPECT_EQ(module, nullptr);
        // Only the missing file leaves a loader error to read. dlerror hands out its text once and
        // then forgets it, so this must be the first call to it after the open, and the library
        // must not have used the text up.
        if (c.result == MACPAINT_ERR_NO_MODULE) {
            const char* const reason = dlerror();
            ASSERT_NE(reason, nullptr);
            EXPECT_NE(std::string(reason).find("No such file"), std::string::npos) << reason;
        }
    }
}

// Each real file probes and loads as MANIFEST.tsv says, to the rows of the
// PBM beside it, from its file and from memory alike, with its layout.
TEST(Fixtures, LoadToTheirRowsFromFileAndMemory)
{
    const std::filesystem::path folder = testsupport::fixtureDir();
    // The manifest stands for the whole set: without it the test is skipped rather than failed, so
    // a checkout without the fixtures still passes.
    if (!std::filesystem::exists(folder / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no fixtures at " << folder.string();
    }
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    const std::vector<testsupport::FixtureEntry> manifest = testsupport::readManifest();
    // An empty manifest would let the loop pass without checking a single file.
    ASSERT_FALSE(manifest.empty());
    for (const testsupport::FixtureEntry& entry : manifest) {
        SCOPED_TRACE(entry.name);
        const std::string path = (folder / entry.name).string();
        const std::optional<Bytes> file = testsupport::readFile(path);
        ASSERT_TRUE(file.has_value());
        macpaint_file_info info{};
        // The manifest holds separate results for probing and loading, so a file can pass the one
        // and fail the other.
        EXPECT_EQ(macpaint_probe_file(module.get(), path.c_str(), 0, &info), entry.probe);
        // A null info is allowed when only the result is wanted.
        EXPECT_EQ(macpaint_probe_memory(module.get(), file->data(), file->size(), 0, nullptr),
                  entry.probe);

        macpaint_image* fromFile = nullptr;
        EXPECT_EQ(macpaint_load_file(module.get(), path.c_str(), 0, &fromFile), entry.load);
        const Image fileImage(fromFile);
        const Image memoryImage = loaded(module.get(), *file, 0, entry.load);
        // A refused file has no rows to compare, so the PBM is looked for only after a good load.
        if (entry.load != MACPAINT_OK) {
            EXPECT_EQ(fromFile, nullptr);
            continue;
        }
        const std::optional<std::vector<testsupport::PbmRow>> expected =
            testsupport::readPbm(path + ".pbm");
        ASSERT_TRUE(expected.has_value());
        // The PBM comes as separate rows; joined end to end they have the same shape as rowsOf
        // gives, and one comparison covers length and content.
        Bytes rows;
        for (const testsupport::PbmRow& row : *expected) {
            rows.insert(rows.end(), row.begin(), row.end());
        }
        EXPECT_EQ(rowsOf(fileImage.get()), rows);
        EXPECT_EQ(rowsOf(memoryImage.get()), rows);
        const macpaint_file_info* const facts = macpaint_image_info(fileImage.get());
        // Only the word "wrapped" means MacBinary; any other word in the manifest counts as plain.
        EXPECT_EQ(facts->layout, entry.layout == "wrapped" ? MACPAINT_LAYOUT_MACBINARY
                                                           : MACPAINT_LAYOUT_PLAIN);
        // Compares the whole structure byte by byte, including what lies after the end of each
        // string and any padding. Both ways of loading must therefore fill it alike, down to the
        // unused bytes.
        EXPECT_EQ(std::memcmp(facts, macpaint_image_info(memoryImage.get()), sizeof *facts), 0);
        // -1 says that no row failed to decode.
        EXPECT_EQ(macpaint_image_bad_row(fileImage.get()), -1);
    }
}

// A save loads back to the same rows, under the name and dates it was
// given; plain, it is the data fork alone; rows whose 1 bits are white are
// saved black where they are 0.
TEST(Save, ReadsBackEqualWithItsNameAndDates)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    const Bytes rows = drawnRows(1);

    // The init call fills in the defaults first; the lines after it change only what this test is
    // about.
    macpaint_save_options options;
    macpaint_save_options_init(&options);
    // "Café ™" in UTF-8, nine bytes. In Mac Roman é is 8E and ™ is AA, one byte each, so the file
    // should hold six bytes.
    options.mac_name = "Caf\xC3\xA9 \xE2\x84\xA2";
    options.created = 1000000000;
    options.modified = 1700000000;
    const Bytes wrapped = saved(module.get(), rows, &options);
    // A MacBinary header of 128 bytes and a MacPaint header of 512 make 640, so anything longer
    // holds packed rows too. This stops the test before the fixed offsets below could run past the
    // end.
    ASSERT_GT(wrapped.size(), 640u);
    // MacBinary keeps the name's length in byte 1 and the name itself from byte 2.
    EXPECT_EQ(wrapped[1], 6);
    EXPECT_EQ(std::string(wrapped.begin() + 2, wrapped.begin() + 8), "Caf\x8E \xAA");
    const Image back = loaded(module.get(), wrapped, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rowsOf(back.get()), rows);
    const macpaint_file_info* const info = macpaint_image_info(back.get());
    EXPECT_EQ(info->layout, MACPAINT_LAYOUT_MACBINARY);
    // The name has gone to Mac Roman and back, and must come out as the same UTF-8.
    EXPECT_STREQ(info->mac_name, options.mac_name);
    EXPECT_STREQ(info->type, "PNTG");
    EXPECT_STREQ(info->creator, "MPNT");
    EXPECT_EQ(info->macbinary, 2);
    EXPECT_EQ(info->created, options.created);
    EXPECT_EQ(info->modified, options.modified);
    EXPECT_EQ(info->version, 0u);

    // The Mac's epoch writes zero dates, which read as none.
    options.created = MACPAINT_MAC_EPOCH;
    options.modified = MACPAINT_MAC_EPOCH;
    const Image undated = loaded(module.get(), saved(module.get(), rows, &options), 0);
    // The saved bytes were a temporary and are gone by now, so the image has to answer from its
    // own copy.
    EXPECT_EQ(macpaint_image_info(undated.get())->created, MACPAINT_NO_DATE);

    options.layout = MACPAINT_LAYOUT_PLAIN;
    const Bytes plain = saved(module.get(), rows, &options);
    // Skips the 128-byte wrapper and compares as many bytes as the plain file has; padding after
    // the fork in the wrapped file does not count. The two were saved with different dates, so
    // this also shows that the fork carries none.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), wrapped.begin() + 128));
    const Image plainBack = loaded(module.get(), plain, 0);
    EXPECT_EQ(rowsOf(plainBack.get()), rows);
    EXPECT_EQ(macpaint_image_info(plainBack.get())->layout, MACPAINT_LAYOUT_PLAIN);
    // A plain file has no place for a name, so the name set in the options is dropped and reads
    // back as an empty string, not as null.
    EXPECT_STREQ(macpaint_image_info(plainBack.get())->mac_name, "");

    // Defaults: "untitled", dated now.
    const Image untitled = loaded(module.get(), saved(module.get(), rows, nullptr), 0);
    EXPECT_STREQ(macpaint_image_info(untitled.get())->mac_name, "untitled");
    // The bound is simply a time already past, so the check needs a machine whose clock is roughly
    // right.
    EXPECT_GT(macpaint_image_info(untitled.get())->modified, 1700000000);

    // Flips each bit, as a caller with white as 1 would hold the picture: 0x81 becomes 0x7E, and
    // the save must turn it back to 0x81.
    Bytes inverted = rows;
    for (std::uint8_t& byte : inverted) {
        byte = static_cast<std::uint8_t>(~byte);
    }
    // Starts over from the defaults, which drops the name, dates and plain layout set above.
    macpaint_save_options_init(&options);
    options.white_is_one = 1;
    // The temporary image lives to the end of the whole expression, long enough for rowsOf to copy
    // its rows.
    EXPECT_EQ(rowsOf(loaded(module.get(), saved(module.get(), inverted, &options), 0).get()), rows);
}

TEST(Save, ToAFileWithAWiderStride)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    const Bytes rows = drawnRows(2);
    // Eight bytes more than the 72 that a row uses.
    constexpr std::size_t STRIDE = 80;
    // The filler is not white, so it shows if it is saved. A save that ignored the stride would
    // look for row 1 at byte 72 and take eight bytes of 0x5A, where the row really starts at byte
    // 80.
    Bytes wide(std::size_t{MACPAINT_HEIGHT} * STRIDE, 0x5A);
    for (std::size_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        std::memcpy(&wide[y * STRIDE], &rows[y * MACPAINT_STRIDE], MACPAINT_STRIDE);
    }
    const ScratchFolder folder;
    const std::string path = folder / "picture.mac";
    ASSERT_EQ(macpaint_save_file(module.get(), wide.data(), STRIDE, nullptr, path.c_str()),
              MACPAINT_OK);
    macpaint_image* image = nullptr;
    ASSERT_EQ(macpaint_load_file(module.get(), path.c_str(), 0, &image), MACPAINT_OK);
    const Image owner(image);
    EXPECT_EQ(rowsOf(image), rows);

    // A save that cannot create its file leaves nothing.
    const std::string inMissingFolder = folder / "missing/picture.mac";
    EXPECT_EQ(macpaint_save_file(module.get(), rows.data(), MACPAINT_STRIDE, nullptr,
                                 inMissingFolder.c_str()),
              MACPAINT_ERR_CREATE);
    // The listing is exact, so a partial or temporary file left by either save would fail here.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"picture.mac"});
}

TEST(Save, RefusesNamesDatesAndOptionsItCannotWrite)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    const Bytes rows = drawnRows(0);
    // MacBinary has room for 63 bytes of name, so these two strings sit on either side of the
    // limit. The table below points into them, so they must outlive it.
    const std::string longest(63, 'n');
    const std::string tooLong(64, 'n');
    // Each refused row has one setting out of bounds. The snowman has no Mac Roman code, and FF
    // cannot occur in UTF-8. MacBinary counts dates as 32-bit seconds from the Mac's epoch, which
    // ends at 2212122495 in Unix time, so 2300000000 does not fit. A stride of 71 is a byte short
    // of a row.
    const struct {
        const char* name;
        std::int32_t layout;
        std::int32_t whiteIsOne;
        std::int64_t created;
        std::size_t stride;
        std::int32_t result;
    } cases[] = {
        {longest.c_str(), MACPAINT_LAYOUT_MACBINARY, 0, MACPAINT_NO_DATE, 72, MACPAINT_OK},
        {tooLong.c_str(), MACPAINT_LAYOUT_MACBINARY, 0, MACPAINT_NO_DATE, 72, MACPAINT_ERR_NAME},
        {"Snow \xE2\x98\x83", MACPAINT_LAYOUT_MACBINARY, 0, MACPAINT_NO_DATE, 72, MACPAINT_ERR_NAME},
        {"bad \xFF", MACPAINT_LAYOUT_MACBINARY, 0, MACPAINT_NO_DATE, 72, MACPAINT_ERR_NAME},
        {"a", 2, 0, MACPAINT_NO_DATE, 72, MACPAINT_ERR_ARGUMENT},
        {"a", MACPAINT_LAYOUT_PLAIN, 2, MACPAINT_NO_DATE, 72, MACPAINT_ERR_ARGUMENT},
        {"a", MACPAINT_LAYOUT_MACBINARY, 0, MACPAINT_MAC_EPOCH - 1, 72, MACPAINT_ERR_ARGUMENT},
        {"a", MACPAINT_LAYOUT_MACBINARY, 0, 2300000000, 72, MACPAINT_ERR_ARGUMENT},
        {"a", MACPAINT_LAYOUT_MACBINARY, 0, MACPAINT_NO_DATE, 71, MACPAINT_ERR_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        macpaint_save_options options;
        macpaint_save_options_init(&options);
        options.mac_name = c.name;
        options.layout = c.layout;
        options.white_is_one = c.whiteIsOne;
        options.created = c.created;
        // Both outputs start with values that a failed save must not leave behind, so the checks
        // below prove that it resets them to null and 0.
        std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&options);
        std::size_t size = 1;
        EXPECT_EQ(macpaint_save_memory(module.get(), rows.data(), c.stride, &options, &data, &size),
                  c.result);
        const std::unique_ptr<std::uint8_t, BytesFreer> owner(data);
        // Tests both directions at once: a good save must give a buffer, and a refused one must
        // not.
        EXPECT_EQ(data == nullptr, c.result != MACPAINT_OK);
        EXPECT_EQ(size == 0, c.result != MACPAINT_OK);
    }
}

// Damaged, cut short and foreign files give the module's result, and the
// words for it; forcing and salvaging mend what they are for.
TEST(Load, DamagedAndForeignFilesGiveTheModulesResults)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    macpaint_save_options options;
    macpaint_save_options_init(&options);
    options.mac_name = "Moon";
    const Bytes rows = drawnRows(3);
    const Bytes good = saved(module.get(), rows, &options);

    // Bytes 65 to 68 of the MacBinary header hold the file's type. Only the type is changed, so
    // the picture is still whole when the load is forced.
    Bytes retyped = good;
    std::memcpy(&retyped[65], "TEXT", 4);
    // Keeps both headers and 1360 bytes of packed rows, so some rows can decode before the data
    // ends.
    const Bytes cut(good.begin(), good.begin() + 2000);
    Bytes overrun = good;
    // In PackBits the code 7F announces 128 literal bytes, more than the 72 of a row, so the very
    // first row already overruns.
    std::fill(overrun.begin() + 640, overrun.end(), std::uint8_t{0x7F});
    // Longer than the 640 bytes of both headers, so it is refused for its content and not its
    // length.
    const Bytes text(1000, 'x');
    // Too short for even one header, so salvaging has nothing to work from and fails as well.
    const Bytes tiny(50, 0);

    // The file member is a reference to the buffers above, which must stay alive and unchanged
    // while the table is in use.
    const struct {
        const char* name;
        const Bytes& file;
        std::uint32_t flags;
        std::int32_t result;
        const char* message;
    } cases[] = {
        {"text", text, 0, MACPAINT_ERR_FORMAT, "not a MacPaint file"},
        {"tiny", tiny, 0, MACPAINT_ERR_READ, "the file is cut short or cannot be read"},
        {"cut", cut, 0, MACPAINT_ERR_READ, "the file is cut short or cannot be read"},
        {"overrun", overrun, 0, MACPAINT_ERR_ROW, "a row's codes run past the end of the row"},
        {"retyped", retyped, 0, MACPAINT_ERR_FORMAT, "not a MacPaint file"},
        {"retyped, forced", retyped, MACPAINT_LOAD_FORCE, MACPAINT_OK, "success"},
        {"cut, salvaged", cut, MACPAINT_LOAD_SALVAGE, MACPAINT_OK, "success"},
        {"overrun, salvaged", overrun, MACPAINT_LOAD_SALVAGE, MACPAINT_OK, "success"},
        {"tiny, salvaged", tiny, MACPAINT_LOAD_SALVAGE, MACPAINT_ERR_READ,
         "the file is cut short or cannot be read"},
    };
    const ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(macpaint_message(c.result), c.message);
        const Image fromMemory = loaded(module.get(), c.file, c.flags, c.result);
        // The same file is rewritten for each case, so memory and disk are given the same bytes.
        const std::string path = folder / "case";
        testsupport::writeFile(path, c.file);
        macpaint_image* image = nullptr;
        EXPECT_EQ(macpaint_load_file(module.get(), path.c_str(), c.flags, &image), c.result);
        const Image fromFile(image);
        if (c.result != MACPAINT_OK) {
            continue;
        }
        EXPECT_EQ(rowsOf(fromFile.get()), rowsOf(fromMemory.get()));
        // A forced load must give the whole picture, unlike a salvaged one, so it is checked in
        // full and skips the checks for missing rows.
        if ((c.flags & MACPAINT_LOAD_FORCE) != 0) {
            EXPECT_EQ(rowsOf(fromFile.get()), rows);
            // What the file says of itself is what it holds, not the copy.
            EXPECT_STREQ(macpaint_image_info(fromFile.get())->type, "TEXT");
            continue;
        }
        // The rows that decoded, then white from the first that did not.
        const std::int32_t bad = macpaint_image_bad_row(fromFile.get());
        // A salvaged picture must name a row that failed. The range is settled before the number
        // is used as an offset into the rows.
        ASSERT_GE(bad, 0);
        ASSERT_LT(bad, MACPAINT_HEIGHT);
        // The load itself returned success, so the reason for the missing rows is kept in the
        // image.
        EXPECT_NE(macpaint_image_load_result(fromFile.get()), MACPAINT_OK);
        const Bytes got = rowsOf(fromFile.get());
        // The offset of the first failed row: if row 40 failed, the first 2880 bytes must match
        // and the rest must be 0. With row 0 the first part is empty and the whole picture must be
        // white.
        const auto split = static_cast<std::ptrdiff_t>(bad) * MACPAINT_STRIDE;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + split, rows.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + split, got.end(), [](std::uint8_t b) { return b == 0; }));
    }

    // A file that cannot be opened says why in errno.
    errno = 0;
    macpaint_image* image = nullptr;
    EXPECT_EQ(macpaint_load_file(module.get(), (folder / "missing").c_str(), 0, &image),
              MACPAINT_ERR_OPEN);
    EXPECT_EQ(errno, ENOENT);
    // Cleared again so that the ENOENT from above cannot be taken for this call's answer.
    errno = 0;
    // Linux lets a directory be opened for reading, so a successful open alone is not enough for
    // the library to accept a path.
    EXPECT_EQ(macpaint_probe_file(module.get(), folder.path().c_str(), 0, nullptr),
              MACPAINT_ERR_OPEN);
    EXPECT_EQ(errno, EISDIR);
}

// Examining takes no module: the layout, version and name are read from the file alone, whatever
// type it claims.
TEST(Examine, TellsTheLayoutOfAnyFile)
{
    const ScratchFolder folder;
    // A MacBinary file made by hand: bytes that are not set below stay zero, and 700 bytes leave
    // ample room for the header and the 100-byte fork.
    Bytes macBinary(700, 0);
    macBinary[1] = 3;
    // The backslash must come back as it is, neither escaped nor dropped.
    std::memcpy(&macBinary[2], "a\\b", 3);
    // The type and the creator, four bytes each, stand side by side.
    std::memcpy(&macBinary[65], "TEXTttxt", 8);
    macBinary[86] = 100; // a data fork of 100 bytes
    // The data fork starts at byte 128, and its first four bytes, highest first, are the version:
    // 0, 0, 0, 7 gives 7.
    macBinary[131] = 7;
    const struct {
        const char* name;
        // Held by value here, since the table is filled from temporaries.
        Bytes file;
        std::int32_t result;
        std::int32_t layout;
        std::uint32_t version;
        const char* macName;
    } cases[] = {
        {"plain", Bytes{0, 0, 0, 2, 9}, MACPAINT_OK, MACPAINT_LAYOUT_PLAIN, 2, ""},
        {"valid MacBinary of another type", macBinary, MACPAINT_OK, MACPAINT_LAYOUT_MACBINARY, 7,
         "a\\b"},
        {"short", Bytes{0, 0}, MACPAINT_ERR_READ, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / "file";
        testsupport::writeFile(path, c.file);
        macpaint_file_info info{};
        ASSERT_EQ(macpaint_examine_file(path.c_str(), &info), c.result);
        if (c.result != MACPAINT_OK) {
            continue;
        }
        EXPECT_EQ(info.layout, c.layout);
        EXPECT_EQ(info.version, c.version);
        EXPECT_STREQ(info.mac_name, c.macName);
    }
    macpaint_file_info info{};
    EXPECT_EQ(macpaint_examine_file(folder.path().c_str(), &info), MACPAINT_ERR_OPEN);
}

// Each refused call has one bad argument among good ones. The path "x" need not exist: the
// arguments must be checked before any file is touched, or the result would be about the file
// instead.
TEST(Boundary, NullArgumentsAreRefused)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    const Bytes rows(PICTURE_BYTES, 0);
    macpaint_image* image = nullptr;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    macpaint_file_info info{};
    macpaint_probe_report report{};
    const macpaint_module* const m = module.get();
    EXPECT_EQ(macpaint_module_open(nullptr, nullptr), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_probe_file(nullptr, "x", 0, &info), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_probe_file(m, nullptr, 0, &info), MACPAINT_ERR_ARGUMENT);
    // Salvaging is a flag for loading only, so a probe refuses it.
    EXPECT_EQ(macpaint_probe_file(m, "x", MACPAINT_LOAD_SALVAGE, &info), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_probe_memory(m, nullptr, 10, 0, &info), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_probe_report_file(m, "x", 0, nullptr), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_probe_report_file(nullptr, "x", 0, &report), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_examine_file(nullptr, &info), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_examine_file("x", nullptr), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_load_file(nullptr, "x", 0, &image), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_load_file(m, nullptr, 0, &image), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_load_file(m, "x", 0, nullptr), MACPAINT_ERR_ARGUMENT);
    // A flag bit with no meaning is refused, not ignored.
    EXPECT_EQ(macpaint_load_file(m, "x", 1u << 7, &image), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_load_memory(m, nullptr, 1, 0, &image), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(image, nullptr);
    // Null with a size of 0 is an empty file, which is cut short; null with a size of 1, as above,
    // is a bad argument.
    EXPECT_EQ(macpaint_load_memory(m, nullptr, 0, 0, &image), MACPAINT_ERR_READ);
    EXPECT_EQ(macpaint_image_new(nullptr), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_save_file(nullptr, rows.data(), 72, nullptr, "x"), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_save_file(m, nullptr, 72, nullptr, "x"), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_save_file(m, rows.data(), 72, nullptr, nullptr), MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_save_memory(m, rows.data(), 72, nullptr, nullptr, &size),
              MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(macpaint_save_memory(m, rows.data(), 72, nullptr, &data, nullptr),
              MACPAINT_ERR_ARGUMENT);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(macpaint_image_rows(nullptr), nullptr);
    EXPECT_EQ(macpaint_image_rows_mutable(nullptr), nullptr);
    EXPECT_EQ(macpaint_image_info(nullptr), nullptr);
    // The same answer as for an image with no failed row.
    EXPECT_EQ(macpaint_image_bad_row(nullptr), -1);
    EXPECT_EQ(macpaint_module_path(nullptr), nullptr);
    // These four return nothing, so the test is simply that they come back without a crash.
    macpaint_save_options_init(nullptr);
    macpaint_image_free(nullptr);
    macpaint_module_close(nullptr);
    macpaint_free(nullptr);

    // A new image is white, plain and undated.
    ASSERT_EQ(macpaint_image_new(&image), MACPAINT_OK);
    const Image blank(image);
    // The rows made at the top are all zero, which is white.
    EXPECT_EQ(rowsOf(image), rows);
    EXPECT_EQ(macpaint_image_info(image)->layout, MACPAINT_LAYOUT_PLAIN);
    EXPECT_EQ(macpaint_image_info(image)->created, MACPAINT_NO_DATE);
}

TEST(Results, EveryCodeHasWordsAndAName)
{
    for (const std::int32_t code :
         {MACPAINT_OK, MACPAINT_ERR_ROW, MACPAINT_ERR_NO_MEMORY, MACPAINT_ERR_WRITE,
          MACPAINT_ERR_READ, MACPAINT_ERR_FORMAT, MACPAINT_ERR_OPEN, MACPAINT_ERR_IMAGE_SIZE,
          MACPAINT_ERR_CREATE, MACPAINT_ERR_HOST_BITMAP, MACPAINT_ERR_HOST_PROTOCOL,
          MACPAINT_ERR_NO_MODULE, MACPAINT_ERR_ARGUMENT, MACPAINT_ERR_NAME,
          MACPAINT_ERR_NOT_MODULE}) {
        SCOPED_TRACE(code);
        // "unknown result" is the fallback text, so a code without words of its own is caught
        // here. A new result code has to be added to the list above to be covered.
        EXPECT_STRNE(macpaint_message(code), "unknown result");
        EXPECT_NE(macpaint_result_name(code), nullptr);
    }
    EXPECT_STREQ(macpaint_result_name(MACPAINT_ERR_FORMAT), "FLT_ERR_FORMAT");
    EXPECT_STREQ(macpaint_message(42), "unknown result");
    // An unknown code has words but no name, so a caller must check the name for null before
    // printing it.
    EXPECT_EQ(macpaint_result_name(42), nullptr);
    // Must be changed together with the library's version.
    EXPECT_STREQ(macpaint_version(), "1.1.0");
}

} // namespace
} // namespace libtest

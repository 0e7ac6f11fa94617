// Hostile inputs, as tables: rows that overrun in every way, input that ends
// inside a code, files of nothing but no-op headers, a 1 GB sparse file, and
// paths that are directories, devices, unreadable or impossible to create.
// Each must give its documented result, hand over exactly the rows before
// the bad one, and keep nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.h"

namespace reliability {
namespace {

constexpr std::size_t ROW_BYTES = MACPAINT_ROW_BYTES;
const Bytes WHITE_ROW{0xB9, 0x00};

// A wrapped white image whose row `at` is coded by `codes` instead, with
// `after` (white rows by default) following it.
[[nodiscard]] Bytes imageWithRow(std::size_t at, const Bytes& codes,
                                 std::optional<Bytes> after = std::nullopt)
{
    Bytes rows;
    for (std::size_t index = 0; index < at; ++index) {
        rows.insert(rows.end(), WHITE_ROW.begin(), WHITE_ROW.end());
    }
    rows.insert(rows.end(), codes.begin(), codes.end());
    if (after) {
        rows.insert(rows.end(), after->begin(), after->end());
    } else {
        for (std::size_t index = at + 1; index < reference::IMAGE_ROWS; ++index) {
            rows.insert(rows.end(), WHITE_ROW.begin(), WHITE_ROW.end());
        }
    }
    return wrappedFile(rows);
}

// A literal of n bytes (header n - 1) or a repeat of n copies (257 - n).
[[nodiscard]] Bytes literal(std::size_t n)
{
    Bytes code{static_cast<std::uint8_t>(n - 1)};
    for (std::size_t i = 0; i < n; ++i) {
        code.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    }
    return code;
}

[[nodiscard]] Bytes repeat(std::size_t n)
{
    return {static_cast<std::uint8_t>(257 - n), 0x5A};
}

// `filled` row bytes coded one way or another, then `code`.
[[nodiscard]] Bytes afterFilling(std::size_t filled, const Bytes& code)
{
    Bytes codes = filled == 1 ? literal(1) : repeat(filled);
    codes.insert(codes.end(), code.begin(), code.end());
    return codes;
}

struct HostileFile {
    std::string name;
    Bytes file;
    std::int32_t load;
    std::size_t rows; // rows handed over before the load ends
};

[[nodiscard]] std::vector<HostileFile> hostileFiles()
{
    std::vector<HostileFile> files;
    const std::vector<std::size_t> rowsAt{0, 359, 719};
    // Headers that overrun wherever they stand, with data enough behind them
    // that only the header can be to blame.
    for (const std::size_t at : rowsAt) {
        for (unsigned header = 0x48; header <= 0xB8; ++header) {
            if (header == 0x80) {
                continue;
            }
            const Bytes code(129, static_cast<std::uint8_t>(header));
            files.push_back({"header " + std::to_string(header) + " at row " + std::to_string(at),
                             imageWithRow(at, code, Bytes(200, 0)), FLT_FAILURE, at});
        }
    }
    // At every row position, a code one byte longer than the bytes still
    // missing overruns; one exactly as long completes the row.
    for (const std::size_t at : {std::size_t{0}, std::size_t{719}}) {
        for (std::size_t filled = 1; filled < ROW_BYTES; ++filled) {
            const std::size_t missing = ROW_BYTES - filled;
            const std::string where =
                " after " + std::to_string(filled) + " bytes of row " + std::to_string(at);
            files.push_back({"literal of " + std::to_string(missing + 1) + where,
                             imageWithRow(at, afterFilling(filled, literal(missing + 1))),
                             FLT_FAILURE, at});
            files.push_back({"literal of " + std::to_string(missing) + where,
                             imageWithRow(at, afterFilling(filled, literal(missing))), FLT_SUCCESS,
                             reference::IMAGE_ROWS});
            if (missing + 1 <= 128) {
                files.push_back({"repeat of " + std::to_string(missing + 1) + where,
                                 imageWithRow(at, afterFilling(filled, repeat(missing + 1))),
                                 FLT_FAILURE, at});
            }
            if (missing >= 2) {
                files.push_back({"repeat of " + std::to_string(missing) + where,
                                 imageWithRow(at, afterFilling(filled, repeat(missing))),
                                 FLT_SUCCESS, reference::IMAGE_ROWS});
            }
        }
    }
    // The input ends inside a code: after a literal's header, inside its
    // data, after a repeat's header, after no-op headers.
    for (const std::size_t at : rowsAt) {
        const std::string row = " in row " + std::to_string(at);
        const Bytes whole = literal(ROW_BYTES);
        for (const std::size_t kept :
             {std::size_t{1}, std::size_t{2}, std::size_t{40}, ROW_BYTES}) {
            files.push_back(
                {"end after " + std::to_string(kept) + " bytes of a literal" + row,
                 imageWithRow(
                     at, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)),
                     Bytes{}),
                 reference::LOAD_EXHAUSTED_RESULT, at});
        }
        files.push_back({"end after a repeat header" + row, imageWithRow(at, {0xB9}, Bytes{}),
                         reference::LOAD_EXHAUSTED_RESULT, at});
        files.push_back({"end after no-op headers" + row, imageWithRow(at, {0x80, 0x80}, Bytes{}),
                         reference::LOAD_EXHAUSTED_RESULT, at});
    }
    // Nothing but no-op headers, to the 60,000 bytes read and beyond; and
    // no-ops that push the last row's codes to the last byte read, or one past.
    for (const std::size_t size :
         {reference::FILE_BUFFER_SIZE, reference::FILE_BUFFER_SIZE + 1, std::size_t{200000}}) {
        Bytes noOps =
            plainFile(reference::VERSION_2, Bytes(size - reference::PLAIN_DATA_OFFSET, 0x80));
        files.push_back({"plain, no-ops to " + std::to_string(size) + " bytes", noOps,
                         reference::LOAD_EXHAUSTED_RESULT, 0});
        files.push_back({"wrapped, no-ops to " + std::to_string(size) + " bytes",
                         wrappedFile(Bytes(size - reference::WRAPPED_DATA_OFFSET, 0x80)),
                         reference::LOAD_EXHAUSTED_RESULT, 0});
    }
    Bytes white;
    for (std::size_t index = 0; index < reference::IMAGE_ROWS; ++index) {
        white.insert(white.end(), WHITE_ROW.begin(), WHITE_ROW.end());
    }
    const std::size_t fits =
        reference::FILE_BUFFER_SIZE - reference::WRAPPED_DATA_OFFSET - white.size();
    for (const std::size_t noOps : {fits, fits + 1}) {
        Bytes rows(noOps, 0x80);
        rows.insert(rows.end(), white.begin(), white.end());
        files.push_back({std::to_string(noOps) + " no-ops before the rows", wrappedFile(rows),
                         noOps == fits ? FLT_SUCCESS : reference::LOAD_EXHAUSTED_RESULT,
                         noOps == fits ? reference::IMAGE_ROWS : reference::IMAGE_ROWS - 1});
    }
    return files;
}

TEST(HostileInput, Files)
{
    const ScratchFolder dir;
    const std::string path = dir / "hostile.mac";
    const std::vector<HostileFile> files = hostileFiles();
    for (const HostileFile& hostile : files) {
        SCOPED_TRACE(hostile.name);
        // The table's own expectations agree with the reference.
        const reference::LoadOutcome want = reference::load(hostile.file);
        ASSERT_EQ(want.result, hostile.load) << "table entry";
        ASSERT_EQ(want.rows.size(), hostile.rows) << "table entry";

        writeFile(path, hostile.file);
        const EntryRun probe = runProbe(path);
        EXPECT_EQ(probe.result, reference::probe(hostile.file).result) << "probe";
        const EntryRun load = runLoad(path);
        EXPECT_EQ(load.result, hostile.load) << "load";
        EXPECT_EQ(load.rows, hostile.rows) << "rows delivered";
        EXPECT_EQ(load.releases, expectedLoadReleases(load));
    }
    std::cout << "[ hostile ] " << files.size() << " hostile files\n";
}

// The load reads the first 60,000 bytes of a file of any size, in one read.
TEST(HostileInput, SparseGigabyteFile)
{
    const ScratchFolder dir;
    const std::string path = dir / "sparse.mac";
    constexpr std::uintmax_t GIGABYTE = std::uintmax_t{1} << 30;
    Bytes white;
    for (std::size_t index = 0; index < reference::IMAGE_ROWS; ++index) {
        white.insert(white.end(), WHITE_ROW.begin(), WHITE_ROW.end());
    }
    struct Case {
        const char* name;
        Bytes start;
        std::int32_t load;
        std::size_t rows;
    };
    // Zero bytes are one-byte literals of 0: two file bytes a row byte, so
    // the 59,488 bytes after a plain header give 413 rows and run out.
    const std::vector<Case> cases{
        {"a white image, then zeros", wrappedFile(white), FLT_SUCCESS, reference::IMAGE_ROWS},
        {"a version-2 header, then zeros", plainFile(reference::VERSION_2, {}),
         reference::LOAD_EXHAUSTED_RESULT, 413},
    };
    for (const Case& sparse : cases) {
        SCOPED_TRACE(sparse.name);
        writeFile(path, sparse.start);
        std::filesystem::resize_file(path, GIGABYTE);
        EXPECT_EQ(runProbe(path).result, FLT_SUCCESS) << "probe";
        const EntryRun load = runLoad(path);
        EXPECT_EQ(load.result, sparse.load);
        EXPECT_EQ(load.rows, sparse.rows);
        int reads = 0;
        for (const TestKrnCall& call : load.calls) {
            if (call.Service == KRN_ORDINAL_FILE_READ) {
                ++reads;
                EXPECT_EQ(call.Args[2], reference::FILE_BUFFER_SIZE);
                EXPECT_EQ(call.Result, static_cast<std::intptr_t>(reference::FILE_BUFFER_SIZE));
            }
        }
        EXPECT_EQ(reads, 1);
        std::filesystem::remove(path);
    }
}

// Paths that are no MacPaint file: the probe (where the path opens), the
// load and the save each give their documented result and keep nothing.
TEST(HostileInput, Paths)
{
    const ScratchFolder dir;
    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    const std::string longPath = dir / std::string(5000, 'x');
    struct Case {
        std::string name;
        std::string path;
        std::optional<std::int32_t> probe; // when the path opens at all
        std::int32_t load;
        std::optional<std::int32_t> save; // when saving there is harmless
        std::size_t rows = 0;
    };
    std::vector<Case> cases{
        {"a directory", folder, std::nullopt, FLT_ERR_OPEN, FLT_ERR_CREATE},
        {"a missing file", dir / "missing.mac", std::nullopt, FLT_ERR_OPEN, std::nullopt},
        {"a file in a missing directory", dir / "missing/new.mac", std::nullopt, FLT_ERR_OPEN,
         FLT_ERR_CREATE},
        {"an empty path", "", std::nullopt, FLT_ERR_OPEN, FLT_ERR_CREATE},
        {"a path longer than the system takes", longPath, std::nullopt, FLT_ERR_OPEN,
         FLT_ERR_CREATE},
        {"/dev/null", "/dev/null", FLT_ERR_READ, FLT_ERR_READ, FLT_SUCCESS},
        // Endless zeros: a version-0 header, then 413 rows of one-byte
        // literals before the 60,000 bytes run out; the probe's first-row
        // test refuses the zeros.
        {"/dev/zero", "/dev/zero", FLT_ERR_READ, reference::LOAD_EXHAUSTED_RESULT, std::nullopt,
         413},
        {"/dev/full", "/dev/full", FLT_ERR_READ, reference::LOAD_EXHAUSTED_RESULT, FLT_ERR_WRITE,
         413},
    };
    const std::string unreadable = dir / "unreadable.mac";
    if (geteuid() == 0) {
        std::cout << "[ hostile ] running as root, where a file of mode 000 can still be read: "
                     "that case is skipped\n";
    } else {
        writeFile(unreadable, wrappedFile(Bytes(2 * reference::IMAGE_ROWS, 0)));
        ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
        cases.push_back(
            {"a file of mode 000", unreadable, std::nullopt, FLT_ERR_OPEN, FLT_ERR_CREATE});
    }
    for (const Case& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        if (hostile.probe) {
            EXPECT_EQ(runProbe(hostile.path).result, *hostile.probe) << "probe";
        }
        const EntryRun load = runLoad(hostile.path);
        EXPECT_EQ(load.result, hostile.load) << "load";
        EXPECT_EQ(load.rows, hostile.rows) << "rows delivered";
        EXPECT_EQ(load.releases, expectedLoadReleases(load));
        if (hostile.save) {
            const EntryRun save = runSave(SaveCase{}, hostile.path);
            EXPECT_EQ(save.result, *hostile.save) << "save";
            EXPECT_EQ(save.releases, expectedSaveReleases(save));
            EXPECT_EQ(save.begins, 1);
            EXPECT_EQ(save.ends, 1);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing/new.mac"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
} // namespace reliability

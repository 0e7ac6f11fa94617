// Shared pieces of the module's conformance tests: the loaded module, a
// temporary folder of real files, builders of MacPaint files, host bitmaps,
// the test kernel's record turned into a readable trace, and the live
// resource counts that every entry point must leave as it found them.
#ifndef TESTS_MODULE_MODULE_SUPPORT_H
#define TESTS_MODULE_MODULE_SUPPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "filter/macpaint_filter.h"
#include "tests/support/reference.h"
#include "host/kernel.h"
#include "tests/support/module_test_support.h"
#include "tests/support/test_kernel.h"

namespace module_test {

inline constexpr std::size_t ROW_BYTES = 72;
inline constexpr std::int32_t WIDTH = 576;
inline constexpr std::int32_t HEIGHT = 720;
inline constexpr std::size_t ROWS = 720;
inline constexpr std::size_t FILE_BUFFER = 60000;
inline constexpr std::size_t SAVE_BUFFER = 60032;  // FILE_BUFFER, the data fork padded
inline constexpr std::size_t WRAPPED_HEADERS = 640;
inline constexpr std::size_t PLAIN_HEADER = 512;

using testsupport::Bytes;
using Row = std::array<std::uint8_t, ROW_BYTES>;
using Image = std::vector<Row>;  // top row first

// The module loaded as a host loads it, its temporary files and the test
// kernel's counts and record, as every suite that loads it has them.
using testsupport::kernelCalls;
using testsupport::liveCounts;
using testsupport::LiveCounts;
using testsupport::module;
using testsupport::Module;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// ---------------------------------------------------------------------------
// Files.

// Makes the folder the current one for the owner's lifetime, so that a
// test can hand the module a path that is only a name.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& path);
    ~CurrentDir();
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

// ---------------------------------------------------------------------------
// Rows, codes and MacPaint files.

[[nodiscard]] Bytes cat(std::initializer_list<Bytes> parts);
[[nodiscard]] Bytes literalCodes(const Row& row);  // 47 and the 72 bytes
[[nodiscard]] Bytes repeatCodes(std::uint8_t value);  // B9 value
[[nodiscard]] Row filledRow(std::uint8_t value);
[[nodiscard]] Row complemented(const Row& row);
[[nodiscard]] Image complemented(const Image& image);

// A row that no other row of patternImage() equals.
[[nodiscard]] Row patternRow(std::size_t index);
[[nodiscard]] Image patternImage();

// A row of 8 white pixels, 16 black, repeated (00 FF FF): the save codes it
// in 96 bytes, the most any row takes.
[[nodiscard]] Row stripesRow();
// 616 stripes rows, a row of `distinct` different bytes then white (codes of
// distinct + 3 bytes), and white rows (2 bytes each) to the end: saved, it
// takes 640 + 59,136 + distinct + 3 + 206 bytes, 60,000 for distinct 15.
[[nodiscard]] Image fillingImage(std::size_t distinct);

// The two headers of a plain file (512 bytes, the given version word) and of
// a wrapped one (640 bytes, "PNTG" at 65..68, a MacBinary name).
[[nodiscard]] Bytes plainHeader(std::array<std::uint8_t, 4> version);
[[nodiscard]] Bytes wrappedHeader();
inline constexpr std::array<std::uint8_t, 4> VERSION_0{0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 4> VERSION_2{0, 0, 0, 2};
inline constexpr std::array<std::uint8_t, 4> VERSION_3{0, 0, 0, 3};

// The headers followed by every row coded as one 72-byte literal.
[[nodiscard]] Bytes literalFile(const Bytes& headers, const Image& image);

// Expects the MacBinary II header and the MacPaint header that the save
// writes for this MacBinary name, a data fork length that ends it just after
// the 720th row, and zeros from there to the end of its last 128-byte block.
void expectSavedHeader(const Bytes& file, std::string_view name);

// What a MacBinary header stores at bytes 83..86 and 124..125.
[[nodiscard]] std::size_t dataForkLength(const Bytes& file);
[[nodiscard]] std::uint16_t storedCrc(const Bytes& file);

// ---------------------------------------------------------------------------
// Host bitmaps.

// A bitmap that the test owns, made and freed through the kernel.
class HostBitmap {
public:
    HostBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel = 1);
    ~HostBitmap();
    HostBitmap(const HostBitmap&) = delete;
    HostBitmap& operator=(const HostBitmap&) = delete;

    [[nodiscard]] BitmapDescriptor& descriptor() noexcept { return bitmap_; }
    // Stores an image (top row first) by the bitmap's Orientation, each row
    // at the start of its storage row; rows wider than the storage are cut,
    // rows missing are left zero.
    void fill(const Image& image);

private:
    BitmapDescriptor bitmap_{};
};

// Storage row index of a bitmap, 72 bytes of it; zeros where there are none.
[[nodiscard]] Row storageRow(const BitmapDescriptor& bitmap, std::int32_t index);

// ---------------------------------------------------------------------------
// Faults and the kernel's record.

// One fault of the test kernel, armed after testkrnReset.
struct Fault {
    std::int32_t service = 0;  // KRN_ORDINAL_*; 0: none
    std::uint32_t nth = 1;
    std::int32_t shortCount = -1;
    std::int32_t result = 0;   // what a faulted krnBitmapResize returns
};
void arm(const Fault& fault);

// A host callback as it happened, between kernel calls.
struct HostEvent {
    std::uint32_t kernelCallsBefore;
    std::string name;
};
[[nodiscard]] HostEvent hostEvent(std::string name);

// Names for what the trace shows: pointers the test knows, memory blocks by
// the size they were asked with, the one path opened.
struct TraceNames {
    std::map<std::uintptr_t, std::string> pointers;
    std::map<std::uint32_t, std::string> blocksBySize;
    std::string hostFileLabel;
    KrnFile hostFile = -1;
    std::string path;
};

// The calls and events in the order they happened, one line each:
// "krnMemAlloc 60000", "krnMemFree input", "krnFileRead file input 60000",
// "RowSink x720" (a callback repeated without a kernel call in between).
// Unknown pointers are named p1, p2, ... in the order they first appear;
// a faulted call ends with " FAULT", a failed open with " failed".
[[nodiscard]] std::vector<std::string> trace(const std::vector<TestKrnCall>& calls,
                                             const std::vector<HostEvent>& events,
                                             const TraceNames& names);

[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes);

// Probes a file the way a host does: opens it, calls fltInfo, closes it;
// nothing may be left held.
[[nodiscard]] std::int32_t probeFile(const std::string& path);

} // namespace module_test

#endif // TESTS_MODULE_MODULE_SUPPORT_H

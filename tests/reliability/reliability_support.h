// Shared pieces of the reliability tests: the module loaded as a host loads
// it, temporary files, and one run of each entry point through the test
// kernel. A run arms a fault, calls the entry point, keeps the kernel's
// record and the host callbacks' events, gives back what the call handed to
// the host, and checks that every live count is where it was before.
#ifndef TESTS_RELIABILITY_RELIABILITY_SUPPORT_H
#define TESTS_RELIABILITY_RELIABILITY_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/macpaint_filter.h"
#include "tests/support/reference.h"
#include "tests/support/module_test_support.h"
#include "tests/support/test_kernel.h"

namespace reliability {

using reference::Bytes;
using reference::Row;

inline constexpr std::int32_t WIDTH = 576;
inline constexpr std::int32_t HEIGHT = 720;

// The module loaded as a host loads it, its temporary files and the test
// kernel's counts, as every suite that loads it has them.
using testsupport::fixtureDir;
using testsupport::fixtureImages;
using testsupport::liveCounts;
using testsupport::LiveCounts;
using testsupport::module;
using testsupport::readFile;
using testsupport::serviceName;
using testsupport::ScratchFolder;
using testsupport::writeFile;

// The project's sample files (examples/*.mac); empty when it has none.
[[nodiscard]] std::vector<std::filesystem::path> sampleFiles();

// ---------------------------------------------------------------------------
// Images and files.

// A row unlike its neighbours, coded in a mix of repeats and literals.
[[nodiscard]] Row patternRow(std::size_t index);
[[nodiscard]] std::vector<Row> patternImage();
[[nodiscard]] Bytes codes(std::span<const Row> rows);
[[nodiscard]] Bytes plainFile(std::span<const std::uint8_t, 4> version, const Bytes& rowCodes);
[[nodiscard]] Bytes wrappedFile(const Bytes& rowCodes);

// ---------------------------------------------------------------------------
// Runs through the test kernel.

// What the test kernel is made to do, armed after its record is reset:
// fail call number `at` of the run (1-based), or with `persist` that call
// and every later one; or fail the `nth` call of one service. A faulted read
// or write moves at most shortCount bytes (below 0: none, and fails).
struct Fault {
    std::uint32_t at = 0;
    bool persist = false;
    std::int32_t service = 0;
    std::uint32_t nth = 1;
    std::int32_t shortCount = -1;
};

// What a faulted krnBitmapResize answers: a result of the host's own, below
// 1, that the save must hand back unchanged.
inline constexpr std::int32_t FAULTED_RESIZE_RESULT = -20;

struct EntryRun {
    std::int32_t result = 0;
    std::vector<TestKrnCall> calls;
    // What the call gave back, in order: "close", "free buffer", "free row
    // buffer", "free descriptor", "SaveEnd", "release pixels", "free pixels".
    std::vector<std::string> releases;
    std::size_t rows = 0;       // rows handed to RowSink, or asked of SaveFetchRow
    int begins = 0;             // SaveBegin calls
    int ends = 0;               // SaveEnd calls
    std::size_t beginAfter = 0; // kernel calls made before SaveBegin
};

// What the call should have given back, from what its record shows it took,
// in the order the module documents for that entry point.
[[nodiscard]] std::vector<std::string> expectedLoadReleases(const EntryRun& run);
[[nodiscard]] std::vector<std::string> expectedSaveReleases(const EntryRun& run);

// fltInfo on the file at path, opened by the test (not counted in the run).
[[nodiscard]] EntryRun runProbe(const std::string& path, const Fault& fault = {});

// fltLoad of path into a 1-bit host descriptor with the given Flags.
[[nodiscard]] EntryRun runLoad(const std::string& path, std::uint32_t flags = 0,
                               const Fault& fault = {});

struct SaveCase {
    std::int32_t width = WIDTH;
    std::int32_t height = HEIGHT;
    std::int32_t orientation = ORIENTATION_TOP_DOWN;
    bool asIs = false;
    std::int32_t refuseFetch = -1; // 0-based fetch that answers 2
    // Rows fetched, in fetch order; patternRow(n) for fetch n when empty.
    std::vector<Row> rows;
};

// fltSave of a host bitmap to path; the host's rows come from the case.
[[nodiscard]] EntryRun runSave(const SaveCase& save, const std::string& path,
                               const Fault& fault = {});

} // namespace reliability

#endif // TESTS_RELIABILITY_RELIABILITY_SUPPORT_H

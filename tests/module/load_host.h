// A host that loads through fltLoad: its descriptor, a RowSink that records
// every call with a copy of the row, and one run of the load with the kernel
// record, the request and the live resources checked around it.
#ifndef TESTS_MODULE_LOAD_HOST_H
#define TESTS_MODULE_LOAD_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "module_support.h"

namespace module_test {

struct SinkCall {
    FltHostValue context;
    BitmapDescriptor* bitmap;
    const std::uint8_t* row;
    std::int32_t flags;
    std::int32_t index;
    std::int32_t count;
    FltHostValue userData;
    Row bytes;
    std::int32_t liveFiles;  // files open while the row is handed over
    std::int32_t freshTail;  // testkrnFreshTail of the row pointer then
};

// Pointer-sized, with the high bits set: a value cut to 32 bits shows.
inline constexpr FltHostValue SINK_USER_DATA = FltHostValue{0} - 0x2468ACE;

struct LoadHost {
    // What RowSink answers: refuseWith for the row refuseIndex, 1 otherwise.
    std::int32_t refuseIndex = -1;
    std::int32_t refuseWith = 1;
    // RowSink adds 1 to the request's SinkUserData after every row.
    bool changeUserData = false;

    BitmapDescriptor bitmap{};  // the host's; BitsPerPixel 1, Orientation 2 to see it reset
    std::vector<SinkCall> sunk;
    std::vector<HostEvent> events;
    LoadRequest* request = nullptr;  // during a run

    LoadHost();
};

struct LoadRun {
    std::int32_t result = 0;
    std::vector<TestKrnCall> calls;
    std::vector<std::string> trace;
    BitmapDescriptor bitmapAfter{};  // the descriptor as the load left it
    std::uintptr_t rowBuffer = 0;    // the 576-byte block, if one was given
    std::uintptr_t palette = 0;      // what krnPaletteCreate returned, if called
    LiveCounts before{};             // held just before the call
};

// Calls fltLoad for path, with the fault armed after the kernel's record is
// reset. Checks that the request is unchanged, that the load wrote nothing
// into the row buffer's bytes 72 to 575 (they hold the test kernel's fill
// pattern at every RowSink call and when the buffer goes back), and that,
// once the test has given back what the load handed to the host (pixels set
// up by krnBitmapInit, the palette), every live count is where it was.
[[nodiscard]] LoadRun runLoad(LoadHost& host, const std::string& path, const Fault& fault = {});

// The rows that RowSink received, in order.
[[nodiscard]] Image sunkRows(const LoadHost& host);

// Checks every RowSink call of a load that delivered rows 0..n-1: the seven
// arguments, the row buffer, and that the file was closed by then.
void expectSinkCalls(const LoadHost& host, const LoadRun& run);

// Trace lines of a load.
namespace load_trace {
inline const std::string OPEN = "krnFileOpen path 0x8000 0x100";
inline const std::string INIT = "krnBitmapInit bitmap 576 720 1";
inline const std::string PALETTE = "krnPaletteCreate ff ff ff 00 00 00 00 00 2";
inline const std::string ALLOC_INPUT = "krnMemAlloc 60000";
inline const std::string ALLOC_ROW = "krnMemAlloc 576";
inline const std::string READ = "krnFileRead file input 60000";
inline const std::string CLOSE = "krnFileClose file";
inline const std::string FREE_INPUT = "krnMemFree input";
inline const std::string FREE_ROW = "krnMemFree row";

// A load that read the file and handed rows rows to RowSink.
[[nodiscard]] std::vector<std::string> decoded(std::size_t rows, bool init = true);
} // namespace load_trace

} // namespace module_test

#endif // TESTS_MODULE_LOAD_HOST_H

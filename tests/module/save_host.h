// A host that saves through fltSave: SaveBegin hands out a row buffer and a
// colour record of exact sizes, SaveFetchRow copies the asked-for row out of
// the work bitmap, and all three callbacks record their arguments. One run
// of the save checks the request and the live resources around it.
#ifndef TESTS_MODULE_SAVE_HOST_H
#define TESTS_MODULE_SAVE_HOST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_support.h"

namespace module_test {

struct BeginCall {
    BitmapDescriptor* work;
    void** state;
    std::int32_t bitsPerPixel;
    FltHostValue* hostData;
    std::uint8_t** rowBuffer;
    std::int32_t count;
    std::int32_t useAsIs;
    FltHostValue options;
    std::uint8_t** colorRecord;
    // Behind the addresses on entry, and the work bitmap's size then.
    void* stateSeen;
    FltHostValue hostDataSeen;
    std::uint8_t* rowBufferSeen;
    std::uint8_t* colorRecordSeen;
    std::int32_t workWidth;
    std::int32_t workHeight;
};

struct FetchCall {
    BitmapDescriptor* work;
    void* state;
    std::uint8_t* rowBuffer;
    std::int32_t index;
    std::int32_t count;
    FltHostValue hostData;
    std::int32_t useAsIs;
    FltHostValue options;
    std::uint8_t* colorRecord;
    FltHostValue hostDataStored;  // what the host had stored last
    std::int32_t workWidth;
    std::int32_t workHeight;
};

struct EndCall {
    BitmapDescriptor* work;
    void** state;
    FltHostValue* hostData;
    std::uint8_t** rowBuffer;
    std::uint8_t** colorRecord;
    void* stateSeen;
    FltHostValue hostDataSeen;
    std::uint8_t* rowBufferSeen;
    std::uint8_t* colorRecordSeen;
};

// HostSaveData as the request carries it before SaveBegin, and the values
// the host stores into it: n = 0 by SaveBegin, n + 1 after fetch n.
inline constexpr FltHostValue HOST_DATA_AT_ENTRY = 0x1A2B3C4D;
[[nodiscard]] constexpr FltHostValue hostData(std::size_t n)
{
    return 0x5A000000 + n;
}

struct SaveHost {
    // What the callbacks answer.
    std::int32_t beginResult = 1;
    bool beginSets = true;         // SaveBegin sets SaveState, RowBuffer, ColorRecord
    std::uint8_t senseByte = 1;    // byte 10 of the colour record
    std::int32_t senseByteDuringFetches = -1;  // what the host then makes of it; -1: left
    std::int32_t refuseFetch = -1; // 0-based fetch that answers refuseWith
    std::int32_t refuseWith = 1;

    // The host's own storage, exactly as large as promised.
    std::unique_ptr<std::uint8_t[]> rowBuffer = std::make_unique<std::uint8_t[]>(ROW_BYTES);
    std::unique_ptr<std::uint8_t[]> colorRecord = std::make_unique<std::uint8_t[]>(11);
    int state = 0;  // its address is the SaveState the host hands out

    std::vector<BeginCall> begins;
    std::vector<FetchCall> fetches;
    std::vector<EndCall> ends;
    Image fetchedRows;  // in fetch order
    std::vector<HostEvent> events;

    SaveRequest* request = nullptr;  // during a run
    FltHostValue hostDataStored = HOST_DATA_AT_ENTRY;
};

struct SaveSetup {
    std::int32_t bitsPerPixel = 1;
    std::int32_t useAsIs = 0;
    Fault fault{};
};

struct SaveRun {
    std::int32_t result = 0;
    std::vector<TestKrnCall> calls;
    std::vector<std::string> trace;
    std::uintptr_t work = 0;  // the descriptor block the save allocated
    SaveRequest request{};    // as the save left it
    const FltHostValue* hostDataAddress = nullptr;  // of the request's member (gone after the run)
};

[[nodiscard]] SaveRun runSave(SaveHost& host, BitmapDescriptor& source, const std::string& path,
                              const SaveSetup& setup = {});

// Trace lines of a save.
namespace save_trace {
[[nodiscard]] std::string allocWork();  // krnMemAlloc of one descriptor
inline const std::string COPY = "krnBitmapCopy work source";
inline const std::string COPY_DESCRIPTOR = "krnBitmapCopyDescriptor work source";
inline const std::string BEGIN = "SaveBegin";
inline const std::string RESIZE = "krnBitmapResize work 576 720 0";
inline const std::string OPEN = "krnFileOpen path 0x8302 0x80";
inline const std::string ALLOC_OUTPUT = "krnMemAlloc 60032";
inline const std::string ACCESS = "krnBitmapAccess work";
inline const std::string FREE_OUTPUT = "krnMemFree output";
inline const std::string CLOSE = "krnFileClose file";
inline const std::string END = "SaveEnd";
inline const std::string RELEASE = "krnBitmapRelease work";
inline const std::string FREE_PIXELS = "krnBitmapFree work";
inline const std::string FREE_WORK = "krnMemFree work";
[[nodiscard]] std::string fetches(std::size_t count);
[[nodiscard]] std::string write(std::size_t bytes);

// A copy-mode save whose rows were all fetched and coded, written with the
// given line (write(n), or it with " FAULT").
[[nodiscard]] std::vector<std::string> copyMode(std::size_t fetched, const std::string& writeLine);
// The same path with every line after the fetches but no write: a refused row.
[[nodiscard]] std::vector<std::string> copyModeRefused(std::size_t fetched);
} // namespace save_trace

} // namespace module_test

#endif // TESTS_MODULE_SAVE_HOST_H

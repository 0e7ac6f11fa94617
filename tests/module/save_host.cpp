/*
 * Plays the host side of a save and turns what happened into a record that tests can compare.
 * runSave builds a request around a SaveHost, runs the module's save on it and checks that the
 * request and the live resources are as they should be. During that call the three callbacks find
 * the same SaveHost again, note their arguments and answer as it was configured. Their events are
 * then merged with the kernel calls into one trace, and the save_trace functions build the lines
 * which that trace is expected to hold.
 */
#include "save_host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace module_test {
namespace {

// The request and its host side by side: SaveEnd is given no host value,
// only the address of the request's HostSaveData, and finds its host from
// that address, as a host that embeds the request in its own record does.
struct SaveCall {
    SaveRequest request;
    SaveHost* host;
};
// offsetof, on which the way back from HostSaveData to the record depends, is only guaranteed for
// standard-layout types.
static_assert(std::is_standard_layout_v<SaveCall>);

// Valid only for the value runSave puts into HostOptions, which is the host's address as an
// integer.
SaveHost& hostOf(FltHostValue options)
{
    return *reinterpret_cast<SaveHost*>(options);
}

std::int32_t FLT_CALL begin(BitmapDescriptor* work, void** state, std::int32_t bitsPerPixel, FltHostValue* data,
                            std::uint8_t** rowBuffer, std::int32_t count, std::int32_t useAsIs,
                            FltHostValue options, std::uint8_t** colorRecord) noexcept
{
    SaveHost& host = hostOf(options);
    host.events.push_back(hostEvent("SaveBegin"));
    // Recorded before anything is set below, so the values behind the addresses are those the save
    // passed in. A null address is noted as null or 0 and a missing bitmap as size -1, so that a
    // test can report it instead of crashing.
    host.begins.push_back({work, state, bitsPerPixel, data, rowBuffer, count, useAsIs, options, colorRecord,
                           state != nullptr ? *state : nullptr, data != nullptr ? *data : 0,
                           rowBuffer != nullptr ? *rowBuffer : nullptr,
                           colorRecord != nullptr ? *colorRecord : nullptr, work != nullptr ? work->Width : -1,
                           work != nullptr ? work->Height : -1});
    // Sets everything or nothing: with one address missing, the others stay as they were too.
    if (host.beginSets && state != nullptr && rowBuffer != nullptr && colorRecord != nullptr && data != nullptr) {
        // The record has 11 bytes. The first ten get a filler, and only byte 10 carries the
        // setting under test.
        std::fill_n(host.colorRecord.get(), 10, std::uint8_t{0x77});
        host.colorRecord[10] = host.senseByte;
        *state = &host.state;
        *rowBuffer = host.rowBuffer.get();
        *colorRecord = host.colorRecord.get();
        host.hostDataStored = hostData(0);
        *data = host.hostDataStored;
    }
    return host.beginResult;
}

std::int32_t FLT_CALL fetchRow(BitmapDescriptor* work, void* state, std::uint8_t* rowBuffer, std::int32_t index,
                               std::int32_t count, FltHostValue data, std::int32_t useAsIs, FltHostValue options,
                               std::uint8_t* colorRecord) noexcept
{
    SaveHost& host = hostOf(options);
    host.events.push_back(hostEvent("SaveFetchRow"));
    // Taken before this call is added, so n is the 0-based number of this fetch, in call order and
    // not by row index.
    const std::size_t n = host.fetches.size();
    host.fetches.push_back({work, state, rowBuffer, index, count, data, useAsIs, options, colorRecord,
                            host.hostDataStored, work != nullptr ? work->Width : -1,
                            work != nullptr ? work->Height : -1});
    // The host fills the buffer it handed out, whatever the module passed.
    const Row row = work != nullptr ? storageRow(*work, index) : Row{};
    std::copy(row.begin(), row.end(), host.rowBuffer.get());
    // Kept even when this fetch is about to be refused, so the list can hold one row more than the
    // save accepted.
    host.fetchedRows.push_back(row);
    // Changed only after a row is delivered, so a save that looks at byte 10 again for later rows
    // would code them differently from the first.
    if (host.senseByteDuringFetches >= 0) {
        host.colorRecord[10] = static_cast<std::uint8_t>(host.senseByteDuringFetches);
    }
    // Each fetch stores a new value in the request. A save that kept the old one would pass the
    // wrong data next time: after fetch 0 the request holds 0x5A000001, which fetch 1 must
    // receive.
    host.hostDataStored = hostData(n + 1);
    host.request->HostSaveData = host.hostDataStored;
    // With refuseFetch at -1 no fetch matches and each answers 1. A value of 5 refuses the sixth
    // call.
    return static_cast<std::int32_t>(n) == host.refuseFetch ? host.refuseWith : 1;
}

std::int32_t FLT_CALL end(BitmapDescriptor* work, void** state, FltHostValue* data, std::uint8_t** rowBuffer,
                          std::uint8_t** colorRecord) noexcept
{
    // Steps back from the member to the SaveCall around it. This holds only if data is the address
    // of the request's own HostSaveData; the address of a copy would lead to unrelated memory.
    auto* call = reinterpret_cast<SaveCall*>(reinterpret_cast<std::byte*>(data) - offsetof(SaveRequest, HostSaveData));
    SaveHost& host = *call->host;
    host.events.push_back(hostEvent("SaveEnd"));
    host.ends.push_back({work, state, data, rowBuffer, colorRecord, state != nullptr ? *state : nullptr, *data,
                         rowBuffer != nullptr ? *rowBuffer : nullptr,
                         colorRecord != nullptr ? *colorRecord : nullptr});
    return -12345;  // ignored by the save
}

} // namespace

SaveRun runSave(SaveHost& host, BitmapDescriptor& source, const std::string& path, const SaveSetup& setup)
{
    SaveRun run;
    const Module& entry = module();
    if (entry.save == nullptr) {
        return run;
    }
    SaveCall call{};
    call.host = &host;
    SaveRequest& request = call.request;
    request.FileName = path.c_str();
    request.Bitmap = &source;
    request.BitsPerPixel = setup.bitsPerPixel;
    // The reserved members get distinct non-zero values, so that clearing or overwriting them
    // shows in the comparison after the save.
    request.Reserved1 = 0x0BADF00D;
    request.HostSaveData = HOST_DATA_AT_ENTRY;
    request.UseAsIs = setup.useAsIs;
    request.HostOptions = reinterpret_cast<FltHostValue>(&host);
    request.Reserved2[0] = 0x33333333;
    request.Reserved2[1] = 0x44444444;
    request.SaveBegin = begin;
    request.SaveEnd = end;
    request.SaveFetchRow = fetchRow;
    // fetchRow writes through this pointer. It is cleared after the save because the request lives
    // only as long as this function.
    host.request = &request;
    // Must match the request even if SaveBegin sets nothing, since the check after the save takes
    // its expected HostSaveData from here.
    host.hostDataStored = HOST_DATA_AT_ENTRY;
    // Copied once each member is set, so any later difference comes from the save or the
    // callbacks.
    SaveRequest expected = request;

    const LiveCounts before = liveCounts();
    testkrnReset();
    arm(setup.fault);
    run.result = entry.save(&request);
    run.calls = kernelCalls();
    testkrnReset();
    host.request = nullptr;
    run.request = request;
    run.hostDataAddress = &request.HostSaveData;

    // The save writes no member; only the host changed HostSaveData.
    expected.HostSaveData = host.hostDataStored;
    EXPECT_EQ(std::memcmp(&request, &expected, sizeof request), 0) << "the request was written";
    EXPECT_EQ(liveCounts(), before) << "resources left over by the save";

    const auto first = std::find_if(run.calls.begin(), run.calls.end(),
                                    [](const TestKrnCall& c) { return c.Service == KRN_ORDINAL_MEM_ALLOC; });
    // The first allocation counts as the descriptor only if its size fits; otherwise work stays 0,
    // which callers can test for.
    if (first != run.calls.end() && first->Args[0] == sizeof(BitmapDescriptor)) {
        run.work = static_cast<std::uintptr_t>(first->Result);
    }
    TraceNames names;
    names.pointers[reinterpret_cast<std::uintptr_t>(&source)] = "source";
    // Blocks are told apart by size alone, so the trace shows these names and not addresses that
    // change from run to run.
    names.blocksBySize = {{static_cast<std::uint32_t>(sizeof(BitmapDescriptor)), "work"}, {static_cast<std::uint32_t>(SAVE_BUFFER), "output"}};
    names.path = path;
    run.trace = trace(run.calls, host.events, names);
    return run;
}

namespace save_trace {

std::string allocWork()
{
    return "krnMemAlloc " + std::to_string(sizeof(BitmapDescriptor));
}

// Fetches in a row share one line: 720 of them read "SaveFetchRow x720", a single one has no
// count.
std::string fetches(std::size_t count)
{
    return count == 1 ? "SaveFetchRow" : "SaveFetchRow x" + std::to_string(count);
}

std::string write(std::size_t bytes)
{
    return "krnFileWrite file output " + std::to_string(bytes);
}

// After the write, things are given back before what they depend on: the output buffer and the
// file first, then SaveEnd while the work bitmap still exists, then its access and pixels, and its
// descriptor last.
std::vector<std::string> copyMode(std::size_t fetched, const std::string& writeLine)
{
    return {allocWork(), COPY,   BEGIN, RESIZE,      OPEN,     ALLOC_OUTPUT, ACCESS, fetches(fetched), writeLine,
            FREE_OUTPUT, CLOSE,  END,   RELEASE,     FREE_PIXELS, FREE_WORK};
}

std::vector<std::string> copyModeRefused(std::size_t fetched)
{
    return {allocWork(), COPY,  BEGIN, RESIZE,  OPEN,        ALLOC_OUTPUT, ACCESS, fetches(fetched),
            FREE_OUTPUT, CLOSE, END,   RELEASE, FREE_PIXELS, FREE_WORK};
}

} // namespace save_trace

} // namespace module_test

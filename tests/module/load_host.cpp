/*
 * Runs one load under the recording kernel and checks what it did and what it left behind. runLoad
 * builds the request, arms the fault and calls the load, which hands its rows to recordRow; that
 * finds its LoadHost through the context and stores each call there. The kernel's record and the
 * host's events are then joined into a trace, and the live counts are compared once the host's
 * share is given back. The rows and events in a LoadHost are not cleared between runs, so each run
 * needs a fresh one.
 */
#include "load_host.h"

#include <algorithm>
#include <cstring>

#include "kernel/hostkrn.h"

namespace module_test {
namespace {

std::int32_t FLT_CALL recordRow(FltHostValue context, BitmapDescriptor* bitmap, const std::uint8_t* row,
                                std::int32_t flags, std::int32_t index, std::int32_t count,
                                FltHostValue userData) noexcept
{
    auto* host = reinterpret_cast<LoadHost*>(context);
    host->events.push_back(hostEvent("RowSink"));
    // The open files and the fresh tail are read now, because both can change once this call
    // returns.
    SinkCall call{context, bitmap, row, flags, index, count, userData, {}, testkrnLiveFiles(),
                  testkrnFreshTail(row)};
    if (row != nullptr) {
        // The bytes are copied because the load uses one buffer for all rows and the pointer alone
        // would show only the last. A null row leaves them zero.
        std::copy_n(row, ROW_BYTES, call.bytes.begin());
    }
    host->sunk.push_back(call);
    if (host->changeUserData) {
        // Changes the request while the load is still running, so row i should arrive with
        // SINK_USER_DATA + i.
        host->request->SinkUserData = userData + 1;
    }
    // The default refuseIndex of -1 matches no row, so every row is accepted.
    return index == host->refuseIndex ? host->refuseWith : 1;
}

// Gives the result of the first matching call, where an arg0 of 0 matches any first argument. 0
// means that there was no such call or that it returned null.
std::uintptr_t resultOf(const std::vector<TestKrnCall>& calls, std::int32_t service, std::uintptr_t arg0)
{
    const auto found = std::find_if(calls.begin(), calls.end(), [&](const TestKrnCall& call) {
        return call.Service == service && (arg0 == 0 || call.Args[0] == arg0);
    });
    return found == calls.end() ? 0 : static_cast<std::uintptr_t>(found->Result);
}

// The row buffer's bytes past the row, which the load never writes.
constexpr std::int32_t ROW_BUFFER_TAIL = 576 - static_cast<std::int32_t>(ROW_BYTES);

void expectRowBufferTailUnwritten(const LoadHost& host, const LoadRun& run)
{
    for (const SinkCall& call : host.sunk) {
        // The tail is 576 - 72 = 504 bytes. A fresh tail of 500, say, means that the last byte
        // written was 576 - 500 - 1 = 75.
        if (reinterpret_cast<std::uintptr_t>(call.row) == run.rowBuffer && call.freshTail < ROW_BUFFER_TAIL) {
            ADD_FAILURE() << "row " << call.index << " was handed over with the row buffer written up to byte "
                          << 576 - call.freshTail - 1;
            break;
        }
    }
    for (const TestKrnCall& call : run.calls) {
        // The test for 0 keeps a free of null from being taken for the row buffer when that was
        // never allocated.
        if (call.Service == KRN_ORDINAL_MEM_FREE && call.Args[0] == run.rowBuffer && run.rowBuffer != 0) {
            EXPECT_GE(call.FreshTail, ROW_BUFFER_TAIL)
                << "the row buffer went back written up to byte " << 576 - call.FreshTail - 1;
        }
    }
}

} // namespace

LoadHost::LoadHost()
{
    bitmap.BitsPerPixel = 1;
    // Orientation and ColorCount start at values that the load has to replace, so a load that
    // leaves them alone is noticed.
    bitmap.Orientation = ORIENTATION_BOTTOM_UP;
    bitmap.ColorOrder = 0;
    bitmap.ColorCount = 99;
}

LoadRun runLoad(LoadHost& host, const std::string& path, const Fault& fault)
{
    LoadRun run;
    const Module& entry = module();
    if (entry.load == nullptr) {
        return run;
    }
    LoadRequest request{};
    request.FileName = path.c_str();
    request.Bitmap = &host.bitmap;
    request.RowSink = recordRow;
    request.SinkUserData = SINK_USER_DATA;
    // Filled so that a load clearing the reserved members fails the comparison with the copy.
    request.Reserved[0] = 0x11111111;
    request.Reserved[1] = 0x22222222;
    request.SinkContext = reinterpret_cast<FltHostValue>(&host);
    LoadRequest expected = request;
    host.request = &request;
    const KrnPalette paletteBefore = host.bitmap.Palette;

    run.before = liveCounts();
    // The reset comes before arming, as it would forget the fault, and it starts the record empty
    // so that only the load's calls are in it.
    testkrnReset();
    arm(fault);
    run.result = entry.load(&request);
    // Taken before the next reset, which empties the record. That reset also drops the fault, so
    // the clean-up below runs without it.
    run.calls = kernelCalls();
    testkrnReset();
    // Copied before the clean-up frees the pixels and puts the old palette back.
    run.bitmapAfter = host.bitmap;
    host.request = nullptr;

    // The load writes no member; only the host changed SinkUserData.
    if (host.changeUserData) {
        expected.SinkUserData += host.sunk.size();
    }
    EXPECT_EQ(std::memcmp(&request, &expected, sizeof request), 0) << "the request was written";
    // The row buffer is recognised by its size alone, as the first allocation of 576 bytes.
    run.rowBuffer = resultOf(run.calls, KRN_ORDINAL_MEM_ALLOC, 576);
    run.palette = resultOf(run.calls, KRN_ORDINAL_PALETTE_CREATE, 0);
    expectRowBufferTailUnwritten(host, run);

    TraceNames names;
    names.pointers[reinterpret_cast<std::uintptr_t>(&host.bitmap)] = "bitmap";
    names.blocksBySize = {{60000, "input"}, {576, "row"}};
    names.path = path;
    run.trace = trace(run.calls, host.events, names);

    // What the load handed over is the host's from now on: give it back,
    // then nothing may be left over.
    const bool initialised = std::any_of(run.calls.begin(), run.calls.end(), [](const TestKrnCall& call) {
        return call.Service == KRN_ORDINAL_BITMAP_INIT;
    });
    // Without a krnBitmapInit call the load set up no pixels, and there are none to give back.
    if (initialised) {
        (void)krnBitmapFree(&host.bitmap);
    }
    // Only a palette that the load put there is freed; one that the host had before stays its own.
    if (host.bitmap.Palette != paletteBefore) {
        (void)krnPaletteFree(host.bitmap.Palette);
        host.bitmap.Palette = paletteBefore;
    }
    EXPECT_EQ(liveCounts(), run.before) << "resources left over by the load";
    return run;
}

Image sunkRows(const LoadHost& host)
{
    Image rows;
    for (const SinkCall& call : host.sunk) {
        rows.push_back(call.bytes);
    }
    return rows;
}

// Both sides are turned into text and compared as strings, so a failure shows all the arguments at
// once.
void expectSinkCalls(const LoadHost& host, const LoadRun& run)
{
    const auto describe = [&](FltHostValue context, const BitmapDescriptor* bitmap, std::uintptr_t row,
                              std::int32_t flags, std::int32_t index, std::int32_t count, FltHostValue userData,
                              std::int32_t liveFiles) {
        return std::string(context == reinterpret_cast<FltHostValue>(&host) ? "SinkContext" : "other context") +
               (bitmap == &host.bitmap ? ", Bitmap" : ", other bitmap") +
               (row == run.rowBuffer ? ", row buffer" : ", not the 576-byte row buffer") + ", flags " +
               std::to_string(flags) + ", index " + std::to_string(index) + ", count " + std::to_string(count) +
               ", SinkUserData " + std::to_string(userData) + ", files open " +
               std::to_string(liveFiles);
    };
    for (std::size_t i = 0; i < host.sunk.size(); ++i) {
        const SinkCall& call = host.sunk[i];
        const auto index = static_cast<std::int32_t>(i);
        // Row 0 carries the first flag and row HEIGHT - 1 the last flag; the rows between have the
        // base flag alone.
        const std::int32_t flags = ROWFLAG_BASE | (index == 0 ? ROWFLAG_FIRST : 0) |
                                   (index == HEIGHT - 1 ? ROWFLAG_LAST : 0);
        const std::string got = describe(call.context, call.bitmap, reinterpret_cast<std::uintptr_t>(call.row),
                                         call.flags, call.index, call.count, call.userData, call.liveFiles);
        // The file is closed before the first row: no more files open than before the load.
        const FltHostValue userData = SINK_USER_DATA + (host.changeUserData ? i : 0);
        const std::string expected = describe(reinterpret_cast<FltHostValue>(&host), &host.bitmap, run.rowBuffer,
                                              flags, index, 1, userData, run.before.files);
        if (got != expected) {
            // One broken call tells the story; 720 would bury it.
            ADD_FAILURE() << "RowSink call " << i << "\n  got      " << got << "\n  expected " << expected;
            return;
        }
    }
}

namespace load_trace {

// The row count includes a row that RowSink refused: a refusal at row 3 gives "RowSink x4". With
// no rows the line is left out, and a single row has no count.
std::vector<std::string> decoded(std::size_t rows, bool init)
{
    std::vector<std::string> lines{OPEN};
    if (init) {
        lines.push_back(INIT);
    }
    lines.insert(lines.end(), {PALETTE, ALLOC_INPUT, ALLOC_ROW, READ, CLOSE});
    if (rows == 1) {
        lines.push_back("RowSink");
    } else if (rows > 1) {
        lines.push_back("RowSink x" + std::to_string(rows));
    }
    lines.insert(lines.end(), {FREE_INPUT, FREE_ROW});
    return lines;
}

} // namespace load_trace

} // namespace module_test

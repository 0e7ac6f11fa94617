// The one small host that drives the module's load and save for the
// reliability tests, the fuzzers and the benchmarks (the module tests'
// recording hosts, LoadHost and SaveHost, are the other): the callbacks with
// their full signatures, the requests, the row buffer and the colour record.
// What a caller wants of the rows is a policy of its own. A host that checks
// compares the arguments the module hands back with what it gave and says
// afterwards whether any call broke them: nothing is asserted inside a
// callback.
//
// The host builds the requests; the caller calls the entry point, linked in
// (fuzzers, benchmarks) or loaded at run time (tests).
#ifndef TESTS_SUPPORT_DRIVING_HOST_H
#define TESTS_SUPPORT_DRIVING_HOST_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "filter/macpaint_filter.h"
#include "kernel/hostkrn.h"
#include "tests/support/reference.h"

namespace testsupport {

// Whether a host checks what the module hands back: the tests and the
// fuzzers do; the benchmarks' host, measured as a real one, does not.
enum class Checks : std::uint8_t { none, made };

// What a load host does with each row it is handed.
enum class RowUse : std::uint8_t {
    count,  // counts it
    keep,   // keeps a copy, in order
    store   // copies it into its image row of the bitmap, as a host does
};

// The host's side of one fltLoad. Its RowSink answers 1 for every row.
class LoadDriver {
public:
    explicit LoadDriver(RowUse use, Checks checks = Checks::made, FltHostValue userData = 0) noexcept
        : use_(use), checks_(checks), userData_(userData)
    {
    }

    // A request to load path into bitmap through this host; it starts the
    // host's count, rows and checks anew.
    [[nodiscard]] LoadRequest request(const char* path, BitmapDescriptor* bitmap) noexcept
    {
        bitmap_ = bitmap;
        rowCount_ = 0;
        rows_.clear();
        wrongArguments_ = false;
        LoadRequest request{};
        request.FileName = path;
        request.Bitmap = bitmap;
        request.RowSink = use_ == RowUse::store && checks_ == Checks::none ? storeRow : rowSink;
        request.SinkUserData = userData_;
        request.SinkContext = reinterpret_cast<FltHostValue>(this);
        return request;
    }

    [[nodiscard]] std::size_t rowCount() const noexcept { return rowCount_; }
    // The rows, with RowUse::keep.
    [[nodiscard]] const std::vector<reference::Row>& rows() const noexcept { return rows_; }
    [[nodiscard]] std::vector<reference::Row> takeRows() noexcept { return std::move(rows_); }
    // Whether a RowSink call had another bitmap, no row, an index out of
    // order, a count other than 1, other row flags than its index's, or
    // another SinkUserData.
    [[nodiscard]] bool wrongArguments() const noexcept { return wrongArguments_; }

private:
    // A real host's RowSink: the row into its image row of the bitmap.
    static std::int32_t FLT_CALL storeRow(FltHostValue /*context*/, BitmapDescriptor* bitmap,
                                          const std::uint8_t* row, std::int32_t /*flags*/,
                                          std::int32_t index, std::int32_t /*count*/,
                                          FltHostValue /*userData*/) noexcept
    {
        std::uint8_t* const pixels = krnBitmapRowAddress(bitmap, index);
        if (pixels == nullptr) {
            return FLT_FAILURE;
        }
        std::memcpy(pixels, row, MACPAINT_ROW_BYTES);
        return 1;
    }

    static std::int32_t FLT_CALL rowSink(FltHostValue context, BitmapDescriptor* bitmap,
                                         const std::uint8_t* row, std::int32_t flags,
                                         std::int32_t index, std::int32_t count,
                                         FltHostValue userData) noexcept
    {
        LoadDriver& host = *reinterpret_cast<LoadDriver*>(context);
        if (host.checks_ == Checks::made) {
            const std::int32_t expectedFlags =
                ROWFLAG_BASE | (index == 0 ? ROWFLAG_FIRST : 0) |
                (index == MACPAINT_HEIGHT - 1 ? ROWFLAG_LAST : 0);
            host.wrongArguments_ = host.wrongArguments_ || bitmap != host.bitmap_ || row == nullptr ||
                                   index != static_cast<std::int32_t>(host.rowCount_) ||
                                   count != 1 || flags != expectedFlags || userData != host.userData_;
        }
        ++host.rowCount_;
        if (row == nullptr) {
            return 1;
        }
        if (host.use_ == RowUse::keep) {
            reference::Row copy;
            std::copy(row, row + copy.size(), copy.begin());
            host.rows_.push_back(copy);
            return 1;
        }
        if (host.use_ == RowUse::store) {
            return storeRow(context, bitmap, row, flags, index, count, userData);
        }
        return 1;
    }

    RowUse use_;
    Checks checks_;
    FltHostValue userData_;
    BitmapDescriptor* bitmap_ = nullptr;
    std::size_t rowCount_ = 0;
    std::vector<reference::Row> rows_;
    bool wrongArguments_ = false;
};

// The host's side of one fltSave. Source supplies the rows:
//
//   std::int32_t fetch(const BitmapDescriptor& work, std::int32_t index,
//                      std::size_t n, std::uint8_t* row) noexcept
//
// puts row `index` of the work bitmap, the n-th fetch of the save, into the
// 72 bytes at row and gives SaveFetchRow's answer. A Source may also have
// begun() and ended(), called at SaveBegin and SaveEnd.
template <class Source>
class SaveDriver {
public:
    // oneBitsBlack: byte 10 of the colour record, nonzero when the 1 bits
    // of the rows are black as in the file.
    SaveDriver(Source& source, bool oneBitsBlack, Checks checks = Checks::made,
               FltHostValue hostOptions = 0)
        : source_(source), checks_(checks), hostOptions_(hostOptions)
    {
        colorRecord_[COLOR_RECORD_SENSE_BYTE] = oneBitsBlack ? 1 : 0;
    }

    // A request to save bitmap, 1 bit a pixel, to path through this host; it
    // starts the host's counts and checks anew.
    [[nodiscard]] SaveRequest request(const char* path, BitmapDescriptor* bitmap, bool useAsIs) noexcept
    {
        begins_ = 0;
        ends_ = 0;
        fetched_ = 0;
        wrongCalls_ = false;
        SaveRequest request{};
        request.FileName = path;
        request.Bitmap = bitmap;
        request.BitsPerPixel = 1;
        request.HostSaveData = reinterpret_cast<FltHostValue>(this);
        request.UseAsIs = useAsIs ? 1 : 0;
        request.HostOptions = hostOptions_;
        request.SaveBegin = begin;
        request.SaveEnd = end;
        request.SaveFetchRow = checks_ == Checks::made ? fetch : fetchUnchecked;
        return request;
    }

    [[nodiscard]] int begins() const noexcept { return begins_; }
    [[nodiscard]] int ends() const noexcept { return ends_; }
    [[nodiscard]] std::size_t fetched() const noexcept { return fetched_; }
    // Whether a callback came out of order (SaveBegin first and once, the
    // fetches between it and SaveEnd, SaveEnd once) or was handed back
    // another save state, row buffer, colour record or host options than
    // this host gave, or a bit depth or row count other than 1.
    [[nodiscard]] bool wrongCalls() const noexcept { return wrongCalls_; }

private:
    // The byte of the colour record the module reads.
    static constexpr std::size_t COLOR_RECORD_SENSE_BYTE = 10;
    static constexpr std::size_t COLOR_RECORD_BYTES = 11;

    [[nodiscard]] static SaveDriver& of(FltHostValue value) noexcept
    {
        return *reinterpret_cast<SaveDriver*>(value);
    }

    static std::int32_t FLT_CALL begin(BitmapDescriptor* /*work*/, void** saveState,
                                       std::int32_t bitsPerPixel, FltHostValue* hostSaveData,
                                       std::uint8_t** rowBuffer, std::int32_t rowCount,
                                       std::int32_t /*useAsIs*/, FltHostValue hostOptions,
                                       std::uint8_t** colorRecord) noexcept
    {
        SaveDriver& host = of(*hostSaveData);
        host.wrongCalls_ = host.wrongCalls_ || host.begins_ + host.ends_ != 0 || bitsPerPixel != 1 ||
                           rowCount != 1 || hostOptions != host.hostOptions_;
        ++host.begins_;
        if constexpr (requires { host.source_.begun(); }) {
            host.source_.begun();
        }
        *saveState = &host;
        *rowBuffer = host.rowBuffer_.get();
        *colorRecord = host.colorRecord_.get();
        return 1;
    }

    static std::int32_t FLT_CALL fetch(BitmapDescriptor* work, void* saveState,
                                       std::uint8_t* rowBuffer, std::int32_t index,
                                       std::int32_t rowCount, FltHostValue hostSaveData,
                                       std::int32_t /*useAsIs*/, FltHostValue hostOptions,
                                       std::uint8_t* colorRecord) noexcept
    {
        SaveDriver& host = of(hostSaveData);
        host.wrongCalls_ = host.wrongCalls_ || host.begins_ != 1 || host.ends_ != 0 ||
                           saveState != &host || rowBuffer != host.rowBuffer_.get() ||
                           colorRecord != host.colorRecord_.get() || rowCount != 1 ||
                           hostOptions != host.hostOptions_;
        return host.source_.fetch(*work, index, host.fetched_++, rowBuffer);
    }

    // A real host's SaveFetchRow: the row from the source, nothing checked.
    static std::int32_t FLT_CALL fetchUnchecked(BitmapDescriptor* work, void* /*saveState*/,
                                                std::uint8_t* rowBuffer, std::int32_t index,
                                                std::int32_t /*rowCount*/, FltHostValue hostSaveData,
                                                std::int32_t /*useAsIs*/, FltHostValue /*hostOptions*/,
                                                std::uint8_t* /*colorRecord*/) noexcept
    {
        SaveDriver& host = of(hostSaveData);
        return host.source_.fetch(*work, index, host.fetched_++, rowBuffer);
    }

    static std::int32_t FLT_CALL end(BitmapDescriptor* /*work*/, void** saveState,
                                     FltHostValue* hostSaveData, std::uint8_t** rowBuffer,
                                     std::uint8_t** colorRecord) noexcept
    {
        SaveDriver& host = of(*hostSaveData);
        host.wrongCalls_ = host.wrongCalls_ || host.begins_ != 1 || host.ends_ != 0 ||
                           *saveState != &host || *rowBuffer != host.rowBuffer_.get() ||
                           *colorRecord != host.colorRecord_.get();
        ++host.ends_;
        if constexpr (requires { host.source_.ended(); }) {
            host.source_.ended();
        }
        return 1;
    }

    Source& source_;
    Checks checks_;
    FltHostValue hostOptions_;
    // Heap blocks of their exact size: a read past either is a sanitizer's
    // report.
    std::unique_ptr<std::uint8_t[]> rowBuffer_ = std::make_unique<std::uint8_t[]>(MACPAINT_ROW_BYTES);
    std::unique_ptr<std::uint8_t[]> colorRecord_ = std::make_unique<std::uint8_t[]>(COLOR_RECORD_BYTES);
    int begins_ = 0;
    int ends_ = 0;
    std::size_t fetched_ = 0;
    bool wrongCalls_ = false;
};

} // namespace testsupport

#endif // TESTS_SUPPORT_DRIVING_HOST_H

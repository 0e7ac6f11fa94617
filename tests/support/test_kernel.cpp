// The test kernel: the fifteen services of host/kernel.h, each recorded with
// its arguments and result, faulted on request, and otherwise carried out by
// the stand-in kernel's implementation. It also counts what is held right now
// (blocks, files, owned pixels, accesses, palettes), so that a test can tell
// a leak from a clean return, and fills each block it gives out with a known
// pattern, so that a test can tell which of its bytes were written.
//
// Every service runs under one lock, from the choice of its sequence number
// to its record, so the record is in call order even if several threads call.
#include "tests/support/test_kernel.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "kernel/kernel_impl.h"

#ifdef _WIN32
#include <windows.h>
#define TESTKRN_EXPORT
#else
#include <mutex>
// Keeps the services visible to the dynamic loader even where the build hides symbols by default.
#define TESTKRN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

#ifdef _WIN32
// The mingw runtime's win32 thread model has no std::mutex.
class Lock {
public:
    Lock() noexcept { InitializeCriticalSection(&section_); }
    ~Lock() { DeleteCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() noexcept { EnterCriticalSection(&section_); }
    void unlock() noexcept { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
#else
using Lock = std::mutex;
#endif

// Takes either kind of Lock, since both offer lock and unlock, and lets go on every way out of a
// scope. std::mutex is not recursive, so code that holds a Guard must not call an exported
// function that takes the lock again.
class Guard {
public:
    explicit Guard(Lock& lock) noexcept : lock_(lock) { lock_.lock(); }
    ~Guard() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Lock& lock_;
};

// Faults the call whose number (a sequence number, or the count of one
// service's calls) is `at`, or with `persist` every call from there on.
struct FaultRule {
    // Numbers start at 1, so 0 means no rule. With at = 3, only call 3 is hit; with persist also
    // set, calls 3, 4, 5 and on are.
    std::uint32_t at = 0;
    bool persist = false;

    [[nodiscard]] bool hits(std::uint32_t number) const noexcept
    {
        return at != 0 && (persist ? number >= at : number == at);
    }
};

// A negative short count makes a faulted read or write fail outright instead of moving fewer
// bytes.
constexpr std::int32_t defaultShortCount = -1;
constexpr std::int32_t defaultFaultResult = 0;
constexpr std::int32_t failed = -1;

// Everything the services share, guarded by lock. The record, the numbering and the fault settings
// start over at testkrnReset; the members from blocks on describe what is held and outlive it.
struct State {
    Lock lock;
    std::vector<TestKrnCall> calls;
    std::uint32_t sequence = 0;
    FaultRule anyCall;
    std::map<std::int32_t, FaultRule> serviceRules;
    std::map<std::int32_t, std::uint32_t> serviceCalls;
    std::int32_t shortCount = defaultShortCount;
    std::int32_t faultResult = defaultFaultResult;

    std::map<const void*, std::uint32_t> blocks;  // and the size asked for
    std::set<KrnFile> files;
    // Keyed by pixel address, so that several descriptors of the same pixels count once.
    std::set<const std::uint8_t*> ownedPixels;
    std::int32_t accesses = 0;
    std::set<KrnPalette> palettes;
};

// Built on first use, so a service called while other globals are still being initialised finds it
// ready.
State& state()
{
    static State instance;
    return instance;
}

[[nodiscard]] std::int32_t sizeOf(std::size_t count) noexcept
{
    return static_cast<std::int32_t>(count);
}

// Integers are sign-extended before they become unsigned, so a seek offset of -4 is recorded as
// the pointer-sized bit pattern of -4, and casting back to a signed type gives -4 again. Unsigned
// 32-bit arguments are passed to Call directly and just widen.
template <typename T>
[[nodiscard]] std::uintptr_t argument(T value) noexcept
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else {
        return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value));
    }
}

// Stays signed, so that a failure of -1 reads as -1 in the record.
template <typename T>
[[nodiscard]] std::intptr_t resultValue(T value) noexcept
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::intptr_t>(value);
    } else {
        return static_cast<std::intptr_t>(value);
    }
}

// A descriptor without the owned flag only borrows its pixels, so resizing or freeing it must not
// take them out of ownedPixels.
[[nodiscard]] bool owns(const BitmapDescriptor* bitmap) noexcept
{
    return bitmap != nullptr && bitmap->Pixels != nullptr &&
           (bitmap->PixelFlags & KRN_PIXELS_OWNED) != 0;
}

// One service call in progress: holds the lock, numbers the call, decides
// whether it is faulted, and records it with its result.
class Call {
public:
    // Members are initialised in the order they are declared, so guard_ holds the lock before the
    // body touches the counters. It keeps the lock until the Call is destroyed, which is after the
    // service has done its work and finish has stored the record.
    Call(std::int32_t service, std::initializer_list<std::uintptr_t> args)
        : state_(state()), guard_(state_.lock)
    {
        record_.Sequence = ++state_.sequence;
        record_.Service = service;
        // The record has room for four arguments.
        std::copy_n(args.begin(), std::min<std::size_t>(args.size(), 4), record_.Args);
        // Counts every call of the service since the last reset, faulted ones included, whichever
        // rule faulted them.
        const std::uint32_t nth = ++state_.serviceCalls[service];
        const auto rule = state_.serviceRules.find(service);
        // Either rule is enough: the one on the overall sequence number or the one on this
        // service's own count.
        record_.Faulted = state_.anyCall.hits(record_.Sequence) ||
                          (rule != state_.serviceRules.end() && rule->second.hits(nth));
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() = default;

    [[nodiscard]] bool faulted() const noexcept { return record_.Faulted != 0; }
    [[nodiscard]] State& kernel() noexcept { return state_; }
    [[nodiscard]] TestKrnCall& record() noexcept { return record_; }

    // Each service must return through here exactly once, since this is where the record is
    // stored. The result passes through unchanged, so a service can end with return
    // call.finish(...).
    template <typename T>
    [[nodiscard]] T finish(T result)
    {
        record_.Result = resultValue(result);
        state_.calls.push_back(record_);
        return result;
    }

private:
    State& state_;
    Guard guard_;
    TestKrnCall record_{};
};

// testkrnFreshTail of a block, the lock held.
[[nodiscard]] std::int32_t freshTail(const State& kernel, const void* block) noexcept
{
    const auto found = kernel.blocks.find(block);
    if (found == kernel.blocks.end()) {
        return failed;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    std::uint32_t fresh = found->second;
    while (fresh > 0 && bytes[fresh - 1] == testkrnFreshByte(fresh - 1)) {
        --fresh;
    }
    return static_cast<std::int32_t>(found->second - fresh);
}

// A faulted read or write moves at most the short count, or fails outright.
template <typename Buffer, typename Transfer>
[[nodiscard]] std::int32_t faultedTransfer(const State& kernel, KrnFile file, Buffer* buffer,
                                           std::uint32_t count, Transfer transfer) noexcept
{
    // Tested before the cast below, which would turn -1 into a huge unsigned count. With a short
    // count of 10, a request for 100 bytes really transfers up to 10, and a request for 4 is not
    // cut.
    if (kernel.shortCount < 0) {
        return failed;
    }
    return transfer(file, buffer, std::min(count, static_cast<std::uint32_t>(kernel.shortCount)));
}

// A faulted copy leaves its destination empty, so that freeing it later is
// harmless.
void emptyDestination(BitmapDescriptor* destination, const BitmapDescriptor* source) noexcept
{
    // When both point to the same descriptor, emptying it would wipe out the source the caller
    // still needs.
    if (destination != nullptr && destination != source) {
        krn::bitmapMakeEmpty(*destination);
    }
}

} // namespace

extern "C" {

TESTKRN_EXPORT KrnFile FLT_CALL krnFileOpen(const char* Path, uint32_t OpenFlags,
                                            uint32_t PermissionMode)
{
    Call call(KRN_ORDINAL_FILE_OPEN, {argument(Path), OpenFlags, PermissionMode});
    // Recorded before the fault decision, so a refused open still shows its path. The record
    // starts zeroed and one byte is held back, so a cut path stays terminated.
    if (Path != nullptr) {
        const std::size_t length = std::min(std::strlen(Path), std::size_t{TESTKRN_PATH_CAPACITY - 1});
        std::memcpy(call.record().Path, Path, length);
    }
    // A faulted open never reaches the kernel implementation, so no file is opened or created.
    if (call.faulted()) {
        return call.finish(KrnFile{failed});
    }
    const KrnFile file = krn::fileOpen(Path, OpenFlags, PermissionMode);
    if (file >= 0) {
        call.kernel().files.insert(file);
    }
    return call.finish(file);
}

TESTKRN_EXPORT int32_t FLT_CALL krnFileRead(KrnFile File, void* Buffer, uint32_t Count)
{
    Call call(KRN_ORDINAL_FILE_READ, {argument(File), argument(Buffer), Count});
    if (call.faulted()) {
        return call.finish(faultedTransfer(call.kernel(), File, Buffer, Count, krn::fileRead));
    }
    return call.finish(krn::fileRead(File, Buffer, Count));
}

TESTKRN_EXPORT int32_t FLT_CALL krnFileWrite(KrnFile File, const void* Buffer, uint32_t Count)
{
    Call call(KRN_ORDINAL_FILE_WRITE, {argument(File), argument(Buffer), Count});
    if (call.faulted()) {
        return call.finish(faultedTransfer(call.kernel(), File, Buffer, Count, krn::fileWrite));
    }
    return call.finish(krn::fileWrite(File, Buffer, Count));
}

TESTKRN_EXPORT int32_t FLT_CALL krnFileSeek(KrnFile File, int32_t Offset, int32_t Origin)
{
    Call call(KRN_ORDINAL_FILE_SEEK, {argument(File), argument(Offset), argument(Origin)});
    if (call.faulted()) {
        return call.finish(failed);
    }
    return call.finish(krn::fileSeek(File, Offset, Origin));
}

TESTKRN_EXPORT int32_t FLT_CALL krnFileClose(KrnFile File)
{
    Call call(KRN_ORDINAL_FILE_CLOSE, {argument(File)});
    // The close is carried out even when faulted and only the reported result changes. A test can
    // thus see how the caller handles the failure without the fault itself leaving a file open.
    // krnMemFree, krnBitmapRelease and krnBitmapFree work the same way.
    const std::int32_t result = krn::fileClose(File);
    call.kernel().files.erase(File);
    return call.finish(call.faulted() ? failed : result);
}

TESTKRN_EXPORT void* FLT_CALL krnMemAlloc(uint32_t Size)
{
    Call call(KRN_ORDINAL_MEM_ALLOC, {Size});
    if (call.faulted()) {
        return call.finish(static_cast<void*>(nullptr));
    }
    void* block = krn::memAlloc(Size);
    if (block != nullptr) {
        // Each byte's pattern depends on its index, and freshTail later compares against the same
        // testkrnFreshByte values.
        auto* bytes = static_cast<std::uint8_t*>(block);
        for (std::uint32_t i = 0; i < Size; ++i) {
            bytes[i] = testkrnFreshByte(i);
        }
        call.kernel().blocks.emplace(block, Size);
    }
    return call.finish(block);
}

TESTKRN_EXPORT int32_t FLT_CALL krnMemFree(void* Block)
{
    Call call(KRN_ORDINAL_MEM_FREE, {argument(Block)});
    // Measured first: it needs the size from the blocks entry and reads the block's bytes, and
    // both are gone after the free.
    call.record().FreshTail = freshTail(call.kernel(), Block);
    // A pointer that is not live, such as one freed before, is refused here and never reaches
    // krn::memFree. Null is passed on.
    if (Block != nullptr && call.kernel().blocks.erase(Block) == 0) {
        return call.finish(std::int32_t{KRN_ERR_ARGUMENT});
    }
    const std::int32_t result = krn::memFree(Block);
    return call.finish(call.faulted() ? failed : result);
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapInit(BitmapDescriptor* Bitmap, int32_t Width,
                                              int32_t Height, int32_t BitsPerPixel)
{
    Call call(KRN_ORDINAL_BITMAP_INIT,
              {argument(Bitmap), argument(Width), argument(Height), argument(BitsPerPixel)});
    if (call.faulted()) {
        return call.finish(failed);
    }
    const std::int32_t result = krn::bitmapInit(Bitmap, Width, Height, BitsPerPixel);
    // Only a successful init is entered, so a failed or faulted one leaves the live count as it
    // was.
    if (result == KRN_OK) {
        call.kernel().ownedPixels.insert(Bitmap->Pixels);
    }
    return call.finish(result);
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapCopy(BitmapDescriptor* Destination,
                                              const BitmapDescriptor* Source)
{
    Call call(KRN_ORDINAL_BITMAP_COPY, {argument(Destination), argument(Source)});
    if (call.faulted()) {
        emptyDestination(Destination, Source);
        return call.finish(failed);
    }
    const std::int32_t result = krn::bitmapCopy(Destination, Source);
    if (result == KRN_OK) {
        call.kernel().ownedPixels.insert(Destination->Pixels);
    }
    return call.finish(result);
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapCopyDescriptor(BitmapDescriptor* Destination,
                                                        const BitmapDescriptor* Source)
{
    Call call(KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR, {argument(Destination), argument(Source)});
    if (call.faulted()) {
        emptyDestination(Destination, Source);
        return call.finish(failed);
    }
    // Nothing is entered in ownedPixels here, so a descriptor copy does not raise the count of
    // live bitmaps.
    return call.finish(krn::bitmapCopyDescriptor(Destination, Source));
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapResize(BitmapDescriptor* Bitmap, int32_t Width,
                                                int32_t Height, uint32_t ResizeFlags)
{
    Call call(KRN_ORDINAL_BITMAP_RESIZE,
              {argument(Bitmap), argument(Width), argument(Height), ResizeFlags});
    // The one service whose faulted result a test can choose, through testkrnSetFaultResult. The
    // bitmap is left untouched.
    if (call.faulted()) {
        return call.finish(call.kernel().faultResult);
    }
    // Read before the call, because the resize may replace both the pixels and the flags.
    const bool owned = owns(Bitmap);
    const std::uint8_t* before = Bitmap != nullptr ? Bitmap->Pixels : nullptr;
    const std::int32_t result = krn::bitmapResize(Bitmap, Width, Height, ResizeFlags);
    if (result == KRN_OK) {
        // The old address goes out before the new one comes in. If the resize kept the same
        // address, the reverse order would drop pixels that are still held.
        if (owned) {
            call.kernel().ownedPixels.erase(before);
        }
        call.kernel().ownedPixels.insert(Bitmap->Pixels);
    }
    return call.finish(result);
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapAccess(BitmapDescriptor* Bitmap)
{
    Call call(KRN_ORDINAL_BITMAP_ACCESS, {argument(Bitmap)});
    if (call.faulted()) {
        return call.finish(failed);
    }
    const std::int32_t result = krn::bitmapAccess(Bitmap);
    if (result == KRN_OK) {
        ++call.kernel().accesses;
    }
    return call.finish(result);
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapRelease(BitmapDescriptor* Bitmap)
{
    Call call(KRN_ORDINAL_BITMAP_RELEASE, {argument(Bitmap)});
    const std::int32_t result = krn::bitmapRelease(Bitmap);
    // Follows the real result, not the faulted one, so a release that took place is counted even
    // when the caller is told it failed.
    if (result == KRN_OK) {
        --call.kernel().accesses;
    }
    return call.finish(call.faulted() ? failed : result);
}

TESTKRN_EXPORT int32_t FLT_CALL krnBitmapFree(BitmapDescriptor* Bitmap)
{
    Call call(KRN_ORDINAL_BITMAP_FREE, {argument(Bitmap)});
    // Must come before the free, while the descriptor still names its pixels.
    if (owns(Bitmap)) {
        call.kernel().ownedPixels.erase(Bitmap->Pixels);
    }
    const std::int32_t result = krn::bitmapFree(Bitmap);
    return call.finish(call.faulted() ? failed : result);
}

TESTKRN_EXPORT KrnPalette FLT_CALL krnPaletteCreate(const uint8_t* Entries, int32_t Count)
{
    Call call(KRN_ORDINAL_PALETTE_CREATE, {argument(Entries), argument(Count)});
    // The entries are recorded even when the call is then faulted. A count of zero or less is kept
    // out because the cast to size_t would make a negative one huge, and the copy is cut to the
    // size of the record's field.
    if (Entries != nullptr && Count > 0) {
        const auto bytes = std::min(static_cast<std::size_t>(Count) * KRN_PALETTE_ENTRY_SIZE,
                                    sizeof call.record().Bytes);
        std::memcpy(call.record().Bytes, Entries, bytes);
    }
    if (call.faulted()) {
        return call.finish(KrnPalette{nullptr});
    }
    const KrnPalette palette = krn::paletteCreate(Entries, Count);
    if (palette != nullptr) {
        call.kernel().palettes.insert(palette);
    }
    return call.finish(palette);
}

// Takes the lock but makes no Call, so it gets no sequence number, no record and no fault, and the
// numbers of the other calls do not shift. The set of live palettes is still kept up to date, and
// a handle not in it is refused.
TESTKRN_EXPORT int32_t FLT_CALL krnPaletteFree(KrnPalette Palette)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    if (Palette != nullptr && kernel.palettes.erase(Palette) == 0) {
        return KRN_ERR_ARGUMENT;
    }
    return krn::paletteFree(Palette);
}

// Touches nothing in State, so it needs no lock and leaves no record. The same holds for
// krnPaletteEntry and krnBitmapRowAddress.
TESTKRN_EXPORT int32_t FLT_CALL krnPaletteCount(KrnPalette Palette)
{
    return krn::paletteCount(Palette);
}

TESTKRN_EXPORT int32_t FLT_CALL krnPaletteEntry(KrnPalette Palette, int32_t Index, uint8_t* Entry)
{
    return krn::paletteEntry(Palette, Index, Entry);
}

TESTKRN_EXPORT uint8_t* FLT_CALL krnBitmapRowAddress(const BitmapDescriptor* Bitmap, int32_t Row)
{
    return krn::bitmapRowAddress(Bitmap, Row);
}

// The next call is number 1 again and no fault is armed. What is still held stays counted, so a
// leak from before the reset keeps showing, and tests should compare live counts taken before and
// after.
TESTKRN_EXPORT void testkrnReset(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    kernel.calls.clear();
    kernel.sequence = 0;
    kernel.anyCall = {};
    kernel.serviceRules.clear();
    kernel.serviceCalls.clear();
    kernel.shortCount = defaultShortCount;
    kernel.faultResult = defaultFaultResult;
}

// Replaces the rule set before; a Sequence of 0 disarms it. Rules for single services stay in
// force beside it.
TESTKRN_EXPORT void testkrnFailAt(uint32_t Sequence, int32_t Persist)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    kernel.anyCall = {Sequence, Persist != 0};
}

// Nth counts from the last reset, not from this call: if the service has already run twice, an Nth
// of 3 faults its next call, while an Nth of 1 without Persist no longer hits.
TESTKRN_EXPORT void testkrnFailService(int32_t Service, uint32_t Nth, int32_t Persist)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    if (Nth == 0) {
        kernel.serviceRules.erase(Service);
    } else {
        kernel.serviceRules[Service] = {Nth, Persist != 0};
    }
}

// Matters only to reads and writes that a rule faults. 0 makes them ask for no bytes, while a
// negative count makes them return -1.
TESTKRN_EXPORT void testkrnSetShortCount(int32_t Count)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    kernel.shortCount = Count;
}

TESTKRN_EXPORT void testkrnSetFaultResult(int32_t Result)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    kernel.faultResult = Result;
}

TESTKRN_EXPORT uint32_t testkrnCallCount(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return static_cast<std::uint32_t>(kernel.calls.size());
}

// Index counts from 0 while Sequence counts from 1, so the first call is at index 0. The record is
// copied out under the lock, so later calls do not disturb the caller's copy.
TESTKRN_EXPORT int32_t testkrnGetCall(uint32_t Index, TestKrnCall* Call)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    if (Call == nullptr || Index >= kernel.calls.size()) {
        return 0;
    }
    *Call = kernel.calls[Index];
    return 1;
}

TESTKRN_EXPORT int32_t testkrnLiveBlocks(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return sizeOf(kernel.blocks.size());
}

TESTKRN_EXPORT int32_t testkrnLiveFiles(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return sizeOf(kernel.files.size());
}

// Counts distinct pixel addresses, not descriptors.
TESTKRN_EXPORT int32_t testkrnLiveBitmaps(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return sizeOf(kernel.ownedPixels.size());
}

TESTKRN_EXPORT int32_t testkrnLiveAccesses(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return kernel.accesses;
}

TESTKRN_EXPORT int32_t testkrnLivePalettes(void)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return sizeOf(kernel.palettes.size());
}

// Answers only while the block is live; after krnMemFree, the figure is in the FreshTail of that
// call's record.
TESTKRN_EXPORT int32_t testkrnFreshTail(const void* Block)
{
    State& kernel = state();
    const Guard guard(kernel.lock);
    return freshTail(kernel, Block);
}

} // extern "C"

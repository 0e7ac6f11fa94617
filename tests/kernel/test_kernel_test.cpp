// The test kernel itself: what it records, how its faults fire, and what it
// counts as held. Live counts are compared with the counts at the start of
// each test, since they survive every reset.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kernel/service_ordinals.h"
#include "tests/support/test_kernel.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

namespace {

// Indices count from 0 while Sequence counts from 1, so callAt(0) is the call with Sequence 1. It
// uses EXPECT, as a fatal assertion cannot leave a function that returns a value: a missing call
// is reported and the test goes on with the record zeroed here.
[[nodiscard]] TestKrnCall callAt(std::uint32_t index)
{
    TestKrnCall call{};
    EXPECT_EQ(testkrnGetCall(index, &call), 1) << "no call " << index;
    return call;
}

// Pointers become integers here because the record keeps arguments and results as numbers.
[[nodiscard]] std::uintptr_t address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// The member initialisers query the kernel, so constructing one takes a snapshot: LiveCounts{}
// means "held now", and a named const object keeps the counts from the point where it is declared.
struct LiveCounts {
    std::int32_t blocks = testkrnLiveBlocks();
    std::int32_t files = testkrnLiveFiles();
    std::int32_t bitmaps = testkrnLiveBitmaps();
    std::int32_t accesses = testkrnLiveAccesses();
    std::int32_t palettes = testkrnLivePalettes();

    bool operator==(const LiveCounts&) const = default;
};

class TestKernel : public ::testing::Test {
protected:
    // Starts the record at Sequence 1 with no fault armed, which tests that name absolute call
    // numbers depend on.
    void SetUp() override { testkrnReset(); }
    void TearDown() override
    {
        // Drops any fault still armed and the record, but not the live counts, so whatever the
        // test failed to give back still shows in the comparison below.
        testkrnReset();
        EXPECT_EQ(LiveCounts{}, atStart_) << "the test itself left something held";
    }

    // The name comes from the running test, so tests do not overwrite each other's files, but a
    // second call within one test replaces the first file. The caller removes the file.
    [[nodiscard]] std::string tempFile(const char* contents) const
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto file = std::filesystem::temp_directory_path() /
                          (std::string("testkrn-") + info->name() + ".bin");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(file, std::ios::binary) << contents;
        return file.string();
    }

    LiveCounts atStart_;
};

TEST_F(TestKernel, RecordsEachCallWithItsArgumentsAndResult)
{
    void* block = krnMemAlloc(123);
    ASSERT_NE(block, nullptr);
    const std::uint8_t entries[12] = {255, 255, 255, 0, 1, 2, 3, 0, 9, 9, 9, 0};
    const KrnPalette palette = krnPaletteCreate(entries, 3);
    const std::string file = tempFile("abc");
    // The string must stay alive and unchanged, since the address of its characters is compared
    // with the recorded argument further down.
    const KrnFile handle = krnFileOpen(file.c_str(), 0x8000, 0x100);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(krnFileSeek(handle, 2, KRN_SEEK_SET), 2);
    EXPECT_EQ(krnFileClose(handle), KRN_OK);
    EXPECT_EQ(krnMemFree(block), KRN_OK);
    EXPECT_EQ(krnPaletteFree(palette), KRN_OK);

    // The six are allocation, palette creation, open, seek, close and free, at indices 0 to 5 in
    // that order.
    ASSERT_EQ(testkrnCallCount(), 6u) << "krnPaletteFree is the host's own and not recorded";
    const TestKrnCall alloc = callAt(0);
    EXPECT_EQ(alloc.Sequence, 1u);
    EXPECT_EQ(alloc.Service, KRN_ORDINAL_MEM_ALLOC);
    EXPECT_EQ(alloc.Args[0], 123u);
    EXPECT_EQ(alloc.Result, static_cast<std::intptr_t>(address(block)));
    EXPECT_EQ(alloc.Faulted, 0);

    const TestKrnCall create = callAt(1);
    EXPECT_EQ(create.Service, KRN_ORDINAL_PALETTE_CREATE);
    EXPECT_EQ(create.Args[0], address(entries));
    EXPECT_EQ(create.Args[1], 3u);
    // Bytes is compared over 8 bytes, two entries of four bytes each, although three entries were
    // passed.
    EXPECT_EQ(std::vector<std::uint8_t>(create.Bytes, create.Bytes + 8),
              std::vector<std::uint8_t>(entries, entries + 8))
        << "the first two entries";

    const TestKrnCall open = callAt(2);
    EXPECT_EQ(open.Service, KRN_ORDINAL_FILE_OPEN);
    EXPECT_STREQ(open.Path, file.c_str());
    EXPECT_EQ(open.Args[0], address(file.c_str()));
    EXPECT_EQ(open.Args[1], 0x8000u);
    EXPECT_EQ(open.Args[2], 0x100u);
    EXPECT_EQ(open.Result, handle);

    const TestKrnCall seek = callAt(3);
    EXPECT_EQ(seek.Sequence, 4u);
    EXPECT_EQ(seek.Service, KRN_ORDINAL_FILE_SEEK);
    EXPECT_EQ(static_cast<KrnFile>(seek.Args[0]), handle);
    EXPECT_EQ(seek.Args[1], 2u);
    EXPECT_EQ(seek.Result, 2);
    EXPECT_EQ(callAt(4).Service, KRN_ORDINAL_FILE_CLOSE);
    EXPECT_EQ(callAt(5).Service, KRN_ORDINAL_MEM_FREE);
    TestKrnCall beyond{};
    // Six calls end at index 5, so 6 is the first index that must be refused.
    EXPECT_EQ(testkrnGetCall(6, &beyond), 0);
    std::remove(file.c_str());
}

TEST_F(TestKernel, CutsALongPathToFit)
{
    // The path has to be longer than TESTKRN_PATH_CAPACITY for the cut to happen. No such file
    // exists, so the open fails, yet it must be recorded all the same.
    const std::string path(400, 'p');
    EXPECT_LT(krnFileOpen(path.c_str(), 0x8000, 0x100), 0);
    const TestKrnCall open = callAt(0);
    // One place of the capacity goes to the terminating zero.
    EXPECT_EQ(std::string(open.Path), path.substr(0, TESTKRN_PATH_CAPACITY - 1));
}

TEST_F(TestKernel, FaultsOneCallOrEveryCallFromThereOn)
{
    struct Case {
        const char* what;
        bool bySequence;
        std::int32_t persist;
        // Element i stands for call 3 + i: a fault at the fifth call hits element 2, a fault at
        // the second allocation hits element 1, which is call 4.
        std::array<bool, 4> nullAt;  // which of four allocations fail
    };
    const Case cases[] = {
        {"the fifth call, once", true, 0, {false, false, true, false}},
        {"the fifth call and on", true, 1, {false, false, true, true}},
        {"the second allocation, once", false, 0, {false, true, false, false}},
        {"the second allocation and on", false, 1, {false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkrnReset();
        // Calls 1 and 2 are frees of null, calls 3 to 6 the allocations.
        EXPECT_EQ(krnMemFree(nullptr), KRN_OK);
        if (c.bySequence) {
            // The number is the call's position since the reset, not a distance from here: one
            // call has been made already, and 5 still means the fifth.
            testkrnFailAt(5, c.persist);
        } else {
            // Here only calls of the named service count, so the frees before and after do not
            // move the fault.
            testkrnFailService(KRN_ORDINAL_MEM_ALLOC, 2, c.persist);
        }
        EXPECT_EQ(krnMemFree(nullptr), KRN_OK);
        std::array<void*, 4> blocks{};
        for (std::size_t i = 0; i < 4; ++i) {
            blocks[i] = krnMemAlloc(16);
            EXPECT_EQ(blocks[i] == nullptr, c.nullAt[i]) << "allocation " << i;
            // Indices 0 and 1 are the two frees, so allocation i is recorded at index 2 + i.
            EXPECT_EQ(callAt(static_cast<std::uint32_t>(2 + i)).Faulted, c.nullAt[i] ? 1 : 0);
        }
        // A persisting fault would make the frees below return -1, so it has to be dropped first.
        // Elements that stayed null are freed too, which is allowed.
        testkrnReset();
        for (void* block : blocks) {
            EXPECT_EQ(krnMemFree(block), KRN_OK);
        }
    }
}

TEST_F(TestKernel, ZeroTurnsAFaultOffAndResetForgetsFaults)
{
    testkrnFailService(KRN_ORDINAL_MEM_ALLOC, 1, 1);
    // Without this the persisting fault would hit the very next allocation, the first since the
    // reset.
    testkrnFailService(KRN_ORDINAL_MEM_ALLOC, 0, 0);
    void* block = krnMemAlloc(8);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(krnMemFree(block), KRN_OK);
    // Two calls are on record by now, but a fault that persists from call 1 would still cover the
    // third, so the allocation below shows that 0 turned it off.
    testkrnFailAt(1, 1);
    testkrnFailAt(0, 0);
    block = krnMemAlloc(8);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(krnMemFree(block), KRN_OK);

    testkrnFailAt(1, 1);
    // This time the fault is left armed, and only the reset can explain that the next allocation
    // succeeds as call 1.
    testkrnReset();
    EXPECT_EQ(testkrnCallCount(), 0u);
    block = krnMemAlloc(8);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(callAt(0).Sequence, 1u);
    EXPECT_EQ(krnMemFree(block), KRN_OK);
}

TEST_F(TestKernel, AFaultedReadOrWriteMovesAtMostTheShortCount)
{
    const std::string file = tempFile("0123456789");
    const KrnFile handle = krnFileOpen(file.c_str(), 0x8002, 0x80);
    ASSERT_GE(handle, 0);
    std::array<char, 10> buffer{};

    testkrnFailService(KRN_ORDINAL_FILE_READ, 1, 0);
    // The failed read must not move the file position either: the next read still starts at "0".
    EXPECT_EQ(krnFileRead(handle, buffer.data(), 10), -1) << "no short count: fails";
    EXPECT_EQ(krnFileRead(handle, buffer.data(), 4), 4) << "only the first read was faulted";
    EXPECT_EQ(std::string(buffer.data(), 4), "0123");

    testkrnSetShortCount(3);
    // The count runs from the reset and not from this line. Two reads have been made, so the third
    // is the next one.
    testkrnFailService(KRN_ORDINAL_FILE_READ, 3, 0);
    // Six bytes are asked for and three arrive. They start at position 4, where the last good read
    // ended, hence "456".
    EXPECT_EQ(krnFileRead(handle, buffer.data(), 6), 3);
    EXPECT_EQ(std::string(buffer.data(), 3), "456");

    testkrnFailService(KRN_ORDINAL_FILE_WRITE, 1, 0);
    EXPECT_EQ(krnFileSeek(handle, 0, KRN_SEEK_SET), 0);
    // Written at position 0, only "abc" lands, and the old bytes from position 3 on stay.
    EXPECT_EQ(krnFileWrite(handle, "abcdef", 6), 3);
    // A count of -1 restores the plain failure, so the second write must return -1 and leave no
    // byte of "xyz" in the file.
    testkrnSetShortCount(-1);
    testkrnFailService(KRN_ORDINAL_FILE_WRITE, 2, 0);
    EXPECT_EQ(krnFileWrite(handle, "xyz", 3), -1);
    EXPECT_EQ(krnFileClose(handle), KRN_OK);

    std::ifstream in(file, std::ios::binary);
    std::string contents;
    // The contents hold no newline, so one line is the whole file: "abc" from the short write,
    // then the untouched "3456789".
    std::getline(in, contents);
    EXPECT_EQ(contents, "abc3456789");
    // Windows refuses to remove a file that is still open.
    in.close();
    std::remove(file.c_str());
}

TEST_F(TestKernel, AFaultedReleaseStillReleases)
{
    const LiveCounts before;
    void* block = krnMemAlloc(32);
    const std::string file = tempFile("x");
    const KrnFile handle = krnFileOpen(file.c_str(), 0x8000, 0x100);
    BitmapDescriptor bitmap{};
    ASSERT_EQ(krnBitmapInit(&bitmap, 16, 16, 8), KRN_OK);
    ASSERT_EQ(krnBitmapAccess(&bitmap), KRN_OK);
    EXPECT_EQ(testkrnLiveBlocks(), before.blocks + 1);
    EXPECT_EQ(testkrnLiveFiles(), before.files + 1);
    EXPECT_EQ(testkrnLiveBitmaps(), before.bitmaps + 1);
    EXPECT_EQ(testkrnLiveAccesses(), before.accesses + 1);

    // The count plus one is the next call. Four calls have been made, so everything from the fifth
    // on faults, which takes in all four releases below.
    testkrnFailAt(testkrnCallCount() + 1, 1);
    EXPECT_EQ(krnMemFree(block), -1);
    EXPECT_EQ(krnFileClose(handle), -1);
    // The access is ended before the bitmap is freed, because a free leaves the access counted.
    EXPECT_EQ(krnBitmapRelease(&bitmap), -1);
    EXPECT_EQ(krnBitmapFree(&bitmap), -1);
    // Each release above reported -1, yet nothing may still be held. Callers that ignore a failed
    // release therefore do not show up as leaks.
    EXPECT_EQ(LiveCounts{}, before);
    EXPECT_EQ(bitmap.Pixels, nullptr);
    std::remove(file.c_str());
}

TEST_F(TestKernel, FaultedServicesFailWithoutActing)
{
    BitmapDescriptor source{};
    ASSERT_EQ(krnBitmapInit(&source, 8, 8, 24), KRN_OK);
    // Taken after the source is set up, so its pixels belong to the expected counts and any
    // difference comes from a faulted call.
    const LiveCounts before;
    testkrnFailAt(testkrnCallCount() + 1, 1);
    // Among the calls below only the resize returns this value; the others keep -1 or null.
    testkrnSetFaultResult(-11);

    BitmapDescriptor fresh{};
    EXPECT_EQ(krnBitmapInit(&fresh, 8, 8, 1), -1);
    EXPECT_EQ(fresh.Pixels, nullptr);

    BitmapDescriptor copy;
    // The filler makes Pixels non-null, so finding null afterwards proves that the failed call
    // cleared it.
    std::memset(&copy, 0xEE, sizeof copy);
    EXPECT_EQ(krnBitmapCopy(&copy, &source), -1);
    EXPECT_EQ(copy.Pixels, nullptr) << "a failed copy is empty";
    std::memset(&copy, 0xEE, sizeof copy);
    EXPECT_EQ(krnBitmapCopyDescriptor(&copy, &source), -1);
    EXPECT_EQ(copy.Pixels, nullptr);

    EXPECT_EQ(krnBitmapResize(&source, 576, 720, 0), -11) << "the fault result";
    EXPECT_EQ(source.Width, 8);
    EXPECT_EQ(krnBitmapAccess(&source), -1);
    EXPECT_EQ(source.AccessCount, 0);
    EXPECT_EQ(krnMemAlloc(10), nullptr);
    EXPECT_EQ(krnFileOpen("anything", 0x8302, 0x80), -1);
    // A faulted open must not have created the file on its way to failing.
    EXPECT_FALSE(std::filesystem::exists("anything"));
    EXPECT_EQ(krnFileSeek(0, 0, KRN_SEEK_SET), -1);
    const std::uint8_t entries[4] = {};
    EXPECT_EQ(krnPaletteCreate(entries, 1), nullptr);
    EXPECT_EQ(LiveCounts{}, before);

    EXPECT_EQ(callAt(0).Faulted, 0) << "the set-up before the fault";
    // Index 0 is the set-up, so the check starts at 1 and covers every call made under the fault.
    for (std::uint32_t i = 1; i < testkrnCallCount(); ++i) {
        EXPECT_EQ(callAt(i).Faulted, 1) << "call " << i;
    }
    // The fault persists, and the free below would return -1 under it.
    testkrnReset();
    EXPECT_EQ(krnBitmapFree(&source), KRN_OK);
}

TEST_F(TestKernel, CountsWhatIsHeldNow)
{
    const LiveCounts before;
    BitmapDescriptor bitmap{};
    BitmapDescriptor copy{};
    BitmapDescriptor shared{};
    ASSERT_EQ(krnBitmapInit(&bitmap, 100, 100, 8), KRN_OK);
    ASSERT_EQ(krnBitmapCopy(&copy, &bitmap), KRN_OK);
    ASSERT_EQ(krnBitmapCopyDescriptor(&shared, &bitmap), KRN_OK);
    // The two are bitmap and copy, each with pixels of its own.
    EXPECT_EQ(testkrnLiveBitmaps(), before.bitmaps + 2) << "a shared descriptor owns nothing";
    ASSERT_EQ(krnBitmapResize(&copy, 576, 720, 0), KRN_OK);
    ASSERT_EQ(krnBitmapResize(&shared, 5, 5, 0), KRN_OK);
    // The shared pixels stay with bitmap, so the resize adds a third owner instead of replacing
    // one.
    EXPECT_EQ(testkrnLiveBitmaps(), before.bitmaps + 3) << "resizing a shared one makes it own";
    ASSERT_EQ(krnBitmapAccess(&copy), KRN_OK);
    EXPECT_EQ(testkrnLiveAccesses(), before.accesses + 1);
    EXPECT_EQ(krnBitmapFree(&copy), KRN_OK);
    EXPECT_EQ(testkrnLiveAccesses(), before.accesses + 1) << "a free does not end an access";
    // The descriptor was freed with its access open, so this release is refused and the access
    // stays in the live count until the end of the test.
    EXPECT_EQ(krnBitmapRelease(&copy), KRN_ERR_STATE);
    EXPECT_EQ(testkrnLiveBitmaps(), before.bitmaps + 2);
    EXPECT_EQ(krnBitmapFree(&shared), KRN_OK);
    EXPECT_EQ(krnBitmapFree(&bitmap), KRN_OK);
    EXPECT_EQ(testkrnLiveBitmaps(), before.bitmaps);

    const std::uint8_t entries[8] = {};
    const KrnPalette palette = krnPaletteCreate(entries, 2);
    EXPECT_EQ(testkrnLivePalettes(), before.palettes + 1);
    EXPECT_EQ(krnPaletteFree(palette), KRN_OK);
    // The refused second free must not lower the live count again, which the next line checks.
    EXPECT_EQ(krnPaletteFree(palette), KRN_ERR_ARGUMENT) << "freed already";
    EXPECT_EQ(testkrnLivePalettes(), before.palettes);

    std::array<std::uint8_t, 4> foreign{};
    EXPECT_EQ(krnMemFree(foreign.data()), KRN_ERR_ARGUMENT);
    EXPECT_EQ(testkrnLiveBlocks(), before.blocks);

    testkrnReset();
    void* block = krnMemAlloc(1);
    // The block is held across this reset, and its free afterwards must still be accepted.
    testkrnReset();
    EXPECT_EQ(testkrnLiveBlocks(), before.blocks + 1) << "a reset keeps the live counts";
    EXPECT_EQ(krnMemFree(block), KRN_OK);
    // The access the test left open above is ended by hand.
    BitmapDescriptor closer{};
    ASSERT_EQ(krnBitmapInit(&closer, 1, 1, 1), KRN_OK);
    ASSERT_EQ(krnBitmapAccess(&closer), KRN_OK);
    // Raising the count by hand lets one descriptor be released twice: once for its own access and
    // once for the one left over from copy. Without it TearDown would find an access held.
    closer.AccessCount = 2;
    EXPECT_EQ(krnBitmapRelease(&closer), KRN_OK);
    EXPECT_EQ(krnBitmapRelease(&closer), KRN_OK);
    EXPECT_EQ(krnBitmapFree(&closer), KRN_OK);
}

TEST_F(TestKernel, HandsOutBlocksOfExactlyTheSizeAsked)
{
    // Under a memory checker a write one past the end is caught; here the
    // block is at least usable to its last byte.
    auto* block = static_cast<std::uint8_t*>(krnMemAlloc(60000));
    ASSERT_NE(block, nullptr);
    // The last index of 60000 bytes.
    block[59999] = 1;
    EXPECT_EQ(krnMemFree(block), KRN_OK);
}

// Each block comes filled with the pattern; the fresh tail shrinks only when
// a byte of it is written, and the free records it as it was at the end.
TEST_F(TestKernel, FillsEachBlockAndTellsHowMuchOfItsEndIsUnwritten)
{
    auto* block = static_cast<std::uint8_t*>(krnMemAlloc(600));
    ASSERT_NE(block, nullptr);
    for (std::uint32_t i = 0; i < 600; ++i) {
        ASSERT_EQ(block[i], testkrnFreshByte(i)) << "byte " << i;
    }
    // Neighbouring bytes differ, so the pattern is not one constant value.
    EXPECT_NE(testkrnFreshByte(0), testkrnFreshByte(1));
    EXPECT_EQ(testkrnFreshTail(block), 600);
    // The complement differs from the pattern whatever the pattern's value is, so the byte is sure
    // to count as written.
    block[0] = static_cast<std::uint8_t>(~testkrnFreshByte(0));
    block[71] = static_cast<std::uint8_t>(~testkrnFreshByte(71));
    // The highest changed byte is 71, which leaves bytes 72 to 599 fresh: 600 - 72 = 528. The
    // change at byte 0 makes no difference.
    EXPECT_EQ(testkrnFreshTail(block), 528);
    block[599] = static_cast<std::uint8_t>(~testkrnFreshByte(599));
    EXPECT_EQ(testkrnFreshTail(block), 0);
    // Putting the pattern value back makes the tail 528 again, as the last check shows: contents
    // are compared, and a write of the pattern's own value goes unnoticed.
    block[599] = testkrnFreshByte(599);

    int local = 0;
    EXPECT_EQ(testkrnFreshTail(&local), -1);
    EXPECT_EQ(testkrnFreshTail(block + 1), -1) << "only a block's start names it";
    EXPECT_EQ(krnMemFree(block), KRN_OK);
    EXPECT_EQ(testkrnFreshTail(block), -1) << "a freed block";
    const TestKrnCall freed = callAt(testkrnCallCount() - 1);
    EXPECT_EQ(freed.Service, KRN_ORDINAL_MEM_FREE);
    EXPECT_EQ(freed.FreshTail, 528);
}

#ifdef _WIN32
TEST_F(TestKernel, ExportsTheServicesAtTheKernelsOrdinals)
{
    // This finds a module that is already loaded and adds no reference, so there is no handle to
    // free.
    const HMODULE kernel = GetModuleHandleA("hostkrn.dll");
    ASSERT_NE(kernel, nullptr);
    for (const auto& [ordinal, name] : kernel_test::importedServices) {
        SCOPED_TRACE(name);
        const FARPROC byOrdinal =
            GetProcAddress(kernel, MAKEINTRESOURCEA(static_cast<WORD>(ordinal)));
        // Needed beside the comparison below, since two failed lookups would both be null and
        // compare equal.
        EXPECT_NE(byOrdinal, nullptr);
        EXPECT_EQ(byOrdinal, GetProcAddress(kernel, name));
    }
}
#else
TEST_F(TestKernel, KeepsOrderUnderSeveralThreads)
{
    constexpr int threads = 4;
    constexpr int rounds = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < rounds; ++i) {
                // The allocation runs first and its block is freed at once, so every round adds
                // two calls and leaves nothing held.
                static_cast<void>(krnMemFree(krnMemAlloc(8)));
            }
        });
    }
    for (std::thread& worker : workers) {
        // All workers must have ended before the record is read, or the count could still grow.
        worker.join();
    }
    ASSERT_EQ(testkrnCallCount(), static_cast<std::uint32_t>(2 * threads * rounds));
    for (std::uint32_t i = 0; i < testkrnCallCount(); ++i) {
        // With 4 threads of 500 rounds there are 4000 calls, and this shows their numbers run 1 to
        // 4000 without a gap, a repeat or a swap.
        ASSERT_EQ(callAt(i).Sequence, i + 1);
    }
}
#endif

} // namespace

// Every kernel call of every kind of probe, load and save is made to fail in
// turn, once alone and once together with every call after it. Each time
// the result must be the one the module documents for that failure (or, for
// a call whose result it does not use, the run's normal result), everything
// taken must be given back in the documented order, the live counts must
// return to where they were, SaveEnd must follow SaveBegin exactly once, and
// the file on disk must be as the save's failure table says.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.h"

namespace reliability {
namespace {

enum class Entry { probe, load, save };

struct Expected {
    std::int32_t result;
    std::uint32_t decidedAt; // the call whose failure gives the result; 0: none does
};

// Walks the clean run's calls in order; the first failure that ends the
// entry point decides its result.
[[nodiscard]] Expected expectedResult(Entry entry, const EntryRun& clean,
                                      const std::function<bool(std::uint32_t)>& fails)
{
    bool emptyWork = false;
    for (const TestKrnCall& call : clean.calls) {
        const bool failed = fails(call.Sequence);
        switch (call.Service) {
        case KRN_ORDINAL_FILE_OPEN:
            // Before creating the file the save makes sure that its work
            // bitmap is 576 x 720.
            if (emptyWork) {
                return {FLT_ERR_IMAGE_SIZE, call.Sequence};
            }
            if (failed) {
                return {entry == Entry::save ? FLT_ERR_CREATE : FLT_ERR_OPEN, call.Sequence};
            }
            break;
        case KRN_ORDINAL_MEM_ALLOC:
            if (failed) {
                return {FLT_ERR_NO_MEMORY, call.Sequence};
            }
            break;
        case KRN_ORDINAL_FILE_READ:
            if (failed) {
                return {FLT_ERR_READ, call.Sequence};
            }
            break;
        case KRN_ORDINAL_FILE_WRITE:
            if (failed) {
                return {FLT_ERR_WRITE, call.Sequence};
            }
            break;
        case KRN_ORDINAL_BITMAP_COPY:
            // The module does not look at the copy's result; a failed copy
            // leaves an empty work bitmap, which the resize then refuses.
            emptyWork = failed;
            break;
        case KRN_ORDINAL_BITMAP_COPY_DESCRIPTOR:
            // Nor at this one's: a failed copy leaves a work bitmap of no
            // size, which must not be saved as an image without rows.
            emptyWork = failed;
            break;
        case KRN_ORDINAL_BITMAP_RESIZE:
            if (failed) {
                return {FAULTED_RESIZE_RESULT, call.Sequence};
            }
            if (emptyWork) {
                return {KRN_ERR_NO_PIXELS, call.Sequence};
            }
            break;
        default:
            // The seek (the host's file is at its start already), the set-up
            // of the host's bitmap, the palette, the pixel access and every
            // release: results the module does not use.
            break;
        }
    }
    return {clean.result, 0};
}

std::uint64_t injected = 0;

// Sweeps one kind of call: a clean run, then each call failed alone and
// from there on. `check` looks at each faulted run beyond its result.
void sweep(Entry entry, std::int32_t normal, const std::function<EntryRun(const Fault&)>& runWith,
           const std::function<void(const EntryRun&, const EntryRun&, const Expected&,
                                    const Fault&)>& check)
{
    const EntryRun clean = runWith(Fault{});
    ASSERT_EQ(clean.result, normal) << "the clean run";
    ASSERT_FALSE(clean.calls.empty());
    for (const TestKrnCall& call : clean.calls) {
        for (const bool persist : {false, true}) {
            const std::uint32_t at = call.Sequence;
            const Fault fault{at, persist};
            SCOPED_TRACE(std::string(serviceName(call.Service)) + " (call " + std::to_string(at) +
                         " of " + std::to_string(clean.calls.size()) + ") fails" +
                         (persist ? ", and every call after it" : ""));
            const Expected expected = expectedResult(entry, clean, [&](std::uint32_t sequence) {
                return persist ? sequence >= at : sequence == at;
            });
            const EntryRun run = runWith(fault);
            ++injected;
            EXPECT_EQ(run.result, expected.result);
            EXPECT_TRUE(run.calls.size() >= at && run.calls[at - 1].Faulted != 0)
                << "the fault did not reach the call";
            check(run, clean, expected, fault);
        }
    }
}

void report(const char* what, std::uint64_t before)
{
    std::cout << "[ fault sweep ] " << what << ": " << injected - before << " faults injected\n";
}

// ---------------------------------------------------------------------------

TEST(FaultSweep, Probe)
{
    const ScratchFolder dir;
    const Bytes rowCodes = codes(patternImage());
    struct Kind {
        const char* name;
        Bytes file;
    };
    const std::vector<Kind> kinds{
        {"wrapped", wrappedFile(rowCodes)},
        {"plain version 2", plainFile(reference::VERSION_2, rowCodes)},
        {"plain version 0", plainFile(reference::VERSION_0, rowCodes)},
    };
    const std::uint64_t before = injected;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = dir / "probe.mac";
        writeFile(path, kind.file);
        sweep(
            Entry::probe, FLT_SUCCESS, [&](const Fault& fault) { return runProbe(path, fault); },
            [](const EntryRun& run, const EntryRun&, const Expected&, const Fault&) {
                EXPECT_TRUE(run.releases.empty()) << "the probe gives back what is the host's";
                for (const TestKrnCall& call : run.calls) {
                    EXPECT_TRUE(call.Service == KRN_ORDINAL_FILE_SEEK ||
                                call.Service == KRN_ORDINAL_FILE_READ)
                        << serviceName(call.Service);
                }
            });
    }
    report("probe", before);
}

TEST(FaultSweep, Load)
{
    const ScratchFolder dir;
    const std::vector<Row> image = patternImage();
    const Bytes rowCodes = codes(image);
    std::vector<Row> overrunAt5(image.begin(), image.begin() + 5);
    Bytes overrun = codes(overrunAt5);
    overrun.insert(overrun.end(), {0x81, 0x00});
    struct Kind {
        const char* name;
        Bytes file;
        std::uint32_t flags;
        std::int32_t normal;
    };
    const std::vector<Kind> kinds{
        {"plain version 2", plainFile(reference::VERSION_2, rowCodes), 0, FLT_SUCCESS},
        {"plain version 0", plainFile(reference::VERSION_0, rowCodes), 0, FLT_SUCCESS},
        {"wrapped", wrappedFile(rowCodes), 0, FLT_SUCCESS},
        {"wrapped, descriptor set up already", wrappedFile(rowCodes), BITMAP_FLAG_SET_UP,
         FLT_SUCCESS},
        {"row 5 overruns", wrappedFile(overrun), 0, FLT_FAILURE},
        {"version 3", plainFile(std::array<std::uint8_t, 4>{0, 0, 0, 3}, rowCodes), 0,
         FLT_ERR_FORMAT},
    };
    const std::uint64_t before = injected;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = dir / "load.mac";
        writeFile(path, kind.file);
        const auto runWith = [&](const Fault& fault) { return runLoad(path, kind.flags, fault); };
        sweep(
            Entry::load, kind.normal, runWith,
            [](const EntryRun& run, const EntryRun& clean, const Expected& expected, const Fault&) {
                EXPECT_EQ(run.releases, expectedLoadReleases(run));
                EXPECT_EQ(run.rows, expected.decidedAt == 0 ? clean.rows : 0U) << "rows delivered";
            });

        // The read comes back short instead of failing: every short count
        // gives what the load of the file cut there gives.
        for (const std::size_t count : {std::size_t{0}, std::size_t{639}, std::size_t{640},
                                        std::size_t{1000}, kind.file.size() - 1}) {
            SCOPED_TRACE("the read moves only " + std::to_string(count) + " bytes");
            Fault shortRead;
            shortRead.service = KRN_ORDINAL_FILE_READ;
            shortRead.shortCount = static_cast<std::int32_t>(count);
            const EntryRun run = runWith(shortRead);
            ++injected;
            const reference::LoadOutcome cut =
                reference::load(std::span<const std::uint8_t>(kind.file).first(count));
            EXPECT_EQ(run.result, cut.result);
            EXPECT_EQ(run.rows, cut.rows.size()) << "rows delivered";
            EXPECT_EQ(run.releases, expectedLoadReleases(run));
        }
    }
    report("load", before);
}

TEST(FaultSweep, Save)
{
    const ScratchFolder dir;
    struct Kind {
        const char* name;
        SaveCase save;
        std::int32_t normal;
    };
    SaveCase bottomUp;
    bottomUp.orientation = ORIENTATION_BOTTOM_UP;
    SaveCase resized;
    resized.width = 100;
    resized.height = 100;
    SaveCase asIs;
    asIs.asIs = true;
    SaveCase asIsBottomUp = asIs;
    asIsBottomUp.orientation = ORIENTATION_BOTTOM_UP;
    SaveCase refused;
    refused.refuseFetch = 5;
    const std::vector<Kind> kinds{
        {"copy, top row first", SaveCase{}, FLT_SUCCESS},
        {"copy, bottom row first", bottomUp, FLT_SUCCESS},
        {"copy of 100 x 100, resized", resized, FLT_SUCCESS},
        {"as is, top row first", asIs, FLT_SUCCESS},
        {"as is, bottom row first", asIsBottomUp, FLT_SUCCESS},
        {"SaveFetchRow refuses row 5 with 2", refused, 2},
    };
    const std::string path = dir / "save.mac";
    const std::uint64_t before = injected;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto runWith = [&](const Fault& fault) {
            std::filesystem::remove(path);
            return runSave(kind.save, path, fault);
        };
        const EntryRun clean = runWith(Fault{});
        const std::optional<Bytes> cleanFile = readFile(path);
        const auto checkSave = [&](const EntryRun& run, const EntryRun&, const Expected& expected,
                                   const Fault& fault) {
            EXPECT_EQ(run.releases, expectedSaveReleases(run));
            const bool begun = expected.decidedAt == 0 || expected.decidedAt > clean.beginAfter;
            EXPECT_EQ(run.begins, begun ? 1 : 0) << "SaveBegin calls";
            EXPECT_EQ(run.ends, run.begins) << "SaveEnd calls";
            const std::optional<Bytes> written = readFile(path);
            const bool created =
                std::any_of(run.calls.begin(), run.calls.end(), [](const TestKrnCall& call) {
                    return call.Service == KRN_ORDINAL_FILE_OPEN && call.Result >= 0;
                });
            ASSERT_EQ(written.has_value(), created) << "a file at the path";
            if (!written) {
                return;
            }
            if (run.result == FLT_SUCCESS) {
                EXPECT_EQ(written->size(), cleanFile->size()) << "a saved file of another length";
                EXPECT_TRUE(written == cleanFile) << "the file differs from the clean run's";
            } else {
                EXPECT_EQ(written->size(), static_cast<std::size_t>(std::max(fault.shortCount, 0)))
                    << "a failed save leaves what the write stored, or nothing";
            }
        };
        sweep(Entry::save, kind.normal, runWith, checkSave);

        if (kind.normal != FLT_SUCCESS) {
            continue;
        }
        // The write stores only part of the file: none of it, the headers,
        // the rows without the data fork's padding, all but its last byte.
        ASSERT_GE(cleanFile->size(), reference::WRAPPED_DATA_OFFSET);
        std::size_t rowsEnd = 128;
        for (std::size_t i = 83; i < 87; ++i) {
            rowsEnd += std::size_t{(*cleanFile)[i]} << (8 * (86 - i));
        }
        for (const std::size_t count :
             {std::size_t{0}, std::size_t{640}, rowsEnd, cleanFile->size() - 1}) {
            SCOPED_TRACE("the write stores only " + std::to_string(count) + " bytes");
            Fault shortWrite;
            shortWrite.service = KRN_ORDINAL_FILE_WRITE;
            shortWrite.shortCount = static_cast<std::int32_t>(count);
            const EntryRun run = runWith(shortWrite);
            ++injected;
            EXPECT_EQ(run.result, FLT_ERR_WRITE);
            checkSave(run, clean, Expected{FLT_ERR_WRITE, 0}, shortWrite);
        }
    }
    report("save", before);
}

} // namespace
} // namespace reliability

/*
 * Builds test images and files, and runs the module's probe, load and save once each under a
 * chosen fault, recording what happened. The run functions share one sequence: count live
 * resources, arm the fault, call the module, copy the kernel's call record, reset the test kernel,
 * then compare the counts. The record is turned into a list of releases by name, and a second list
 * is derived from what the same run managed to take, so that a test can compare the two. The fault
 * and the record are global test kernel state, so runs must not overlap.
 */
#include "reliability_support.h"

#include <algorithm>
#include <map>

#include "tests/support/driving_host.h"

namespace reliability {

// The extension test is case-sensitive, so a sample ending in .MAC is left out.
std::vector<std::filesystem::path> sampleFiles()
{
    return testsupport::filesIn(MACPAINT_SAMPLE_DIR, [](const std::filesystem::path& file) {
        return file.extension() == ".mac";
    });
}

// ---------------------------------------------------------------------------

Row patternRow(std::size_t index)
{
    Row row{};
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Runs of four, single bytes and pairs, shifted from row to row.
        const std::size_t phase = (i + index) % 12;
        // The cast keeps the low byte. Row 0 starts F0 four times, then 44 55 66 77, then 0F four
        // times; in row 719 phase 4 gives 68 + 719 = 787, stored as 0x13.
        row[i] = static_cast<std::uint8_t>(phase < 4   ? 0xF0
                                           : phase < 8 ? phase * 17 + index
                                                       : 0x0F);
    }
    return row;
}

std::vector<Row> patternImage()
{
    std::vector<Row> image;
    for (std::size_t index = 0; index < reference::IMAGE_ROWS; ++index) {
        image.push_back(patternRow(index));
    }
    return image;
}

Bytes codes(std::span<const Row> rows)
{
    Bytes all;
    for (const Row& row : rows) {
        // Each row is coded separately, so no code runs across a row boundary and tests can cut or
        // replace whole rows.
        const Bytes coded = reference::encodeRow(row, false);
        all.insert(all.end(), coded.begin(), coded.end());
    }
    return all;
}

Bytes plainFile(std::span<const std::uint8_t, 4> version, const Bytes& rowCodes)
{
    // The header is zeros up to the data offset; the version then overwrites its first four bytes
    // instead of being inserted, which keeps the row codes at that offset.
    Bytes file(reference::PLAIN_DATA_OFFSET, 0);
    std::copy(version.begin(), version.end(), file.begin());
    file.insert(file.end(), rowCodes.begin(), rowCodes.end());
    return file;
}

Bytes wrappedFile(const Bytes& rowCodes)
{
    // The header is made from the length of the codes passed in, even when they are damaged or
    // incomplete on purpose. No padding is added after them.
    Bytes file = reference::savedHeader("Disk:Pattern", rowCodes.size());
    file.insert(file.end(), rowCodes.begin(), rowCodes.end());
    return file;
}

// ---------------------------------------------------------------------------

namespace {

void arm(const Fault& fault)
{
    // The reset comes first so that call numbers start at 1 with the module's own first call,
    // leaving out whatever the test set up before.
    testkrnReset();
    testkrnSetFaultResult(FAULTED_RESIZE_RESULT);
    testkrnSetShortCount(fault.shortCount);
    // Zero means no fault here and for the service below, so a default Fault gives a clean run.
    if (fault.at != 0) {
        testkrnFailAt(fault.at, fault.persist ? 1 : 0);
    }
    if (fault.service != 0) {
        testkrnFailService(fault.service, fault.nth, fault.persist ? 1 : 0);
    }
}

// Blocks by the size the module asks for them with.
[[nodiscard]] std::string blockName(std::uintptr_t size)
{
    if (size == reference::FILE_BUFFER_SIZE || size == reference::SAVE_BUFFER_SIZE) {
        return "buffer";
    }
    if (size == 576) {
        return "row buffer";
    }
    if (size == sizeof(BitmapDescriptor)) {
        return "descriptor";
    }
    return "block of " + std::to_string(size);
}

// The releases in a record, with SaveEnd placed after the kernel call that
// preceded it.
[[nodiscard]] std::vector<std::string> releasesIn(const std::vector<TestKrnCall>& calls,
                                                  std::optional<std::size_t> saveEndAfter)
{
    std::vector<std::string> releases;
    std::map<std::intptr_t, std::string> blocks;
    // Runs one step past the last call, because SaveEnd may come after all of them. With 9 calls
    // made before SaveEnd, its entry goes in ahead of calls[9].
    for (std::size_t i = 0; i <= calls.size(); ++i) {
        if (saveEndAfter == i) {
            releases.emplace_back("SaveEnd");
        }
        if (i == calls.size()) {
            break;
        }
        const TestKrnCall& call = calls[i];
        switch (call.Service) {
        case KRN_ORDINAL_MEM_ALLOC:
            if (call.Result != 0) {
                // An address handed out again takes the name of its newest block.
                blocks[call.Result] = blockName(call.Args[0]);
            }
            break;
        case KRN_ORDINAL_MEM_FREE: {
            // Entries stay in the map after a free, so freeing a block twice lists it twice. An
            // address that was never allocated becomes "unknown block", which no expected list
            // contains.
            const auto block = blocks.find(static_cast<std::intptr_t>(call.Args[0]));
            releases.push_back("free " + (block != blocks.end() ? block->second : "unknown block"));
            break;
        }
        case KRN_ORDINAL_FILE_CLOSE:
            releases.emplace_back("close");
            break;
        case KRN_ORDINAL_BITMAP_RELEASE:
            releases.emplace_back("release pixels");
            break;
        case KRN_ORDINAL_BITMAP_FREE:
            releases.emplace_back("free pixels");
            break;
        default:
            break;
        }
    }
    return releases;
}

[[nodiscard]] bool called(const EntryRun& run, std::int32_t service)
{
    return std::any_of(run.calls.begin(), run.calls.end(),
                       [&](const TestKrnCall& call) { return call.Service == service; });
}

[[nodiscard]] bool opened(const EntryRun& run)
{
    return std::any_of(run.calls.begin(), run.calls.end(), [](const TestKrnCall& call) {
        // Zero counts as a valid file handle, unlike an allocation, where zero means failure.
        return call.Service == KRN_ORDINAL_FILE_OPEN && call.Result >= 0;
    });
}

[[nodiscard]] bool allocated(const EntryRun& run, std::uintptr_t size)
{
    return std::any_of(run.calls.begin(), run.calls.end(), [&](const TestKrnCall& call) {
        return call.Service == KRN_ORDINAL_MEM_ALLOC && call.Args[0] == size && call.Result != 0;
    });
}

void expectNothingLeaked(const LiveCounts& before)
{
    // Compares for equality, so giving back too much fails just as keeping something does.
    EXPECT_EQ(liveCounts(), before) << "resources the call kept";
}

// ---------------------------------------------------------------------------

// The rows a save fetches, from its case, and the kernel calls made before
// SaveBegin and SaveEnd.
struct CaseRows {
    const SaveCase& save;
    std::size_t beginAfter = 0;
    std::size_t endAfter = 0;

    std::int32_t fetch(const BitmapDescriptor& /*work*/, std::int32_t /*index*/, std::size_t n,
                       std::uint8_t* row) const noexcept
    {
        // A case without rows of its own uses the pattern. A case with rows must hold every row
        // asked for: at() throws inside a noexcept function, which ends the process.
        const Row from = save.rows.empty() ? patternRow(n) : save.rows.at(n);
        std::copy(from.begin(), from.end(), row);
        // The refused row is still written before 2 is returned; with refuseFetch 5, rows 0 to 4
        // return 1 and row 5 returns 2.
        return static_cast<std::int32_t>(n) == save.refuseFetch ? 2 : 1;
    }
    void begun() noexcept { beginAfter = testkrnCallCount(); }
    void ended() noexcept { endAfter = testkrnCallCount(); }
};

} // namespace

// Lists only what this run really obtained, in the order it must be given back. If the open fails
// and nothing was allocated, the list is empty.
std::vector<std::string> expectedLoadReleases(const EntryRun& run)
{
    std::vector<std::string> releases;
    if (opened(run)) {
        releases.emplace_back("close");
    }
    if (allocated(run, reference::FILE_BUFFER_SIZE)) {
        releases.emplace_back("free buffer");
    }
    if (allocated(run, 576)) {
        releases.emplace_back("free row buffer");
    }
    return releases;
}

std::vector<std::string> expectedSaveReleases(const EntryRun& run)
{
    std::vector<std::string> releases;
    if (allocated(run, reference::SAVE_BUFFER_SIZE)) {
        releases.emplace_back("free buffer");
    }
    if (opened(run)) {
        releases.emplace_back("close");
    }
    if (run.begins > 0) {
        releases.emplace_back("SaveEnd");
    }
    // Pixel access and the bitmap copy count as soon as they are called, even if they failed,
    // while the file and the memory blocks count only when obtained.
    if (called(run, KRN_ORDINAL_BITMAP_ACCESS)) {
        releases.emplace_back("release pixels");
    }
    if (called(run, KRN_ORDINAL_BITMAP_COPY)) {
        releases.emplace_back("free pixels");
    }
    if (allocated(run, sizeof(BitmapDescriptor))) {
        releases.emplace_back("free descriptor");
    }
    return releases;
}

EntryRun runProbe(const std::string& path, const Fault& fault)
{
    EntryRun run;
    const LiveCounts before = liveCounts();
    // Opened before the fault is armed, so the open is neither recorded nor made to fail. The
    // handle stays the caller's, and is closed below before the counts are compared.
    const KrnFile file = krnFileOpen(path.c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ);
    EXPECT_GE(file, 0) << "cannot open " << path;
    ImageFileInfo info{};
    ProbeRequest request{};
    request.File = file;
    request.Info = &info;
    arm(fault);
    run.result = module().info(&request);
    run.calls = testsupport::kernelCalls();
    // Disarms the fault after the record is copied; a persistent one would otherwise also hit the
    // clean-up calls that follow.
    testkrnReset();
    run.releases = releasesIn(run.calls, std::nullopt);
    (void)krnFileClose(file);
    expectNothingLeaked(before);
    return run;
}

EntryRun runLoad(const std::string& path, std::uint32_t flags, const Fault& fault)
{
    EntryRun run;
    const LiveCounts before = liveCounts();
    testsupport::LoadDriver host(testsupport::RowUse::count);
    BitmapDescriptor bitmap{};
    bitmap.BitsPerPixel = 1;
    bitmap.Flags = flags;
    LoadRequest request = host.request(path.c_str(), &bitmap);
    arm(fault);
    run.result = module().load(&request);
    run.calls = testsupport::kernelCalls();
    testkrnReset();
    run.releases = releasesIn(run.calls, std::nullopt);
    run.rows = host.rowCount();
    EXPECT_FALSE(host.wrongArguments()) << "RowSink's bitmap, row, flags, index, count or user data";
    // What the load handed to the host: pixels from krnBitmapInit, the palette.
    (void)krnBitmapFree(&bitmap);
    (void)krnPaletteFree(bitmap.Palette);
    // Checked after the host's pixels and palette are freed, since those are meant to outlive the
    // load.
    expectNothingLeaked(before);
    return run;
}

EntryRun runSave(const SaveCase& save, const std::string& path, const Fault& fault)
{
    EntryRun run;
    BitmapDescriptor source{};
    EXPECT_EQ(krnBitmapInit(&source, save.width, save.height, 1), KRN_OK);
    source.Orientation = save.orientation;
    // Counted after the source bitmap exists and checked before it is freed, so its pixels are in
    // both counts and a save that released them would show up.
    const LiveCounts before = liveCounts();
    CaseRows rows{save, 0, 0};
    testsupport::SaveDriver<CaseRows> host(rows, true);
    SaveRequest request = host.request(path.c_str(), &source, save.asIs);
    arm(fault);
    run.result = module().save(&request);
    run.calls = testsupport::kernelCalls();
    testkrnReset();
    run.rows = host.fetched();
    run.begins = host.begins();
    run.ends = host.ends();
    run.beginAfter = rows.beginAfter;
    EXPECT_FALSE(host.wrongCalls()) << "the save callbacks' order or arguments";
    // Without a SaveEnd the stored count is still 0, which would wrongly place one before the
    // first call, so no position is passed.
    run.releases =
        releasesIn(run.calls, host.ends() > 0 ? std::optional(rows.endAfter) : std::nullopt);
    expectNothingLeaked(before);
    (void)krnBitmapFree(&source);
    return run;
}

} // namespace reliability

// Every prefix of every real file, sample file and file the module saves
// itself goes through the probe and the load (under the sanitizers, a
// subset: see CUT_STRIDE). A cut file must give a documented result: the
// probe's is the reference's (1, -7 or -9); the load gives -7 until the
// prefix holds the codes of row 719 whole and 1 from there on, having handed
// over exactly the rows complete within the prefix; and nothing is kept,
// whatever the cut.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.h"

namespace reliability {
namespace {

// Under the sanitizers, where decoding runs tens of times slower, files are
// cut at every byte of their first 1,024 (headers, the probe's reads, the
// first rows) and then every 61st byte, a stride that falls on every
// position within the codes over a file. The plain build cuts at every byte.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t CUT_STRIDE = 61;
#else
constexpr std::size_t CUT_STRIDE = 1;
#endif
constexpr std::size_t EVERY_BYTE_BELOW = 1024;

struct Source {
    std::string name;
    Bytes bytes;
};

// Where each row's codes end in a whole file that loads.
[[nodiscard]] std::vector<std::size_t> rowEnds(const Bytes& file)
{
    std::vector<std::size_t> ends;
    std::size_t position =
        reference::isWrapped(file) ? reference::WRAPPED_DATA_OFFSET : reference::PLAIN_DATA_OFFSET;
    const std::span<const std::uint8_t> read =
        std::span<const std::uint8_t>(file).first(std::min(file.size(), reference::FILE_BUFFER_SIZE));
    for (std::size_t row = 0; row < reference::IMAGE_ROWS; ++row) {
        const reference::DecodedRow decoded = reference::decodeRow(read, position);
        if (decoded.outcome != reference::Outcome::complete) {
            break;
        }
        position = decoded.next;
        ends.push_back(position);
    }
    return ends;
}

[[nodiscard]] std::vector<Source> savedSources(const ScratchFolder& dir)
{
    SaveCase pattern;
    SaveCase white;
    white.rows.assign(reference::IMAGE_ROWS, Row{});
    SaveCase bottomUp;
    bottomUp.orientation = ORIENTATION_BOTTOM_UP;
    const std::vector<std::pair<std::string, SaveCase>> saves{
        {"saved pattern", pattern}, {"saved white", white}, {"saved bottom-up", bottomUp}};
    std::vector<Source> sources;
    for (const auto& [name, save] : saves) {
        const std::string path = dir / "saved.mac";
        const EntryRun run = runSave(save, path);
        EXPECT_EQ(run.result, FLT_SUCCESS) << name;
        sources.push_back({name, readFile(path).value_or(Bytes{})});
    }
    return sources;
}

[[nodiscard]] std::vector<Source> fileSources(const std::vector<std::filesystem::path>& files,
                                              const std::string& what, const std::string& where)
{
    if (files.empty()) {
        std::cout << "[ truncation ] no " << what << " in " << where << ": that table is skipped\n";
    }
    std::vector<Source> sources;
    for (const std::filesystem::path& file : files) {
        sources.push_back({file.filename().string(), readFile(file.string()).value_or(Bytes{})});
    }
    return sources;
}

// Cuts each file from its end, one byte at a time, down to nothing.
void sweepPrefixes(const std::vector<Source>& sources)
{
    const ScratchFolder dir;
    const std::string path = dir / "prefix.mac";
    std::uint64_t prefixes = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const Bytes& whole = source.bytes;
        const std::vector<std::size_t> ends = rowEnds(whole);
        ASSERT_EQ(ends.size(), reference::IMAGE_ROWS) << "the whole file does not load";
        writeFile(path, whole);
        for (std::size_t length = whole.size() + 1; length-- > 0;) {
            if (length > EVERY_BYTE_BELOW && length != whole.size() && length % CUT_STRIDE != 0) {
                continue;
            }
            std::filesystem::resize_file(path, length);
            SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
            const std::span<const std::uint8_t> prefix =
                std::span<const std::uint8_t>(whole).first(length);
            ++prefixes;

            const EntryRun probe = runProbe(path);
            EXPECT_EQ(probe.result, reference::probe(prefix).result) << "probe";

            const EntryRun load = runLoad(path);
            const bool headers = length >= reference::WRAPPED_DATA_OFFSET;
            const bool whole720 = headers && length >= ends.back();
            EXPECT_EQ(load.result, whole720 ? FLT_SUCCESS : FLT_ERR_READ) << "load";
            const auto complete = static_cast<std::size_t>(std::count_if(
                ends.begin(), ends.end(), [&](std::size_t end) { return end <= length; }));
            EXPECT_EQ(load.rows, headers ? complete : 0U) << "rows delivered";
            EXPECT_EQ(load.releases, expectedLoadReleases(load));
            // One cut that fails is reported; the thousands after it would
            // only repeat it.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
    std::cout << "[ truncation ] " << prefixes << " prefixes of " << sources.size()
              << " files through the probe and the load\n";
}

TEST(Truncation, FilesTheModuleSaves)
{
    const ScratchFolder dir;
    sweepPrefixes(savedSources(dir));
}

TEST(Truncation, RealFiles)
{
    sweepPrefixes(fileSources(fixtureImages(), "fixtures", fixtureDir().string()));
}

TEST(Truncation, SampleFiles)
{
    sweepPrefixes(fileSources(sampleFiles(), "sample files", MACPAINT_SAMPLE_DIR));
}

} // namespace
} // namespace reliability

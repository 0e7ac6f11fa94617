// Many threads probe, load and save different files through the module at
// once, on the stand-in kernel: every result, row and saved byte must be the
// same as the same request gives on one thread. Built with the tsan preset,
// ThreadSanitizer also reports any data race inside the module or between
// it and the kernel.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/macpaint_filter.h"
#include "tests/support/reference.h"
#include "kernel/hostkrn.h"
#include "tests/support/driving_host.h"
#include "tests/support/module_loader.h"
#include "tests/support/test_files.h"

namespace {

using reference::Bytes;
using reference::Row;

constexpr int THREADS = 8;
constexpr int ITERATIONS = 50;
constexpr int IMAGES = 6;

// Image k: rows that differ from image to image and from row to row, some
// with long runs, some with none, and black and white rows.
[[nodiscard]] std::vector<Row> image(int k)
{
    std::vector<Row> rows(reference::IMAGE_ROWS);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t i = 0; i < MACPAINT_ROW_BYTES; ++i) {
            const std::size_t mix = (r * 31 + i * static_cast<std::size_t>(k + 3)) % 97;
            const std::size_t plain = k % 2 == 0 ? 0x00 : 0xFF;
            rows[r][i] = static_cast<std::uint8_t>(r % 9 == 0 ? plain : mix < 40 ? 0 : mix);
        }
    }
    return rows;
}

// The rows a save fetches: the image's, in order.
struct ImageRows {
    const std::vector<Row>& rows;

    std::int32_t fetch(const BitmapDescriptor& /*work*/, std::int32_t /*index*/, std::size_t n,
                       std::uint8_t* row) const noexcept
    {
        const Row& from = rows[n % rows.size()];
        std::copy(from.begin(), from.end(), row);
        return 1;
    }
};

// A saved file as it is under another path: the MacBinary header carries
// the name, and the name (with the header's CRC) comes from the path; the
// rows and their length stay.
[[nodiscard]] Bytes renamed(const Bytes& file, const std::string& path)
{
    std::size_t fork = 0;
    for (std::size_t i = 83; i < 87; ++i) {
        fork = (fork << 8) | file[i];
    }
    Bytes header = reference::savedHeader(path, fork - reference::MACPAINT_HEADER_SIZE);
    header.insert(header.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()),
                  file.end());
    return header;
}

struct Outcome {
    std::int32_t result = 0;
    std::vector<Row> rows;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Module {
    const testsupport::LoadedModule& loaded;

    [[nodiscard]] std::int32_t probe(const std::string& path) const
    {
        const KrnFile file = krnFileOpen(path.c_str(), KRN_OPEN_BINARY, KRN_PERMIT_READ);
        ImageFileInfo info{};
        ProbeRequest request{};
        request.File = file;
        request.Info = &info;
        const std::int32_t result = loaded.entryPoints().info(&request);
        (void)krnFileClose(file);
        return result;
    }

    [[nodiscard]] Outcome load(const std::string& path) const
    {
        testsupport::LoadDriver host(testsupport::RowUse::keep);
        BitmapDescriptor bitmap{};
        bitmap.BitsPerPixel = 1;
        LoadRequest request = host.request(path.c_str(), &bitmap);
        Outcome outcome;
        outcome.result = loaded.entryPoints().load(&request);
        outcome.rows = host.takeRows();
        (void)krnBitmapFree(&bitmap);
        (void)krnPaletteFree(bitmap.Palette);
        return outcome;
    }

    // Saves the rows from the shared source bitmap (which the module only
    // reads), as a copy or as it is.
    [[nodiscard]] std::int32_t save(const std::string& path, BitmapDescriptor& source,
                                    const std::vector<Row>& rows, bool asIs) const
    {
        ImageRows image{rows};
        testsupport::SaveDriver<ImageRows> host(image, true);
        SaveRequest request = host.request(path.c_str(), &source, asIs);
        return loaded.entryPoints().save(&request);
    }
};

TEST(Concurrency, ThreadsLoadAndSaveDifferentFilesAtOnce)
{
    const testsupport::LoadedModule loaded;
    ASSERT_TRUE(loaded.loaded()) << loaded.error();
    const Module module{loaded};
    const testsupport::ScratchFolder dir;

    BitmapDescriptor source{};
    ASSERT_EQ(krnBitmapInit(&source, 576, 720, 1), KRN_OK);

    // On one thread first: what each save writes and each load hands over.
    std::vector<std::vector<Row>> images;
    std::vector<Bytes> saved;
    std::vector<std::string> loadPaths;
    for (int k = 0; k < IMAGES; ++k) {
        images.push_back(image(k));
        const std::string path = dir / ("image" + std::to_string(k) + ".mac");
        ASSERT_EQ(module.save(path, source, images.back(), k % 2 == 1), FLT_SUCCESS);
        saved.push_back(testsupport::readFile(path).value_or(Bytes{}));
        loadPaths.push_back(path);
    }
    for (const std::filesystem::path& fixture : testsupport::fixtureImages()) {
        if (loadPaths.size() < 2 * IMAGES) {
            loadPaths.push_back(fixture.string());
        }
    }
    std::vector<Outcome> loads;
    std::vector<std::int32_t> probes;
    for (const std::string& path : loadPaths) {
        loads.push_back(module.load(path));
        ASSERT_EQ(loads.back().result, FLT_SUCCESS) << path;
        probes.push_back(module.probe(path));
    }

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = dir / ("thread" + std::to_string(t) + ".mac");
            for (int i = 0; i < ITERATIONS; ++i) {
                const auto k = static_cast<std::size_t>((t * 7 + i) % IMAGES);
                if (module.save(own, source, images[k], k % 2 == 1) != FLT_SUCCESS ||
                    testsupport::readFile(own).value_or(Bytes{}) != renamed(saved[k], own)) {
                    ++mismatches;
                }
                const std::size_t f = static_cast<std::size_t>(t + i) % loadPaths.size();
                if (module.load(loadPaths[f]) != loads[f] ||
                    module.probe(loadPaths[f]) != probes[f]) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0) << "requests that gave other results on many threads";
    (void)krnBitmapFree(&source);
}

} // namespace

// Several threads using one module handle at once, each loading from files
// and from memory and saving, every result what one thread alone gets.
// scripts/reliability.sh runs it under ThreadSanitizer.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library_support.h"
#include "tests/support/test_files.h"

namespace libtest {
namespace {

// The main thread saves one picture file per worker, then the workers share the module handle,
// reloading those files and passing the same pictures through memory. Mismatches and failed calls
// only raise a shared counter, which is judged after the join.
TEST(Threads, LoadAndSaveAtOnceThroughOneModule)
{
    const Module module = defaultModule();
    ASSERT_NE(module, nullptr);
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 12;
    const testsupport::ScratchFolder folder;
    std::vector<Bytes> pictures;
    std::vector<std::string> paths;
    for (int t = 0; t < THREADS; ++t) {
        pictures.push_back(drawnRows(static_cast<unsigned>(t)));
        paths.push_back(folder / ("picture" + std::to_string(t) + ".mac"));
        // Assertions that return early stay ahead of the first thread, so none is left unjoined.
        ASSERT_EQ(macpaint_save_file(module.get(), pictures.back().data(), MACPAINT_STRIDE,
                                     nullptr, paths.back().c_str()),
                  MACPAINT_OK);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is copied because the loop changes it while workers run; the rest is shared by
        // reference and outlives them through the join.
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                // Thread 3 in round 6 takes picture 9 % 8 = 1; twelve rounds bring every thread to
                // all eight pictures.
                const auto k = static_cast<std::size_t>((t + round) % THREADS);
                macpaint_image* image = nullptr;
                if (macpaint_load_file(module.get(), paths[k].c_str(), 0, &image) != MACPAINT_OK ||
                    rowsOf(image) != pictures[k]) {
                    ++wrong;
                }
                macpaint_image_free(image);
                std::uint8_t* data = nullptr;
                std::size_t size = 0;
                if (macpaint_save_memory(module.get(), pictures[k].data(), MACPAINT_STRIDE,
                                         nullptr, &data, &size) != MACPAINT_OK) {
                    ++wrong;
                }
                // Cleared so that a load failing without setting it cannot lead to a second free
                // of the first image.
                image = nullptr;
                if (macpaint_load_memory(module.get(), data, size, 0, &image) != MACPAINT_OK ||
                    rowsOf(image) != pictures[k]) {
                    ++wrong;
                }
                macpaint_image_free(image);
                macpaint_free(data);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace libtest

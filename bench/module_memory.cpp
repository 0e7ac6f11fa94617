// Peak memory of one fltLoad and one fltSave of each image, counted by
// allocators that stand between the module and the kernel, and between the
// whole program and the C heap (bench/bench.sh memory runs it).
//
//   module  the blocks the module takes itself, through krnMemAlloc: this
//           program defines krnMemAlloc and krnMemFree, which the dynamic
//           linker binds the module's imports to before the kernel's, and
//           they count each block at the size asked for, then hand on to the
//           kernel's own services
//   heap    every byte of the C heap, at the sizes malloc gives: what the
//           module takes, and what the kernel takes on its behalf (the
//           save's copy of the bitmap, the palette the load makes, the
//           pixels of a bitmap that the load sets up)
//
// Each figure is the most held at once during the call, beyond what was
// held when it began; the call before it, of the same kind, is not counted.
//
// Usage: module_memory DIR [FIXTURES]
#include <dlfcn.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench/bench_host.h"

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;
}

namespace {

// Bytes held now and the most held since the last reset.
class Gauge {
public:
    void add(std::size_t bytes) noexcept
    {
        const std::int64_t now = live_ += static_cast<std::int64_t>(bytes);
        std::int64_t peak = peak_.load();
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
    }
    void remove(std::size_t bytes) noexcept { live_ -= static_cast<std::int64_t>(bytes); }
    // Starts a measurement: the peak from now on, beyond what is held now.
    [[nodiscard]] std::int64_t reset() noexcept
    {
        const std::int64_t now = live_.load();
        peak_ = now;
        return now;
    }
    [[nodiscard]] std::int64_t peak() const noexcept { return peak_.load(); }

private:
    std::atomic<std::int64_t> live_{0};
    std::atomic<std::int64_t> peak_{0};
};

// The module's blocks, at the sizes it asked for: it holds few at a time.
class BlockTable {
public:
    void taken(const void* block, std::uint32_t size) noexcept
    {
        for (Entry& entry : entries_) {
            if (entry.block == nullptr) {
                entry = {block, size};
                gauge_.add(size);
                ++count_;
                return;
            }
        }
        std::abort();
    }
    void given(const void* block) noexcept
    {
        for (Entry& entry : entries_) {
            if (entry.block == block && block != nullptr) {
                gauge_.remove(entry.size);
                entry = {};
                return;
            }
        }
    }
    [[nodiscard]] Gauge& gauge() noexcept { return gauge_; }
    [[nodiscard]] int count() const noexcept { return count_; }
    void resetCount() noexcept { count_ = 0; }

private:
    struct Entry {
        const void* block = nullptr;
        std::uint32_t size = 0;
    };
    std::array<Entry, 16> entries_{};
    Gauge gauge_;
    int count_ = 0;
};

// Reached from the allocation functions below, which have no other way to
// find them.
Gauge heap;
BlockTable moduleBlocks;

void heapTaken(void* block) noexcept
{
    if (block != nullptr) {
        heap.add(malloc_usable_size(block));
    }
}

void heapGiven(void* block) noexcept
{
    if (block != nullptr) {
        heap.remove(malloc_usable_size(block));
    }
}

template <typename Service>
Service kernelService(const char* name) noexcept
{
    void* const symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::abort();
    }
    return reinterpret_cast<Service>(symbol);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t size) noexcept
{
    void* const block = __libc_malloc(size);
    heapTaken(block);
    return block;
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) noexcept
{
    void* const block = __libc_calloc(count, size);
    heapTaken(block);
    return block;
}

__attribute__((visibility("default"))) void* realloc(void* block, std::size_t size) noexcept
{
    const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* const moved = __libc_realloc(block, size);
    if (moved != nullptr || size == 0) {
        heap.remove(before);
        heapTaken(moved);
    }
    return moved;
}

__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    void* const block = __libc_memalign(alignment, size);
    heapTaken(block);
    return block;
}

__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** block, std::size_t alignment,
                                                          std::size_t size) noexcept
{
    *block = memalign(alignment, size);
    return *block != nullptr ? 0 : ENOMEM;
}

__attribute__((visibility("default"))) void free(void* block) noexcept
{
    heapGiven(block);
    __libc_free(block);
}

__attribute__((visibility("default"))) void* FLT_CALL krnMemAlloc(std::uint32_t size)
{
    using Alloc = void*(FLT_CALL*)(std::uint32_t);
    static const Alloc kernel = kernelService<Alloc>("krnMemAlloc");
    void* const block = kernel(size);
    if (block != nullptr) {
        moduleBlocks.taken(block, size);
    }
    return block;
}

__attribute__((visibility("default"))) std::int32_t FLT_CALL krnMemFree(void* block)
{
    using Free = std::int32_t(FLT_CALL*)(void*);
    static const Free kernel = kernelService<Free>("krnMemFree");
    moduleBlocks.given(block);
    return kernel(block);
}

} // extern "C"

namespace {

void measure(const std::string& call, const std::string& image,
             const std::function<std::int32_t()>& run)
{
    if (run() != FLT_SUCCESS) {
        throw std::runtime_error(call + " " + image + ": the unmeasured call failed");
    }
    const std::int64_t moduleBefore = moduleBlocks.gauge().reset();
    const std::int64_t heapBefore = heap.reset();
    moduleBlocks.resetCount();
    if (run() != FLT_SUCCESS) {
        throw std::runtime_error(call + " " + image + ": the call failed");
    }
    std::printf("%-12s %-9s %8lld %7d %9lld\n", call.c_str(), image.c_str(),
                static_cast<long long>(moduleBlocks.gauge().peak() - moduleBefore),
                moduleBlocks.count(), static_cast<long long>(heap.peak() - heapBefore));
}

void measureImage(const bench::MeasuredImage& image)
{
    bench::Saver saver(image.rows);
    measure("save", image.name, [&] { return saver.save(image.saveTo.c_str(), false); });
    measure("save_as_is", image.name, [&] { return saver.save(image.saveTo.c_str(), true); });
    bench::Loader loader;
    measure("load", image.name, [&] { return loader.load(image.loadFrom.c_str()); });
    measure("load_fresh", image.name,
            [&] { return bench::loadIntoFreshBitmap(image.loadFrom.c_str()); });
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto images = bench::measuredImages(argc, argv);
        if (!images.has_value()) {
            std::fputs("usage: module_memory DIR [FIXTURES]\n", stderr);
            return EXIT_FAILURE;
        }
        std::printf("%-12s %-9s %8s %7s %9s\n", "call", "image", "module", "blocks", "heap");
        for (const bench::MeasuredImage& image : *images) {
            measureImage(image);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "module_memory: %s\n", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

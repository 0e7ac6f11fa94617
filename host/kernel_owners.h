// Small owners of what a call takes from the host kernel, for the module and
// its hosts alike. Each gives back exactly what it holds, once, when it goes
// out of scope or is released early; a call declares its owners so that
// C++'s reverse destruction order is the release order its format requires.
#ifndef HOST_KERNEL_OWNERS_H
#define HOST_KERNEL_OWNERS_H

#include <cstdint>

#include "host/kernel.h"

namespace host {

// A kernel memory block, freed with krnMemFree.
class KernelBlock {
public:
    KernelBlock() noexcept = default;
    KernelBlock(const KernelBlock&) = delete;
    KernelBlock& operator=(const KernelBlock&) = delete;
    ~KernelBlock() { release(); }

    // Takes a new block; false when the kernel gives none.
    [[nodiscard]] bool allocate(std::uint32_t size) noexcept
    {
        block_ = static_cast<std::uint8_t*>(krnMemAlloc(size));
        return block_ != nullptr;
    }

    void release() noexcept
    {
        if (block_ != nullptr) {
            (void)krnMemFree(block_);
            block_ = nullptr;
        }
    }

    [[nodiscard]] std::uint8_t* data() const noexcept { return block_; }

private:
    std::uint8_t* block_ = nullptr;
};

// A file the call opened by name, closed with krnFileClose.
class KernelFile {
public:
    KernelFile() noexcept = default;
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;
    ~KernelFile() { close(); }

    // A negative handle means the file was not opened.
    [[nodiscard]] bool open(const char* path, std::uint32_t flags, std::uint32_t mode) noexcept
    {
        handle_ = krnFileOpen(path, flags, mode);
        return handle_ >= 0;
    }

    void close() noexcept
    {
        if (handle_ >= 0) {
            (void)krnFileClose(handle_);
            handle_ = -1;
        }
    }

    [[nodiscard]] KrnFile handle() const noexcept { return handle_; }

private:
    KrnFile handle_ = -1;
};

// Pixels a bitmap owns, freed with krnBitmapFree.
class OwnedPixels {
public:
    OwnedPixels() noexcept = default;
    OwnedPixels(const OwnedPixels&) = delete;
    OwnedPixels& operator=(const OwnedPixels&) = delete;
    ~OwnedPixels()
    {
        if (bitmap_ != nullptr) {
            (void)krnBitmapFree(bitmap_);
        }
    }

    void own(BitmapDescriptor* bitmap) noexcept { bitmap_ = bitmap; }

private:
    BitmapDescriptor* bitmap_ = nullptr;
};

// Pixel access begun with krnBitmapAccess, ended with krnBitmapRelease.
class PixelAccess {
public:
    PixelAccess() noexcept = default;
    PixelAccess(const PixelAccess&) = delete;
    PixelAccess& operator=(const PixelAccess&) = delete;
    ~PixelAccess()
    {
        if (bitmap_ != nullptr) {
            (void)krnBitmapRelease(bitmap_);
        }
    }

    void begin(BitmapDescriptor* bitmap) noexcept
    {
        (void)krnBitmapAccess(bitmap);
        bitmap_ = bitmap;
    }

private:
    BitmapDescriptor* bitmap_ = nullptr;
};

} // namespace host

#endif // HOST_KERNEL_OWNERS_H

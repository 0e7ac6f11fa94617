// The kernel's services as plain C++ functions. The exported C symbols of the
// kernel library forward to these, and so does the test kernel, which adds its
// own record of every call on top: this layer defines no krn* symbol.
// Behaviour and results are those documented in kernel/hostkrn.h.
#ifndef KERNEL_KERNEL_IMPL_H
#define KERNEL_KERNEL_IMPL_H

#include <cstdint>

#include "kernel/hostkrn.h"

namespace krn {

[[nodiscard]] KrnFile fileOpen(const char* path, std::uint32_t openFlags,
                               std::uint32_t permissionMode) noexcept;
[[nodiscard]] std::int32_t fileRead(KrnFile file, void* buffer, std::uint32_t count) noexcept;
[[nodiscard]] std::int32_t fileWrite(KrnFile file, const void* buffer,
                                     std::uint32_t count) noexcept;
[[nodiscard]] std::int32_t fileSeek(KrnFile file, std::int32_t offset,
                                    std::int32_t origin) noexcept;
[[nodiscard]] std::int32_t fileClose(KrnFile file) noexcept;

[[nodiscard]] void* memAlloc(std::uint32_t size) noexcept;
[[nodiscard]] std::int32_t memFree(void* block) noexcept;

[[nodiscard]] std::int32_t bitmapInit(BitmapDescriptor* bitmap, std::int32_t width,
                                      std::int32_t height, std::int32_t bitsPerPixel) noexcept;
[[nodiscard]] std::int32_t bitmapCopy(BitmapDescriptor* destination,
                                      const BitmapDescriptor* source) noexcept;
[[nodiscard]] std::int32_t bitmapCopyDescriptor(BitmapDescriptor* destination,
                                                const BitmapDescriptor* source) noexcept;
[[nodiscard]] std::int32_t bitmapResize(BitmapDescriptor* bitmap, std::int32_t width,
                                        std::int32_t height, std::uint32_t flags) noexcept;
[[nodiscard]] std::int32_t bitmapAccess(BitmapDescriptor* bitmap) noexcept;
[[nodiscard]] std::int32_t bitmapRelease(BitmapDescriptor* bitmap) noexcept;
[[nodiscard]] std::int32_t bitmapFree(BitmapDescriptor* bitmap) noexcept;
[[nodiscard]] std::uint8_t* bitmapRowAddress(const BitmapDescriptor* bitmap,
                                             std::int32_t row) noexcept;

// Makes a descriptor empty: every member zero, so that it holds no pixels and
// is not set up. What a failed copy leaves in its destination.
void bitmapMakeEmpty(BitmapDescriptor& bitmap) noexcept;

[[nodiscard]] KrnPalette paletteCreate(const std::uint8_t* entries, std::int32_t count) noexcept;
[[nodiscard]] std::int32_t paletteFree(KrnPalette palette) noexcept;
[[nodiscard]] std::int32_t paletteCount(KrnPalette palette) noexcept;
[[nodiscard]] std::int32_t paletteEntry(KrnPalette palette, std::int32_t index,
                                        std::uint8_t* entry) noexcept;

} // namespace krn

#endif // KERNEL_KERNEL_IMPL_H

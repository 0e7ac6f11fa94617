// Memory blocks straight from the C heap: a block is exactly the size asked
// for, so that a memory checker sees an overrun of one byte.
#include <cstdlib>

#include "kernel/kernel_impl.h"

namespace krn {

void* memAlloc(std::uint32_t size) noexcept
{
    // malloc(0) may give null, which would read as "no memory".
    return std::malloc(size == 0 ? 1 : size);
}

std::int32_t memFree(void* block) noexcept
{
    std::free(block);
    return KRN_OK;
}

} // namespace krn

// What the fuzz harnesses share: a check that stops the run and a sink that
// keeps every byte the module hands out.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "tests/support/reference.h"

namespace fuzzing {

// Stops the run; libFuzzer reports the abort as a crash and keeps the input.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Every byte the module hands out is added in here, so that the optimiser
// cannot drop the reads and writes that would show an overflow.
inline void consume(std::span<const std::uint8_t> bytes)
{
    static volatile std::uint32_t sink = 0;
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : bytes) {
        sum += byte;
    }
    sink = sink + sum;
}

} // namespace fuzzing

#endif // FUZZ_FUZZ_SUPPORT_H

#include "cli/libraries/math_library.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {
namespace {

using Pow = double (*)(double, double);

// libm is part of the C library's package, so it is always there; a system
// without it cannot compute a single level, and says so.
[[nodiscard]] Pow loadPow() noexcept
{
    void* const library = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* const pow = library != nullptr ? dlsym(library, "pow") : nullptr;
    if (pow == nullptr) {
        const char* const reason = dlerror();
        std::fprintf(stderr, "macpaint: cannot load pow from libm.so.6: %s\n",
                     reason != nullptr ? reason : "unknown error");
        std::abort();
    }
    return reinterpret_cast<Pow>(pow);
}

} // namespace

double power(double base, double exponent) noexcept
{
    // The cases whose answer the C standard fixes need no library: the two
    // levels of a black-and-white picture come to light through them alone.
    if (base == 1.0 || (base == 0.0 && !std::signbit(base) && exponent > 0.0)) {
        return base;
    }
    static const Pow pow = loadPow();
    return pow(base, exponent);
}

} // namespace cli

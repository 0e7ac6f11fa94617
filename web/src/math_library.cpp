// The page's program links the C library's mathematics whole, so pow is
// called directly.
#include "cli/libraries/math_library.h"

#include <cmath>

namespace cli {

double power(double base, double exponent) noexcept
{
    return std::pow(base, exponent);
}

} // namespace cli

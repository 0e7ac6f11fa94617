// The one function of the C library's mathematics the program needs: pow,
// for the curves that bring grey levels to light. The command loads libm for
// it the first time a picture is brought to light rather than linking it,
// so that the conversions that never are (MacPaint to PBM, a black-and-white
// picture placed pixel for pixel) do not pay for loading it at every start:
// 1 to any power and 0 to a positive one are answered without it.
// The page's build links it (web/src/math_library.cpp).
#ifndef CLI_MATH_LIBRARY_H
#define CLI_MATH_LIBRARY_H

namespace cli {

// base raised to exponent, as the C library's pow gives it.
[[nodiscard]] double power(double base, double exponent) noexcept;

} // namespace cli

#endif // CLI_MATH_LIBRARY_H

// What the library's suites share: the module opened the default way, and
// pictures to save.
#ifndef TESTS_LIBMACPAINT_LIBRARY_SUPPORT_H
#define TESTS_LIBMACPAINT_LIBRARY_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "libmacpaint/include/macpaint/macpaint.h"

namespace libtest {

struct ModuleCloser {
    void operator()(macpaint_module* module) const noexcept { macpaint_module_close(module); }
};
struct ImageFreer {
    void operator()(macpaint_image* image) const noexcept { macpaint_image_free(image); }
};
struct BytesFreer {
    void operator()(std::uint8_t* bytes) const noexcept { macpaint_free(bytes); }
};
using Module = std::unique_ptr<macpaint_module, ModuleCloser>;
using Image = std::unique_ptr<macpaint_image, ImageFreer>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t PICTURE_BYTES = std::size_t{MACPAINT_HEIGHT} * MACPAINT_STRIDE;

// The module beside the library, as a program finds it with no setting.
[[nodiscard]] inline Module defaultModule()
{
    ::unsetenv("MACPAINT_FILTER");
    macpaint_module* module = nullptr;
    EXPECT_EQ(macpaint_module_open(nullptr, &module), MACPAINT_OK);
    return Module(module);
}

// Rows with runs, literals and a few single pixels: every kind of code.
[[nodiscard]] inline Bytes drawnRows(unsigned seed)
{
    Bytes rows(PICTURE_BYTES, 0);
    for (std::size_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        for (std::size_t x = 0; x < MACPAINT_STRIDE; ++x) {
            const std::size_t band = (y / 40 + seed) % 4;
            std::uint8_t value = 0;
            if (band == 1) {
                value = 0xFF;
            } else if (band == 2) {
                value = static_cast<std::uint8_t>((x * 37 + y * 11 + seed) & 0xFF);
            } else if (band == 3) {
                value = (x + y) % 9 == 0 ? 0x81 : 0x00;
            }
            rows[y * MACPAINT_STRIDE + x] = value;
        }
    }
    return rows;
}

// The rows of a saved file held in memory, loaded again.
[[nodiscard]] inline Bytes rowsOf(const macpaint_image* image)
{
    const std::uint8_t* const rows = macpaint_image_rows(image);
    return Bytes(rows, rows + PICTURE_BYTES);
}

} // namespace libtest

#endif // TESTS_LIBMACPAINT_LIBRARY_SUPPORT_H

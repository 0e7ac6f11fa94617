#include "cli/module/results.h"

#include <array>
#include <string_view>

#include "filter/macpaint_filter.h"
#include "kernel/hostkrn.h"

namespace cli {
namespace {

struct ResultText {
    std::int32_t code;
    std::string_view name;
    std::string_view meaning;
};

// The kernel shares -1, -11 and -27 with the module; its other codes reach
// the host only through the save's resize.
constexpr std::array RESULT_TEXTS{
    ResultText{FLT_SUCCESS, "FLT_SUCCESS", "success"},
    ResultText{FLT_FAILURE, "FLT_FAILURE", "a row's codes run past the end of the row"},
    ResultText{FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY", "out of memory"},
    ResultText{KRN_ERR_ARGUMENT, "KRN_ERR_ARGUMENT", "the kernel refused an argument"},
    ResultText{KRN_ERR_NO_PIXELS, "KRN_ERR_NO_PIXELS", "the bitmap has no pixels"},
    ResultText{KRN_ERR_STATE, "KRN_ERR_STATE", "the bitmap was in use"},
    ResultText{FLT_ERR_WRITE, "FLT_ERR_WRITE",
               "the file could not be written whole (a full disk, or an image whose rows code "
               "longer than the 60,000 bytes a MacPaint file holds)"},
    ResultText{FLT_ERR_READ, "FLT_ERR_READ", "the file is cut short or cannot be read"},
    ResultText{FLT_ERR_FORMAT, "FLT_ERR_FORMAT", "not a MacPaint file"},
    ResultText{FLT_ERR_OPEN, "FLT_ERR_OPEN", "the file cannot be opened for reading"},
    ResultText{FLT_ERR_IMAGE_SIZE, "FLT_ERR_IMAGE_SIZE", "the image has the wrong size"},
    ResultText{FLT_ERR_CREATE, "FLT_ERR_CREATE", "the file cannot be created"},
    ResultText{FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL", "unsupported bits per pixel"},
    ResultText{HOST_ERR_BITMAP, "HOST_ERR_BITMAP", "the host was handed a bitmap it cannot use"},
    ResultText{HOST_ERR_PROTOCOL, "HOST_ERR_PROTOCOL", "the module called the host out of turn"},
};

[[nodiscard]] const ResultText* findResult(std::int32_t result) noexcept
{
    for (const ResultText& text : RESULT_TEXTS) {
        if (text.code == result) {
            return &text;
        }
    }
    return nullptr;
}

} // namespace

std::string describeResult(std::int32_t result)
{
    const ResultText* const text = findResult(result);
    return text != nullptr ? std::string(text->meaning) : "result " + std::to_string(result);
}

std::string resultCode(std::int32_t result)
{
    const ResultText* const text = findResult(result);
    return "result " + std::to_string(result) +
           (text != nullptr ? ", " + std::string(text->name) : std::string());
}

} // namespace cli

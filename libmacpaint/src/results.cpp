// The words for every result: the module's codes, the kernel's that reach a
// host through the save's resize, the library's callbacks' and its own.
#include <array>
#include <cstdint>

#include "filter/macpaint_filter.h"
#include "kernel/hostkrn.h"
#include "libmacpaint/include/macpaint/macpaint.h"

namespace {

// The public header restates the module's codes, so that a host needs no
// header but it; they must stay the module's own.
[[nodiscard]] constexpr bool sameCode(std::int32_t a, std::int32_t b) noexcept
{
    // The parameters turn both codes into std::int32_t, so constants declared with different types
    // compare as plain numbers.
    return a == b;
}
// Checked at compile time: changing a value in one header alone stops the build. Codes that belong
// to the library itself, such as MACPAINT_ERR_NO_MODULE, have no counterpart here to be compared
// with.
static_assert(sameCode(MACPAINT_OK, FLT_SUCCESS) &&
              sameCode(MACPAINT_ERR_ROW, FLT_FAILURE) &&
              sameCode(MACPAINT_ERR_NO_MEMORY, FLT_ERR_NO_MEMORY) &&
              sameCode(MACPAINT_ERR_WRITE, FLT_ERR_WRITE) &&
              sameCode(MACPAINT_ERR_READ, FLT_ERR_READ) &&
              sameCode(MACPAINT_ERR_FORMAT, FLT_ERR_FORMAT) &&
              sameCode(MACPAINT_ERR_OPEN, FLT_ERR_OPEN) &&
              sameCode(MACPAINT_ERR_IMAGE_SIZE, FLT_ERR_IMAGE_SIZE) &&
              sameCode(MACPAINT_ERR_CREATE, FLT_ERR_CREATE));

// One row of the table below. Both strings are literals, so the pointers given to callers stay
// good for as long as the library is loaded, and nobody frees them.
struct ResultText {
    std::int32_t code;
    const char* name;
    const char* meaning;
};

// The kernel shares -1, -11 and -27 with the module.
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
    ResultText{MACPAINT_ERR_HOST_BITMAP, "MACPAINT_ERR_HOST_BITMAP",
               "the host was handed a bitmap it cannot use"},
    ResultText{MACPAINT_ERR_HOST_PROTOCOL, "MACPAINT_ERR_HOST_PROTOCOL",
               "the module called the host out of turn"},
    ResultText{MACPAINT_ERR_NO_MODULE, "MACPAINT_ERR_NO_MODULE",
               "the filter module cannot be found or loaded"},
    ResultText{MACPAINT_ERR_ARGUMENT, "MACPAINT_ERR_ARGUMENT",
               "a missing handle or buffer, a stride below 72 or an unknown option"},
    ResultText{MACPAINT_ERR_NAME, "MACPAINT_ERR_NAME",
               "the Mac name has no Mac OS Roman form or is longer than 63 bytes"},
    ResultText{MACPAINT_ERR_NOT_MODULE, "MACPAINT_ERR_NOT_MODULE",
               "not a MacPaint filter module: it lacks fltInfo, fltLoad or fltSave"},
};

// Searches the table from the top, and the first entry with the code wins. A code that the kernel
// and the module share therefore needs one entry, and a second one further down would never be
// found. The pointer returned leads into the constant table.
[[nodiscard]] const ResultText* findResult(std::int32_t result) noexcept
{
    for (const ResultText& text : RESULT_TEXTS) {
        if (text.code == result) {
            return &text;
        }
    }
    // Null marks an unknown code; each of the two callers below chooses its own answer for it.
    return nullptr;
}

} // namespace

extern "C" {

// Never returns null, so a host can print the result without a test. Success has an entry too and
// gives "success".
const char* macpaint_message(int32_t result)
{
    const ResultText* const text = findResult(result);
    return text != nullptr ? text->meaning : "unknown result";
}

// Unlike macpaint_message, returns null for a code not in the table, so a caller must test before
// using the name. Codes the public header restates come back under the module's name:
// MACPAINT_ERR_ROW equals FLT_FAILURE, so it gives "FLT_FAILURE".
const char* macpaint_result_name(int32_t result)
{
    const ResultText* const text = findResult(result);
    return text != nullptr ? text->name : nullptr;
}

} // extern "C"

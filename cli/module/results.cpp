/*
 * Turns result codes into message text, checking first whether the library's table has a name for
 * the code, so that an unknown one still shows its number.
 */
#include "cli/module/results.h"

#include "libmacpaint/include/macpaint/macpaint.h"

namespace cli {

std::string describeResult(std::int32_t result)
{
    return macpaint_result_name(result) != nullptr ? macpaint_message(result)
                                                   : "result " + std::to_string(result);
}

std::string resultCode(std::int32_t result)
{
    const char* const name = macpaint_result_name(result);
    return "result " + std::to_string(result) +
           (name != nullptr ? ", " + std::string(name) : std::string());
}

} // namespace cli

// What a result code means, in words for messages, from libmacpaint's table
// of the module's, the kernel's and the library's codes.
#ifndef CLI_RESULTS_H
#define CLI_RESULTS_H

#include <cstdint>
#include <string>

namespace cli {

// What the result means in words ("not a MacPaint file"), or "result 42"
// when the code is unknown.
[[nodiscard]] std::string describeResult(std::int32_t result);

// The code and its name: "result -9, FLT_ERR_FORMAT".
[[nodiscard]] std::string resultCode(std::int32_t result);

} // namespace cli

#endif // CLI_RESULTS_H

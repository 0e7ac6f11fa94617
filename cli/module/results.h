// What a result code from the module means, in words for messages. The
// module passes the host's own results through unchanged, so the table
// holds the module's codes, the kernel's, and the few that this host's
// callbacks return.
#ifndef CLI_RESULTS_H
#define CLI_RESULTS_H

#include <cstdint>
#include <string>

namespace cli {

// Results of this host's callbacks that end a request. They lie outside the
// module's and the kernel's codes, so a message can tell whose they are.
enum : std::int32_t {
    HOST_ERR_BITMAP = -101,   // a callback was handed a bitmap it cannot use
    HOST_ERR_PROTOCOL = -102, // a callback came out of turn (rows out of order, say)
};

// What the result means in words ("not a MacPaint file"), or "result 42"
// when the code is unknown.
[[nodiscard]] std::string describeResult(std::int32_t result);

// The code and its name: "result -9, FLT_ERR_FORMAT".
[[nodiscard]] std::string resultCode(std::int32_t result);

} // namespace cli

#endif // CLI_RESULTS_H

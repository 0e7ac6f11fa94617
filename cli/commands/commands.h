// The program's commands. Each takes the arguments after its name and
// returns the exit status; usage errors and failures that end the whole
// command are thrown (UsageError, Failure) for main() to report.
#ifndef CLI_COMMANDS_H
#define CLI_COMMANDS_H

#include <span>
#include <string>

namespace cli {

[[nodiscard]] int runInfo(std::span<const std::string> args);
[[nodiscard]] int runDecode(std::span<const std::string> args);
[[nodiscard]] int runEncode(std::span<const std::string> args);
[[nodiscard]] int runSheet(std::span<const std::string> args);
[[nodiscard]] int runList(std::span<const std::string> args);

// The exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

} // namespace cli

#endif // CLI_COMMANDS_H

// Argument parsing for the commands: short options (-o OUT, -oOUT), long
// options (--jobs N, --jobs=N), flags, "--" to end the options, and "-" as an
// ordinary operand (standard output where a command allows it).
#ifndef CLI_COMMAND_LINE_H
#define CLI_COMMAND_LINE_H

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionDefinition {
    char shortName;            // 0 when the option has no short form
    std::string_view longName; // its identity, also in messages
    bool takesValue;
};

class Arguments {
public:
    [[nodiscard]] bool has(std::string_view longName) const;
    // The option's value, if it was given.
    [[nodiscard]] std::optional<std::string> value(std::string_view longName) const;
    [[nodiscard]] const std::vector<std::string>& operands() const noexcept { return operands_; }

private:
    friend Arguments parseArguments(const std::string& command, std::span<const std::string> args,
                                    std::span<const OptionDefinition> definitions);
    std::map<std::string, std::string, std::less<>> options_;
    std::vector<std::string> operands_;
};

// Throws UsageError for an unknown option, a missing value, a value given to
// a flag, or an option given twice.
[[nodiscard]] Arguments parseArguments(const std::string& command,
                                       std::span<const std::string> args,
                                       std::span<const OptionDefinition> definitions);

// A decimal integer in [minimum, maximum]; UsageError naming the option
// otherwise.
[[nodiscard]] std::int32_t parseInteger(const std::string& command, std::string_view option,
                                        const std::string& text, std::int32_t minimum,
                                        std::int32_t maximum);

// A number written in decimals: digits with at most one point among or
// before them, then an optional exponent (e, a sign, digits); nothing for any
// other text, one out of a double's range included. (std::from_chars would
// do, but its double brings in libm at every start for one option.)
[[nodiscard]] std::optional<double> decimalNumber(const std::string& text);

} // namespace cli

#endif // CLI_COMMAND_LINE_H

/*
 * Sorts a command's arguments into named options and operands in one pass from left to right. The
 * parser writes straight into the members of the Arguments that parseArguments returns, and a
 * wrong argument ends the pass with a UsageError, so no half-filled result gets out. Short and
 * long spellings meet in one storing step, which files both under the long name. Values stay text
 * at this stage; the two number functions at the end check and convert such text separately.
 */
#include "cli/commands/command_line.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "cli/errors.h"

namespace cli {
namespace {

// Prefers the short form, so a message about an option typed as "--name" may call it "-n".
[[nodiscard]] std::string displayName(const OptionDefinition& definition)
{
    if (definition.shortName != 0) {
        // The braces make a string of two characters; with parentheses '-' would be taken as a
        // count, giving 45 copies of the letter.
        return std::string{'-', definition.shortName};
    }
    return "--" + std::string(definition.longName);
}

// Holds references and spans to the caller's objects and owns only its position, so it must not
// outlive the call that makes it.
class Parser {
public:
    Parser(const std::string& command, std::span<const std::string> args,
           std::span<const OptionDefinition> definitions,
           std::map<std::string, std::string, std::less<>>& options,
           std::vector<std::string>& operands)
        : command_(command), args_(args), definitions_(definitions), options_(options),
          operands_(operands)
    {
    }

    void run()
    {
        bool optionsEnded = false;
        // The loop header has no increment because next_ moves inside: past the argument here, and
        // once more when takeValue uses up the following one. With "-o", "out", "in", where -o
        // takes a value, "out" never reaches this loop and "in" becomes the operand.
        for (next_ = 0; next_ < args_.size();) {
            const std::string& arg = args_[next_++];
            // Operands may stand between options. An empty argument is an operand too, and after
            // "--" so is one like "-x".
            if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
                operands_.push_back(arg);
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (arg.starts_with("--")) {
                longOption(std::string_view(arg).substr(2));
            } else {
                shortOptions(std::string_view(arg).substr(1));
            }
        }
    }

private:
    void longOption(std::string_view text)
    {
        // Only the first '=' divides: "--a=b=c" gives the value "b=c", and "--a=" gives an empty
        // value rather than taking the next argument. Without '=' the name is the whole text.
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const OptionDefinition* definition =
            find([&](const OptionDefinition& s) { return s.longName == name; });
        if (definition == nullptr) {
            throw UsageError(command_, "unknown option '--" + std::string(name) + "'");
        }
        if (!definition->takesValue) {
            if (equals != std::string_view::npos) {
                throw UsageError(command_, "option '--" + std::string(name) + "' takes no value");
            }
            store(*definition, "");
            return;
        }
        if (equals != std::string_view::npos) {
            store(*definition, std::string(text.substr(equals + 1)));
        } else {
            store(*definition, takeValue(*definition));
        }
    }

    // A cluster of short flags, the last of which may take a value: the rest
    // of the argument, or else the next argument.
    void shortOptions(std::string_view cluster)
    {
        for (std::size_t i = 0; i < cluster.size(); ++i) {
            const char letter = cluster[i];
            const OptionDefinition* definition =
                find([&](const OptionDefinition& s) { return s.shortName == letter; });
            if (definition == nullptr) {
                throw UsageError(command_, std::string("unknown option '-") + letter + "'");
            }
            if (!definition->takesValue) {
                store(*definition, "");
                continue;
            }
            if (i + 1 < cluster.size()) {
                store(*definition, std::string(cluster.substr(i + 1)));
            } else {
                store(*definition, takeValue(*definition));
            }
            // The value has used up the rest of the cluster, so its letters must not be read as
            // further flags.
            return;
        }
    }

    // Takes the next argument whatever it looks like, even "--" or one that starts with a dash,
    // and steps over it so that run() does not see it again.
    [[nodiscard]] std::string takeValue(const OptionDefinition& definition)
    {
        if (next_ >= args_.size()) {
            throw UsageError(command_, "option '" + displayName(definition) + "' needs a value");
        }
        return args_[next_++];
    }

    void store(const OptionDefinition& definition, std::string value)
    {
        // emplace leaves an existing entry as it is and reports it, which catches a repeat even
        // when one spelling was short and the other long.
        const auto [where, inserted] =
            options_.emplace(std::string(definition.longName), std::move(value));
        (void)where;
        if (!inserted) {
            throw UsageError(command_,
                             "option '" + displayName(definition) + "' given more than once");
        }
    }

    // The result points into the caller's definitions; null means that none matched.
    template <typename Match>
    [[nodiscard]] const OptionDefinition* find(Match match) const
    {
        for (const OptionDefinition& definition : definitions_) {
            if (match(definition)) {
                return &definition;
            }
        }
        return nullptr;
    }

    const std::string& command_;
    std::span<const std::string> args_;
    std::span<const OptionDefinition> definitions_;
    std::map<std::string, std::string, std::less<>>& options_;
    std::vector<std::string>& operands_;
    std::size_t next_ = 0;
};

} // namespace

bool Arguments::has(std::string_view longName) const
{
    return options_.find(longName) != options_.end();
}

std::optional<std::string> Arguments::value(std::string_view longName) const
{
    const auto found = options_.find(longName);
    if (found == options_.end()) {
        return std::nullopt;
    }
    return found->second;
}

Arguments parseArguments(const std::string& command, std::span<const std::string> args,
                         std::span<const OptionDefinition> definitions)
{
    Arguments parsed;
    Parser(command, args, definitions, parsed.options_, parsed.operands_).run();
    return parsed;
}

std::int32_t parseInteger(const std::string& command, std::string_view option,
                          const std::string& text, std::int32_t minimum, std::int32_t maximum)
{
    std::int32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes a minus sign but no plus sign or leading blank, and stops at the first
    // character it cannot use: "12x" parses as 12 with stop short of the end, and is refused. A
    // number too large for 32 bits comes back as an error, not as a wrapped value.
    if (text.empty() || error != std::errc{} || stop != end || value < minimum || value > maximum) {
        throw UsageError(command, "option '" + std::string(option) +
                                      "' needs a whole number from " + std::to_string(minimum) +
                                      " to " + std::to_string(maximum) + ", not '" + text + "'");
    }
    return value;
}

std::optional<double> decimalNumber(const std::string& text)
{
    // The form is checked by hand because strtod alone would also take leading blanks, signs,
    // hexadecimal, "inf" and "nan".
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    std::size_t digits = 0;
    while (at < text.size() && digit(text[at])) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && digit(text[at])) {
            ++at;
            ++digits;
        }
    }
    // digits counts both sides of the point, so "5." and ".5" pass but "." does not.
    if (digits == 0) {
        return std::nullopt;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        const std::size_t exponent = at;
        while (at < text.size() && digit(text[at])) {
            ++at;
        }
        // An exponent needs a digit of its own: "1e" and "1e+" are refused.
        if (at == exponent) {
            return std::nullopt;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // The text is all strtod reads of it; the program keeps the C locale's
    // decimal point.
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    // strtod does not clear errno on success, hence the zeroing before the call; "1e999" is turned
    // away here.
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

} // namespace cli

// The program's two kinds of failure. Both carry a finished message; main()
// prints it after the program's name and picks the exit status by the kind.
#ifndef CLI_ERRORS_H
#define CLI_ERRORS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// The command line is wrong: exit status 2, with a pointer to --help.
class UsageError : public std::runtime_error {
public:
    UsageError(std::string command, const std::string& message)
        : std::runtime_error(message), command_(std::move(command))
    {
    }
    // The command whose --help to suggest, empty for the program as a whole.
    [[nodiscard]] const std::string& command() const noexcept { return command_; }

private:
    std::string command_;
};

// A file could not be read, converted or written: exit status 1. The subject
// is the file the message is about (the program's own name is added by main).
// A failure the module reported carries its result code, shown only to a
// user who asks for detail.
class Failure : public std::runtime_error {
public:
    Failure(std::string subject, const std::string& message,
            std::optional<std::int32_t> result = std::nullopt)
        : std::runtime_error(message), subject_(std::move(subject)), result_(result)
    {
    }
    [[nodiscard]] const std::string& subject() const noexcept { return subject_; }
    [[nodiscard]] std::optional<std::int32_t> result() const noexcept { return result_; }

    // "subject: message", the form every report takes; in detail with
    // "(result -9, FLT_ERR_FORMAT)" behind it.
    [[nodiscard]] std::string report(bool detailed = false) const;

private:
    std::string subject_;
    std::optional<std::int32_t> result_;
};

// The text of an errno value, for messages.
[[nodiscard]] std::string systemError(int error);

// The length of the UTF-8 sequence that starts the text; 0 when it starts
// with none (a stray or cut-off byte, or no text).
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text) noexcept;

// Text as the program shows it on a terminal: UTF-8 kept, but every byte
// that could steer the terminal (a control character, C0 or C1, or a byte
// that is not UTF-8) as \xNN, and a backslash doubled, so that no name of a
// file or a Mac name can send escape sequences.
[[nodiscard]] std::string printableText(std::string_view text);

// Prints "macpaint: subject: message" on standard error, printable.
void reportFailure(const std::string& report);

} // namespace cli

#endif // CLI_ERRORS_H

// macpaint: converts MacPaint images to and from other formats through the
// MacPaint filter module, which it loads at run time.
#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/text.h"
#include "cli/writers/formats.h"

namespace cli {
namespace {

// The help, the formats decode writes from their table.
[[nodiscard]] std::string programHelp()
{
    // The call to filled splits the text: the literals on either side, MACPAINT_MODULE_DIR among
    // them, are joined by the compiler, so that macro has to be a string literal. The text before
    // the list of formats is 34 characters wide, which is the 34 passed to filled; change the two
    // together.
    return "Usage: macpaint COMMAND [OPTION]... FILE...\n"
           "Convert MacPaint images to and from PNG, PBM and other image formats.\n"
           "\n"
           "Commands:\n"
           "  info FILE...                    tell whether each FILE is a MacPaint image\n"
           "  decode IN... (-o OUT | -d DIR)  " +
           filled("write MacPaint images as " + fieldList(OUTPUT_FORMATS, &OutputFormat::name),
                  34, 34) +
           "  encode IN -o OUT                save a PNG, JPEG, TIFF or other image as MacPaint\n"
           "  sheet IN... -o SHEET.png        draw a contact sheet of MacPaint images\n"
           "  list CONTAINER...               list the files in BinHex, AppleSingle, zip,\n"
           "                                  tar and other containers\n"
           "\n"
           "  -h, --help     show this help (and 'macpaint COMMAND --help' a command's)\n"
           "  -V, --version  show the version\n"
           "\n"
           "The MacPaint filter module is loaded from the folder " MACPAINT_MODULE_DIR "\n"
           "relative to the program's own folder, or from the file that the\n"
           "environment variable MACPAINT_FILTER names.\n"
           "\n"
           "Exit status: 0 on success, 1 when a file fails, 2 on a usage error.\n";
}

// Ties a command word to the function that carries it out. The function gets the arguments after
// the word and returns the exit status.
struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string>);
};

// A new command needs an entry here and a line in programHelp, which is not built from this table.
constexpr std::array<Command, 5> COMMANDS{
    Command{"info", runInfo},
    Command{"decode", runDecode},
    Command{"encode", runEncode},
    Command{"sheet", runSheet},
    Command{"list", runList},
};

// Only the first argument is examined here. A --help after a command word is left to that command,
// which has its own text.
[[nodiscard]] int run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        throw UsageError("", "no command given");
    }
    const std::string& first = args.front();
    if (first == "--help" || first == "-h") {
        std::fputs(programHelp().c_str(), stdout);
        return EXIT_OK;
    }
    if (first == "--version" || first == "-V") {
        std::printf("macpaint %s\n", MACPAINT_VERSION);
        return EXIT_OK;
    }
    for (const Command& command : COMMANDS) {
        if (first == command.name) {
            // Drops the command word: "info a.mac" passes on just "a.mac". With nothing after the
            // word the span is empty, and the command itself complains.
            return command.run(std::span(args).subspan(1));
        }
    }
    // The empty first argument to UsageError means that no command is to blame, so main points to
    // the general help.
    throw UsageError("", first.starts_with('-') ? "unknown option '" + first + "'"
                                                : "unknown command '" + first + "'");
}

} // namespace
} // namespace cli

int main(int argc, char** argv)
{
    // Skips the program's own name, so the first element is the command word.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const int status = cli::run(args);
        // The last chance to notice that output was lost, which covers the help and version texts
        // too, as they are printed without a check.
        if (std::fflush(stdout) != 0) {
            cli::reportFailure("standard output: cannot write");
            return cli::EXIT_FAILED;
        }
        return status;
    } catch (const cli::UsageError& error) {
        // Carries its own leading space, so that one format serves both cases: "macpaint list:
        // ..." with a command and "macpaint: ..." without.
        const std::string command = error.command().empty() ? "" : " " + error.command();
        // The message may quote what the user typed, so it is made printable before it reaches the
        // terminal.
        std::fprintf(stderr, "macpaint%s: %s\nTry 'macpaint%s --help'.\n", command.c_str(),
                     cli::printableText(error.what()).c_str(), command.c_str());
        return cli::EXIT_USAGE;
    } catch (const cli::Failure& failure) {
        cli::reportFailure(failure.report());
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would otherwise take it, as
        // std::bad_alloc derives from that class.
        cli::reportFailure("out of memory");
    } catch (const std::exception& error) {
        cli::reportFailure(error.what());
    }
    // Reached after each handler except the one for usage errors, which returns a status of its
    // own.
    return cli::EXIT_FAILED;
}

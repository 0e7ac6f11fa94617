// The program's command line: help, version, and every usage error, which
// exits 2, says what is wrong after the program's name, points to --help
// and touches no file.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string_view>

#include "cli/commands/command_line.h"
#include "cli/readers/formats.h"
#include "cli/writers/formats.h"
#include "harness.h"

namespace clitest {
namespace {

// The expected text is searched for inside standard output, so a row pins how a help page opens
// and leaves the rest free to change. Standard error must be exactly empty, which keeps a warning
// from slipping in beside the help.
TEST(CommandLine, HelpAndVersionGoToStandardOutput)
{
    const struct {
        std::vector<std::string> args;
        // In the version rows MACPAINT_VERSION is joined to its neighbours at compile time, so it
        // has to be a string literal. The newline in the fragment means nothing may follow the
        // version on its line.
        std::string expected;
    } cases[] = {
        {{"--help"}, "Usage: macpaint COMMAND"},
        {{"-h"}, "Usage: macpaint COMMAND"},
        {{"info", "--help"}, "Usage: macpaint info [--force] [--json] [-v] FILE..."},
        {{"decode", "--help"}, "Usage: macpaint decode IN -o OUT"},
        {{"decode", "-h"}, "Usage: macpaint decode IN -o OUT"},
        {{"encode", "--help"}, "Usage: macpaint encode IN -o OUT"},
        {{"--version"}, "macpaint " MACPAINT_VERSION "\n"},
        {{"-V"}, "macpaint " MACPAINT_VERSION "\n"},
    };
    for (const auto& c : cases) {
        // Labels a failure with the first two arguments, as in "info --help". front() needs at
        // least one argument, so a row with an empty list cannot be added to this table.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.out.find(c.expected), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
}

// Each row is one command line with one expected complaint. in.mac is never created, so the exact
// messages also show that the command line is judged before the input is opened: a program that
// opened it first would complain of a missing file instead.
TEST(CommandLine, UsageErrorsExitTwoAndTouchNothing)
{
    const ScratchFolder folder;
    const std::string in = folder / "in.mac";
    const std::string out = folder / "out.png";
    // The decode rows mostly write to out.png and the encode rows to out.mac, names those commands
    // accept, so that the fault meant by the row is the one reported. Where encode is given
    // out.png, the name itself is the fault.
    const std::string mac = folder / "out.mac";
    const struct {
        std::vector<std::string> args;
        // Compared in full, without its line end. It has to begin with the program's name, or the
        // program and the command, followed by a colon, because the loop below cuts the hint's
        // command out of it.
        std::string message; // the line on standard error
    } cases[] = {
        {{}, "macpaint: no command given"},
        {{"paint"}, "macpaint: unknown command 'paint'"},
        {{"--colour"}, "macpaint: unknown option '--colour'"},
        {{"info"}, "macpaint info: no file to probe"},
        {{"info", "-x", in}, "macpaint info: unknown option '-x'"},
        {{"decode"}, "macpaint decode: no input file"},
        {{"decode", in}, "macpaint decode: give either -o OUT or -d DIR"},
        {{"decode", in, "-o", out, "-d", folder.path()},
         "macpaint decode: give either -o OUT or -d DIR"},
        {{"decode", in, in, "-o", out},
         "macpaint decode: -o takes one input; write several with -d DIR"},
        {{"decode", in, "-o", folder / "out.xyz"},
         "macpaint decode: cannot tell the format of '" + folder / "out.xyz" +
             "' from its extension: use .png, .pbm, .tif or .tiff, or --format"},
        {{"decode", in, "-o", folder / "out.gif"},
         "macpaint decode: decode writes PNG, PBM or TIFF images, and '" + folder / "out.gif" +
             "' names a GIF file"},
        {{"decode", in, "-o", folder / "out.JPG", "--format", "png"},
         "macpaint decode: decode writes PNG, PBM or TIFF images, and '" + folder / "out.JPG" +
             "' names a JPEG file"},
        {{"decode", in, "-o", out, "--format", "pbm"},
         "macpaint decode: '" + out + "' names a PNG file, and --format asks for pbm"},
        {{"decode", in, "-o", folder / "out.tiff", "--format", "png"},
         "macpaint decode: '" + folder / "out.tiff" +
             "' names a TIFF file, and --format asks for png"},
        {{"decode", in, "-o", out, "--format", "gif"},
         "macpaint decode: option '--format' takes png, pbm or tiff, not 'gif'"},
        {{"decode", in, "-o"}, "macpaint decode: option '-o' needs a value"},
        {{"decode", in, "-o", out, "-o", out}, "macpaint decode: option '-o' given more than once"},
        {{"decode", in, "-d", folder.path(), "-j", "0"},
         "macpaint decode: option '-j' needs a whole number from 1 to 1024, not '0'"},
        {{"decode", in, "-d", folder.path(), "--jobs=lots"},
         "macpaint decode: option '-j' needs a whole number from 1 to 1024, not 'lots'"},
        {{"encode", in}, "macpaint encode: give either -o OUT or -d DIR"},
        {{"encode", "-o", mac}, "macpaint encode: no input file"},
        {{"encode", in, in, "-o", mac},
         "macpaint encode: -o takes one input; write several with -d DIR"},
        {{"encode", in, "-o", out},
         "macpaint encode: encode writes MacPaint images, and '" + out +
             "' names a PNG file; to write one, use decode"},
        {{"encode", in, "-o", folder / "x.tif"},
         "macpaint encode: encode writes MacPaint images, and '" + folder / "x.tif" +
             "' names a TIFF file; to write one, use decode"},
        {{"encode", in, "-o", folder / "x.PGM"},
         "macpaint encode: encode writes MacPaint images, and '" + folder / "x.PGM" +
             "' names a PGM file, which macpaint does not write"},
        {{"encode", in, "-o", folder / "x.jpeg"},
         "macpaint encode: encode writes MacPaint images, and '" + folder / "x.jpeg" +
             "' names a JPEG file, which macpaint does not write"},
        {{"encode", in, "-o", folder / "x.webp"},
         "macpaint encode: encode writes MacPaint images, and '" + folder / "x.webp" +
             "' names a WebP file, which macpaint does not write"},
        {{"encode", in, "-d", folder / "macs", "--name", "x"},
         "macpaint encode: option '--name' names one file: give -o OUT"},
        {{"encode", in, "-o", mac, "--threshold", "128"},
         "macpaint encode: unknown option '--threshold'"},
        {{"encode", in, "-o", mac, "--fit", "--stretch"},
         "macpaint encode: give at most one of --fit, --stretch and --scale"},
        {{"encode", in, "-o", mac, "--scale", "2", "--fit"},
         "macpaint encode: give at most one of --fit, --stretch and --scale"},
        {{"encode", in, "-o", mac, "--scale", "0"},
         "macpaint encode: option '--scale' needs a whole number from 1 to 720, not '0'"},
        {{"encode", in, "-o", mac, "--memory-limit", "0"},
         "macpaint encode: option '--memory-limit' needs a whole number from 1 to 65536, not '0'"},
        {{"encode", in, "-o", mac, "--offset", "10"},
         "macpaint encode: option '--offset' needs X,Y, not '10'"},
        {{"encode", in, "-o", mac, "--offset", "1,2,3"},
         "macpaint encode: option '--offset' needs X,Y, not '1,2,3'"},
        {{"encode", in, "-o", mac, "--offset=-5,x"},
         "macpaint encode: option '--offset' needs a whole number from -10000000 to 10000000, "
         "not 'x'"},
        {{"encode", in, "-o", mac, "--dither", "jarvis"},
         "macpaint encode: option '--dither' takes floyd-steinberg, atkinson, ordered or "
         "threshold[=N], not 'jarvis'"},
        {{"encode", in, "-o", mac, "--dither=threshold=256"},
         "macpaint encode: option '--dither threshold=N' needs a whole number from 0 to 255, "
         "not '256'"},
        {{"encode", in, "-o", mac, "--dither"}, "macpaint encode: option '--dither' needs a value"},
        {{"encode", in, "-o", mac, "--levels", "10"},
         "macpaint encode: option '--levels' needs B,W or B,W,G, not '10'"},
        {{"encode", in, "-o", mac, "--levels", "200,100"},
         "macpaint encode: option '--levels' needs B below W, not '200,100'"},
        {{"encode", in, "-o", mac, "--levels", "0,256"},
         "macpaint encode: option '--levels' needs a whole number from 0 to 255, not '256'"},
        {{"encode", in, "-o", mac, "--levels", "0,255,0"},
         "macpaint encode: option '--levels' needs a gamma from 0.1 to 10, not '0'"},
        {{"encode", in, "-o", mac, "--levels", "0,255,nan"},
         "macpaint encode: option '--levels' needs a gamma from 0.1 to 10, not 'nan'"},
        {{"encode", in, "-o", mac, "--invert=yes"},
         "macpaint encode: option '--invert' takes no value"},
        {{"encode", in, "-o", mac, "--fit=yes"}, "macpaint encode: option '--fit' takes no value"},
    };
    for (const auto& c : cases) {
        // The message labels the row rather than its arguments, since the first row has none and
        // args.front() would be undefined there.
        SCOPED_TRACE(c.message);
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // Only the first colon counts, so later ones in a message or a path do no harm. "macpaint
        // encode: no input file" gives "macpaint encode" and the hint "Try 'macpaint encode
        // --help'.", while "macpaint: no command given" gives "macpaint" and the hint "Try
        // 'macpaint --help'."
        const std::string command = c.message.substr(0, c.message.find(':'));
        // Equality, not a search: a second complaint, or a usage text printed after the hint,
        // would fail the row.
        EXPECT_EQ(outcome.err, c.message + "\nTry '" + command + " --help'.\n");
    }
    // Looked at once, after all the rows, so a failure here does not tell which command line left
    // something behind.
    EXPECT_TRUE(folder.names().empty());
}

// Every extension of the tables of formats, in lower and in upper case: as
// encode's OUT a usage error naming the format; as decode's, one of a format
// decode does not write or of another than --format asks for.
// Decimal numbers are read as std::from_chars reads them: no space, sign,
// hexadecimal or word that strtod alone would take.
TEST(CommandLine, DecimalNumbersAreDigitsWithAPointAndAnExponent)
{
    const struct {
        const char* text;
        // No value means the text is refused. std::from_chars alone would take "-2", "inf" and
        // "nan", and would stop after the first digit of "1e", "2 " or "1,5", so these rows also
        // require that the whole text is used and that it starts with a digit or a point. "1e999"
        // is too large for a double and is refused instead of becoming infinity.
        std::optional<double> value;
    } cases[] = {
        {"2.2", 2.2},    {"10", 10.0},      {".5", 0.5},      {"1.", 1.0},
        {"1e-1", 0.1},   {"25E-1", 2.5},    {"0.1", 0.1},     {"", std::nullopt},
        {".", std::nullopt},   {" 2", std::nullopt},  {"2 ", std::nullopt},
        {"+2", std::nullopt},  {"-2", std::nullopt},  {"0x2", std::nullopt},
        {"1e", std::nullopt},  {"1e+", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e999", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The values are compared exactly, with no tolerance, so "1e-1" has to give the very
        // double that the literal 0.1 gives.
        EXPECT_EQ(cli::decimalNumber(c.text), c.value);
    }
}

// The cases come from the program's own tables, so an extension added to either one is tested with
// no edit here.
TEST(CommandLine, OutputsNamedForAnotherFormatAreRefused)
{
    const ScratchFolder folder;
    const std::string in = folder / "in.mac";
    const auto upper = [](std::string_view text) {
        std::string raised(text);
        for (char& c : raised) {
            // std::toupper is undefined for negative values other than EOF, hence the step through
            // unsigned char. The point of an extension stays as it is: ".tif" becomes ".TIF".
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return raised;
    };
    const auto expectRefused = [](const std::vector<std::string>& args,
                                  const std::string& message) {
        // The output path is the label, so every caller has to keep the order command, input,
        // "-o", path.
        SCOPED_TRACE(args[3]);
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    };
    for (const cli::InputFormat& format : cli::inputFormats()) {
        for (const std::string_view extension : format.extensions) {
            for (const std::string& name : {folder / ("x" + std::string(extension)),
                                            folder / ("X" + upper(extension))}) {
                // The fragment stops at "file" because the ending varies: a format decode can
                // write goes on with "; to write one, use decode", another with ", which macpaint
                // does not write".
                expectRefused({"encode", in, "-o", name},
                              "' names a " + std::string(format.name) + " file");
                // Extensions that decode can write are left out here, since x.pbm with --format
                // pbm agrees with itself and is no usage error. The second loop tests them against
                // a different format.
                if (cli::outputFormatOfExtension(extension) == nullptr) {
                    // A valid --format is given on purpose: it must not override a name that
                    // belongs to a format decode does not write.
                    expectRefused({"decode", in, "-o", name, "--format", "pbm"},
                                  "' names a " + std::string(format.name) + " file");
                }
            }
        }
    }
    for (const cli::OutputFormat& format : cli::OUTPUT_FORMATS) {
        // Picks a format sure to clash: PBM for PNG, and PNG for the others. The test is by
        // address, so the loop has to bind by reference and PNG_OUTPUT has to be the table's own
        // element; with a copy, PNG would be paired with itself and the --format case below would
        // have no clash.
        const cli::OutputFormat& other =
            &format == &cli::PNG_OUTPUT ? cli::PBM_OUTPUT : cli::PNG_OUTPUT;
        for (const std::string_view extension : format.extensions) {
            for (const std::string& name : {folder / ("x" + std::string(extension)),
                                            folder / ("X" + upper(extension))}) {
                expectRefused({"encode", in, "-o", name},
                              "' names a " + std::string(format.name) +
                                  " file; to write one, use decode");
                // The name is the form shown to people and the key is the word typed after
                // --format: x.png with pbm gives "' names a PNG file, and --format asks for pbm".
                expectRefused({"decode", in, "-o", name, "--format", std::string(other.key)},
                              "' names a " + std::string(format.name) +
                                  " file, and --format asks for " + std::string(other.key));
            }
        }
    }
    EXPECT_TRUE(folder.names().empty());
}

TEST(CommandLine, DoubleDashEndsTheOptions)
{
    const ScratchFolder folder;
    const std::string odd = folder / "-odd.mac";
    // Real picture bytes are needed here, unlike in the usage tests, because info has to open and
    // recognise the file.
    writeFile(odd, readText(MACPAINT_SAMPLE));
    // If "--" were itself taken as a file to probe, info would fail to open it and the status
    // would not be 0.
    const Outcome outcome = run({"info", "--", odd});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // rfind with position 0 can match only at the very start, so this asks that the output begins
    // with the path and the verdict; the rest of the line is left open.
    EXPECT_EQ(outcome.out.rfind(odd + ": MacPaint image", 0), 0u) << outcome.out;
}

} // namespace
} // namespace clitest

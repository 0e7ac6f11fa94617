// macpaint encode IN... (-o OUT | -d DIR): pictures in the formats of
// cli/readers/formats.h made into MacPaint pages.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/publish/batch.h"
#include "cli/publish/interrupts.h"
#include "cli/commands/command_line.h"
#include "cli/commands/commands.h"
#include "cli/errors.h"
#include "cli/readers/formats.h"
#include "cli/readers/image_input.h"
#include "cli/readers/input_file.h"
#include "cli/readers/memory_bound.h"
#include "libmacpaint/src/mac_roman.h"
#include "cli/module/macpaint_io.h"
#include "cli/picture/page.h"
#include "cli/publish/parallel.h"
#include "cli/text.h"
#include "cli/writers/formats.h"
#include "containers/apple_single.h"
#include "containers/binhex.h"
#include "containers/hfs_write.h"

namespace cli {
using macpaint::MacName;
using macpaint::fromMacRoman;
using macpaint::macNameOf;
namespace {

// The help, its list of formats from the table.
[[nodiscard]] std::string encodeHelp()
{
    // Only the middle paragraph goes through filled; the usage lines and the option blocks are
    // broken by hand, so a changed option text has to be laid out again here. The formats come
    // from inputFormats(), but numbers such as 48 MiB, 720 and 2047M are typed into the text,
    // while the code takes its limits from constants, so both have to change together.
    return "Usage: macpaint encode IN -o OUT [OPTION]...\n"
           "   or: macpaint encode IN... -d DIR [OPTION]...\n"
           "   or: macpaint encode IN... --hfs DISK.img [--size SIZE] [OPTION]...\n" +
           filled("Read a picture (IN '-': standard input) and save it as a MacPaint page of "
                  "576 x 720 pixels. IN is " +
                      notedListOf(inputFormats()) +
                      ", all but PNG taken as sRGB, or MacPaint (a data fork or MacBinary, its "
                      "bits taken as they are, so that a file comes back bit for bit, wrapped "
                      "or --plain); alpha and a transparent colour are composed "
                      "onto white. A picture that fits the page is placed pixel for pixel, "
                      "centred on white; a larger one is scaled down to fit, proportions kept. "
                      "Shrinking averages areas, enlarging interpolates smoothly, and both, "
                      "like dithering, work in linear light, so a grey "
                      "keeps its brightness: a flat grey comes out with its light as the share "
                      "of white pixels. An output file appears only once it is complete; a "
                      "failed conversion leaves no file behind and an existing file of that "
                      "name as it was. The file carries a MacBinary II header, named after the "
                      "output in Mac OS Roman (':' becomes '/', a character with no Mac OS "
                      "Roman form '?', cut to 31 bytes), written to a stream after IN with .mac, "
                      "from standard input 'untitled' with a warning, and dated (created and "
                      "modified) by IN's modification time, or the time of the save for "
                      "standard input; unless --plain asks for the data fork alone.",
                  0, 0) +
           "\n"
           "  -o, --output OUT     the MacPaint file to write for the one IN: '-' is\n"
           "                       standard output; a device or named pipe is written\n"
           "                       in place; a link is followed and the file it leads\n"
           "                       to replaced, but not another user's link in a\n"
           "                       sticky folder (/tmp)\n"
           "  -d, --directory DIR  write each IN to DIR (made if need be), named after\n"
           "                       IN with the extension .mac\n"
           "      --keep-extension with -d, name each output after IN's whole name:\n"
           "                       photo.jpg gives photo.jpg.mac, so that photo.jpg\n"
           "                       and photo.png keep apart (default: IN's extension\n"
           "                       replaced)\n"
           "  -r, --recursive      with -d, take a folder IN for the files of its\n"
           "                       tree, hidden ones aside, each written under DIR at\n"
           "                       its path within the folder\n"
           "  -n, --no-clobber     leave outputs that exist as they are, and say so\n"
           "                       (default: replace them)\n"
           "  -j, --jobs N         convert N files at a time (default: one for each\n"
           "                       processor), as far as the limits on descriptors\n"
           "                       and memory allow\n"
           "  -v, --verbose        add the module's result code to its messages\n"
           "                       (default: off)\n"
           "      --memory-limit MIB\n"
           "                       the most memory, in MiB, that reading one picture\n"
           "                       may take (1 to 65536); a picture that needs more\n"
           "                       is refused before it is read (default: 48)\n"
           "\n"
           "Placement (at most one of --fit, --stretch and --scale):\n"
           "      --fit            scale the picture up (smoothly) or down to fit the\n"
           "                       page, proportions kept (default for a picture\n"
           "                       larger than 576 x 720)\n"
           "      --stretch        scale the picture to fill the page, proportions\n"
           "                       lost (default: off)\n"
           "      --scale N        make every pixel a block of N x N (1 to 720), for\n"
           "                       pixel art (default: 1 for a picture that fits)\n"
           "      --offset X,Y     put the picture's top left corner at column X,\n"
           "                       row Y of the page; what passes an edge is cut\n"
           "                       (default: centred)\n"
           "\n"
           "Tone:\n"
           "      --dither METHOD  floyd-steinberg (default): error diffusion, every\n"
           "                       grey kept; atkinson: the Macintosh's own, more\n"
           "                       contrast; ordered: an 8 x 8 Bayer pattern;\n"
           "                       threshold[=N]: black below the light of level N\n"
           "                       (0 to 255, default 128), white from it up\n"
           "      --levels B,W[,G] spread levels B to W (0 to 255) over black to\n"
           "                       white, then raise to 1/G (0.1 to 10; above 1\n"
           "                       lightens) (default: 0,255,1)\n"
           "      --invert         make a negative of the picture, after --levels;\n"
           "                       the page around it stays white (default: off)\n"
           "\n"
           "File:\n"
           "      --name NAME      the Mac name of the file, with -o (or --hfs and one\n"
           "                       IN) only, ':' made '/'; any other name is kept,\n"
           "                       'a/../b' or '/' too, and names nothing on disk\n"
           "                       (default: the output's own name; to a stream\n"
           "                       IN's, or 'untitled')\n"
           "      --plain          write the data fork alone: the MacPaint header and\n"
           "                       the rows, as a Mac disk holds them (default: off)\n"
           "      --appledouble    write the data fork alone with an AppleDouble\n"
           "                       sidecar ._NAME beside it holding the type, creator,\n"
           "                       Mac name and dates (not to a stream)\n"
           "      --binhex         write a BinHex 4.0 file; with -d named after IN\n"
           "                       with the extension .hqx, its Mac name the output's\n"
           "                       name without .hqx\n"
           "      --hfs DISK.img   write every IN to one new HFS volume image, in place\n"
           "                       of -o or -d: each file in its root folder, named as\n"
           "                       -d would name it (or --name), a name that is the\n"
           "                       same on a Mac as one before it given ' (2)', ' (3)'\n"
           "                       before its extension; the volume named after DISK\n"
           "                       without its extension\n"
           "      --size SIZE      with --hfs, the volume's size: bytes, or K, M or G\n"
           "                       of 1024 (800K to 2047M) (default: 800K, a floppy)\n"
           "  -h, --help           show this help\n"
           "\n"
           "Exit status: 0 when every IN was converted, 1 otherwise, 2 on a usage\n"
           "error.\n";
}

// Each entry holds the short letter (0 when there is none), the long name and whether a value
// follows. The names are the strings that has() and value() are asked for below, so a renamed
// option has to be renamed there as well. The array's size is written out: one entry too many does
// not compile, while one too few leaves an empty definition at the end.
constexpr std::array<OptionDefinition, 22> ENCODE_OPTIONS{
    OptionDefinition{0, "keep-extension", false}, OptionDefinition{'r', "recursive", false},
    OptionDefinition{0, "name", true},     OptionDefinition{0, "plain", false},
    OptionDefinition{'o', "output", true}, OptionDefinition{'d', "directory", true},
    OptionDefinition{'n', "no-clobber", false}, OptionDefinition{'j', "jobs", true},
    OptionDefinition{'v', "verbose", false}, OptionDefinition{0, "fit", false},
    OptionDefinition{0, "stretch", false}, OptionDefinition{0, "scale", true},
    OptionDefinition{0, "offset", true},   OptionDefinition{0, "dither", true},
    OptionDefinition{0, "levels", true},   OptionDefinition{0, "invert", false},
    OptionDefinition{0, "memory-limit", true}, OptionDefinition{'h', "help", false},
    OptionDefinition{0, "appledouble", false}, OptionDefinition{0, "binhex", false},
    OptionDefinition{0, "hfs", true},      OptionDefinition{0, "size", true},
};

// The limits are taken from the page types themselves, so that the range the command line accepts
// cannot drift from the one those types declare.
constexpr std::int32_t MAX_SCALE = PageLayout::MAX_SCALE;
constexpr std::int32_t MAX_OFFSET = PageLayout::MAX_OFFSET;
constexpr std::int32_t MAX_LEVEL = Levels::MAX_LEVEL;
constexpr double MIN_GAMMA = Levels::MIN_GAMMA;
constexpr double MAX_GAMMA = Levels::MAX_GAMMA;

// The comma-separated parts of an option's value.
[[nodiscard]] std::vector<std::string> parts(const std::string& text)
{
    // The result has at least one part, and empty parts are kept: "0,255" gives two, "5," gives
    // "5" and "", and "" gives a single empty part. Callers can therefore judge the form of a
    // value by the number of parts alone.
    std::vector<std::string> found;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // At the last part comma is npos, and npos - start is still a count far beyond the text's
        // end, which substr cuts to what is left. No separate case is needed for the tail.
        found.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return found;
        }
        start = comma + 1;
    }
}

// Placement options are counted as they are applied and refused afterwards if more than one was
// given, so the order of the blocks decides nothing for an accepted command line. With none given,
// the placement stays as PageLayout sets it by default.
[[nodiscard]] PageLayout layoutOf(const Arguments& arguments)
{
    PageLayout layout;
    int placements = 0;
    if (arguments.has("fit")) {
        layout.placement = Placement::fit;
        ++placements;
    }
    if (arguments.has("stretch")) {
        layout.placement = Placement::stretch;
        ++placements;
    }
    if (const std::optional<std::string> scale = arguments.value("scale")) {
        layout.placement = Placement::scale;
        // The value is parsed before the count is checked, so a bad number after --scale is
        // reported ahead of a clash with --fit or --stretch.
        layout.scale = parseInteger("encode", "--scale", *scale, 1, MAX_SCALE);
        ++placements;
    }
    if (placements > 1) {
        throw UsageError("encode", "give at most one of --fit, --stretch and --scale");
    }
    // The offset is independent of the placement and may accompany each of the three. Left out,
    // layout.offset keeps its default, which the help describes as centred.
    if (const std::optional<std::string> offset = arguments.value("offset")) {
        const std::vector<std::string> xy = parts(*offset);
        if (xy.size() != 2) {
            throw UsageError("encode", "option '--offset' needs X,Y, not '" + *offset + "'");
        }
        // Negative values are allowed, down to -MAX_OFFSET: "-8,16" sets X to -8 and Y to 16, so
        // the picture starts 8 columns left of the page's edge and loses what lies beyond it.
        layout.offset = PageOffset{
            parseInteger("encode", "--offset", xy[0], -MAX_OFFSET, MAX_OFFSET),
            parseInteger("encode", "--offset", xy[1], -MAX_OFFSET, MAX_OFFSET)};
    }
    return layout;
}

// Turns the value of --dither into options. An absent option and an explicit floyd-steinberg both
// return the default-constructed options, so a change of default in DitherOptions would change
// what that name means too.
[[nodiscard]] DitherOptions ditherOf(const std::optional<std::string>& text)
{
    DitherOptions options;
    if (!text.has_value() || *text == "floyd-steinberg") {
        return options;
    }
    if (*text == "atkinson") {
        options.method = DitherMethod::atkinson;
    } else if (*text == "ordered") {
        options.method = DitherMethod::ordered;
    } else if (*text == "threshold") {
        // A bare "threshold" leaves the level as DitherOptions has it; the form with '=' below
        // overrides it.
        options.method = DitherMethod::threshold;
    } else if (text->starts_with("threshold=")) {
        options.method = DitherMethod::threshold;
        // What follows the ten characters of "threshold=" is the number: "threshold=100" passes
        // "100" on and stores 100. The upper bound MAX_LEVEL is what keeps the narrowing to eight
        // bits from losing anything.
        options.threshold = static_cast<std::uint8_t>(parseInteger(
            "encode", "--dither threshold=N", text->substr(std::string_view("threshold=").size()),
            0, MAX_LEVEL));
    } else {
        throw UsageError("encode", "option '--dither' takes floyd-steinberg, atkinson, ordered or "
                                   "threshold[=N], not '" +
                                       *text + "'");
    }
    return options;
}

// Reads B,W or B,W,G. Without a third part the gamma stays at the default of Levels, so "10,200"
// sets the two ends alone.
[[nodiscard]] Levels levelsOf(const std::string& text)
{
    const std::vector<std::string> values = parts(text);
    if (values.size() != 2 && values.size() != 3) {
        throw UsageError("encode", "option '--levels' needs B,W or B,W,G, not '" + text + "'");
    }
    Levels levels;
    levels.black = parseInteger("encode", "--levels", values[0], 0, MAX_LEVEL);
    levels.white = parseInteger("encode", "--levels", values[1], 0, MAX_LEVEL);
    // Equal ends are refused as well as reversed ones, so the returned range is at least one level
    // wide: "127,128" passes, "128,128" does not.
    if (levels.black >= levels.white) {
        throw UsageError("encode", "option '--levels' needs B below W, not '" + text + "'");
    }
    if (values.size() == 3) {
        const std::string& gamma = values[2];
        const std::optional<double> value = decimalNumber(gamma);
        // The 0 put in for an unreadable number is a filler that never leaves this function, since
        // the test below throws when value is empty.
        levels.gamma = value.value_or(0);
        // The comparisons are written as negated acceptances because a NaN compares false with
        // everything: it fails `>=`, so the negation is true and it is refused. Written as `<
        // MIN_GAMMA || > MAX_GAMMA`, the test would let it through.
        if (!value.has_value() || !(levels.gamma >= MIN_GAMMA) || !(levels.gamma <= MAX_GAMMA)) {
            throw UsageError("encode", "option '--levels' needs a gamma from 0.1 to 10, not '" +
                                           gamma + "'");
        }
    }
    return levels;
}

// The Mac name of a file saved from standard input to a stream, which
// has no name of its own to give it.
constexpr const char* UNTITLED = "untitled";

// The MacBinary dates of the file saved from the input: the input's
// modification time, or now for a stream (standard input, a pipe).
[[nodiscard]] std::int64_t dateOf(const std::string& input)
{
    struct stat status {};
    // stat follows a link, so a linked picture gives the date of the file it leads to. A pipe or
    // device, or a path that stat fails on, falls through to the present time; the failure is not
    // reported here.
    if (input != "-" && ::stat(input.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        return static_cast<std::int64_t>(status.st_mtime);
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

// encode writes only MacPaint: an output named like a picture of another
// format, one it reads or one decode writes, is a mistake on the command
// line.
void refuseOtherFormats(const std::string& output)
{
    const std::string extension = extensionOf(output);
    const std::string start = "encode writes MacPaint images, and '" + output + "' names a ";
    // The formats that decode writes are looked up first, because that message can point to the
    // right command. A format found in both tables gets this advice and not the plainer refusal
    // below.
    if (const OutputFormat* written = outputFormatOfExtension(extension)) {
        throw UsageError("encode",
                         start + std::string(written->name) + " file; to write one, use decode");
    }
    if (const InputFormat* read = inputFormatOfExtension(extension)) {
        throw UsageError("encode", start + std::string(read->name) + " file, which macpaint "
                                           "does not write");
    }
}

// How each page is written: a MacBinary II file, the data fork alone, the
// data fork with an AppleDouble sidecar, a BinHex file, or a file on a new
// HFS volume.
enum class Wrapping : std::uint8_t { macBinary, plain, appleDouble, binHex, hfs };

// Finds how the pages are wrapped, MacBinary II when none of the four options is given. The loop
// keeps the last kind it meets, which matters to no one, as two or more are refused right after
// it.
[[nodiscard]] Wrapping wrappingOf(const Arguments& arguments)
{
    Wrapping wrapping = Wrapping::macBinary;
    int given = 0;
    for (const auto& [option, kind] : {std::pair{"plain", Wrapping::plain},
                                       std::pair{"appledouble", Wrapping::appleDouble},
                                       std::pair{"binhex", Wrapping::binHex},
                                       std::pair{"hfs", Wrapping::hfs}}) {
        if (arguments.has(option)) {
            wrapping = kind;
            ++given;
        }
    }
    if (given > 1) {
        throw UsageError("encode", "give at most one of --plain, --appledouble, --binhex and --hfs");
    }
    // This check has to follow the loop, since it needs the final wrapping: --size without --hfs
    // would otherwise be accepted and do nothing.
    if (arguments.has("size") && wrapping != Wrapping::hfs) {
        throw UsageError("encode", "option '--size' is the size of the volume --hfs writes");
    }
    return wrapping;
}

// A volume's size as hformat's users give it: bytes, or a number of K, M
// or G of 1024 bytes.
[[nodiscard]] std::uint64_t volumeSizeOf(const std::string& text)
{
    std::uint64_t number = 0;
    const char* const end = text.data() + text.size();
    // from_chars takes digits alone here, with no sign or leading blank, and leaves stop at the
    // first character it did not use. For "800K" number is 800 and the rest, "K", is the unit.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    const std::string_view unit(stop, static_cast<std::size_t>(end - stop));
    // -1 marks an unknown unit. It must be caught before it is used as a shift count, which the
    // short-circuit in the expression for bytes does.
    int shift = -1;
    if (unit.empty()) {
        shift = 0;
    } else if (unit == "K" || unit == "k") {
        shift = 10;
    } else if (unit == "M" || unit == "m") {
        shift = 20;
    } else if (unit == "G" || unit == "g") {
        shift = 30;
    }
    // The number is compared with the limit shifted down, so that the shift up cannot overflow.
    // With the limit of 2047M that the message names, "2G" is refused because 2 exceeds 2047M >>
    // 30, which is 1. Zero stands for a refused value, as it lies below the smallest volume.
    const std::uint64_t bytes = shift < 0 || number > (containers::HFS_MOST_BYTES >> shift)
                                    ? 0
                                    : number << shift;
    // "800K" becomes 819200 bytes, which is 1600 blocks of 512, and passes; "1000000" is large
    // enough but not a multiple of 512. The test of stop catches a text with no digits at all, and
    // error a number too long for 64 bits.
    if (text.empty() || error != std::errc{} || stop == text.data() || bytes % 512 != 0 ||
        bytes < containers::HFS_FLOPPY_BYTES || bytes > containers::HFS_MOST_BYTES) {
        throw UsageError("encode", "option '--size' needs a size from 800K to 2047M, a multiple of "
                                   "512 bytes (bytes, or K, M or G), not '" +
                                       text + "'");
    }
    return bytes;
}

// The Mac name (Mac OS Roman) of the file saved from `input`: the name
// asked for (--name), else `fileName`, that of the file written; to a
// stream ("") the input's with .mac, or from standard input 'untitled'.
// Characters of a name that Mac OS Roman lacks, and standard input's want
// of a name, bring a warning about `subject`.
struct GivenName {
    // Mac OS Roman bytes, not text for the terminal; they pass through fromMacRoman before they
    // are shown in a message.
    std::string bytes;
    // Handed back and not printed here, because the function runs inside tasks that may work side
    // by side and the caller decides when, or whether, it is shown.
    std::optional<std::string> warning;
};

// An empty fileName is the sign for a stream. --name is weighed first, so with it even standard
// input to a stream gets the name asked for and no warning that it lacks one.
[[nodiscard]] GivenName macNameFor(const std::optional<std::string>& asked,
                                   const std::string& fileName, const std::string& input,
                                   const std::string& subject)
{
    GivenName given;
    if (!asked.has_value() && fileName.empty()) {
        if (input == "-") {
            given.bytes = macNameOf(UNTITLED).bytes;
            given.warning = std::string(STANDARD_INPUT_NAME) +
                            ": warning: no name to give the Mac file; it is named '" + UNTITLED +
                            "' (--name NAME names it)";
        } else {
            // The input's path stands in for the missing output name, so a picture converted to
            // standard output still arrives on the Mac under a name drawn from its own.
            given.bytes = macNameOf(streamFileName(input)).bytes;
        }
        return given;
    }
    const MacName macName = macNameOf(asked.has_value() ? *asked : fileName);
    given.bytes = macName.bytes;
    // replaced counts the characters that had no Mac OS Roman form. The message shows the name
    // converted back from its bytes, so the user sees what the Mac will show, substitutes and cut
    // included.
    if (macName.replaced != 0) {
        given.warning = subject + ": warning: " + std::to_string(macName.replaced) +
                        " character(s) of the name have no Mac OS Roman form; the Mac name is '" +
                        fromMacRoman(macName.bytes) + "'";
    }
    return given;
}

// The Mac file of a page: its data fork, type PNTG, creator MPNT, name and
// dates, for a container to hold.
[[nodiscard]] containers::MacFile macFileOf(std::vector<std::uint8_t> dataFork,
                                            const std::string& macName, std::int64_t date)
{
    containers::MacFile file;
    // The name goes back from Mac OS Roman to the text form the containers take. Since it has been
    // through macNameOf before, characters lost there stay replaced here.
    file.macName = fromMacRoman(macName);
    file.type = containers::FourCC{'P', 'N', 'T', 'G'};
    file.creator = containers::FourCC{'M', 'P', 'N', 'T'};
    // An HFS date is 32 bits from 1904, zero meaning none.
    file.created = std::clamp<std::int64_t>(date, 1 - containers::MAC_EPOCH_OFFSET,
                                            std::int64_t{0xFFFFFFFF} - containers::MAC_EPOCH_OFFSET);
    file.modified = file.created;
    file.dataFork = std::move(dataFork);
    return file;
}

// The name of a BinHex file without its extension .hqx: the name of the
// Mac file it holds.
[[nodiscard]] std::string withoutHqx(const std::string& fileName)
{
    const std::string extension = extensionOf(fileName);
    // "page.hqx" becomes "page", while "page.mac" comes back whole. The length cut off is that of
    // the extension found, so the rest of the name keeps its spelling.
    return extension == ".hqx" ? fileName.substr(0, fileName.size() - extension.size()) : fileName;
}

// One page written to the target as `wrapping` asks.
void writePage(const FilterModule& module, const Raster& page, Wrapping wrapping,
               const std::string& subject, const OutputTarget& target, Publisher& publisher,
               std::size_t ticket, const MacFileOptions& file)
{
    // saveMacPaint handles these two by itself, with file.plain telling them apart. The remaining
    // wrappings need the data fork in memory first, to be put into a container or written beside
    // one.
    if (wrapping == Wrapping::macBinary || wrapping == Wrapping::plain) {
        saveMacPaint(module, page, subject, target, publisher, ticket, file);
        return;
    }
    // The container takes its name and date from the same MacFileOptions that saveMacPaint uses,
    // so the caller prepares them once for each wrapping. Without them the name is empty and the
    // date is 0, the start of 1970.
    const containers::MacFile mac = macFileOf(savedDataFork(module, page, target.name),
                                              file.macName.value_or(""), file.date.value_or(0));
    if (wrapping == Wrapping::binHex) {
        const std::string text = containers::writeBinHex(mac);
        // The text is passed as a view of its bytes, so `text` has to stay in scope for the call.
        writeOutput(publisher, target,
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, ticket);
        return;
    }
    // The sidecar is found by its place next to the file, so this wrapping needs a target of the
    // kind file; streams and devices are refused before anything is written.
    if (target.kind != OutputTarget::Kind::file) {
        throw Failure(target.name, "--appledouble writes a sidecar beside the file, and a stream "
                                   "or device has no folder to hold it");
    }
    const std::string fileName = outputFileName(target.path);
    // Such an output would look like a sidecar itself, and its own sidecar would carry the prefix
    // twice.
    if (fileName.starts_with("._")) {
        throw Failure(target.name, "a name that begins with '._' is an AppleDouble sidecar's");
    }
    // The sidecar goes in the same folder as the target: "out/page.mac" is joined by
    // "out/._page.mac". It is examined before either file is handed to the publisher, so an
    // exception raised here leaves nothing written for this input.
    const OutputTarget sidecar = examineOutput(
        (std::filesystem::path(target.path).parent_path() / containers::appleDoubleName(fileName))
            .string());
    // Both files go out under the one ticket, which ties the data fork and its sidecar to the same
    // input in the publisher's reports.
    writeOutput(publisher, target, mac.dataFork, ticket);
    writeOutput(publisher, sidecar, containers::writeAppleDouble(mac), ticket);
}

// What each input of encode --hfs became.
struct VolumeEntry {
    // Holds the input and the name for its file; the output field is a bare name here, since no
    // folder is involved.
    Job job;
    // Empty until the page is made, and still empty afterwards if the input failed. The steps
    // after the tasks use this, not the report, to tell success from failure.
    std::optional<containers::MacFile> file;
    // May be set even when the input failed, because the name is worked out before the picture is
    // read.
    std::optional<std::string> warning;
    std::string report; // why it failed, "" when it did not
};

// encode --hfs DISK: every input's page made a file on one new HFS volume,
// the image written as any output is (whole or not at all) once every page
// is made. An input that fails is reported and left off the volume; with
// none left, no image is written.
[[nodiscard]] int encodeToVolume(const Arguments& arguments, const std::string& disk,
                                 const std::optional<std::string>& name,
                                 const BatchSettings& settings,
                                 const std::function<Raster(const std::string&, Scratch&,
                                                            const FilterModule&)>& pageOf)
{
    // The checks on the command line come first and throw UsageError, so a wrong combination is
    // refused before the module is located or a picture is opened.
    const std::vector<std::string>& inputs = arguments.operands();
    if (arguments.has("output") || arguments.has("directory")) {
        throw UsageError("encode", "--hfs writes the one disk image: give no -o or -d");
    }
    if (inputs.empty()) {
        throw UsageError("encode", "no input file");
    }
    if (arguments.has("recursive")) {
        throw UsageError("encode", "-r names the files of a folder: give -d DIR");
    }
    if (name.has_value() && inputs.size() > 1) {
        throw UsageError("encode", "option '--name' names one file: give one IN");
    }
    // The code below adds a single entry for standard input however often '-' occurs, so it relies
    // on this check to rule out a second one.
    requireStandardInputAtMostOnce("encode", inputs);
    refuseOtherFormats(disk);
    const std::uint64_t size = arguments.value("size").has_value()
                                   ? volumeSizeOf(*arguments.value("size"))
                                   : containers::HFS_FLOPPY_BYTES;
    // Each file is named as -d would name it, in no folder.
    std::vector<std::string> named;
    // Standard input is set aside because it has no path from which jobsIntoFolder could make a
    // name.
    std::copy_if(inputs.begin(), inputs.end(), std::back_inserter(named),
                 [](const std::string& input) { return input != "-"; });
    std::vector<VolumeEntry> entries;
    // The sizes differ exactly when '-' was among the inputs. Its entry is put first wherever it
    // stood: "a.png - b.png" gives the order '-', a.png, b.png. The empty output name makes
    // macNameFor fall back to "untitled" unless --name is given.
    if (named.size() != inputs.size()) {
        entries.push_back({Job{"-", "", std::nullopt}, std::nullopt, std::nullopt, ""});
    }
    FolderNaming naming;
    naming.keepExtension = arguments.has("keep-extension");
    // The empty folder leaves the outputs as bare names, and the jobs come back with a refusal
    // where an input cannot be given one. keepExtension has to be set before this call, as the
    // names are settled here.
    for (Job& job : jobsIntoFolder("encode", named, "", ".mac", naming)) {
        entries.push_back({std::move(job), std::nullopt, std::nullopt, ""});
    }

    const OutputTarget target = examineOutput(disk);
    // With --no-clobber the run ends here, before any picture is read, and counts as a success. A
    // stream is exempt because there is no earlier file in it to keep.
    if (settings.keepExisting && target.exists && target.kind != OutputTarget::Kind::stream) {
        reportFailure(disk + ": exists; left as it is");
        return EXIT_OK;
    }
    const FilterModule module(locateFilterModule());
    Publisher publisher(settings.keepExisting, false);
    Scratch scratch;
    // The guard captures both objects by reference and is declared after them, so it is destroyed
    // before them. Moving it above either one would break that order.
    const InterruptGuard guard([&publisher, &scratch] {
        publisher.abandon();
        scratch.abandon();
    });
    {
        // The inner block ends the progress line's life before the warnings and failures below are
        // printed.
        ProgressLine progress(settings.verb, entries.size());
        // Tasks may run side by side, yet need no lock on the entries: each writes to the element
        // of its own index, and the vector is not resized while they run. Messages are stored in
        // the entry and printed later, so their order does not depend on which task ends first.
        runTasks(entries.size(), settings.jobs, [&](std::size_t i) {
            VolumeEntry& entry = entries[i];
            const std::string& input = entry.job.input;
            const std::string subject = input == "-" ? STANDARD_INPUT_NAME : input;
            // A job refused when the names were made is not converted; its reason becomes the
            // entry's report, and it still counts towards the progress.
            if (entry.job.refusal.has_value()) {
                entry.report = *entry.job.refusal;
                progress.advance();
                return;
            }
            // An exception is turned into this entry's report, so one bad picture does not stop
            // the others. bad_alloc derives from std::exception, so its handler has to stand
            // before the general one.
            try {
                GivenName given = macNameFor(name, entry.job.output, input, disk + ": " + subject);
                entry.warning = std::move(given.warning);
                // The page is drawn, saved by the module and cut down to its data fork in one
                // expression, and the fork stays in memory until the image is built. The volume
                // can then be laid out with all the files known.
                entry.file = macFileOf(savedDataFork(module, pageOf(input, scratch, module), subject),
                                       given.bytes, dateOf(input));
            } catch (const Failure& failure) {
                entry.report = failure.report(settings.detailed);
            } catch (const std::bad_alloc&) {
                entry.report = subject + ": out of memory";
            } catch (const std::exception& error) {
                entry.report = subject + ": " + error.what();
            }
            progress.advance();
        });
    }

    // The names as the volume has them, those taken already given a
    // suffix, in the order of the inputs.
    std::vector<std::string> asked;
    // Only the inputs that succeeded ask for a name, so a failed one neither takes a name nor
    // pushes another to a suffix.
    for (const VolumeEntry& entry : entries) {
        if (entry.file.has_value()) {
            asked.push_back(entry.file->macName);
        }
    }
    const std::vector<std::string> distinct = containers::distinctHfsNames(asked);
    std::vector<containers::MacFile> files;
    std::size_t failed = 0;
    for (VolumeEntry& entry : entries) {
        if (entry.warning.has_value()) {
            reportFailure(*entry.warning);
        }
        if (!entry.file.has_value()) {
            reportFailure(entry.report);
            ++failed;
            continue;
        }
        // files.size() is the number of successes handled so far and hence the index of this
        // entry's name. If the first of three inputs failed, the second reads distinct[0] and the
        // third distinct[1]. The push_back at the end of the loop keeps the two in step, so
        // nothing may skip it after this point.
        const std::string& given = distinct[files.size()];
        if (given != entry.file->macName) {
            reportFailure(disk + ": warning: the name '" + entry.file->macName + "' is taken on "
                          "the volume (the case of letters aside); " + entry.job.input +
                          " is named '" + given + "'");
            // The new name must be stored in the file itself, as writeHfs is given the files and
            // not the list of names.
            entry.file->macName = given;
        }
        files.push_back(std::move(*entry.file));
    }
    // Each failure has been reported by now, so this message adds just the consequence for the
    // image. A run in which some inputs succeeded goes on and writes those.
    if (files.empty()) {
        throw Failure(disk, "no input could be converted; no disk image written");
    }

    containers::HfsVolume volume;
    // "disks/Art.img" gives the volume name "Art". A stream has no file name to take, and a path
    // with no last part gives an empty stem; both become "Untitled".
    const std::filesystem::path stem = std::filesystem::path(disk).filename().stem();
    volume.name = target.kind == OutputTarget::Kind::stream || stem.empty() ? "Untitled"
                                                                           : stem.string();
    volume.bytes = size;
    // The volume is dated by this run, unlike its files, which carry the dates of their inputs.
    volume.date = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<std::uint8_t> image;
    // The container library's own error is turned into a Failure that names the disk, the form in
    // which the other errors of this command are reported.
    try {
        image = containers::writeHfs(volume, files);
    } catch (const containers::HfsWriteError& error) {
        throw Failure(disk, error.what());
    }
    // The image is the single output of the run, so its ticket is simply 0.
    writeOutput(publisher, target, image, 0);
    // finish() yields the outputs that failed, and with one output the first entry settles the
    // result, hence the return inside the loop. An empty report stands for a lack of memory. When
    // the loop has nothing to go through, the image was published.
    for (const auto& [ticket, report] : publisher.finish()) {
        reportFailure(report.empty() ? disk + ": out of memory" : report);
        return EXIT_FAILED;
    }
    // With a single entry the failure has already been told in full, and a count would add
    // nothing.
    if (failed != 0 && entries.size() > 1) {
        std::fprintf(stderr, "macpaint: %zu of %zu files failed\n", failed, entries.size());
    }
    // The exit status is a failure if an input was left off, even though the image with the
    // remaining files has been written.
    return failed == 0 ? EXIT_OK : EXIT_FAILED;
}

} // namespace

// Turns the whole command line into settings first, then either hands over to encodeToVolume or
// builds one job for each output and runs them as a batch. Both ways share pageOf, so a picture is
// read and dithered alike whatever the wrapping.
int runEncode(std::span<const std::string> args)
{
    const Arguments arguments = parseArguments("encode", args, ENCODE_OPTIONS);
    // Help is answered before the other options are examined, so it works beside a value that
    // would be refused further down.
    if (arguments.has("help")) {
        std::fputs(encodeHelp().c_str(), stdout);
        return EXIT_OK;
    }
    const Wrapping wrapping = wrappingOf(arguments);
    PageOptions options;
    options.layout = layoutOf(arguments);
    options.dither = ditherOf(arguments.value("dither"));
    if (const std::optional<std::string> levels = arguments.value("levels")) {
        options.adjustments.levels = levelsOf(*levels);
    }
    options.adjustments.invert = arguments.has("invert");
    const BatchSettings settings = batchSettingsOf("encode", arguments, "encoded");

    const std::optional<std::string> limit = arguments.value("memory-limit");
    // The option is given in MiB and parsed from 1 to MAX_MEMORY_LIMIT_MIB, then converted once;
    // the limit is passed to each read and is not a total for the batch.
    const std::uint64_t memoryLimit =
        mebibytes(limit.has_value() ? parseInteger("encode", MEMORY_LIMIT_OPTION, *limit, 1,
                                                   MAX_MEMORY_LIMIT_MIB)
                                    : DEFAULT_MEMORY_LIMIT_MIB);

    const std::optional<std::string> name = arguments.value("name");
    // An empty --name has to be refused here, because macNameFor asks just whether a name was
    // given and would store the empty one in the file.
    if (name.has_value() && name->empty()) {
        throw UsageError("encode", "option '--name' needs a name");
    }
    // The module reads a MacPaint input, and saves every page.
    const auto pageOf = [&](const std::string& input, Scratch& scratch,
                            const FilterModule& module) {
        // Each call has a PageMaker of its own, and the captured options and limit are not changed
        // after this point, so calls for several inputs can run at once. The captures are
        // references to locals of runEncode, which outlive both users of the lambda.
        PageMaker page(input == "-" ? STANDARD_INPUT_NAME : input, options);
        // The callback gives the reader a temporary file from the run's scratch space when it
        // needs one. The reader feeds the picture to the page maker, so finish() may be called
        // only after it returns.
        readImageFile(
            input, [&](const std::string& copied) { return scratch.unnamedFile(copied); },
            memoryLimit, module, page);
        return page.finish();
    };
    // --hfs leaves here, ahead of destinationOf, since it takes its output from its own option and
    // refuses -o and -d itself.
    if (wrapping == Wrapping::hfs) {
        return encodeToVolume(arguments, *arguments.value("hfs"), name, settings, pageOf);
    }

    const std::vector<std::string>& inputs = arguments.operands();
    const Destination destination = destinationOf("encode", arguments);
    refuseFolderOutput("encode", destination.output);
    const std::optional<std::string>& output = destination.output;
    const std::optional<std::string>& directory = destination.directory;
    if (output.has_value()) {
        refuseOtherFormats(*output);
    }
    // With -d there may be many outputs, each named after its input, so one Mac name for them is
    // refused even when a single IN is given.
    if (name.has_value() && directory.has_value()) {
        throw UsageError("encode", "option '--name' names one file: give -o OUT");
    }

    const bool plain = wrapping == Wrapping::plain;
    // The extension applies to names made for a folder, which is why BinHex files get .hqx there.
    // The jobs are complete before the batch starts, so the folders they need are known.
    const std::vector<Job> jobs =
        jobsOf("encode", inputs, destination, wrapping == Wrapping::binHex ? ".hqx" : ".mac",
               folderNamingOf("encode", arguments, destination));
    // Folders are made up front from the finished list of jobs, so the tasks, which may run side
    // by side, find them in place.
    if (directory.has_value()) {
        makeFolders(*directory, jobs);
    }
    // One module serves the whole batch; it is const and passed by reference to each task.
    const FilterModule module(locateFilterModule());
    return runBatch(
        jobs, settings,
        [&](const std::string& input, const OutputTarget& target, Publisher& publisher,
            Scratch& scratch, std::size_t ticket) -> std::optional<std::string> {
            // The Mac name: as asked, else the name of the file written (a
            // BinHex file's without .hqx), else (to a stream) the input's
            // with .mac; standard input to a stream has none, and gets one.
            const bool toStream = target.kind == OutputTarget::Kind::stream;
            // An empty name tells macNameFor that the output is a stream, and withoutHqx leaves it
            // empty, so BinHex to a stream is named after the input too.
            const std::string fileName = toStream ? std::string() : outputFileName(target.path);
            GivenName given =
                macNameFor(name, wrapping == Wrapping::binHex ? withoutHqx(fileName) : fileName,
                           input, target.name);
            MacFileOptions file;
            file.plain = plain;
            file.date = dateOf(input);
            file.macName = std::move(given.bytes);
            const std::string subject = input == "-" ? STANDARD_INPUT_NAME : input;
            // The page is made while the arguments are evaluated, so if reading the picture
            // throws, writePage is not entered and nothing is handed to the publisher for this
            // input.
            writePage(module, pageOf(input, scratch, module), wrapping, subject, target, publisher,
                      ticket, file);
            // The data fork alone carries no name to warn of.
            return plain ? std::nullopt : std::move(given.warning);
        });
}

} // namespace cli

/*
 * Runs a command-line program for the tests and makes and reads back the picture files they
 * compare. A run builds the child's arguments and environment, sends its output to files or to a
 * pseudo-terminal, waits for it and returns its status and text. Pictures pass through one plain
 * form, a byte per pixel with 1 for black, which is packed into PBM or PNG bytes and unpacked
 * again. PNG work goes through libpng on memory buffers, and its errors jump back to small
 * functions that return false, which their callers turn into exceptions.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>

extern char** environ;

namespace clitest {
namespace {

// Takes the reason from errno, so nothing that may change errno can run between the failing call
// and this one.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}


// The result borrows the strings' own buffers, so the strings must outlive it and stay unchanged
// while it is in use.
[[nodiscard]] std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    // posix_spawn finds the end of both the argument and the environment list by a null pointer.
    result.push_back(nullptr);
    return result;
}

// A pseudo-terminal whose far end becomes the child's standard error.
class PseudoTerminal {
public:
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        // The far end can be opened only after it has been granted and unlocked, so these calls
        // come before ptsname and open.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            fail("pseudo-terminal");
        }
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) {
            fail("pseudo-terminal");
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal()
    {
        closeSlave();
        ::close(master_);
    }

    [[nodiscard]] int slave() const noexcept { return slave_; }
    // Can be called more than once: run() closes this end early, and the destructor then finds -1
    // and does nothing.
    void closeSlave()
    {
        if (slave_ >= 0) {
            ::close(slave_);
            slave_ = -1;
        }
    }

    // Everything the child wrote, once it has closed its end.
    [[nodiscard]] std::string drain() const
    {
        // The parent must call closeSlave() first. While it still holds the far end open, read
        // would go on waiting after the child had gone.
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            // Once the far end is closed everywhere, some systems report end of file (0) and
            // others an error (-1), so both end the text.
            if (got <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int master_;
    // -1 means closed or not yet opened.
    int slave_ = -1;
};

// libpng reports errors by longjmp; these plain frames hold nothing to
// destroy.
void pngError(png_structp png, png_const_charp message)
{
    // The error pointer is the caller's message array, and 200 must match its size in pngBytes()
    // and parsePng(). A longer message is cut short.
    std::snprintf(static_cast<char*>(png_get_error_ptr(png)), 200, "%s", message);
    // libpng requires that its error handler never returns. This goes back to the setjmp of
    // whichever function below is running.
    png_longjmp(png, 1);
}

struct MemoryOutput {
    std::string bytes;
};

void writeToMemory(png_structp png, png_bytep data, std::size_t count)
{
    static_cast<MemoryOutput*>(png_get_io_ptr(png))
        ->bytes.append(reinterpret_cast<char*>(data), count);
}

// The string needs no flushing, but with a null pointer here libpng could use its default flush,
// which expects a FILE.
void flushNothing(png_structp /*png*/)
{
}

struct MemoryInput {
    const std::string* bytes;
    std::size_t position;
};

void readFromMemory(png_structp png, png_bytep data, std::size_t count)
{
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    // The position never passes the size, so the subtraction cannot wrap round. png_error does not
    // return, so a short input never reaches the copy.
    if (input->bytes->size() - input->position < count) {
        png_error(png, "short PNG");
    }
    std::memcpy(data, input->bytes->data() + input->position, count);
    input->position += count;
}

// Returns false when libpng reports an error, with the text left in the message array. The caller
// owns the structures and the rows and frees them either way.
[[nodiscard]] bool writePngRows(png_structp png, png_infop info, const PngImage& image,
                                png_bytepp rows) noexcept
{
    // setjmp returns 0 when first called. An error in a later libpng call arrives here again with
    // a nonzero value.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), image.bitDepth, image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty()) {
        // Three bytes, red, green and blue, make one palette entry, so 6 bytes give 2 entries.
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(image.palette.data()),
                     static_cast<int>(image.palette.size() / 3));
    }
    if (!image.paletteAlpha.empty()) {
        png_set_tRNS(png, info, image.paletteAlpha.data(),
                     static_cast<int>(image.paletteAlpha.size()), nullptr);
    }
    if (image.transparentGrey.has_value()) {
        png_color_16 colour{};
        colour.gray = *image.transparentGrey;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // Writes the chunks that go before the pixels, so the header, palette and transparency must be
    // set by now.
    png_write_info(png, info);
    (void)png_set_interlace_handling(png);
    // Goes over the rows once for each pass, so an interlaced image takes the same full set of
    // rows as a plain one.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

struct PngRead {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = 0;
    int bitDepth = 0;
    std::optional<PngDensity> density;
};

// Leaves the reader set to give one grey byte per pixel, which is the row size parsePng()
// allocates before it calls readPngRows().
[[nodiscard]] bool readPngHeader(png_structp png, png_infop info, PngRead* header) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    // Read before the conversions below are set, so these values describe the file as stored.
    // parsePng() needs that to tell a 1-bit grey file.
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->colourType = png_get_color_type(png, info);
    header->bitDepth = png_get_bit_depth(png, info);
    png_uint_32 across = 0;
    png_uint_32 down = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &across, &down, &unit) != 0) {
        header->density = PngDensity{across, down, unit};
    }
    // Read back as 8-bit grey, whatever it is.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    // A palette image also has the colour bit set, and png_set_expand has it turned into RGB, so
    // it is made grey here too. The 1 asks for no warning or error on coloured pixels, and the two
    // -1 values choose libpng's default weights.
    if ((header->colourType & PNG_COLOR_MASK_COLOR) != 0) {
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    (void)png_set_interlace_handling(png);
    // Makes the conversions take effect, so it must follow all of them and come before any row is
    // read.
    png_read_update_info(png, info);
    return true;
}

// Sets its own jump target, because the one set in readPngHeader() ended when that function
// returned.
[[nodiscard]] bool readPngRows(png_structp png, png_infop info, png_bytepp rows) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

} // namespace

// Copies the test's own environment without the names in changes, then adds those that have a
// value. With A set to "1" and B set to nullopt, the child gets A=1 and no B at all.
std::vector<std::string>
environmentWith(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (changes.find(name) == changes.end()) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value.has_value()) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

Outcome run(const std::vector<std::string>& args, const RunOptions& options)
{
    const ScratchFolder capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";

    // This first string is both the path that is run and the child's own argv[0]. posix_spawn does
    // not search PATH, so it has to be a usable path.
    std::vector<std::string> argv{options.program.empty() ? std::string(MACPAINT_PROGRAM)
                                                          : options.program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environmentWith(options.environment);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    std::optional<PseudoTerminal> terminal;
    if (options.terminalStandardError) {
        terminal.emplace();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its standard input gets end of file at once instead of waiting on the
    // test's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (terminal.has_value()) {
        posix_spawn_file_actions_adddup2(&actions, terminal->slave(), 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argvPointers[0], &actions, nullptr, argvPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns its error number rather than setting errno, and fail() reads errno.
        errno = spawned;
        fail("cannot run " + argv[0]);
    }

    Outcome outcome;
    if (terminal.has_value()) {
        // The terminal is read to its end before waitpid. A child that filled the terminal's
        // buffer would otherwise block on writing while the parent waited for it to exit.
        terminal->closeSlave();
        outcome.err = terminal->drain();
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR only means trying
    // again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    // A child ended by a signal gets 128 plus the signal's number, as shells report it: signal 9
    // gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = readText(outPath);
    if (!terminal.has_value()) {
        outcome.err = readText(errPath);
    }
    return outcome;
}

// A failing command is recorded as a test failure but does not end the test, so a caller that
// depends on the command must check the result.
bool shell(const std::string& command)
{
    RunOptions options;
    options.program = "/bin/sh";
    const Outcome outcome = run({"-c", command}, options);
    EXPECT_EQ(outcome.status, 0) << command << "\n" << outcome.err;
    return outcome.status == 0;
}

// The single quotes keep spaces and dollar signs from the shell. The path goes in as it is, so it
// must not hold a single quote itself.
std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

Picture blankPicture(int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.black.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return picture;
}

// Adds up the pixels, which works because each is 0 or 1. The picture must have at least one
// pixel, as the sum is divided by their count.
double blackShare(const Picture& picture)
{
    double black = 0;
    for (const std::uint8_t pixel : picture.black) {
        black += pixel;
    }
    return black / static_cast<double>(picture.black.size());
}

Picture detailedPicture()
{
    Picture picture = blankPicture(576, 720);
    // A fixed start gives the same noise, and so the same picture, on every call.
    std::uint32_t state = 12345;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            bool black = false;
            if (y < 240) {
                state = state * 1103515245u + 12345u; // noise: literal rows
                black = ((state >> 16) & 1) != 0;
            } else if (y < 480) {
                // Cells 3 wide and 5 high take turns. In row 240, y / 5 is 48, so x from 0 to 2 is
                // black and from 3 to 5 white.
                black = ((x / 3 + y / 5) % 2) == 0; // slanted bands
            } else {
                // The disc lies around x 288, y 600 with a radius just under 100, so it covers
                // rows 501 to 699 and stays clear of the bottom edge.
                black = (x - 288) * (x - 288) + (y - 600) * (y - 600) < 100 * 100 || x == 0 ||
                        x == 575 || y == 719; // a disc and the edges
            }
            picture.set(x, y, black);
        }
    }
    return picture;
}

// Gives the raw form, P4, or with plain the text form, P1. In both, 1 stands for black, as in
// Picture, so no value is turned round.
std::string pbmBytes(const Picture& picture, bool plain)
{
    std::string bytes = std::string(plain ? "P1" : "P4") + "\n# made by the test\n" +
                        std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    for (int y = 0; y < picture.height; ++y) {
        if (plain) {
            for (int x = 0; x < picture.width; ++x) {
                bytes += picture.at(x, y) ? '1' : '0';
                // Breaks the line after every 35th pixel: 35 digits, 34 spaces and the line break
                // come to 70 characters.
                bytes += (x % 35 == 34) ? '\n' : ' ';
            }
            bytes += '\n';
            continue;
        }
        for (int x = 0; x < picture.width; x += 8) {
            std::uint8_t byte = 0;
            // The leftmost pixel takes the highest bit. In a row 10 wide the second byte holds
            // pixels 8 and 9 in bits 0x80 and 0x40, and the rest stay 0, so each row starts on a
            // new byte.
            for (int bit = 0; bit < 8 && x + bit < picture.width; ++bit) {
                if (picture.at(x + bit, y)) {
                    byte = static_cast<std::uint8_t>(byte | (0x80u >> bit));
                }
            }
            bytes += static_cast<char>(byte);
        }
    }
    return bytes;
}

Picture parsePbm(const std::string& bytes)
{
    const std::optional<testsupport::Pbm> pbm = testsupport::parsePbm(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!pbm.has_value()) {
        throw std::runtime_error("not a raw PBM");
    }
    Picture picture = blankPicture(pbm->width, pbm->height);
    // Rows are rounded up to whole bytes: a width of 10 gives 2. Pixel 9 is then in byte 1,
    // shifted down by 6.
    const auto stride = static_cast<std::size_t>((pbm->width + 7) / 8);
    for (int y = 0; y < pbm->height; ++y) {
        const std::uint8_t* row = pbm->raster.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < pbm->width; ++x) {
            picture.set(x, y, ((row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1) != 0);
        }
    }
    return picture;
}

// The image must hold height times width times channels samples, row by row. Palette and plain
// grey images have one channel.
std::string pngBytes(const PngImage& image)
{
    const int channels = image.colourType == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
                         : image.colourType == PNG_COLOR_TYPE_RGB       ? 3
                         : image.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                        : 1;
    // Samples packed as PNG stores them: big-endian, several to a byte below 8 bits.
    const std::size_t samplesPerRow = static_cast<std::size_t>(image.width * channels);
    const std::size_t rowBytes = (samplesPerRow * static_cast<std::size_t>(image.bitDepth) + 7) / 8;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(image.height), 0);
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        rows.push_back(row);
        for (std::size_t i = 0; i < samplesPerRow; ++i) {
            const std::uint16_t sample =
                image.samples[static_cast<std::size_t>(y) * samplesPerRow + i];
            if (image.bitDepth == 16) {
                row[2 * i] = static_cast<std::uint8_t>(sample >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(sample);
            } else if (image.bitDepth == 8) {
                row[i] = static_cast<std::uint8_t>(sample);
            } else {
                // With 2 bits a sample, sample 5 starts at bit 10, which is byte 1 with a shift of
                // 8 - 2 - 2 = 4. A sample must fit its depth, or it would spill into its
                // neighbours' bits.
                const std::size_t bit = i * static_cast<std::size_t>(image.bitDepth);
                const int shift = 8 - image.bitDepth - static_cast<int>(bit % 8);
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (sample << shift));
            }
        }
    }

    char message[200] = {};
    MemoryOutput output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, pngError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &output, writeToMemory, flushNothing);
    const bool written = writePngRows(png, info, image, rows.data());
    // Freed before the throw, so a failed write leaves nothing behind.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw std::runtime_error(std::string("libpng: ") + message);
    }
    return output.bytes;
}

PngImage blackAndWhitePng(const Picture& picture, int colourType, int bitDepth, bool interlaced)
{
    PngImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.colourType = colourType;
    image.bitDepth = bitDepth;
    image.interlaced = interlaced;
    // The largest sample the depth can hold: 1 for 1 bit, 255 for 8 and 65535 for 16.
    const auto white = static_cast<std::uint16_t>((1u << bitDepth) - 1);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Entry 0 is black and entry 1 white, matching the indexes pushed below.
        image.palette = {0, 0, 0, 255, 255, 255};
    }
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const bool black = picture.at(x, y);
            switch (colourType) {
            case PNG_COLOR_TYPE_PALETTE:
                image.samples.push_back(black ? 0 : 1);
                break;
            case PNG_COLOR_TYPE_GRAY:
                image.samples.push_back(black ? 0 : white);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                // Alpha is at its largest value, so each pixel is fully opaque and only its colour
                // counts.
                image.samples.insert(image.samples.end(),
                                     {black ? std::uint16_t{0} : white, white});
                break;
            case PNG_COLOR_TYPE_RGB:
                image.samples.insert(image.samples.end(), 3, black ? std::uint16_t{0} : white);
                break;
            default:
                image.samples.insert(image.samples.end(), 3, black ? std::uint16_t{0} : white);
                image.samples.push_back(white);
                break;
            }
        }
    }
    return image;
}

// Works in two steps because the rows can be allocated only once the header has given the size.
// They are allocated here, outside the functions that libpng's errors jump out of.
ReadPng parsePng(const std::string& bytes)
{
    char message[200] = {};
    MemoryInput input{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, pngError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &input, readFromMemory);
    PngRead header;
    ReadPng result;
    bool ok = readPngHeader(png, info, &header);
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (ok) {
        pixels.assign(static_cast<std::size_t>(header.width) * header.height, 0);
        for (png_uint_32 y = 0; y < header.height; ++y) {
            rows.push_back(pixels.data() + static_cast<std::size_t>(y) * header.width);
        }
        ok = readPngRows(png, info, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        throw std::runtime_error(std::string("libpng: ") + message);
    }
    result.oneBitGrey = header.colourType == PNG_COLOR_TYPE_GRAY && header.bitDepth == 1;
    result.density = header.density;
    result.picture = blankPicture(static_cast<int>(header.width), static_cast<int>(header.height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Grey below the middle counts as black: 127 gives 1 and 128 gives 0.
        result.picture.black[i] = pixels[i] < 128 ? 1 : 0;
    }
    return result;
}

// Finding no images gives nullopt, never an empty list, so a caller can tell that there is nothing
// to test with.
std::optional<std::vector<std::string>> fixtureFiles()
{
    std::vector<std::string> files;
    for (const std::filesystem::path& image : fixtureImages()) {
        files.push_back(image.string());
    }
    if (files.empty()) {
        return std::nullopt;
    }
    return files;
}

std::string macBinaryName(const std::string& file)
{
    // The length byte and the 63 bytes of the name field after it end at byte 64, so a shorter
    // file gives an empty name.
    if (file.size() < 65) {
        return {};
    }
    // Read as unsigned, so a byte of 0x80 or more becomes a large length, which is then cut to 63,
    // and not a negative one.
    const auto length = static_cast<std::uint8_t>(file[1]);
    return file.substr(2, std::min<std::size_t>(length, 63));
}

} // namespace clitest

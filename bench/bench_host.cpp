/*
 * Makes four one-bit pictures in memory and moves them through the filter module, with plain file
 * reads and writes as the baseline beside it. The common currency is a packed buffer of
 * IMAGE_BYTES: the picture makers return one, Saver copies it into a kernel bitmap for fltSave,
 * and Loader fills a kernel bitmap through fltLoad and hands the pixels back in the same form. The
 * measured calls return the module's or kernel's result codes, while the setup helpers loadRows
 * and saveRows turn a failure into an exception. measuredImages joins the two halves: it pairs
 * rows with the path to save to and the path to load from.
 */
#include "bench/bench_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

#include "cli/picture/dither.h"
#include "cli/picture/resample.h"
#include "examples/drawing.h"
#include "tests/support/test_files.h"

namespace bench {
namespace {

// The canvas's black pixels as 720 rows of 72 bytes, 1 bits black.
[[nodiscard]] std::vector<std::uint8_t> bitsOf(const drawing::Canvas& canvas)
{
    // Starts all white, so only pixels exactly equal to BLACK set a bit. The leftmost pixel of a
    // byte is its high bit: x = 10, y = 2 lands in byte 2 * 72 + 1 = 145 with mask 0x80 >> 2 =
    // 0x20.
    std::vector<std::uint8_t> bytes(IMAGE_BYTES, 0);
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        const std::uint8_t* const levels = canvas.raster().row(y);
        for (std::int32_t x = 0; x < MACPAINT_WIDTH; ++x) {
            if (levels[x] == drawing::BLACK) {
                const auto at = static_cast<std::size_t>(y) * MACPAINT_ROW_BYTES +
                                static_cast<std::size_t>(x / 8);
                bytes[at] = static_cast<std::uint8_t>(bytes[at] | (0x80U >> (x % 8)));
            }
        }
    }
    return bytes;
}

// A page as drawn in MacPaint: a frame, a title, a diagram of boxes, rings
// and lines, and a column of body text.
std::vector<std::uint8_t> textPage()
{
    static constexpr std::array<const char*, 4> BODY{
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG AND RUNS",
        "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS BEFORE NIGHT",
        "SPHINX OF BLACK QUARTZ JUDGE MY VOW AS THE BELL RINGS",
        "HOW VEXINGLY QUICK DAFT ZEBRAS JUMP OVER A WALL TODAY",
    };
    drawing::Canvas page;
    page.frame(8, 8, MACPAINT_WIDTH - 16, MACPAINT_HEIGHT - 16, 3);
    page.text(40, 30, "MACPAINT DRAWING", 4);
    page.line(24, 72, MACPAINT_WIDTH - 24, 72);
    page.frame(40, 96, 200, 164, 2);
    page.frame(300, 120, 220, 80, 1);
    page.ring(140, 178, 59.0, 2.0);
    page.ring(410, 250, 43.5, 3.0);
    page.line(240, 178, 365, 250);
    page.line(300, 200, 240, 260);
    page.text(60, 270, "FIGURE ONE", 2);
    for (int line = 0; line < 40; ++line) {
        page.text(32, 310 + line * 10, BODY[static_cast<std::size_t>(line) % BODY.size()], 1);
    }
    return bitsOf(page);
}

// A shaded sphere on a graded background, dithered to one bit by the
// macpaint command's own error diffusion: the texture of a scanned
// photograph.
std::vector<std::uint8_t> ditheredShading()
{
    constexpr std::int32_t cx = MACPAINT_WIDTH / 2;
    constexpr std::int32_t cy = MACPAINT_HEIGHT / 2;
    constexpr std::int32_t radius = 230;
    // Grey level 0 to 255 in integer arithmetic. The centre gives 160; 100 pixels up and left of
    // it gives 160 + 104 - 22 = 242, and the mirrored point down and right gives 160 - 104 - 22 =
    // 34. The last term darkens the sphere towards its rim.
    const auto grey = [&](std::int32_t x, std::int32_t y) -> std::int32_t {
        const std::int32_t dx = x - cx;
        const std::int32_t dy = y - cy;
        const std::int32_t d2 = dx * dx + dy * dy;
        if (d2 < radius * radius) {
            // Lit from the upper left: brighter towards (-1, -1).
            return std::clamp(160 - (dx + dy) * 120 / radius - d2 * 60 / (radius * radius), 0, 255);
        }
        // Outside the sphere the level depends on y alone, from 64 in the top row to 223 in the
        // bottom one.
        return 64 + y * 160 / MACPAINT_HEIGHT;
    };
    cli::LinearImage light(MACPAINT_WIDTH, MACPAINT_HEIGHT);
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        float* const row = light.row(y);
        for (std::int32_t x = 0; x < MACPAINT_WIDTH; ++x) {
            row[x] = static_cast<float>(grey(x, y)) / 255.0F;
        }
    }
    const cli::Raster bits = cli::dither("dithered", light, cli::DitherOptions{});
    std::vector<std::uint8_t> bytes(IMAGE_BYTES);
    // Rows are fetched one at a time through row(y), so the packing into 72-byte rows does not
    // rely on how the raster spaces its own. The bits are taken over without inversion.
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * MACPAINT_ROW_BYTES, bits.row(y),
                    MACPAINT_ROW_BYTES);
    }
    return bytes;
}

std::vector<std::uint8_t> neighbourDistinctNoise()
{
    // The fixed seed gives the same bytes in each run, so measurements of different builds work on
    // the same picture.
    std::mt19937 engine(0x5EED);
    std::vector<std::uint8_t> bytes(IMAGE_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(engine() >> 24);
        // An equal neighbour is stepped by one, which always makes it different, as 0xFF wraps to
        // 0x00. The first byte of a row is exempt because rows are coded separately: an equality
        // across the row boundary forms no run.
        if (i % MACPAINT_ROW_BYTES != 0 && byte == bytes[i - 1]) {
            byte = static_cast<std::uint8_t>(byte + 1);
        }
        bytes[i] = byte;
    }
    return bytes;
}

// A kernel memory block, a kernel file: given back when they go.
class Block {
public:
    // The constructor cannot report a failed allocation, so the user must test data() for null
    // before using it. Copying is deleted because two owners would free the same memory twice.
    explicit Block(std::uint32_t size) noexcept : data_(static_cast<std::uint8_t*>(krnMemAlloc(size))) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { (void)krnMemFree(data_); }
    [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }

private:
    std::uint8_t* data_;
};

// Owns one open handle. A negative handle means the open failed; it is kept so that the caller can
// test it, and the destructor then closes nothing.
class File {
public:
    File(const char* path, std::uint32_t flags, std::uint32_t mode) noexcept
        : handle_(krnFileOpen(path, flags, mode))
    {
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (handle_ >= 0) {
            (void)krnFileClose(handle_);
        }
    }
    [[nodiscard]] KrnFile handle() const noexcept { return handle_; }

private:
    KrnFile handle_;
};

} // namespace

const char* pictureName(Picture picture) noexcept
{
    switch (picture) {
    case Picture::white:
        return "white";
    case Picture::text:
        return "text";
    case Picture::dithered:
        return "dithered";
    case Picture::noise:
        return "noise";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so that
    // a compiler can warn when a new Picture is not handled here.
    return "?";
}

std::vector<std::uint8_t> pictureRows(Picture picture)
{
    switch (picture) {
    case Picture::white:
        return std::vector<std::uint8_t>(IMAGE_BYTES, 0);
    case Picture::text:
        return textPage();
    case Picture::dithered:
        return ditheredShading();
    case Picture::noise:
        return neighbourDistinctNoise();
    }
    return {};
}

KernelBitmap::KernelBitmap()
{
    // When this throws, the object was never completed, so its destructor does not run and
    // krnBitmapFree is not called on the descriptor.
    if (krnBitmapInit(&descriptor_, MACPAINT_WIDTH, MACPAINT_HEIGHT, 1) != KRN_OK) {
        throw std::runtime_error("the kernel gives no 576 x 720 bitmap");
    }
}

// The caller must pass at least IMAGE_BYTES bytes, as the size is not checked. Each row's address
// is asked of the kernel, so the bitmap's rows may be spaced differently from the packed source.
void KernelBitmap::setRows(std::span<const std::uint8_t> rows) noexcept
{
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        std::memcpy(krnBitmapRowAddress(&descriptor_, y),
                    rows.data() + static_cast<std::size_t>(y) * MACPAINT_ROW_BYTES, MACPAINT_ROW_BYTES);
    }
}

std::vector<std::uint8_t> KernelBitmap::rows() const
{
    // The result is an independent packed copy and stays valid after the bitmap is loaded again or
    // freed.
    std::vector<std::uint8_t> rows(IMAGE_BYTES);
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        std::memcpy(rows.data() + static_cast<std::size_t>(y) * MACPAINT_ROW_BYTES,
                    krnBitmapRowAddress(&descriptor_, y), MACPAINT_ROW_BYTES);
    }
    return rows;
}

std::int32_t Loader::load(const char* path) noexcept
{
    LoadRequest request = driver_.request(path, &bitmap_.descriptor());
    const std::int32_t result = fltLoad(&request);
    (void)krnPaletteFree(bitmap_.descriptor().Palette);
    // The bitmap outlives this call and is used for the next load, so its descriptor must not keep
    // a pointer to the freed palette. The pixels stay in place for rows().
    bitmap_.descriptor().Palette = nullptr;
    return result;
}

std::int32_t loadIntoFreshBitmap(const char* path) noexcept
{
    // The zeroed descriptor with only its depth filled in is what tells this case apart from
    // Loader, whose bitmap already has pixels. Both bitmap and driver are made anew in each call,
    // and their cost is part of what a caller times.
    BitmapDescriptor bitmap{};
    bitmap.BitsPerPixel = 1;
    testsupport::LoadDriver driver(testsupport::RowUse::store, testsupport::Checks::none);
    LoadRequest request = driver.request(path, &bitmap);
    const std::int32_t result = fltLoad(&request);
    (void)krnBitmapFree(&bitmap);
    (void)krnPaletteFree(bitmap.Palette);
    return result;
}

std::int32_t WorkRows::fetch(const BitmapDescriptor& work, std::int32_t index, std::size_t /*n*/,
                             std::uint8_t* row) const noexcept
{
    // A null address is answered with a failure code before the copy. The destination must have
    // room for a full 72-byte row, since the length passed in is not used.
    const std::uint8_t* const pixels = krnBitmapRowAddress(&work, index);
    if (pixels == nullptr) {
        return FLT_FAILURE;
    }
    std::memcpy(row, pixels, MACPAINT_ROW_BYTES);
    return FLT_SUCCESS;
}

Saver::Saver(std::span<const std::uint8_t> rows)
{
    // The rows are copied into the kernel bitmap, so the caller's span need only last through the
    // constructor.
    source_.setRows(rows);
}

std::int32_t Saver::save(const char* path, bool useAsIs) noexcept
{
    SaveRequest request = driver_.request(path, &source_.descriptor(), useAsIs);
    return fltSave(&request);
}

std::int32_t readAndCopy(const char* path, FileBuffer& into) noexcept
{
    constexpr auto bufferSize = static_cast<std::uint32_t>(reference::FILE_BUFFER_SIZE);
    // Declared before the file and outside its scope, so the block outlives the close and is freed
    // on each return path.
    const Block buffer(bufferSize);
    if (buffer.data() == nullptr) {
        return FLT_ERR_NO_MEMORY;
    }
    std::int32_t bytesRead = 0;
    {
        // The inner scope closes the file before the bytes are copied on, which keeps the order of
        // a plain read: open, read, close, copy.
        const File file(path, KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ);
        if (file.handle() < 0) {
            return FLT_ERR_OPEN;
        }
        bytesRead = krnFileRead(file.handle(), buffer.data(), bufferSize);
    }
    // A negative count must be caught here, because the cast to std::size_t below would turn it
    // into a huge length. The request is limited to the size of the destination, so a longer file
    // is read only up to that size.
    if (bytesRead < 0) {
        return FLT_ERR_READ;
    }
    std::memcpy(into.data(), buffer.data(), static_cast<std::size_t>(bytesRead));
    return FLT_SUCCESS;
}

std::int32_t writeWhole(const char* path, std::span<const std::uint8_t> bytes) noexcept
{
    const File file(path, KRN_OPEN_BINARY | KRN_OPEN_TRUNCATE | KRN_OPEN_CREATE | KRN_OPEN_READ_WRITE,
                    KRN_PERMIT_WRITE);
    if (file.handle() < 0) {
        return FLT_ERR_CREATE;
    }
    const auto count = static_cast<std::uint32_t>(bytes.size());
    // A short write counts as a failure too, as the count returned must equal the whole length.
    return krnFileWrite(file.handle(), bytes.data(), count) == static_cast<std::int32_t>(count)
               ? FLT_SUCCESS
               : FLT_ERR_WRITE;
}

std::vector<std::uint8_t> loadRows(const std::filesystem::path& path)
{
    Loader loader;
    const std::int32_t result = loader.load(path.c_str());
    if (result != FLT_SUCCESS) {
        throw std::runtime_error("the module does not load " + path.string() + ": " +
                                 std::to_string(result));
    }
    return loader.bitmap().rows();
}

std::vector<std::uint8_t> saveRows(std::span<const std::uint8_t> rows,
                                   const std::filesystem::path& path)
{
    Saver saver(rows);
    const std::int32_t result = saver.save(path.c_str(), false);
    if (result != FLT_SUCCESS) {
        throw std::runtime_error("the module does not save " + path.string() + ": " +
                                 std::to_string(result));
    }
    std::optional<std::vector<std::uint8_t>> file = testsupport::readFile(path.string());
    if (!file.has_value()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Moves the vector out of the optional instead of copying the file's bytes.
    return *std::move(file);
}

std::size_t countCodes(std::span<const std::uint8_t> file)
{
    // The size is tested first, so isWrapped is asked only about a file that reaches past the
    // wrapped data offset; a shorter one is taken as plain.
    const bool wrapped = file.size() > reference::WRAPPED_DATA_OFFSET && reference::isWrapped(file);
    std::size_t at = wrapped ? reference::WRAPPED_DATA_OFFSET : reference::PLAIN_DATA_OFFSET;
    std::size_t codes = 0;
    for (std::int32_t row = 0; row < MACPAINT_HEIGHT; ++row) {
        // Each row is counted afresh, since no code carries over into the next row. A file with
        // one 72-byte run per row gives 720.
        std::size_t filled = 0;
        while (filled < MACPAINT_ROW_BYTES) {
            if (at >= file.size()) {
                throw std::runtime_error("the codes end early");
            }
            const std::uint8_t header = file[at];
            // In PackBits 0x80 is a filler of one byte that yields no pixels, so it is stepped
            // over and not counted. One that follows a finished row is skipped at the start of the
            // next.
            if (header == 0x80) {
                ++at;
                continue;
            }
            ++codes;
            // A header below 0x80 is a literal: 71 stands for 72 bytes and takes 73 in the file. A
            // header above it is a run: 0xB9 (185) repeats the next byte 257 - 185 = 72 times and
            // takes 2.
            if (header < 0x80) {
                filled += std::size_t{header} + 1;
                at += std::size_t{header} + 2;
            } else {
                filled += 257 - std::size_t{header};
                at += 2;
            }
        }
    }
    return codes;
}

std::optional<std::filesystem::path> fixturesDirectory()
{
    // A folder named in the environment takes the place of the built-in one even when it does not
    // exist: the result is then nothing, without falling back.
    const char* named = std::getenv("MACPAINT_FIXTURES");
    std::filesystem::path directory = named != nullptr ? named : testsupport::fixtureDir();
    if (!std::filesystem::is_directory(directory)) {
        return std::nullopt;
    }
    return directory;
}

std::optional<std::vector<MeasuredImage>> measuredImages(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        return std::nullopt;
    }
    const std::filesystem::path directory = argv[1];
    std::vector<MeasuredImage> images;
    for (const Picture picture : PICTURES) {
        const std::string name = pictureName(picture);
        const std::filesystem::path file = directory / (name + ".mac");
        // A made picture is loaded from the very file it is saved to, so the save must come before
        // the load.
        images.push_back({name, pictureRows(picture), file, file});
    }
    // Both fixtures are decoded here, before the caller measures anything, and either one failing
    // to load throws. Their load path stays the original file while the save goes to a separate
    // one in DIR, so the fixture itself is not overwritten as long as the two folders differ.
    if (argc == 3) {
        const std::filesystem::path densest = std::filesystem::path(argv[2]) / DENSEST_FIXTURE;
        images.push_back({"christie", loadRows(densest), directory / "christie.mac", densest});
        const std::filesystem::path sparse = std::filesystem::path(argv[2]) / SPARSE_FIXTURE;
        images.push_back({"must4", loadRows(sparse), directory / "must4.mac", sparse});
    }
    return images;
}

} // namespace bench

#include "bench/bench_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

#include "tests/support/test_files.h"

namespace bench {
namespace {

// A canvas of 576 x 720 one-bit pixels, a set pixel black.
class Canvas {
public:
    Canvas() : bytes_(IMAGE_BYTES, 0) {}

    void set(std::int32_t x, std::int32_t y) noexcept
    {
        if (x < 0 || y < 0 || x >= MACPAINT_WIDTH || y >= MACPAINT_HEIGHT) {
            return;
        }
        const auto at = static_cast<std::size_t>(y) * MACPAINT_ROW_BYTES + static_cast<std::size_t>(x / 8);
        bytes_[at] = static_cast<std::uint8_t>(bytes_[at] | (0x80U >> (x % 8)));
    }

    void box(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
             std::int32_t thickness) noexcept
    {
        for (std::int32_t y = top; y < bottom; ++y) {
            for (std::int32_t x = left; x < right; ++x) {
                const bool edge = x < left + thickness || x >= right - thickness ||
                                  y < top + thickness || y >= bottom - thickness;
                if (edge) {
                    set(x, y);
                }
            }
        }
    }

    void ring(std::int32_t cx, std::int32_t cy, std::int32_t radius, std::int32_t thickness) noexcept
    {
        const std::int32_t outer = radius * radius;
        const std::int32_t inner = (radius - thickness) * (radius - thickness);
        for (std::int32_t y = cy - radius; y <= cy + radius; ++y) {
            for (std::int32_t x = cx - radius; x <= cx + radius; ++x) {
                const std::int32_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= outer && d > inner) {
                    set(x, y);
                }
            }
        }
    }

    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept
    {
        const std::int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (std::int32_t i = 0; i <= steps; ++i) {
            set(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        }
    }

    // Capital letters and spaces in a 5 x 7 font, each pixel scale x scale;
    // the pen advances six font pixels a letter.
    void text(std::int32_t x, std::int32_t y, const char* letters, std::int32_t scale) noexcept;

    [[nodiscard]] std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Rows of each capital, top row first, the leftmost of five pixels in bit 4.
constexpr std::array<std::array<std::uint8_t, 7>, 26> FONT{{
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
}};

void Canvas::text(std::int32_t x, std::int32_t y, const char* letters, std::int32_t scale) noexcept
{
    for (const char* c = letters; *c != '\0'; ++c, x += 6 * scale) {
        if (*c < 'A' || *c > 'Z') {
            continue;
        }
        const auto& glyph = FONT[static_cast<std::size_t>(*c - 'A')];
        for (std::int32_t row = 0; row < 7; ++row) {
            for (std::int32_t column = 0; column < 5; ++column) {
                if ((glyph[static_cast<std::size_t>(row)] >> (4 - column) & 1U) == 0) {
                    continue;
                }
                for (std::int32_t dy = 0; dy < scale; ++dy) {
                    for (std::int32_t dx = 0; dx < scale; ++dx) {
                        set(x + column * scale + dx, y + row * scale + dy);
                    }
                }
            }
        }
    }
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
    Canvas page;
    page.box(8, 8, MACPAINT_WIDTH - 8, MACPAINT_HEIGHT - 8, 3);
    page.text(40, 30, "MACPAINT DRAWING", 4);
    page.line(24, 72, MACPAINT_WIDTH - 24, 72);
    page.box(40, 96, 240, 260, 2);
    page.box(300, 120, 520, 200, 1);
    page.ring(140, 178, 60, 2);
    page.ring(410, 250, 45, 3);
    page.line(240, 178, 365, 250);
    page.line(300, 200, 240, 260);
    page.text(60, 270, "FIGURE ONE", 2);
    for (std::int32_t line = 0; line < 40; ++line) {
        page.text(32, 310 + line * 10, BODY[static_cast<std::size_t>(line) % BODY.size()], 1);
    }
    return page.take();
}

// A shaded sphere on a graded background, error-diffused (Floyd and
// Steinberg) to one bit: the texture of a scanned photograph.
std::vector<std::uint8_t> ditheredShading()
{
    constexpr std::int32_t cx = MACPAINT_WIDTH / 2;
    constexpr std::int32_t cy = MACPAINT_HEIGHT / 2;
    constexpr std::int32_t radius = 230;
    const auto grey = [&](std::int32_t x, std::int32_t y) -> std::int32_t {
        const std::int32_t dx = x - cx;
        const std::int32_t dy = y - cy;
        const std::int32_t d2 = dx * dx + dy * dy;
        if (d2 < radius * radius) {
            // Lit from the upper left: brighter towards (-1, -1).
            return std::clamp(160 - (dx + dy) * 120 / radius - d2 * 60 / (radius * radius), 0, 255);
        }
        return 64 + y * 160 / MACPAINT_HEIGHT;
    };
    Canvas canvas;
    // Error, in 16ths, carried to this row and the next; two spare columns.
    std::vector<std::int32_t> here(static_cast<std::size_t>(MACPAINT_WIDTH) + 2, 0);
    std::vector<std::int32_t> next(here.size(), 0);
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        std::fill(next.begin(), next.end(), 0);
        for (std::int32_t x = 0; x < MACPAINT_WIDTH; ++x) {
            const auto i = static_cast<std::size_t>(x) + 1;
            const std::int32_t value = grey(x, y) + here[i] / 16;
            const std::int32_t shown = value < 128 ? 0 : 255;
            if (shown == 0) {
                canvas.set(x, y);
            }
            const std::int32_t error = value - shown;
            here[i + 1] += error * 7;
            next[i - 1] += error * 3;
            next[i] += error * 5;
            next[i + 1] += error;
        }
        std::swap(here, next);
    }
    return canvas.take();
}

std::vector<std::uint8_t> neighbourDistinctNoise()
{
    std::mt19937 engine(0x5EED);
    std::vector<std::uint8_t> bytes(IMAGE_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(engine() >> 24);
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
    explicit Block(std::uint32_t size) noexcept : data_(static_cast<std::uint8_t*>(krnMemAlloc(size))) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { (void)krnMemFree(data_); }
    [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }

private:
    std::uint8_t* data_;
};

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
    if (krnBitmapInit(&descriptor_, MACPAINT_WIDTH, MACPAINT_HEIGHT, 1) != KRN_OK) {
        throw std::runtime_error("the kernel gives no 576 x 720 bitmap");
    }
}

void KernelBitmap::setRows(std::span<const std::uint8_t> rows) noexcept
{
    for (std::int32_t y = 0; y < MACPAINT_HEIGHT; ++y) {
        std::memcpy(krnBitmapRowAddress(&descriptor_, y),
                    rows.data() + static_cast<std::size_t>(y) * MACPAINT_ROW_BYTES, MACPAINT_ROW_BYTES);
    }
}

std::vector<std::uint8_t> KernelBitmap::rows() const
{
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
    bitmap_.descriptor().Palette = nullptr;
    return result;
}

std::int32_t loadIntoFreshBitmap(const char* path) noexcept
{
    BitmapDescriptor bitmap{};
    bitmap.BitsPerPixel = 1;
    testhost::LoadDriver driver(testhost::RowUse::store);
    LoadRequest request = driver.request(path, &bitmap);
    const std::int32_t result = fltLoad(&request);
    (void)krnBitmapFree(&bitmap);
    (void)krnPaletteFree(bitmap.Palette);
    return result;
}

std::int32_t WorkRows::fetch(const BitmapDescriptor& work, std::int32_t index, std::size_t /*n*/,
                             std::uint8_t* row) const noexcept
{
    const std::uint8_t* const pixels = krnBitmapRowAddress(&work, index);
    if (pixels == nullptr) {
        return FLT_FAILURE;
    }
    std::memcpy(row, pixels, MACPAINT_ROW_BYTES);
    return FLT_SUCCESS;
}

Saver::Saver(std::span<const std::uint8_t> rows)
{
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
    const Block buffer(bufferSize);
    if (buffer.data() == nullptr) {
        return FLT_ERR_NO_MEMORY;
    }
    std::int32_t bytesRead = 0;
    {
        const File file(path, KRN_OPEN_BINARY | KRN_OPEN_READ_ONLY, KRN_PERMIT_READ);
        if (file.handle() < 0) {
            return FLT_ERR_OPEN;
        }
        bytesRead = krnFileRead(file.handle(), buffer.data(), bufferSize);
    }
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
    return *std::move(file);
}

std::size_t countCodes(std::span<const std::uint8_t> file)
{
    const bool wrapped = file.size() > reference::WRAPPED_DATA_OFFSET && reference::isWrapped(file);
    std::size_t at = wrapped ? reference::WRAPPED_DATA_OFFSET : reference::PLAIN_DATA_OFFSET;
    std::size_t codes = 0;
    for (std::int32_t row = 0; row < MACPAINT_HEIGHT; ++row) {
        std::size_t filled = 0;
        while (filled < MACPAINT_ROW_BYTES) {
            if (at >= file.size()) {
                throw std::runtime_error("the codes end early");
            }
            const std::uint8_t header = file[at];
            if (header == 0x80) {
                ++at;
                continue;
            }
            ++codes;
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
        images.push_back({name, pictureRows(picture), file, file});
    }
    if (argc == 3) {
        const std::filesystem::path densest = std::filesystem::path(argv[2]) / DENSEST_FIXTURE;
        images.push_back({"christie", loadRows(densest), directory / "christie.mac", densest});
    }
    return images;
}

} // namespace bench

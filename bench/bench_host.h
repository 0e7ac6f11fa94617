// A small host of the filter module for the measurements: pictures made in
// memory, 1-bit kernel bitmaps, and the host's side of fltLoad and fltSave.
//
// The host does what a real one does and nothing more: its RowSink copies
// each row into a kernel bitmap, found through krnBitmapRowAddress; its
// SaveFetchRow copies each row out of the module's work bitmap the same way.
// Every bitmap here is top row first (Orientation 0), so a row index of the
// save is an image row.
#ifndef BENCH_BENCH_HOST_H
#define BENCH_BENCH_HOST_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/hostkrn.h"
#include "tests/support/driving_host.h"

namespace bench {


inline constexpr std::size_t IMAGE_BYTES = MACPAINT_ROW_BYTES * MACPAINT_HEIGHT;

// The pictures the measurements save and load, from the sparsest to the
// densest: all white; a page of drawing and text; a grey shading, error-
// diffused; noise in which no two neighbouring bytes are equal, so that
// every row codes to one 73-byte literal.
enum class Picture : std::uint8_t { white, text, dithered, noise };

inline constexpr std::array<Picture, 4> PICTURES{Picture::white, Picture::text,
                                                 Picture::dithered, Picture::noise};

[[nodiscard]] const char* pictureName(Picture picture) noexcept;

// 720 rows of 72 bytes, top row first, a 1 bit black.
[[nodiscard]] std::vector<std::uint8_t> pictureRows(Picture picture);

// A 576 x 720 kernel bitmap at 1 bit per pixel, top row first, zeroed.
class KernelBitmap {
public:
    KernelBitmap();
    KernelBitmap(const KernelBitmap&) = delete;
    KernelBitmap& operator=(const KernelBitmap&) = delete;
    ~KernelBitmap() { (void)krnBitmapFree(&descriptor_); }

    [[nodiscard]] BitmapDescriptor& descriptor() noexcept { return descriptor_; }

    void setRows(std::span<const std::uint8_t> rows) noexcept;
    [[nodiscard]] std::vector<std::uint8_t> rows() const;

private:
    BitmapDescriptor descriptor_{};
};

// The host's side of a load into a bitmap that is already set up, so that
// the load does not set it up again. The palette that every load hands over
// is freed at once.
class Loader {
public:
    [[nodiscard]] std::int32_t load(const char* path) noexcept;
    [[nodiscard]] const KernelBitmap& bitmap() const noexcept { return bitmap_; }

private:
    KernelBitmap bitmap_;
    testsupport::LoadDriver driver_{testsupport::RowUse::store, testsupport::Checks::none};
};

// The host's side of a load into a descriptor that is not set up, as a host
// with nothing prepared calls it: the load sets the bitmap up (krnBitmapInit
// allocates and zeroes its pixels), and the host frees them and the palette
// afterwards.
[[nodiscard]] std::int32_t loadIntoFreshBitmap(const char* path) noexcept;

// The rows a save fetches: those of the module's work bitmap.
struct WorkRows {
    std::int32_t fetch(const BitmapDescriptor& work, std::int32_t index, std::size_t n,
                       std::uint8_t* row) const noexcept;
};

// The host's side of a save of one picture held in a 1-bit kernel bitmap.
// With useAsIs clear the module copies the bitmap and has the kernel resize
// the copy to 576 x 720, as a host with a bitmap of any size asks; with it
// set the module saves the bitmap itself.
class Saver {
public:
    explicit Saver(std::span<const std::uint8_t> rows);

    [[nodiscard]] std::int32_t save(const char* path, bool useAsIs) noexcept;

private:
    KernelBitmap source_;
    WorkRows rows_;
    // The rows' 1 bits are black, as in the file.
    testsupport::SaveDriver<WorkRows> driver_{rows_, true, testsupport::Checks::none};
};

// The baselines: what it costs to move the same bytes without the module,
// through the same kernel services. Reading: allocate a 60,000-byte block,
// open, one read, close, copy the bytes read once into the host's buffer,
// free the block. Writing: create (cut to 0), one write, close.
using FileBuffer = std::array<std::uint8_t, reference::FILE_BUFFER_SIZE>;
[[nodiscard]] std::int32_t readAndCopy(const char* path, FileBuffer& into) noexcept;
[[nodiscard]] std::int32_t writeWhole(const char* path, std::span<const std::uint8_t> bytes) noexcept;

// The rows of a MacPaint file as the module loads them; throws on failure.
[[nodiscard]] std::vector<std::uint8_t> loadRows(const std::filesystem::path& path);

// Saves rows through the module (copy mode) and returns the file's bytes;
// throws on failure.
std::vector<std::uint8_t> saveRows(std::span<const std::uint8_t> rows,
                                   const std::filesystem::path& path);

// Number of PackBits codes in the 720 rows of a MacPaint file.
[[nodiscard]] std::size_t countCodes(std::span<const std::uint8_t> file);

// The real files the measurements read where they lie: the folder given by
// MACPAINT_FIXTURES in the environment, or the one the build names; nothing
// when it is absent.
[[nodiscard]] std::optional<std::filesystem::path> fixturesDirectory();

// The densest real file, a dithered photograph.
inline constexpr const char* DENSEST_FIXTURE = "arcollector_CHRISTIE.MAC";
// A sparse real file: a drawing, mostly white.
inline constexpr const char* SPARSE_FIXTURE = "arcollector_MUST4.MAC";

// One image that a single-call measurement saves and loads.
struct MeasuredImage {
    std::string name;
    std::vector<std::uint8_t> rows;
    std::filesystem::path saveTo;
    std::filesystem::path loadFrom;
};

// What module_calls and module_memory measure, from their arguments
// "DIR [FIXTURES]": each picture, saved to DIR and loaded back from there;
// with FIXTURES, also its densest file, loaded where it lies and saved to DIR
// from its rows. Nothing when the arguments are not those; throws when the
// densest file does not load.
[[nodiscard]] std::optional<std::vector<MeasuredImage>> measuredImages(int argc, char** argv);

} // namespace bench

#endif // BENCH_BENCH_HOST_H

// Files for the tests and the benchmarks: a folder of their own, whole files
// written and read, raw PBMs, and the real MacPaint files of other programs
// with what they must give (the folder the build names, each image beside
// the PBM of its rows, MANIFEST.tsv listing the results expected of each).
// Each helper throws std::runtime_error where it cannot do what it says.
#ifndef TESTS_SUPPORT_TEST_FILES_H
#define TESTS_SUPPORT_TEST_FILES_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder inside parent, removed with all it holds when the owner
// goes, even when a test made it unreadable.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // The path of a name inside the folder, as the module is given it.
    [[nodiscard]] std::string operator/(const std::string& name) const;
    // Names in the folder, sorted, hidden ones included.
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::string path_;
};

// The whole file; nothing when it does not exist or cannot be read.
[[nodiscard]] std::optional<Bytes> readFile(const std::string& path);
// The whole file as text, for the program's outputs.
[[nodiscard]] std::string readText(const std::string& path);
// Creates or replaces the file with these bytes.
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
void writeFile(const std::string& path, std::string_view text);
// Anything at the path, a dangling link included.
[[nodiscard]] bool exists(const std::string& path);

// The regular files of a folder that wanted takes, sorted; nothing when the
// folder is absent.
[[nodiscard]] std::vector<std::filesystem::path>
filesIn(const std::filesystem::path& folder, bool (*wanted)(const std::filesystem::path&));

// The folder of real files, as the tests' own platform names it.
[[nodiscard]] std::filesystem::path fixtureDir();
// Its images, sorted, without the PBMs, the manifest and the notes beside
// them; nothing when the folder is absent.
[[nodiscard]] bool isFixtureImage(const std::filesystem::path& file);
[[nodiscard]] std::vector<std::filesystem::path> fixtureImages();

// One line of MANIFEST.tsv: the file, its size, its layout ("wrapped",
// "plain-v2", ...), and the results expected of the probe and the load.
struct FixtureEntry {
    std::string name;
    std::uintmax_t bytes = 0;
    std::string layout;
    std::int32_t probe = 0;
    std::int32_t load = 0;
};
// The lines in the manifest's order; nothing when it cannot be read.
[[nodiscard]] std::vector<FixtureEntry> readManifest();

// A raw PBM ("P4 WIDTH HEIGHT", comments allowed): rows of (width + 7) / 8
// bytes, top row first, a 1 bit black. Nothing when the bytes are not one
// such image exactly.
struct Pbm {
    int width = 0;
    int height = 0;
    Bytes raster;
};
[[nodiscard]] std::optional<Pbm> parsePbm(std::span<const std::uint8_t> bytes);

// The raster of a raw PBM file of 576 x 720: 720 rows of 72 bytes.
inline constexpr std::size_t PBM_ROW_BYTES = 72;
inline constexpr std::size_t PBM_ROWS = 720;
using PbmRow = std::array<std::uint8_t, PBM_ROW_BYTES>;
[[nodiscard]] std::optional<std::vector<PbmRow>> readPbm(const std::string& path);

} // namespace testsupport

#endif // TESTS_SUPPORT_TEST_FILES_H

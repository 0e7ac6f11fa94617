// Files for the tests: a temporary folder of their own, whole files written
// and read, and the real MacPaint files of other programs with what they
// must give (the folder the build names, each image beside the PBM of its
// rows, MANIFEST.tsv listing the results expected of each).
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

// A fresh folder under the system's temporary folder, named after the
// running test, removed with all it holds when the owner goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // The path of a name inside the folder, as the module is given it.
    [[nodiscard]] std::string file(std::string_view name) const;

private:
    std::filesystem::path path_;
};

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
// The whole file; nothing when it does not exist or cannot be read.
[[nodiscard]] std::optional<Bytes> readFile(const std::string& path);

// The regular files of a folder that wanted takes, sorted; nothing when the
// folder is absent.
[[nodiscard]] std::vector<std::filesystem::path>
filesIn(const std::filesystem::path& folder, bool (*wanted)(const std::filesystem::path&));

// The folder of real files, as the tests' own platform names it.
[[nodiscard]] std::filesystem::path fixtureDir();
// Its images, without the PBMs, the manifest and the notes beside them.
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

// The raster of a raw PBM of 576 x 720 ("P4 576 720", comments allowed):
// 720 rows of 72 bytes, top row first, a 1 bit black.
inline constexpr std::size_t PBM_ROW_BYTES = 72;
inline constexpr std::size_t PBM_ROWS = 720;
using PbmRow = std::array<std::uint8_t, PBM_ROW_BYTES>;
[[nodiscard]] std::optional<std::vector<PbmRow>> readPbm(const std::string& path);

} // namespace testsupport

#endif // TESTS_SUPPORT_TEST_FILES_H

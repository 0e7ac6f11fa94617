/*
 * Gives the suites scratch folders, whole-file reads and writes, and the fixture images with their
 * expected results. Reading builds up in layers: readText and readPbm both go through readFile,
 * and readPbm then hands the bytes to parsePbm and cuts the raster into rows. fixtureImages lists
 * its folder through filesIn with isFixtureImage as the filter. Where absence is an ordinary
 * answer the result is an empty optional or list, while a scratch folder that cannot be made or a
 * write that fails throws.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent)
{
    std::random_device entropy;
    // An empty path_ means no folder has been made yet. create_directory returns false for a name
    // already taken as well as for an error, so either one draws another name, up to 100 times.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate = parent / ("macpaint-" + std::to_string(entropy()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("no scratch folder under " + parent.string());
    }
}

ScratchFolder::~ScratchFolder()
{
    // The error-code overloads keep the destructor from throwing. Permissions come back first
    // because remove_all has to list the folder before it can empty it.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::operator/(const std::string& name) const
{
    return (std::filesystem::path(path_) / name).string();
}

std::vector<std::string> ScratchFolder::names() const
{
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<Bytes> readFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    Bytes bytes;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart,
    // and it must be asked before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}

std::string readText(const std::string& path)
{
    const std::optional<Bytes> bytes = readFile(path);
    if (!bytes.has_value()) {
        throw std::runtime_error("cannot read " + path);
    }
    return {bytes->begin(), bytes->end()};
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    // An empty span may have a null data pointer, so fwrite is skipped and the file is left
    // created with no bytes.
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // fclose flushes what is still buffered, so a full disk may show only here; its result counts
    // as much as the number of bytes written.
    const int closed = std::fclose(file);
    if (written != bytes.size() || closed != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeFile(const std::string& path, std::string_view text)
{
    writeFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool exists(const std::string& path)
{
    // symlink_status looks at the link itself, where following it would report a dangling link as
    // absent.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::filesystem::path>
filesIn(const std::filesystem::path& folder, bool (*wanted)(const std::filesystem::path&))
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives the end iterator, so the loop runs
    // zero times.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && wanted(entry.path())) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes it repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::filesystem::path fixtureDir()
{
    return MACPAINT_FIXTURES;
}

bool isFixtureImage(const std::filesystem::path& file)
{
    const std::string extension = file.extension().string();
    return extension != ".pbm" && extension != ".tsv" && extension != ".md";
}

std::vector<std::filesystem::path> fixtureImages()
{
    return filesIn(fixtureDir(), isFixtureImage);
}

std::vector<FixtureEntry> readManifest()
{
    std::vector<FixtureEntry> entries;
    std::ifstream in(fixtureDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FixtureEntry entry;
        // Fields are split at whitespace, so none may contain a space. A line that lacks a field
        // or has a bad number is dropped whole.
        if (fields >> entry.name >> entry.bytes >> entry.layout >> entry.probe >> entry.load) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::optional<Pbm> parsePbm(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < bytes.size() && (bytes[at] == '#' || std::isspace(bytes[at]) != 0)) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
    };
    const auto token = [&] {
        skipSpace();
        std::string text;
        // Stops at the whitespace without taking it, which the step to the raster relies on.
        while (at < bytes.size() && std::isspace(bytes[at]) == 0) {
            text += static_cast<char>(bytes[at++]);
        }
        return text;
    };
    const auto dimension = [&]() -> int {
        const std::string text = token();
        // Six digits at most keep std::stoi within range; 0 stands for a bad dimension and is
        // refused below.
        if (text.empty() || text.size() > 6 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return 0;
        }
        return std::stoi(text);
    };
    if (token() != "P4") {
        return std::nullopt;
    }
    Pbm pbm;
    pbm.width = dimension();
    pbm.height = dimension();
    if (pbm.width <= 0 || pbm.height <= 0) {
        return std::nullopt;
    }
    // Only one byte is skipped, since raster bytes may themselves look like spaces or '#'. If the
    // header ends the input, at becomes size + 1, which the check below catches before its
    // subtraction could wrap.
    ++at;  // the one whitespace byte before the raster
    // Rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes, and 576 x 720 takes
    // 72 * 720 = 51840.
    const std::size_t size = static_cast<std::size_t>((pbm.width + 7) / 8) *
                             static_cast<std::size_t>(pbm.height);
    if (at > bytes.size() || bytes.size() - at != size) {
        return std::nullopt;
    }
    pbm.raster.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return pbm;
}

std::optional<std::vector<PbmRow>> readPbm(const std::string& path)
{
    const std::optional<Bytes> bytes = readFile(path);
    if (!bytes.has_value()) {
        return std::nullopt;
    }
    const std::optional<Pbm> pbm = parsePbm(*bytes);
    if (!pbm.has_value() || pbm->width != 576 || pbm->height != static_cast<int>(PBM_ROWS)) {
        return std::nullopt;
    }
    std::vector<PbmRow> rows(PBM_ROWS);
    for (std::size_t y = 0; y < PBM_ROWS; ++y) {
        std::copy_n(pbm->raster.begin() + static_cast<std::ptrdiff_t>(y * PBM_ROW_BYTES), PBM_ROW_BYTES,
                    rows[y].begin());
    }
    return rows;
}

} // namespace testsupport

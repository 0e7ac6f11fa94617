// What the plug-ins' tests share: the real files with the rows each must
// give, files made to fail in known ways, a data fork of version 3, and the
// macpaint command reading back what a plug-in wrote.
#ifndef TESTS_PLUGINS_PLUGIN_FILES_H
#define TESTS_PLUGINS_PLUGIN_FILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace plugin_test {

using testsupport::Bytes;

inline constexpr int WIDTH = 576;
inline constexpr int HEIGHT = 720;
inline constexpr std::size_t STRIDE = 72;

// A real file and its rows (720 x 72 bytes, a 1 bit black).
struct Fixture {
    std::filesystem::path path;
    Bytes rows;
};
// Every fixture; the test fails when there are none.
[[nodiscard]] std::vector<Fixture> fixtures();

// Files that a loader must refuse with the library's words.
struct Damaged {
    std::string what;
    Bytes bytes;
    std::int32_t result; // the MACPAINT_ERR_* the library gives
};
// Cut short after its header; a first row whose codes run past the row; a
// MacBinary header with nothing after it.
[[nodiscard]] std::vector<Damaged> damagedFiles();

// A file the size of a disk whose header says MacPaint, its rows one
// endless run of zero bytes: the module reads only its start and finds it
// cut short.
[[nodiscard]] Bytes hostileFile();

// FEMHEAD1.MAC's data fork alone: a plain file of version 3, with the rows
// of FEMHEAD1.MAC.
struct DataFork {
    Bytes bytes;
    Bytes rows;
};
[[nodiscard]] DataFork versionThreeDataFork();

// The rows of a MacPaint file as the macpaint command decodes it; the test
// fails when the command does.
[[nodiscard]] Bytes decodedByCommand(const std::string& path, const std::string& scratch);

// The first row (y) where two rasters differ, or -1.
[[nodiscard]] int firstDifferentRow(const Bytes& a, const Bytes& b);

} // namespace plugin_test

#endif // TESTS_PLUGINS_PLUGIN_FILES_H

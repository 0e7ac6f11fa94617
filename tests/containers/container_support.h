// What the container tests share: the tools run in a folder, every file a
// reader or the walk hands out, and the real MacPaint files with the data
// fork each must give.
#ifndef TESTS_CONTAINERS_CONTAINER_SUPPORT_H
#define TESTS_CONTAINERS_CONTAINER_SUPPORT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "containers/containers.h"
#include "containers/mac_file.h"
#include "harness.h"

namespace containertest {

using clitest::Outcome;
using testsupport::Bytes;
using testsupport::ScratchFolder;

// Runs `command` (a program found on PATH, and its arguments) with `folder`
// its working folder.
[[nodiscard]] Outcome runIn(const std::string& folder, const std::vector<std::string>& command);

// Every Found the reader hands out.
[[nodiscard]] std::vector<containers::Found> readAll(containers::Reader read,
                                                     std::span<const std::uint8_t> bytes);

// Every file the walk hands out, the kind told by the bytes.
[[nodiscard]] std::vector<containers::Walked> walkAll(std::span<const std::uint8_t> bytes,
                                                      const containers::WalkLimits& limits = {});

// A case's label as a test name: each character but letters and digits '_'.
[[nodiscard]] std::string testName(std::string_view label);

// The lines of a program's output, without their line ends.
[[nodiscard]] std::vector<std::string> linesOf(const std::string& text);

[[nodiscard]] Bytes bytesOf(std::string_view text);
[[nodiscard]] Bytes readBytes(const std::string& path);
[[nodiscard]] containers::FourCC fourCC(std::string_view code);

// A ustar header block for a member of `claimed` bytes (type '0' a regular
// file, '2' a link, '6' a named pipe), and a tar of (header, body) members,
// each body padded to its blocks, with the two empty blocks of its end.
[[nodiscard]] Bytes tarHeader(const std::string& name, std::uint64_t claimed, char type = '0');
[[nodiscard]] Bytes tarOf(const std::vector<std::pair<Bytes, Bytes>>& members);
// Sets the header's checksum after a change to its fields.
void sealTarHeader(Bytes& header);

// A real MacPaint file: its name in the fixture folder, its bytes, and the
// file a Mac had: for a MacBinary file the fork, type, creator and name of
// its header, otherwise the bytes themselves.
struct Fixture {
    std::string name;
    Bytes bytes;
    bool macBinary = false;
    Bytes dataFork;
    containers::FourCC type{};
    containers::FourCC creator{};
    std::string macName; // Mac OS Roman, from the MacBinary header
    std::uint64_t resourceForkSize = 0;
};
[[nodiscard]] std::vector<Fixture> fixtures();
// A plain and a MacBinary fixture, for the tests that need only a few.
[[nodiscard]] std::vector<Fixture> someFixtures();

} // namespace containertest

#endif // TESTS_CONTAINERS_CONTAINER_SUPPORT_H

/*
 * Runs outside tools, gathers what a reader or the walk hands to its callback into a vector that a
 * test can count and index, and builds the tars and fixture facts that the tests compare against.
 * A tar is made in two steps: tarHeader fills and seals one block, then tarOf joins the headers
 * and bodies. No state is kept between calls, so the fixtures are read from disk afresh each time.
 */
#include "container_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "containers/bytes.h"

namespace containertest {

// The folder becomes the shell's $0 and the command its "$@", so spaces and quotes in them are not
// parsed as shell text. Through exec the caller gets the tool's own exit status, and a failed cd
// ends the run before the tool starts.
Outcome runIn(const std::string& folder, const std::vector<std::string>& command)
{
    clitest::RunOptions options;
    options.program = "/bin/sh";
    std::vector<std::string> args{"-c", "cd \"$0\" && exec \"$@\"", folder};
    args.insert(args.end(), command.begin(), command.end());
    return clitest::run(args, options);
}

// What the reader throws passes straight through, and any Found gathered before that is lost with
// the local vector.
std::vector<containers::Found> readAll(containers::Reader read,
                                       std::span<const std::uint8_t> bytes)
{
    std::vector<containers::Found> found;
    read(bytes, [&](containers::Found&& one) {
        found.push_back(std::move(one));
        return true;
    });
    return found;
}

std::vector<containers::Walked> walkAll(std::span<const std::uint8_t> bytes,
                                        const containers::WalkLimits& limits)
{
    const containers::ContainerKind* const kind = containers::containerKindOf(bytes);
    if (kind == nullptr) {
        throw std::runtime_error("no container kind for these bytes");
    }
    std::vector<containers::Walked> walked;
    containers::walk(
        bytes, *kind,
        [&](containers::Walked&& one) {
            walked.push_back(std::move(one));
            return true;
        },
        limits);
    return walked;
}

std::string testName(std::string_view label)
{
    std::string name;
    for (const char c : label) {
        // isalnum is undefined for negative values, hence the cast for bytes above 0x7F.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes readBytes(const std::string& path)
{
    auto bytes = testsupport::readFile(path);
    if (!bytes) {
        throw std::runtime_error("cannot read " + path);
    }
    return *bytes;
}

containers::FourCC fourCC(std::string_view code)
{
    containers::FourCC out{};
    std::copy_n(code.begin(), 4, out.begin());
    return out;
}

void sealTarHeader(Bytes& header)
{
    // The checksum counts its own eight bytes as spaces, so they are reset first; this also lets a
    // sealed header be sealed again.
    std::fill_n(header.begin() + 148, 8, ' ');
    unsigned sum = 0;
    for (const std::uint8_t byte : header) {
        sum += byte;
    }
    std::array<char, 8> text{};
    // The largest sum, 512 * 255 = 130560, is 377000 in octal, so six digits hold it. The digits
    // and a NUL are copied back, and the eighth byte stays a space.
    std::snprintf(text.data(), text.size(), "%06o", sum);
    std::copy_n(text.data(), 7, header.begin() + 148);
}

Bytes tarHeader(const std::string& name, std::uint64_t claimed, char type)
{
    Bytes header(512, 0);
    std::copy(name.begin(), name.end(), header.begin());
    // Writes width - 1 zero-padded octal digits and leaves the last byte the NUL it already is: 5
    // in a field of 12 becomes 00000000005.
    const auto field = [&](std::size_t at, std::size_t width, std::uint64_t value) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%0*llo", static_cast<int>(width - 1),
                      static_cast<unsigned long long>(value));
        std::copy_n(text.data(), width - 1, header.begin() + static_cast<std::ptrdiff_t>(at));
    };
    field(100, 8, 0644);
    field(108, 8, 0);
    field(116, 8, 0);
    field(124, 12, claimed);
    field(136, 12, 1000000000);
    header[156] = static_cast<std::uint8_t>(type);
    std::copy_n("ustar", 6, header.begin() + 257);
    std::copy_n("00", 2, header.begin() + 263);
    // The checksum covers all the fields, so sealing has to come last.
    sealTarHeader(header);
    return header;
}

Bytes tarOf(const std::vector<std::pair<Bytes, Bytes>>& members)
{
    Bytes out;
    for (const auto& [header, data] : members) {
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), data.begin(), data.end());
        // A member starts on a multiple of 512, so rounding the whole length pads just this body:
        // 512 + 5 = 517 grows to 1024, and an exact multiple stays as it is.
        out.resize((out.size() + 511) / 512 * 512, 0);
    }
    out.resize(out.size() + 1024, 0);
    return out;
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    for (const testsupport::FixtureEntry& entry : testsupport::readManifest()) {
        Fixture fixture;
        fixture.name = entry.name;
        fixture.bytes = readBytes((testsupport::fixtureDir() / entry.name).string());
        fixture.macBinary = entry.layout == "wrapped";
        if (fixture.macBinary) {
            const std::span<const std::uint8_t> header(fixture.bytes.data(), 128);
            const std::size_t length = containers::bigEndian32(header.subspan(83));
            // The fork starts after the 128-byte header and ends at the length claimed there,
            // which leaves out padding and the resource fork. The file must really hold that many
            // bytes.
            fixture.dataFork.assign(fixture.bytes.begin() + 128,
                                    fixture.bytes.begin() + 128 + static_cast<std::ptrdiff_t>(length));
            std::copy_n(header.begin() + 65, 4, fixture.type.begin());
            std::copy_n(header.begin() + 69, 4, fixture.creator.begin());
            fixture.resourceForkSize = containers::bigEndian32(header.subspan(87));
            fixture.macName.assign(header.begin() + 2, header.begin() + 2 + header[1]);
        } else {
            fixture.dataFork = fixture.bytes;
        }
        all.push_back(std::move(fixture));
    }
    // Without this, a test that loops over the fixtures would pass having checked nothing.
    if (all.empty()) {
        throw std::runtime_error("no fixtures in " + testsupport::fixtureDir().string());
    }
    return all;
}

// The plain fixture comes first and the MacBinary one second, and callers index by that order. A
// kind with no fixture is skipped, so the result can be shorter than two.
std::vector<Fixture> someFixtures()
{
    std::vector<Fixture> all = fixtures();
    std::vector<Fixture> some;
    for (const bool macBinary : {false, true}) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const Fixture& fixture) {
            return fixture.macBinary == macBinary;
        });
        if (found != all.end()) {
            some.push_back(std::move(*found));
        }
    }
    return some;
}

[[nodiscard]] std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace containertest

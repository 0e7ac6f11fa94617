// BinHex 4.0: every real MacPaint file coded by macutils' binhex reads back
// as its bytes (or, for a MacBinary file, as the fork, type, creator and
// name of its header); the writer's files are decoded by macutils' hexbin to
// the very bytes and Finder facts given; and a table of hostile files, made
// here by an independent coder of the stream, is refused or reported as the
// reader's contract says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_support.h"
#include "containers/binhex.h"
#include "containers/bytes.h"
#include "libmacpaint/src/mac_roman.h"
#include "macpaint/layout.h"

namespace containertest {
namespace {

using containers::Damaged;
using containers::Found;
using containers::MacFile;
using containers::readBinHex;

void expectFile(const Found& found, const Fixture& fixture)
{
    EXPECT_EQ(found.error, "");
    EXPECT_EQ(found.warning, "");
    EXPECT_TRUE(found.file.dataFork == fixture.dataFork) << fixture.name;
}

TEST(BinHexPeers, BinhexOfEveryFixtureReadsBackAsItsBytes)
{
    const std::string folder = testsupport::fixtureDir().string();
    for (const Fixture& fixture : fixtures()) {
        for (const bool runs : {true, false}) {
            SCOPED_TRACE(fixture.name + (runs ? "" : " -R"));
            std::vector<std::string> command{"binhex"};
            if (!fixture.macBinary) {
                command.insert(command.end(), {"-d", "-t", "PNTG", "-c", "MPNT"});
            }
            if (!runs) {
                command.push_back("-R");
            }
            command.push_back(fixture.name);
            const Outcome coded = runIn(folder, command);
            ASSERT_EQ(coded.status, 0) << coded.err;
            const Bytes text = bytesOf(coded.out);
            ASSERT_TRUE(containers::looksLikeBinHex(text));
            const std::vector<Found> found = readAll(readBinHex, text);
            ASSERT_EQ(found.size(), 1U);
            expectFile(found[0], fixture);
            EXPECT_EQ(found[0].file.resourceForkSize, fixture.resourceForkSize);
            if (fixture.macBinary) {
                EXPECT_EQ(found[0].file.type, fixture.type);
                EXPECT_EQ(found[0].file.creator, fixture.creator);
                EXPECT_EQ(found[0].file.macName, macpaint::fromMacRoman(fixture.macName));
            } else {
                EXPECT_EQ(found[0].file.type, fourCC("PNTG"));
                EXPECT_EQ(found[0].file.creator, fourCC("MPNT"));
                EXPECT_EQ(found[0].file.macName, fixture.name);
            }
            EXPECT_EQ(found[0].file.path, found[0].file.macName);
        }
    }
}

// Data forks that take every path of the run-length coding: runs of 0x90,
// runs longer than one code holds, runs of exactly 3 and 4, a lone 0x90
// between equal bytes.
[[nodiscard]] std::vector<Bytes> awkwardForks()
{
    Bytes mixed;
    mixed.insert(mixed.end(), 300, 0x90);
    mixed.insert(mixed.end(), 1000, 0x00);
    for (const std::uint8_t byte : Bytes{0x41, 0x90, 0x41, 0x90, 0x00, 0x90, 0x90, 0x07}) {
        mixed.push_back(byte);
    }
    mixed.insert(mixed.end(), 3, 0x33);
    mixed.insert(mixed.end(), 4, 0x44);
    mixed.insert(mixed.end(), 255, 0x55);
    mixed.insert(mixed.end(), 256, 0x66);
    std::uint32_t state = 7;
    for (int i = 0; i < 500; ++i) {
        state = state * 1103515245U + 12345U;
        mixed.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    return {Bytes{}, Bytes{0x90}, Bytes(2, 0x90), mixed};
}

// hexbin -3 writes NAME.info (a MacBinary header: name, type, creator,
// flags), NAME.data and NAME.rsrc; each is checked against the file given.
void expectHexbinReads(const MacFile& file, const std::string& macRomanName)
{
    const ScratchFolder folder;
    testsupport::writeFile(folder / "in.hqx", containers::writeBinHex(file));
    const Outcome decoded = runIn(folder.path(), {"hexbin", "-3", "in.hqx"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    std::string stem;
    for (const std::string& name : folder.names()) {
        if (name.ends_with(".info")) {
            stem = name.substr(0, name.size() - 5);
        }
    }
    ASSERT_FALSE(stem.empty()) << "hexbin wrote no .info file";
    const Bytes info = readBytes(folder / (stem + ".info"));
    ASSERT_GE(info.size(), 128U);
    EXPECT_EQ(std::string(info.begin() + 2, info.begin() + 2 + info[1]), macRomanName);
    EXPECT_EQ(std::string(info.begin() + 65, info.begin() + 73), "PNTGMPNT");
    EXPECT_EQ(info[73], file.finderFlags >> 8);
    EXPECT_TRUE(readBytes(folder / (stem + ".data")) == file.dataFork);
    EXPECT_TRUE(readBytes(folder / (stem + ".rsrc")).empty());
}

TEST(BinHexWriter, HexbinDecodesEveryForkExactly)
{
    std::vector<Bytes> forks = awkwardForks();
    for (const Fixture& fixture : fixtures()) {
        forks.push_back(fixture.dataFork);
    }
    for (const Bytes& fork : forks) {
        SCOPED_TRACE(fork.size());
        MacFile file;
        file.macName = "Picture";
        file.type = fourCC("PNTG");
        file.creator = fourCC("MPNT");
        // hasBundle: hexbin clears the inited bit (0x0100) as the Finder
        // would on a new disk, and keeps the rest.
        file.finderFlags = 0x2000;
        file.dataFork = fork;
        expectHexbinReads(file, "Picture");
        // And this reader reads it back alike.
        const std::string text = containers::writeBinHex(file);
        const std::vector<Found> found = readAll(readBinHex, bytesOf(text));
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].error, "");
        EXPECT_TRUE(found[0].file.dataFork == fork);
        EXPECT_EQ(found[0].file.finderFlags, 0x2000);
    }
}

TEST(BinHexWriter, NamesGoInMacRomanWithSlashesForColons)
{
    MacFile file;
    file.type = fourCC("PNTG");
    file.creator = fourCC("MPNT");
    file.dataFork = someFixtures().front().dataFork;
    // "é" is 0x8E in Mac OS Roman; a ':' of a POSIX name is the Mac's '/'.
    file.macName = "Caf\xC3\xA9 2:3";
    expectHexbinReads(file, "Caf\x8E 2/3");
    const std::vector<Found> found = readAll(readBinHex, bytesOf(containers::writeBinHex(file)));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].file.macName, "Caf\xC3\xA9 2/3");

    file.macName = "";
    EXPECT_THROW((void)containers::writeBinHex(file), std::invalid_argument);
}

// An independent coder of hostile files: the stream's bytes, 0x90 already
// escaped by the caller where wanted, in the 6-bit coding.
[[nodiscard]] Bytes coded(const Bytes& stream, bool closed = true)
{
    static constexpr std::string_view digits =
        "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    std::string text = "(This file must be converted with BinHex 4.0)\r\n:";
    std::size_t bits = 0;
    int held = 0;
    for (const std::uint8_t byte : stream) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += digits[(bits >> held) & 0x3F];
        }
    }
    if (held > 0) {
        text += digits[(bits << (6 - held)) & 0x3F];
    }
    if (closed) {
        text += ":\r\n";
    }
    return bytesOf(text);
}

void appendCrc(Bytes& out, std::span<const std::uint8_t> covered)
{
    containers::appendBigEndian16(out, macpaint::macBinaryCrc(covered));
}

// 0x90 written as 0x90 0, as the run-length coding has it.
[[nodiscard]] Bytes escaped(const Bytes& bytes)
{
    Bytes out;
    for (const std::uint8_t byte : bytes) {
        out.push_back(byte);
        if (byte == 0x90) {
            out.push_back(0);
        }
    }
    return out;
}

struct Parts {
    std::string name = "Picture";
    Bytes data = Bytes{1, 2, 3, 0x90, 4};
    Bytes resource;
    std::uint32_t claimedData = 5;
    std::uint32_t claimedResource = 0;
};

// The header and the forks, each with its CRC, before the coding; flip
// moves one bit of the byte at that index after the CRCs are made.
[[nodiscard]] Bytes stream(const Parts& parts)
{
    Bytes header{static_cast<std::uint8_t>(parts.name.size())};
    header.insert(header.end(), parts.name.begin(), parts.name.end());
    header.push_back(0);
    for (const char c : std::string_view("PNTGMPNT")) {
        header.push_back(static_cast<std::uint8_t>(c));
    }
    containers::appendBigEndian16(header, 0);
    containers::appendBigEndian32(header, parts.claimedData);
    containers::appendBigEndian32(header, parts.claimedResource);
    appendCrc(header, header);
    Bytes out = header;
    out.insert(out.end(), parts.data.begin(), parts.data.end());
    appendCrc(out, parts.data);
    out.insert(out.end(), parts.resource.begin(), parts.resource.end());
    appendCrc(out, parts.resource);
    return out;
}

[[nodiscard]] Bytes flipped(Bytes bytes, std::size_t at)
{
    bytes.at(at) ^= 0x01;
    return bytes;
}

struct Hostile {
    std::string label;
    Bytes text;
    std::string thrown;  // what Damaged says, or "" when a Found comes out
    std::string error;   // part of the Found's error
    std::string warning; // part of its warning
    std::size_t dataBytes = 0;
};

void PrintTo(const Hostile& c, std::ostream* os)
{
    *os << c.label;
}

[[nodiscard]] std::vector<Hostile> hostileFiles()
{
    const Parts plain;
    const std::size_t header = 1 + plain.name.size() + 21;
    Parts huge;
    huge.claimedData = 0xFFFFFFF0;
    Parts hugeResource;
    hugeResource.claimedResource = 0xFFFFFFF0;
    Parts longName;
    longName.name = std::string(64, 'n');
    Parts noName;
    noName.name = "";
    Bytes runs = escaped(stream(plain));
    // A run of 255 after the last byte, 4,000 times: about a megabyte from
    // 8 KB, past the CRC, which the reader must bound by the input.
    for (int i = 0; i < 4000; ++i) {
        runs.insert(runs.end(), {0x90, 0xFF});
    }
    Bytes startRun{0x90, 0x05};
    const Bytes good = escaped(stream(plain));
    Bytes badChar = coded(good);
    badChar.insert(badChar.begin() + 60, '~');
    Bytes noColon = coded(good);
    noColon.erase(noColon.begin() + 47, noColon.begin() + 49);
    return {
        {"plain", coded(good), "", "", "", 5},
        {"header CRC", coded(escaped(flipped(stream(plain), 3))), "header's CRC", "", "", 0},
        {"data CRC", coded(escaped(flipped(stream(plain), header + 1))), "", "data fork's CRC",
         "", 5},
        {"resource CRC", coded(escaped(flipped(stream(plain), stream(plain).size() - 1))), "",
         "", "resource fork's CRC", 5},
        {"data fork claims 4 GB", coded(escaped(stream(huge))), "", "cut short", "", 0},
        {"resource fork claims 4 GB", coded(escaped(stream(hugeResource))), "", "", "cut short",
         5},
        {"runs past the end", coded(runs), "", "", "", 5},
        {"cut in the data fork, no closing colon",
         [&] {
             Bytes cut = coded(good, false);
             cut.resize(cut.size() - 4);
             return cut;
         }(),
         "", "cut short", "", 0},
        {"cut in the header",
         [&] {
             Bytes cut = coded(good, false);
             cut.resize(52);
             return cut;
         }(),
         "cut short in its header", "", "", 0},
        {"a run with nothing before it", coded(startRun), "no byte before it", "", "", 0},
        {"a character outside the coding", badChar, "no character of the coding", "", "", 0},
        {"no colon after the banner", noColon, "no coded file", "", "", 0},
        {"a name of 64 bytes", coded(escaped(stream(longName))), "naming no file", "", "", 0},
        {"a name of no bytes", coded(escaped(stream(noName))), "naming no file", "", "", 0},
        {"banner alone", bytesOf("(This file must be converted with BinHex 4.0)\n"),
         "no coded file", "", "", 0},
    };
}

class BinHexHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(BinHexHostile, IsRefusedOrReportedAsDamaged)
{
    const Hostile& c = GetParam();
    ASSERT_TRUE(containers::looksLikeBinHex(c.text));
    if (!c.thrown.empty()) {
        try {
            (void)readAll(readBinHex, c.text);
            FAIL() << "no Damaged";
        } catch (const Damaged& error) {
            EXPECT_NE(std::string(error.what()).find(c.thrown), std::string::npos) << error.what();
        }
        return;
    }
    const std::vector<Found> found = readAll(readBinHex, c.text);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].error.empty(), c.error.empty()) << found[0].error;
    EXPECT_NE(found[0].error.find(c.error), std::string::npos) << found[0].error;
    EXPECT_EQ(found[0].warning.empty(), c.warning.empty()) << found[0].warning;
    EXPECT_NE(found[0].warning.find(c.warning), std::string::npos) << found[0].warning;
    EXPECT_EQ(found[0].file.dataFork.size(), c.dataBytes);
}

INSTANTIATE_TEST_SUITE_P(Table, BinHexHostile, ::testing::ValuesIn(hostileFiles()),
                         [](const ::testing::TestParamInfo<Hostile>& p) { return testName(p.param.label); });

TEST(BinHexHostile, EscapingNameIsHandedOutVerbatimForTheCallerToMakeSafe)
{
    Parts escaping;
    escaping.name = std::string("../..//etc\0x", 12);
    const std::vector<Found> found = readAll(readBinHex, coded(escaped(stream(escaping))));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].file.path, escaping.name);
}

TEST(BinHexSniff, TheBannerMayFollowMailHeadersButNotBeInsideALine)
{
    const std::string banner = "(This file must be converted with BinHex 4.0)\n";
    EXPECT_TRUE(containers::looksLikeBinHex(bytesOf("From: a\r\nSubject: b\r\n\r\n" + banner)));
    EXPECT_FALSE(containers::looksLikeBinHex(bytesOf("x" + banner)));
    EXPECT_FALSE(containers::looksLikeBinHex(bytesOf(std::string(5000, '\n') + banner)));
    EXPECT_FALSE(containers::looksLikeBinHex(bytesOf("(This file must be")));
}

} // namespace
} // namespace containertest

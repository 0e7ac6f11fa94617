// Zip and tar archives, plain and compressed, made by bsdtar from real
// MacPaint files with AppleDouble sidecars beside them or under __MACOSX/:
// every data fork comes back as its bytes with its sidecar's Finder facts,
// the sidecars themselves are not handed out, and lsar lists the same
// files. Then hostile archives: members that claim more than the archive
// holds, names that climb out of a folder, cut archives, links.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container_support.h"
#include "containers/apple_single.h"
#include "containers/archive.h"

namespace containertest {
namespace {

using containers::Damaged;
using containers::Found;
using containers::MacFile;

// Packs the fixtures with bsdtar in several formats, reads the archives back through the
// containers readers and compares forks, names and Finder facts with what went in. A Packing row
// says how to call bsdtar and what to expect; pack() carries it out in a scratch folder and
// returns the archive with a map from member path to fixture, which the peer test checks both the
// reader and lsar against. The hostile tests cut or patch such archives, or assemble tar members
// by hand, and expect a Found with an error or a thrown Damaged.
struct Packing {
    std::string label;
    std::vector<std::string> options; // bsdtar's
    // For a compressed tar this is the outer wrapping, not the tar inside it.
    std::string kind;                 // the container kind the bytes are
    bool macosxFolder;                // sidecars under __MACOSX/, else beside
    // The name lsar is given: it looks inside a compressed tar only when
    // the name says tar.
    std::string lsarName;
};

// Keeps failure messages to the label, in place of the struct's raw bytes.
void PrintTo(const Packing& c, std::ostream* os)
{
    *os << c.label;
}

// art/ holding the fixtures under short names, each but the last with a
// sidecar naming it "Picture N" in Mac OS Roman ("é" as 0x8E).
struct Packed {
    // The pointers go into the vector given to pack(), which must outlive this map and not be
    // resized.
    std::map<std::string, const Fixture*> files; // path in the archive
    Bytes archive;
};

// Writes the files, runs bsdtar over them and reads the result. The folder should be fresh, since
// whatever already lies in art/ would be packed too.
[[nodiscard]] Packed pack(const ScratchFolder& folder, const std::vector<Fixture>& fixtures,
                          const Packing& packing)
{
    Packed packed;
    std::filesystem::create_directories(folder / "art");
    // Made for each packing but archived only when it joins members below, so the rows with
    // sidecars beside do not carry an empty one.
    std::filesystem::create_directories(folder / "__MACOSX/art");
    std::vector<std::string> members{"art"};
    for (std::size_t index = 0; index < fixtures.size(); ++index) {
        // The peer test gets the index back from the last character of this name, which works for
        // up to ten fixtures.
        const std::string name = "pic" + std::to_string(index);
        testsupport::writeFile(folder / ("art/" + name), fixtures[index].dataFork);
        packed.files["art/" + name] = &fixtures[index];
        // The last file goes without a sidecar, so that the readers are also seen to leave type
        // and name unset when nothing states them.
        if (index + 1 == fixtures.size()) {
            continue;
        }
        MacFile sidecar;
        sidecar.macName = "Picture\xC3\xA9 " + std::to_string(index);
        sidecar.type = fourCC("PNTG");
        sidecar.creator = fourCC("MPNT");
        sidecar.finderFlags = 0x0100;
        testsupport::writeFile(folder / ((packing.macosxFolder ? "__MACOSX/art/" : "art/") +
                                         containers::appleDoubleName(name)),
                               containers::writeAppleDouble(sidecar));
    }
    // Named after art, so bsdtar stores these sidecars behind the data files they describe, and a
    // reader cannot count on meeting the sidecar first.
    if (packing.macosxFolder) {
        members.push_back("__MACOSX");
    }
    std::vector<std::string> command{"bsdtar"};
    command.insert(command.end(), packing.options.begin(), packing.options.end());
    // The output lies in the scratch folder but outside both members, so the archive does not take
    // itself in.
    command.insert(command.end(), {"-cf", "out.bin"});
    command.insert(command.end(), members.begin(), members.end());
    const Outcome made = runIn(folder.path(), command);
    if (made.status != 0) {
        // The fatal assertions of GoogleTest need a function returning void; throwing fails the
        // test from here as well.
        throw std::runtime_error("bsdtar: " + made.err);
    }
    packed.archive = readBytes(folder / "out.bin");
    return packed;
}

[[nodiscard]] std::vector<Packing> packings()
{
    // The order matters: the test of cut archives picks rows 2, 3 and 5, the stored zip, the ustar
    // tar and the tar.gz, by index.
    return {
        {"zip with __MACOSX", {"--format", "zip"}, "zip", true, "a.zip"},
        {"zip with sidecars beside", {"--format", "zip"}, "zip", false, "a.zip"},
        {"stored zip", {"--format", "zip", "--options", "zip:compression=store"}, "zip", true,
         "a.zip"},
        {"tar", {"--format", "ustar"}, "tar", false, "a.tar"},
        {"pax tar", {"--format", "pax"}, "tar", false, "a.tar"},
        {"tar.gz", {"-z"}, "compressed", false, "a.tar.gz"},
        {"tar.bz2", {"-j"}, "compressed", false, "a.tar.bz2"},

    };
}

class ArchivePeers : public ::testing::TestWithParam<Packing> {};

TEST_P(ArchivePeers, EveryForkComesBackWithItsSidecarsFacts)
{
    const ScratchFolder folder;
    const std::vector<Fixture> all = fixtures();
    // packed.files points into this copy, so it has to live as long as packed does. At least four
    // fixtures are needed.
    const std::vector<Fixture> some(all.begin(), all.begin() + 4);
    const Packed packed = pack(folder, some, GetParam());
    // The kind is told from the bytes alone; no file name is passed.
    const containers::ContainerKind* const kind = containers::containerKindOf(packed.archive);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->name, GetParam().kind);

    const std::vector<Found> found = readAll(kind->read, packed.archive);
    // The map holds data files only, so equal counts mean that neither a sidecar nor the art
    // folder itself was handed out.
    ASSERT_EQ(found.size(), packed.files.size());
    for (const Found& one : found) {
        SCOPED_TRACE(one.file.path);
        EXPECT_EQ(one.error, "");
        EXPECT_EQ(one.warning, "");
        // Fatal, because at() below would throw on a path that was not packed.
        ASSERT_EQ(packed.files.count(one.file.path), 1U);
        const Fixture& fixture = *packed.files.at(one.file.path);
        EXPECT_TRUE(one.file.dataFork == fixture.dataFork);
        // No sidecar here sets a date, so this one has to come from the archive's own record of
        // the member.
        EXPECT_TRUE(one.file.modified.has_value());
        // "art/pic2" ends in '2', which gives 2; with four files, index 3 is the one without a
        // sidecar.
        const std::size_t index = static_cast<std::size_t>(one.file.path.back() - '0');
        if (index + 1 == some.size()) {
            EXPECT_EQ(one.file.type, std::nullopt);
            EXPECT_EQ(one.file.macName, "");
        } else {
            EXPECT_EQ(one.file.type, fourCC("PNTG"));
            EXPECT_EQ(one.file.creator, fourCC("MPNT"));
            EXPECT_EQ(one.file.finderFlags, 0x0100);
            EXPECT_EQ(one.file.macName, "Picture\xC3\xA9 " + std::to_string(index));
        }
    }

    // lsar, the independent reader, lists the same data files.
    testsupport::writeFile(folder / GetParam().lsarName, packed.archive);
    const Outcome listed = runIn(folder.path(), {"lsar", "-j", GetParam().lsarName});
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (const auto& [path, fixture] : packed.files) {
        EXPECT_NE(listed.out.find("\"XADFileName\": \"" + path + "\""), std::string::npos)
            << path << " not in\n"
            << listed.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Bsdtar, ArchivePeers, ::testing::ValuesIn(packings()),
                         [](const ::testing::TestParamInfo<Packing>& p) { return testName(p.param.label); });

TEST(ArchiveHostile, NamesThatClimbOutOfTheFolderAreHandedOutAsTheyAre)
{
    const Bytes picture = someFixtures().front().dataFork;
    // A relative climb, an absolute path and a climb from within a folder. The reader gives back
    // each name unchanged, so a caller must not take path for a place inside its own folder.
    const Bytes tar = tarOf({{tarHeader("../../evil", picture.size()), picture},
                             {tarHeader("/etc/passwd", 3), bytesOf("abc")},
                             {tarHeader("a/../../b", 3), bytesOf("xyz")}});
    const std::vector<Found> found = readAll(containers::readArchive, tar);
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].file.path, "../../evil");
    EXPECT_TRUE(found[0].file.dataFork == picture);
    EXPECT_EQ(found[1].file.path, "/etc/passwd");
    EXPECT_EQ(found[2].file.path, "a/../../b");
}

TEST(ArchiveHostile, AMemberClaimingGigabytesIsRefusedAndTheRestRead)
{
    // Eleven octal sevens are 8,589,934,591, one byte short of 8 GiB, while the body that follows
    // has 512 bytes.
    const Bytes tar = tarOf({{tarHeader("small", 3), bytesOf("abc")},
                             {tarHeader("huge", 077777777777ULL), Bytes(512, 1)}});
    const std::vector<Found> found = readAll(containers::readArchive, tar);
    // The member's claim also runs past the end: libarchive, skipping it,
    // finds the archive cut there.
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].error, "");
    EXPECT_TRUE(found[0].file.dataFork == bytesOf("abc"));
    // The refused member keeps its place in the list, with an error and an empty fork; the third
    // Found carries the error about the end of the archive.
    EXPECT_NE(found[1].error.find("claims"), std::string::npos) << found[1].error;
    EXPECT_TRUE(found[1].file.dataFork.empty());
    EXPECT_NE(found[2].error, "");
}

TEST(ArchiveHostile, LinksAndDevicesAreReportedNotRead)
{
    // Type '2' is a symbolic link and '6' a fifo. Neither has a body, so the next header follows
    // at once.
    Bytes link = tarHeader("link", 0, '2');
    // The link's target starts at byte 157 of a tar header, and "/etc/passwd" is 11 characters
    // long.
    std::copy_n("/etc/passwd", 11, link.begin() + 157);
    // The header's checksum covers the target just written, so it has to be computed again or the
    // header would not be accepted.
    sealTarHeader(link);
    const Bytes tar = tarOf({{link, {}}, {tarHeader("fifo", 0, '6'), {}},
                             {tarHeader("file", 3), bytesOf("abc")}});
    const std::vector<Found> found = readAll(containers::readArchive, tar);
    ASSERT_EQ(found.size(), 3U);
    EXPECT_NE(found[0].error.find("symbolic link"), std::string::npos) << found[0].error;
    EXPECT_NE(found[1].error.find("not a regular file"), std::string::npos) << found[1].error;
    // A refused member does not end the reading: the plain file behind the two is still read.
    EXPECT_EQ(found[2].error, "");
}

TEST(ArchiveHostile, CutArchivesGiveWhatTheyHoldAndAnErrorForTheRest)
{
    const std::vector<Fixture> all = fixtures();
    const std::vector<Fixture> some(all.begin(), all.begin() + 4);
    for (const Packing& packing : {packings()[2], packings()[3], packings()[5]}) {
        SCOPED_TRACE(packing.label);
        const ScratchFolder folder;
        Bytes archive = pack(folder, some, packing).archive;
        // Two thirds keep the marks at the front, so the kind is still recognised, but a zip loses
        // the central directory at its end.
        archive.resize(archive.size() * 2 / 3);
        const containers::ContainerKind* const kind = containers::containerKindOf(archive);
        ASSERT_NE(kind, nullptr);
        if (packing.kind == "compressed") {
            // libarchive reads ahead in a compressed stream: one cut this
            // short fails before its first member.
            EXPECT_THROW((void)readAll(kind->read, archive), Damaged);
            continue;
        }
        const std::vector<Found> found = readAll(kind->read, archive);
        // At least one whole member and the final error.
        ASSERT_GE(found.size(), 2U);
        EXPECT_EQ(found.front().error, "");
        EXPECT_NE(found.back().error, "");
        // A fork that was only partly there is not handed out as if it were whole.
        EXPECT_TRUE(found.back().file.dataFork.empty());
    }
}

TEST(ArchiveHostile, XzAndZstdAreNotTakenForContainers)
{
    // Their decoders would allocate the window the header claims.
    const ScratchFolder folder;
    const std::vector<Fixture> some = someFixtures();
    // The kind and the lsar name stay empty because this test uses neither; pack() reads only the
    // options and the folder choice.
    for (const Packing& packing : {Packing{"tar.xz", {"-J"}, "", false, ""},
                                   Packing{"tar.zst", {"--zstd"}, "", false, ""}}) {
        const Bytes archive = pack(folder, some, packing).archive;
        EXPECT_EQ(containers::containerKindOf(archive), nullptr) << packing.label;
    }
}

TEST(ArchiveHostile, ZipMembersWhoseDecoderTakesWhatTheHeaderClaimsAreRefused)
{
    const Fixture fixture = someFixtures().front();
    const ScratchFolder folder;
    testsupport::writeFile(folder / "pic", fixture.dataFork);
    ASSERT_EQ(runIn(folder.path(), {"bsdtar", "--format", "zip", "-cf", "a.zip", "pic"}).status, 0);
    const Bytes zip = readBytes(folder / "a.zip");
    // The untouched zip reads as one member, so the exceptions below come from the changed method.
    ASSERT_EQ(readAll(containers::readArchive, zip).size(), 1U);
    // LZMA, zstd, XZ, PPMd, and methods libarchive does not know (4,194, one
    // the fuzzer found to have it allocate 246 MB).
    for (const std::uint16_t method : std::array<std::uint16_t, 5>{14, 93, 95, 98, 4194}) {
        // The method field of the local header (byte 8) and the central
        // one (byte 10 of its entry).
        for (const std::string_view signature : {std::string_view("PK\x03\x04", 4),
                                                 std::string_view("PK\x01\x02", 4)}) {
            SCOPED_TRACE(std::to_string(method) + (signature[2] == 3 ? " local" : " central"));
            // A new copy for each pass, or the changes of earlier passes would add up.
            Bytes changed = zip;
            const auto at = std::search(changed.begin(), changed.end(), signature.begin(),
                                        signature.end(),
                                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
            ASSERT_NE(at, changed.end());
            // The method is two bytes, low one first: 4194 is 0x1062, stored as 0x62 and 0x10.
            at[signature[2] == 3 ? 8 : 10] = static_cast<std::uint8_t>(method & 0xFF);
            at[signature[2] == 3 ? 9 : 11] = static_cast<std::uint8_t>(method >> 8);
            EXPECT_THROW((void)readAll(containers::readArchive, changed), Damaged);
        }
    }
}

TEST(ArchiveHostile, NoArchiveAfterItsMarkIsDamaged)
{
    // Only the opening mark is right and filler follows, so recognising the mark is not enough:
    // the reader itself must throw.
    Bytes zip = bytesOf("PK\x03\x04");
    zip.resize(100, 0xEE);
    EXPECT_THROW((void)readAll(containers::readArchive, zip), Damaged);
    Bytes gzip{0x1F, 0x8B};
    gzip.resize(100, 0xEE);
    EXPECT_THROW((void)readAll(containers::readCompressed, gzip), Damaged);
}

TEST(ArchiveHostile, OneCompressedFileIsOneMemberNamedAsGzipStoredIt)
{
    const Fixture fixture = someFixtures().front();
    const ScratchFolder folder;
    testsupport::writeFile(folder / "pic", fixture.dataFork);
    // gzip replaces pic with pic.gz and stores the old name in the header. The reader is given
    // nothing but the bytes, so the path "pic" checked below can come only from there.
    ASSERT_EQ(runIn(folder.path(), {"gzip", "-9", "pic"}).status, 0);
    const Bytes gz = readBytes(folder / "pic.gz");
    ASSERT_TRUE(containers::looksCompressed(gz));
    const std::vector<Found> found = readAll(containers::readCompressed, gz);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].error, "");
    EXPECT_EQ(found[0].file.path, "pic");
    EXPECT_TRUE(found[0].file.dataFork == fixture.dataFork);
}

} // namespace
} // namespace containertest

// AppleSingle and AppleDouble: files of both versions, built here entry by
// entry, read by this reader as by unar and lsar (the independent reader,
// which knows version 2 only: version 1 it does not recognise); the
// AppleDouble writer's sidecars, zipped by bsdtar under __MACOSX/, give lsar
// the type, creator and flags written; and a table of hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_support.h"
#include "containers/apple_single.h"
#include "containers/bytes.h"

namespace containertest {
namespace {

using containers::Damaged;
using containers::Found;
using containers::MacFile;

// Builds small AppleSingle and AppleDouble files in memory and checks what the reader in
// containers gives back for them. appleFile lays out header, entry list and bodies, and lets an
// entry claim an offset or length its body does not have; finderInfo and words make bodies for it.
// The peer test runs the rows of versions() against the fixtures, and the writer test sends a
// sidecar through bsdtar and lsar, then back into the reader. The hostile rows either throw
// Damaged or give a Found whose error and fork size the table states.
constexpr std::uint32_t SINGLE = 0x00051600;
constexpr std::uint32_t DOUBLE = 0x00051607;
// Unix seconds at the start of the year 2000 in UTC, the zero point of the version 2 dates below.
constexpr std::int64_t EPOCH_2000 = 946684800;

// One row of the entry list with its body. The two claims replace just the numbers written in the
// list, so a row can point outside the file while its body is still stored as given.
struct Entry {
    std::uint32_t id;
    Bytes body;
    // Zero can stand for no claim because the 26 byte header puts every real body further in.
    std::uint32_t claimedOffset = 0; // 0: where the body is
    // A claim of exactly 0xFFFFFFFF cannot be made, since that value means none; the wrapping row
    // below stays 30 under it.
    std::uint32_t claimedLength = 0xFFFFFFFF; // all ones: the body's
};

// A file of the entries, their bodies after the list in order.
[[nodiscard]] Bytes appleFile(std::uint32_t magic, std::uint32_t version, std::string_view filler,
                              const std::vector<Entry>& entries)
{
    Bytes out;
    containers::appendBigEndian32(out, magic);
    containers::appendBigEndian32(out, version);
    // The filler must be at most 16 bytes; "Macintosh" takes 9 and the zeros already here pad the
    // rest.
    Bytes fill(16, 0);
    std::copy(filler.begin(), filler.end(), fill.begin());
    out.insert(out.end(), fill.begin(), fill.end());
    containers::appendBigEndian16(out, static_cast<std::uint16_t>(entries.size()));
    // Bodies start behind the list: the header is 4 + 4 + 16 + 2 = 26 bytes and an entry 12, so
    // with five entries the first body is at 86.
    std::size_t offset = out.size() + 12 * entries.size();
    Bytes bodies;
    for (const Entry& entry : entries) {
        containers::appendBigEndian32(out, entry.id);
        containers::appendBigEndian32(out, entry.claimedOffset != 0
                                               ? entry.claimedOffset
                                               : static_cast<std::uint32_t>(offset));
        containers::appendBigEndian32(out, entry.claimedLength != 0xFFFFFFFF
                                               ? entry.claimedLength
                                               : static_cast<std::uint32_t>(entry.body.size()));
        // Moves on by the real size, whatever was claimed, so a false claim in one entry leaves
        // the offsets of the later ones right.
        offset += entry.body.size();
        bodies.insert(bodies.end(), entry.body.begin(), entry.body.end());
    }
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

// With eight characters in typeCreator the flags land at bytes 8 and 9; zeros fill the rest up to
// 32 bytes.
[[nodiscard]] Bytes finderInfo(std::string_view typeCreator, std::uint16_t flags)
{
    Bytes info = bytesOf(typeCreator);
    containers::appendBigEndian16(info, flags);
    info.resize(32, 0);
    return info;
}

[[nodiscard]] Bytes words(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (const std::uint32_t value : values) {
        containers::appendBigEndian32(out, value);
    }
    return out;
}

// What differs between the two versions, with the Unix seconds the reader must make of the first
// two words of the dates entry.
struct Version {
    std::string label;
    std::uint32_t version;
    std::string filler;
    Entry dates;
    std::int64_t created;
    std::int64_t modified;
};

[[nodiscard]] std::vector<Version> versions()
{
    // Version 1 counts unsigned seconds from the Mac epoch, so this value, with its top bit set,
    // must not be read as negative. Version 2 counts signed seconds from 2000: 0xFFFFFF00 is -256
    // and has to come out 256 seconds before that point.
    const std::uint32_t mac = 0xB0000000;
    return {
        {"version 1", 0x00010000, "Macintosh", {7, words({mac, mac + 60, 0, 0})},
         std::int64_t{mac} - containers::MAC_EPOCH_OFFSET,
         std::int64_t{mac} + 60 - containers::MAC_EPOCH_OFFSET},
        {"version 2", 0x00020000, "", {8, words({86400, 0xFFFFFF00, 0x80000000, 0x80000000})},
         EPOCH_2000 + 86400, EPOCH_2000 - 256},
    };
}

TEST(AppleSinglePeers, UnarAndLsarReadWhatThisReaderReads)
{
    for (const Version& version : versions()) {
        for (const Fixture& fixture : someFixtures()) {
            SCOPED_TRACE(version.label + " " + fixture.name);
            const ScratchFolder folder;
            // "Pâte" in Mac OS Roman.
            const Bytes file = appleFile(SINGLE, version.version, version.filler,
                                         {{9, finderInfo("PNTGMPNT", 0x0100)},
                                          {3, Bytes{'P', 0x89, 't', 'e'}},
                                          version.dates,
                                          {2, Bytes(100, 7)},
                                          {1, fixture.dataFork}});
            testsupport::writeFile(folder / "in.as", file);

            if (version.version == 0x00020000) {
                const Outcome listed = runIn(folder.path(), {"lsar", "-j", "in.as"});
                ASSERT_EQ(listed.status, 0) << listed.err;
                // lsar prints the four characters as one big-endian number: PNTG is 0x504E5447, or
                // 1347310663, and MPNT is 0x4D504E54, or 1297108564.
                EXPECT_NE(listed.out.find("\"XADFileType\": 1347310663"), std::string::npos)
                    << listed.out;
                EXPECT_NE(listed.out.find("\"XADFileCreator\": 1297108564"), std::string::npos);
                // Skipping forks leaves the 100 byte resource fork out, so the data fork is what
                // gets compared, under its name decoded to UTF-8.
                const Outcome unpacked =
                    runIn(folder.path(), {"unar", "-q", "-k", "skip", "-o", "out", "in.as"});
                ASSERT_EQ(unpacked.status, 0) << unpacked.err;
                EXPECT_TRUE(readBytes(folder / "out/P\xC3\xA2te") == fixture.dataFork);
            }

            ASSERT_TRUE(containers::looksLikeAppleSingle(file));
            const std::vector<Found> found = readAll(containers::readAppleSingle, file);
            ASSERT_EQ(found.size(), 1U);
            EXPECT_EQ(found[0].error, "");
            const MacFile& mac = found[0].file;
            // The entries stand in the file out of number order, the data fork last, so these
            // values are right only if the reader goes by the ids.
            EXPECT_TRUE(mac.dataFork == fixture.dataFork);
            EXPECT_EQ(mac.macName, "P\xC3\xA2te");
            EXPECT_EQ(mac.path, mac.macName);
            EXPECT_EQ(mac.type, fourCC("PNTG"));
            EXPECT_EQ(mac.creator, fourCC("MPNT"));
            EXPECT_EQ(mac.finderFlags, 0x0100);
            EXPECT_EQ(mac.resourceForkSize, 100U);
            EXPECT_EQ(mac.created, version.created);
            EXPECT_EQ(mac.modified, version.modified);
        }
    }
}

TEST(AppleDoubleWriter, LsarTakesTheSidecarsFinderInfoForTheZippedDataFork)
{
    const Fixture fixture = someFixtures().front();
    const ScratchFolder folder;
    MacFile file;
    // The slash belongs to the name and must come back as written. The name need not match moon,
    // the zipped file's.
    file.macName = "Moon/Sun";
    file.type = fourCC("PNTG");
    file.creator = fourCC("MPNT");
    file.finderFlags = 0x0100;
    file.created = EPOCH_2000 + 1000;
    const Bytes sidecar = containers::writeAppleDouble(file);
    std::filesystem::create_directories(folder / "__MACOSX/art");
    std::filesystem::create_directories(folder / "art");
    testsupport::writeFile(folder / "art/moon", fixture.dataFork);
    // The path under __MACOSX repeats that of the data file, which lets lsar pair the two.
    testsupport::writeFile(folder / ("__MACOSX/art/" + containers::appleDoubleName("moon")),
                           sidecar);
    const Outcome zipped =
        runIn(folder.path(), {"bsdtar", "--format", "zip", "-cf", "art.zip", "art", "__MACOSX"});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    const Outcome listed = runIn(folder.path(), {"lsar", "-j", "art.zip"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"XADFileType\": 1347310663"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"XADFileCreator\": 1297108564"), std::string::npos);
    EXPECT_NE(listed.out.find("\"XADFinderFlags\": 256"), std::string::npos);

    // Read back alone, the sidecar is the file it describes, without a fork.
    ASSERT_TRUE(containers::looksLikeAppleDouble(sidecar));
    const Found back = containers::appleSingleFound(sidecar);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.file.macName, "Moon/Sun");
    EXPECT_EQ(back.file.type, fourCC("PNTG"));
    EXPECT_EQ(back.file.creator, fourCC("MPNT"));
    EXPECT_EQ(back.file.finderFlags, 0x0100);
    EXPECT_EQ(back.file.created, EPOCH_2000 + 1000);
    // Only created was set above, so the writer must store the missing date in a form the reader
    // takes for none, not for a time.
    EXPECT_EQ(back.file.modified, std::nullopt);
    EXPECT_TRUE(back.file.dataFork.empty());
}

// A row with damaged set must be refused outright, and its error and dataBytes are not looked at.
// In the others an empty error means that none may be reported.
struct Hostile {
    std::string label;
    Bytes file;
    bool damaged;
    std::string error; // part of the Found's error
    std::size_t dataBytes = 0;
};

// GoogleTest finds this by its argument's namespace and prints the label, not the raw bytes of the
// struct.
void PrintTo(const Hostile& c, std::ostream* os)
{
    *os << c.label;
}

[[nodiscard]] std::vector<Hostile> hostileFiles()
{
    const Bytes data(40, 0xAB);
    Bytes listCut = appleFile(SINGLE, 0x00020000, "", {{1, data}, {9, finderInfo("PNTG", 0)}});
    // The count says two entries, so the list runs to 26 + 24 = 50 bytes; a cut at 44 leaves the
    // second entry half there.
    listCut.resize(26 + 12 + 6);
    // In the wrapping row, 60 plus 0xFFFFFFFF - 30 is 29 in 32 bits, inside the 78 byte file, so a
    // bounds check on the wrapped sum would let it through. A bad data fork is reported and left
    // empty, while a bad Finder info or name is dropped without an error.
    return {
        {"plain", appleFile(SINGLE, 0x00020000, "", {{1, data}}), false, "", 40},
        {"data fork past the end",
         appleFile(SINGLE, 0x00020000, "", {{1, data, 0, 0x7FFFFFFF}}), false, "claims", 0},
        {"data fork offset past the end",
         appleFile(SINGLE, 0x00020000, "", {{1, data, 0xFFFFFFF0, 40}}), false, "claims", 0},
        {"length wrapping the offset",
         appleFile(SINGLE, 0x00020000, "", {{1, data, 60, 0xFFFFFFFF - 30}}), false, "claims", 0},
        {"Finder info too short, name past the end",
         appleFile(SINGLE, 0x00020000, "",
                   {{9, Bytes{'P', 'N'}}, {3, bytesOf("x"), 0, 0x10000}, {1, data}}),
         false, "", 40},
        {"no entries", appleFile(DOUBLE, 0x00020000, "", {}), false, "", 0},
        {"entry list cut", listCut, true, "", 0},
        {"version 3", appleFile(SINGLE, 0x00030000, "", {{1, data}}), true, "", 0},
        {"header cut", Bytes{0x00, 0x05, 0x16, 0x00, 0x00, 0x02}, true, "", 0},
    };
}

class AppleSingleHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(AppleSingleHostile, IsRefusedOrReportedAsDamaged)
{
    const Hostile& c = GetParam();
    if (c.damaged) {
        EXPECT_FALSE(containers::looksLikeAppleSingle(c.file) ||
                     containers::looksLikeAppleDouble(c.file));
        EXPECT_THROW((void)containers::appleSingleFound(c.file), Damaged);
        return;
    }
    const Found found = containers::appleSingleFound(c.file);
    // Searching for an empty string succeeds at 0, so the next check alone would let an unexpected
    // error pass.
    EXPECT_EQ(found.error.empty(), c.error.empty()) << found.error;
    EXPECT_NE(found.error.find(c.error), std::string::npos) << found.error;
    EXPECT_EQ(found.file.dataFork.size(), c.dataBytes);
    // No row that gets here holds a full Finder info or a name within the file, so both stay
    // unset.
    EXPECT_EQ(found.file.type, std::nullopt);
    EXPECT_EQ(found.file.macName, "");
}

// Test names may hold only letters, digits and underscores and must differ, so labels have to stay
// distinct after testName.
INSTANTIATE_TEST_SUITE_P(Table, AppleSingleHostile, ::testing::ValuesIn(hostileFiles()),
                         [](const ::testing::TestParamInfo<Hostile>& p) { return testName(p.param.label); });

} // namespace
} // namespace containertest

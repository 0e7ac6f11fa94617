// The HFS and DiskCopy 4.2 readers and the HFS writer against hfsutils:
// volumes that hformat, hcopy, hattrib and hmkdir make from the real
// MacPaint files are read, and what the reader lists must be what hls -l
// lists and what hcopy copies off; volumes the writer makes are read back by
// hfsutils exactly. DiskCopy images are built here around those volumes by
// the format's rules (no Debian tool writes them). Damaged volumes are made
// by changing hfsutils' own.
#include "containers/diskcopy.h"
#include "containers/hfs.h"
#include "containers/hfs_write.h"

#include "libmacpaint/src/mac_roman.h"
#include "macpaint/layout.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

using containers::Found;
using containers::MacFile;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

[[nodiscard]] std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
[[nodiscard]] std::uint16_t be16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}
void put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// An hfsutils volume in a folder of its own: hfsutils keeps the mounted
// volume in $HOME/.hcwd, so HOME is that folder; TZ is UTC, so that the
// dates hfsutils shows are the ones stored.
class Disk {
public:
    explicit Disk(std::size_t kilobytes, const std::string& label = "Pictures")
    {
        // Sparse: zeros that hformat reads and the disk does not hold.
        writeFile(image(), Bytes{});
        std::filesystem::resize_file(image(), kilobytes * 1024);
        format(label);
    }

    [[nodiscard]] std::string image() const { return folder / "disk.img"; }
    [[nodiscard]] std::string path(const std::string& name) const { return folder / name; }

    void format(const std::string& label, const std::string& partition = "")
    {
        std::vector<std::string> args{"hformat", "-l", label, image()};
        if (!partition.empty()) {
            args.push_back(partition);
        }
        must(args);
        must({"hmount", image()});
    }

    // Runs one of hfsutils' commands (or another program) with the disk's
    // environment, its output kept.
    Outcome run(const std::vector<std::string>& args) const
    {
        const std::string outPath = folder / "run.out";
        const std::string errPath = folder / "run.err";
        std::vector<std::string> env{"HOME=" + folder.path(), "TZ=UTC", "LC_ALL=C"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (text.rfind("HOME=", 0) != 0 && text.rfind("TZ=", 0) != 0 && text.rfind("LC_ALL=", 0) != 0) {
                env.push_back(text);
            }
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) {
            outcome.err = "cannot run " + args[0];
            return outcome;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = testsupport::readText(outPath);
        outcome.err = testsupport::readText(errPath);
        return outcome;
    }

    std::string must(const std::vector<std::string>& args) const
    {
        const Outcome outcome = run(args);
        std::string line;
        for (const std::string& a : args) {
            line += a + ' ';
        }
        EXPECT_EQ(outcome.status, 0) << line << ": " << outcome.err;
        return outcome.out;
    }

    // A file onto the disk: a MacBinary fixture whole (hcopy -m), or a plain
    // data fork (hcopy -r) made a MacPaint document. hcopy takes only a
    // clean MacBinary header, and the old files' headers carry stray bytes
    // (a protected flag, leftovers past byte 98): the header is made a
    // MacBinary II one of the same name, Finder facts, sizes and dates.
    void addMacBinary(const std::string& file, const std::string& to = ":") const
    {
        Bytes bytes = readFile(file).value();
        bytes[74] = 0;
        bytes[81] = 0;
        bytes[82] = 0;
        std::fill(bytes.begin() + 99, bytes.begin() + 128, 0);
        bytes[122] = 129;
        bytes[123] = 129;
        put16(bytes, 124, macpaint::macBinaryCrc(std::span(bytes).first(124)));
        const std::string clean = folder / "clean.bin";
        writeFile(clean, bytes);
        must({"hcopy", "-m", clean, to});
    }
    void addPicture(const std::string& file, const std::string& to) const
    {
        must({"hcopy", "-r", file, to});
        must({"hattrib", "-t", "PNTG", "-c", "MPNT", to});
    }

    // The data fork as hcopy copies it off.
    [[nodiscard]] Bytes copyOff(const std::string& macPath) const
    {
        const std::string out = folder / "copied.data";
        must({"hcopy", "-r", macPath, out});
        return readFile(out).value_or(Bytes{});
    }

    [[nodiscard]] Bytes bytes()
    {
        must({"humount"});
        Bytes b = readFile(image()).value_or(Bytes{});
        must({"hmount", image()});
        return b;
    }

    ScratchFolder folder;
};

[[nodiscard]] std::vector<Found> readAll(void (*reader)(std::span<const std::uint8_t>, const containers::Visitor&),
                                         const Bytes& bytes)
{
    std::vector<Found> found;
    reader(bytes, [&](Found&& f) {
        found.push_back(std::move(f));
        return true;
    });
    return found;
}

[[nodiscard]] const Found* named(const std::vector<Found>& found, const std::string& path)
{
    const auto at = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.file.path == path; });
    return at == found.end() ? nullptr : &*at;
}

[[nodiscard]] std::string fixture(const std::string& name) { return (testsupport::fixtureDir() / name).string(); }

[[nodiscard]] bool haveFixtures()
{
    return std::filesystem::exists(testsupport::fixtureDir() / "arcollector_MILO.PIC");
}

// The data fork of a MacBinary fixture.
[[nodiscard]] Bytes macBinaryDataFork(const std::string& name)
{
    const Bytes file = readFile(fixture(name)).value();
    return Bytes(file.begin() + 128, file.begin() + 128 + be32(file, 83));
}

// hls -laRN's entries as "folder|name|type/creator|resource|data|date", the
// folders as hls names them (":" for the root, ":Art:Old:" below it).
[[nodiscard]] std::multiset<std::string> hlsEntries(const std::string& listing)
{
    std::multiset<std::string> entries;
    std::string folder = ":";
    const std::regex fileLine(R"(^[fF]i?\s+(.{4})/(.{4})\s+(\d+)\s+(\d+) (\w{3} [ \d]\d (?: \d{4}|\d\d:\d\d)) (.*)$)");
    std::size_t start = 0;
    while (start < listing.size()) {
        const std::size_t end = listing.find('\n', start);
        const std::string line = listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? listing.size() : end + 1;
        std::smatch m;
        if (!line.empty() && line.front() == ':' && line.back() == ':') {
            folder = line;
        } else if (std::regex_match(line, m, fileLine)) {
            entries.insert(folder + "|" + m[6].str() + "|" + m[1].str() + "/" + m[2].str() + "|" + m[3].str() +
                           "|" + m[4].str() + "|" + m[5].str());
        }
    }
    return entries;
}

[[nodiscard]] std::string shown(const std::optional<containers::FourCC>& code)
{
    std::string text;
    for (const char c : code.value_or(containers::FourCC{})) {
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return text;
}

// The reader's files in hls's terms; a date as hls shows it (the time for
// one within half a year of now, else the year), in the form hls chose.
[[nodiscard]] std::multiset<std::string> readerEntries(const std::vector<Found>& found, const std::string& hlsListing)
{
    std::multiset<std::string> entries;
    for (const Found& f : found) {
        const std::string& path = f.file.path;
        const std::size_t slash = path.rfind('/');
        std::string folder = ":";
        if (slash != std::string::npos) {
            folder += path.substr(0, slash) + ":";
            std::replace(folder.begin(), folder.end(), '/', ':');
        }
        const std::time_t when = static_cast<std::time_t>(f.file.modified.value_or(0));
        std::tm tm{};
        gmtime_r(&when, &tm);
        char recent[32];
        char old[32];
        std::strftime(recent, sizeof recent, "%b %e %H:%M", &tm);
        std::strftime(old, sizeof old, "%b %e  %Y", &tm);
        const std::string name = f.file.macName;
        const bool showsYear = hlsListing.find(std::string(old) + " " + name) != std::string::npos;
        entries.insert(folder + "|" + name + "|" + shown(f.file.type) + "/" + shown(f.file.creator) + "|" +
                       std::to_string(f.file.resourceForkSize) + "|" + std::to_string(f.file.dataFork.size()) +
                       "|" + (showsYear ? old : recent));
    }
    return entries;
}

// A volume of every kind of entry hfsutils makes: MacBinary files with
// their dates and a resource fork, plain pictures made documents, folders
// two deep, names with '/' and "..".
class HfsutilsVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveFixtures()) {
            GTEST_SKIP() << "no fixtures at " << testsupport::fixtureDir();
        }
        disk.addMacBinary(fixture("arcollector_MILO.PIC"));
        disk.addMacBinary(fixture("arcollector_FEMHEAD1.MAC"));
        disk.must({"hmkdir", ":Art"});
        disk.must({"hmkdir", ":Art:Old"});
        disk.addMacBinary(fixture("twelvemonkeys_porsches.mac"), ":Art:");
        disk.addPicture(fixture("arcollector_MUST4.MAC"), ":Art:Old:Must");
        disk.addPicture(fixture("chipwits_CW_Title.pntg"), ":Title");
        disk.addPicture(fixture("gomacpaint_noheader.mac"), ":Art:a/b");
        disk.addPicture(fixture("chipwits_Screen_2.pntg"), ":..");
        image = disk.bytes();
        found = readAll(containers::readHfs, image);
    }

    Disk disk{800};
    Bytes image;
    std::vector<Found> found;
};

TEST_F(HfsutilsVolume, ListsWhatHlsLists)
{
    const std::string listing = macpaint::fromMacRoman(disk.must({"hls", "-laRN"}));
    for (const Found& f : found) {
        EXPECT_EQ(f.error, "") << f.file.path;
        EXPECT_EQ(f.warning, "") << f.file.path;
    }
    EXPECT_EQ(found.size(), 7U);
    const auto listed = hlsEntries(listing);
    EXPECT_EQ(listed.size(), 7U) << listing;
    EXPECT_EQ(readerEntries(found, listing), listed) << listing;
}

TEST_F(HfsutilsVolume, DataForksAreWhatHcopyCopiesOff)
{
    const std::map<std::string, std::string> macPaths{
        {"Title", ":Title"}, {"Art/Old/Must", ":Art:Old:Must"}, {"Art/a:b", ":Art:a/b"}, {"..", ":.."}};
    for (const auto& [path, macPath] : macPaths) {
        const Found* f = named(found, path);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_TRUE(f->file.dataFork == disk.copyOff(macPath)) << path;
    }
    EXPECT_TRUE(named(found, "Title")->file.dataFork == readFile(fixture("chipwits_CW_Title.pntg")).value());
    EXPECT_TRUE(named(found, "Art/Old/Must")->file.dataFork == readFile(fixture("arcollector_MUST4.MAC")).value());
    EXPECT_EQ(named(found, "Art/a:b")->file.macName, "a/b");
    // The MacBinary files keep their names, Finder facts and dates.
    std::size_t wrapped = 0;
    for (const Found& f : found) {
        for (const char* name : {"arcollector_MILO.PIC", "arcollector_FEMHEAD1.MAC", "twelvemonkeys_porsches.mac"}) {
            const Bytes file = readFile(fixture(name)).value();
            const std::string macName(file.begin() + 2, file.begin() + 2 + file[1]);
            if (f.file.macName != macName) {
                continue;
            }
            ++wrapped;
            EXPECT_TRUE(f.file.dataFork == macBinaryDataFork(name)) << name;
            EXPECT_EQ(f.file.resourceForkSize, be32(file, 87)) << name;
            EXPECT_EQ(std::string(f.file.type->begin(), f.file.type->end()), std::string(file.begin() + 65, file.begin() + 69));
            EXPECT_EQ(f.file.created, std::int64_t{be32(file, 91)} - containers::MAC_EPOCH_OFFSET) << name;
            EXPECT_EQ(f.file.modified, std::int64_t{be32(file, 95)} - containers::MAC_EPOCH_OFFSET) << name;
        }
    }
    EXPECT_EQ(wrapped, 3U);
}

TEST_F(HfsutilsVolume, VisitorStopsTheWalk)
{
    std::size_t calls = 0;
    containers::readHfs(image, [&](Found&&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2U);
}

// A DiskCopy 4.2 image of the same volume: the header by the format's
// rules, its data checksum each big-endian word added and the sum rotated
// right a bit.
[[nodiscard]] std::uint32_t diskCopySum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        sum += static_cast<std::uint32_t>(bytes[at] << 8 | bytes[at + 1]);
        sum = (sum >> 1) | (sum << 31);
    }
    return sum;
}

[[nodiscard]] Bytes diskCopyOf(const Bytes& volume, bool withTags)
{
    Bytes image(84);
    const std::string name = "-not a Macintosh disk-";
    image[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), image.begin() + 1);
    const auto tagBytes = static_cast<std::uint32_t>(withTags ? volume.size() / 512 * 12 : 0);
    put32(image, 64, static_cast<std::uint32_t>(volume.size()));
    put32(image, 68, tagBytes);
    put32(image, 72, diskCopySum(volume));
    image[80] = 1;    // 800K
    image[81] = 0x22; // a Mac's double-sided disk
    put16(image, 82, 0x0100);
    image.insert(image.end(), volume.begin(), volume.end());
    Bytes tags(tagBytes);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        tags[i] = static_cast<std::uint8_t>(i * 7);
    }
    if (withTags) {
        put32(image, 76, diskCopySum(std::span(tags).subspan(12)));
    }
    image.insert(image.end(), tags.begin(), tags.end());
    return image;
}

[[nodiscard]] std::vector<std::string> summary(const std::vector<Found>& found)
{
    std::vector<std::string> lines;
    for (const Found& f : found) {
        lines.push_back(f.file.path + " " + std::to_string(f.file.dataFork.size()) + " " + f.error);
    }
    return lines;
}

TEST_F(HfsutilsVolume, DiskCopyImageHoldsTheSameFiles)
{
    for (const bool withTags : {false, true}) {
        const Bytes dc = diskCopyOf(image, withTags);
        EXPECT_TRUE(containers::looksLikeDiskCopy(dc));
        EXPECT_FALSE(containers::looksLikeHfs(dc));
        const std::vector<Found> inside = readAll(containers::readDiskCopy, dc);
        EXPECT_EQ(summary(inside), summary(found));
        for (const Found& f : inside) {
            EXPECT_EQ(f.warning, "") << f.file.path;
        }
    }
}

TEST_F(HfsutilsVolume, DiskCopyChecksumsThatFailWarnAndReadOn)
{
    // A changed byte in a free block, the data checksum changed by hand, a
    // changed tag: each file is still read, with a warning.
    Bytes changedSector = diskCopyOf(image, false);
    changedSector[changedSector.size() - 4096] ^= 1;
    Bytes changedSum = diskCopyOf(image, true);
    put32(changedSum, 72, be32(changedSum, 72) + 1);
    Bytes changedTag = diskCopyOf(image, true);
    changedTag.back() ^= 0x80;
    for (const Bytes* dc : {&changedSector, &changedSum, &changedTag}) {
        const std::vector<Found> inside = readAll(containers::readDiskCopy, *dc);
        EXPECT_EQ(summary(inside), summary(found));
        for (const Found& f : inside) {
            EXPECT_NE(f.warning.find("checksum"), std::string::npos) << f.warning;
        }
    }
}

TEST_F(HfsutilsVolume, CutImagesReadWhatTheyHold)
{
    // Cut inside the files' blocks: the files before the cut read whole,
    // those past it are reported one by one; a DiskCopy image so cut warns.
    for (const std::size_t keep : {std::size_t{30000}, image.size() / 16}) {
        const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(keep));
        const std::vector<Found> inside = readAll(containers::readHfs, cut);
        ASSERT_EQ(inside.size(), found.size());
        std::size_t whole = 0;
        for (std::size_t i = 0; i < inside.size(); ++i) {
            if (inside[i].error.empty()) {
                ++whole;
                EXPECT_TRUE(inside[i].file.dataFork == found[i].file.dataFork);
            } else {
                EXPECT_TRUE(inside[i].file.dataFork.empty());
            }
        }
        EXPECT_GT(whole, 0U);
        EXPECT_LT(whole, found.size());
        Bytes dc = diskCopyOf(image, false);
        dc.resize(84 + keep);
        const std::vector<Found> inDiskCopy = readAll(containers::readDiskCopy, dc);
        EXPECT_EQ(summary(inDiskCopy), summary(inside));
        EXPECT_NE(inDiskCopy.front().warning.find("cut short"), std::string::npos);
    }
    const Bytes beforeMdb(image.begin(), image.begin() + 1100);
    EXPECT_THROW(readAll(containers::readHfs, beforeMdb), containers::Damaged);
    Bytes dc = diskCopyOf(image, false);
    dc.resize(60);
    EXPECT_THROW(readAll(containers::readDiskCopy, dc), containers::Damaged);
}

// Where the catalog's nodes and a folder's record sit in an image.
struct Layout {
    std::size_t firstBlock = 0;
    std::size_t blockSize = 0;
    std::size_t catalog = 0; // byte offset of node 0
    std::size_t extents = 0;

    explicit Layout(const Bytes& image)
        : firstBlock(std::size_t{be16(image, 1024 + 28)} * 512), blockSize(be32(image, 1024 + 20)),
          catalog(firstBlock + be16(image, 1024 + 150) * blockSize),
          extents(firstBlock + be16(image, 1024 + 134) * blockSize)
    {
    }
    [[nodiscard]] std::size_t firstLeaf(const Bytes& image) const { return be32(image, catalog + 14 + 10); }
};

// Bytes that occur once in the image: a catalog key, say.
[[nodiscard]] std::size_t findOnce(const Bytes& image, const Bytes& wanted)
{
    const auto at = std::search(image.begin(), image.end(), wanted.begin(), wanted.end());
    EXPECT_NE(at, image.end());
    EXPECT_EQ(std::search(at + 1, image.end(), wanted.begin(), wanted.end()), image.end());
    return static_cast<std::size_t>(at - image.begin());
}

// The key of a name in the root folder as hfsutils writes it.
[[nodiscard]] Bytes rootKey(const std::string& name, std::uint32_t parent = 2)
{
    const std::size_t unpadded = 7 + name.size();
    Bytes key(unpadded + unpadded % 2);
    key[0] = static_cast<std::uint8_t>(key.size() - 1);
    put32(key, 2, parent);
    key[6] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), key.begin() + 7);
    return key;
}

// The hostile table: each a damaged copy of the volume, what it must give.
struct Hostile {
    const char* label;
    void (*damage)(Bytes& image);
    bool throws;         // Damaged, for a volume that cannot be read at all
    const char* message; // in the error of some entry (or the exception)
};

const Hostile HOSTILE[] = {
    {"LeafChainLoops",
     [](Bytes& image) {
         const Layout l(image);
         const std::size_t leaf = l.firstLeaf(image);
         put32(image, l.catalog + leaf * 512, static_cast<std::uint32_t>(leaf));
     },
     false, "loops back"},
    {"FirstLeafPastTheCatalog",
     [](Bytes& image) { put32(image, Layout(image).catalog + 14 + 10, 60000); }, false, "past its file"},
    {"LeafHoldsTooManyRecords",
     [](Bytes& image) {
         const Layout l(image);
         put16(image, l.catalog + l.firstLeaf(image) * 512 + 10, 0xFFFF);
     },
     false, "no leaf"},
    {"CatalogPastTheVolume", [](Bytes& image) { put16(image, 1024 + 150, 0xFFF0); }, true, "catalog"},
    {"CatalogLargerThanTheImage", [](Bytes& image) { put32(image, 1024 + 146, 0x7FFFFFFF); }, true,
     "larger than"},
    {"ExtentsTreeHeaderGone", [](Bytes& image) { image[Layout(image).extents + 8] = 0xFF; }, true,
     "no B-tree header"},
    {"NoSignature", [](Bytes& image) { image[1024] = 0; }, true, "no HFS volume"},
    {"BlockSizeOdd", [](Bytes& image) { put32(image, 1024 + 20, 700); }, true, "multiple of 512"},
    {"FileExtentPastTheVolume",
     [](Bytes& image) {
         const std::size_t record = findOnce(image, rootKey("Title")) + rootKey("Title").size();
         put16(image, record + 74, 0xFF00);
     },
     false, "past the volume's last block"},
    {"FileLongerThanTheImage",
     [](Bytes& image) {
         const std::size_t record = findOnce(image, rootKey("Title")) + rootKey("Title").size();
         put32(image, record + 26, 0xFFFFFFF0);
     },
     false, "larger than what the image holds"},
    {"FileLongerThanItsExtents",
     [](Bytes& image) {
         const std::size_t record = findOnce(image, rootKey("Title")) + rootKey("Title").size();
         put32(image, record + 26, 200000);
     },
     false, "extents end"},
    {"FolderIsItsOwnParent",
     [](Bytes& image) {
         // Art's record keyed under Art itself: its files' path loops.
         const std::size_t key = findOnce(image, rootKey("Art"));
         const std::uint32_t id = be32(image, key + rootKey("Art").size() + 6);
         put32(image, key + 2, id);
     },
     false, "loop"},
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.label; }

class HostileVolume : public HfsutilsVolume, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileVolume, IsReportedAndTheRestRead)
{
    Bytes damaged = image;
    GetParam().damage(damaged);
    std::vector<Found> inside;
    std::string message;
    try {
        inside = readAll(containers::readHfs, damaged);
    } catch (const containers::Damaged& e) {
        message = e.what();
    }
    if (GetParam().throws) {
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
        return;
    }
    ASSERT_EQ(message, "");
    bool reported = false;
    for (const Found& f : inside) {
        if (!f.error.empty()) {
            reported = reported || f.error.find(GetParam().message) != std::string::npos;
            EXPECT_TRUE(f.file.dataFork.empty());
        } else {
            // What is read whole is what the undamaged volume holds.
            const Found* same = named(found, f.file.path);
            ASSERT_NE(same, nullptr) << f.file.path;
            EXPECT_TRUE(same->file.dataFork == f.file.dataFork) << f.file.path;
        }
    }
    EXPECT_TRUE(reported) << ::testing::PrintToString(summary(inside));
}

INSTANTIATE_TEST_SUITE_P(Containers, HostileVolume, ::testing::ValuesIn(HOSTILE),
                         [](const ::testing::TestParamInfo<Hostile>& p) { return p.param.label; });

// A file in more fragments than its catalog record holds: small files,
// every other one removed, and a picture copied into the holes, so that
// hfsutils keeps its later runs in the extents overflow file.
TEST(FragmentedFile, ComesWholeThroughTheExtentsOverflowFile)
{
    if (!haveFixtures()) {
        GTEST_SKIP() << "no fixtures";
    }
    Disk disk(800);
    const std::string small = disk.path("small");
    writeFile(small, Bytes(1500, 0x55));
    for (int i = 0; i < 24; ++i) {
        disk.must({"hcopy", "-r", small, ":s" + std::to_string(i)});
    }
    // The rest of the volume taken, so that no long free run is left.
    const std::string filler = disk.path("filler");
    const std::string vol = disk.must({"hvol"});
    const std::smatch free = [&] {
        std::smatch m;
        std::regex_search(vol, m, std::regex(R"((\d+) bytes free)"));
        return m;
    }();
    ASSERT_FALSE(free.empty()) << vol;
    writeFile(filler, Bytes(std::stoul(free[1].str()) - 1024, 0xAA));
    disk.must({"hcopy", "-r", filler, ":filler"});
    for (int i = 0; i < 24; i += 2) {
        disk.must({"hdel", ":s" + std::to_string(i)});
    }
    const std::string fragmented = fixture("chipwits_Robotnik_Room_Template.pntg");
    disk.addPicture(fragmented, ":Fragmented");
    const Bytes image = disk.bytes();
    const Layout l(image);
    ASSERT_GT(be32(image, l.extents + 14 + 6), 0U) << "hfsutils wrote no overflow extents";

    const std::vector<Found> found = readAll(containers::readHfs, image);
    const Found* f = named(found, "Fragmented");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->error, "");
    EXPECT_TRUE(f->file.dataFork == readFile(fragmented).value());
    EXPECT_TRUE(f->file.dataFork == disk.copyOff(":Fragmented"));

    // An overflow record that maps no blocks ends the walk, not loops it.
    Bytes damaged = image;
    const std::size_t leaf = l.extents + std::size_t{be32(image, l.extents + 14 + 10)} * 512;
    const std::size_t firstRecord = leaf + be16(image, leaf + 510);
    put16(damaged, firstRecord + 8 + 2, 0);
    const std::vector<Found> inDamaged = readAll(containers::readHfs, damaged);
    const Found* broken = named(inDamaged, "Fragmented");
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(broken->error.find("maps no blocks"), std::string::npos) << broken->error;
}

// A disk with an Apple partition map (parted's), its HFS partition
// formatted by hformat.
TEST(PartitionedDisk, ItsHfsPartitionIsRead)
{
    if (!haveFixtures()) {
        GTEST_SKIP() << "no fixtures";
    }
    Disk disk(800);
    std::filesystem::resize_file(disk.image(), 4 * 1024 * 1024);
    disk.must({"parted", "-s", disk.image(), "mklabel", "mac", "mkpart", "Pics", "hfs", "1MiB", "3MiB"});
    disk.format("Partitioned", "1");
    disk.addPicture(fixture("arcollector_MUST4.MAC"), ":Must");
    const Bytes image = disk.bytes();
    EXPECT_TRUE(containers::looksLikeHfs(image));
    const std::vector<Found> found = readAll(containers::readHfs, image);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].file.path, "Must");
    EXPECT_TRUE(found[0].file.dataFork == readFile(fixture("arcollector_MUST4.MAC")).value());

    // A map without an HFS partition holds no volume.
    Bytes unformatted = image;
    for (std::size_t at = 512; be16(unformatted, at) == 0x504D; at += 512) {
        std::fill_n(unformatted.begin() + static_cast<std::ptrdiff_t>(at + 48), 32, 0);
    }
    EXPECT_FALSE(containers::looksLikeHfs(unformatted));
    EXPECT_THROW(static_cast<void>(readAll(containers::readHfs, unformatted)), containers::Damaged);
}

TEST(Probes, TellVolumesAndImagesApart)
{
    EXPECT_FALSE(containers::looksLikeHfs(Bytes(2048)));
    EXPECT_FALSE(containers::looksLikeDiskCopy(Bytes(2048)));
    EXPECT_FALSE(containers::looksLikeHfs(Bytes(100)));
    EXPECT_FALSE(containers::looksLikeDiskCopy(Bytes(10)));
    EXPECT_THROW(readAll(containers::readHfs, Bytes(4096)), containers::Damaged);
    EXPECT_THROW(readAll(containers::readDiskCopy, Bytes(4096)), containers::Damaged);
    Bytes mfs(4096);
    put16(mfs, 1024, 0xD2D7);
    EXPECT_FALSE(containers::looksLikeHfs(mfs));
    try {
        static_cast<void>(readAll(containers::readHfs, mfs));
        ADD_FAILURE() << "an MFS volume read";
    } catch (const containers::Damaged& e) {
        EXPECT_NE(std::string(e.what()).find("MFS"), std::string::npos);
    }
}

// The writer: volumes read back by hfsutils, every file exact.
[[nodiscard]] MacFile picture(const std::string& name, Bytes fork, std::int64_t modified)
{
    MacFile file;
    file.macName = name;
    file.type = containers::FourCC{'P', 'N', 'T', 'G'};
    file.creator = containers::FourCC{'M', 'P', 'N', 'T'};
    file.created = modified - 86400;
    file.modified = modified;
    file.dataFork = std::move(fork);
    return file;
}

// An open file, closed when the owner goes.
struct Descriptor {
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

// 1989-06-01 00:00 UTC, shown by hls with its year.
constexpr std::int64_t OLD_DATE = 612662400;

// Byte for byte what hformat makes, at its dates: a floppy, a high-density
// one, a hard disk of 512-byte blocks, and one whose B-tree files need map
// nodes (more than 2,048 nodes each) and blocks of 2,560 bytes.
class EmptyVolume : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EmptyVolume, IsWhatHformatMakes)
{
    Disk disk(GetParam(), "Blank");
    const Bytes made = disk.bytes();
    containers::HfsVolume volume;
    volume.name = "Blank";
    volume.bytes = made.size();
    volume.date = std::int64_t{be32(made, 1024 + 2)} - containers::MAC_EPOCH_OFFSET;
    ASSERT_EQ(be32(made, 1024 + 6), be32(made, 1024 + 2)) << "hformat's two dates differ";
    const Bytes written = containers::writeHfs(volume, {});
    ASSERT_EQ(written.size(), made.size());
    const auto differs = std::mismatch(made.begin(), made.end(), written.begin());
    EXPECT_EQ(differs.first, made.end()) << "first difference at byte " << (differs.first - made.begin());
}

INSTANTIATE_TEST_SUITE_P(HfsWriter, EmptyVolume, ::testing::Values(800, 1440, 20 * 1024, 160 * 1024),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                             return std::to_string(p.param) + "K";
                         });

struct WriterCase {
    const char* label;
    std::uint64_t bytes;
    std::size_t copies; // of the fixtures, each under its own name
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.label; }

class HfsWriterVolume : public ::testing::TestWithParam<WriterCase> {};

TEST_P(HfsWriterVolume, HfsutilsReadsItBackExactly)
{
    if (!haveFixtures()) {
        GTEST_SKIP() << "no fixtures";
    }
    const std::vector<std::string> plain{"arcollector_MUST4.MAC", "chipwits_CW_Title.pntg", "chipwits_Screen_2.pntg",
                                         "gomacpaint_noheader.mac"};
    // Names whose order hfsutils' lookups depend on: the characters between
    // 'Z' and 'a', letters of both cases, accented ones.
    const std::vector<std::string> prefixes{"p", "P_", "p[", "\xc3\x9c", "\xc3\xbc-", "x`", "Caf\xc3\xa9 ", "moon "};
    std::vector<MacFile> files;
    for (std::size_t copy = 0; copy < GetParam().copies; ++copy) {
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::string name = prefixes[(copy * plain.size() + i) % prefixes.size()] + std::to_string(copy) + " " + std::to_string(i);
            files.push_back(picture(name, readFile(fixture(plain[i])).value(), OLD_DATE + static_cast<std::int64_t>(i) * 3600));
        }
    }
    files.push_back(picture("Empty", {}, OLD_DATE));
    files.push_back(picture("Slash/Name", macBinaryDataFork("arcollector_MILO.PIC"), OLD_DATE));
    containers::HfsVolume volume;
    volume.name = "Written";
    volume.bytes = GetParam().bytes;
    volume.date = OLD_DATE;

    Disk disk(800);
    disk.must({"humount"});
    {
        const Descriptor out(::open(disk.image().c_str(), O_WRONLY | O_TRUNC));
        ASSERT_GE(out.fd, 0);
        containers::writeHfs(out.fd, volume, files);
    }
    const Bytes image = readFile(disk.image()).value();
    ASSERT_EQ(image.size(), GetParam().bytes);
    ASSERT_TRUE(image == containers::writeHfs(volume, files));
    disk.must({"hmount", disk.image()});

    // hls -l: type, creator, sizes, dates as written; hcopy: each fork exact.
    const std::string listing = macpaint::fromMacRoman(disk.must({"hls", "-laRN"}));
    const std::vector<Found> found = readAll(containers::readHfs, image);
    ASSERT_EQ(found.size(), files.size());
    EXPECT_EQ(readerEntries(found, listing), hlsEntries(listing)) << listing;
    for (const MacFile& file : files) {
        // hfsutils takes the name in Mac OS Roman (é is byte 0x8E).
        const std::string macPath = ":" + macpaint::macNameOf(file.macName).bytes;
        const Outcome copied = disk.run({"hcopy", "-r", macPath, disk.path("back")});
        EXPECT_EQ(copied.status, 0) << macPath << copied.err;
        EXPECT_TRUE(readFile(disk.path("back")).value_or(Bytes{1}) == file.dataFork) << file.macName;
        const Found* f = named(found, [&] {
            std::string p = file.macName;
            std::replace(p.begin(), p.end(), '/', ':');
            return p;
        }());
        ASSERT_NE(f, nullptr) << file.macName;
        EXPECT_EQ(f->file.modified, file.modified);
        EXPECT_EQ(f->file.created, file.created);
        EXPECT_TRUE(f->file.dataFork == file.dataFork);
    }
    // hfsutils can go on using the volume: a file added and read back.
    disk.addPicture(fixture("arcollector_MUST4.MAC"), ":Added");
    EXPECT_TRUE(disk.copyOff(":Added") == readFile(fixture("arcollector_MUST4.MAC")).value());
    EXPECT_EQ(readAll(containers::readHfs, disk.bytes()).size(), files.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Containers, HfsWriterVolume,
                         ::testing::Values(WriterCase{"Floppy", containers::HFS_FLOPPY_BYTES, 1},
                                           // More files than hformat's catalog of 12 nodes holds.
                                           WriterCase{"FloppyWithALargerCatalog", containers::HFS_FLOPPY_BYTES, 12},
                                           WriterCase{"HardDiskWithAnIndexedCatalog", 20 * 1024 * 1024, 12}),
                         [](const ::testing::TestParamInfo<WriterCase>& p) { return p.param.label; });

// The catalog order is the one hcopy gives the same names: hfsutils (and a
// Mac) find a name by that order, so a catalog in any other is one whose
// files cannot all be found.
TEST(HfsWriter, CatalogOrderIsHcopys)
{
    // Mac OS Roman: letters of both cases, accented ones of both cases,
    // punctuation between 'Z' and 'a', curly and straight quotes, a
    // non-breaking space, prefixes of one another.
    const std::vector<std::string> names{
        "b", "B1", "a", "A0", "\x80" "x", "\x8a", "\x87", "\xcb", "\x88" "b", "[", "_x", "`", "x`", "xa", "x_", "x{",
        "\xd2q", "\"q", "\xd4q", "'q", "a b", "a\xca" "b2", "ab", "abc", "\xbf", "\xaf" "1", "o", "\x9a", "\xa7", "ss",
        "\xa5", "0", "9", "~", "\xff", "\x01", "z", "\x9f", "u", "\x86v", "\xbe", "\xce", "oe"};
    Disk disk(800);
    const std::string one = disk.path("one");
    writeFile(one, Bytes(10, 1));
    std::vector<MacFile> files;
    for (const std::string& name : names) {
        disk.must({"hcopy", "-r", one, ":" + name});
        files.push_back(picture(macpaint::fromMacRoman(name), Bytes(10, 1), OLD_DATE));
    }
    containers::HfsVolume volume;
    volume.date = OLD_DATE;
    const auto order = [](const Bytes& image) {
        std::vector<std::string> paths;
        for (const Found& f : readAll(containers::readHfs, image)) {
            paths.push_back(f.file.path);
        }
        return paths;
    };
    const std::vector<std::string> hcopys = order(disk.bytes());
    ASSERT_EQ(hcopys.size(), names.size());
    EXPECT_EQ(order(containers::writeHfs(volume, files)), hcopys);
}

// Names that are one on a Mac made distinct, each suffix within the 31
// bytes a name has, and the volume made of them.
TEST(HfsWriter, NamesAreMadeDistinctAsTheCatalogComparesThem)
{
    const std::vector<std::string> asked{"a.mac", "A.MAC", "a (2).mac", "\xc3\x84 b", "\xc3\xa4 B", ".hidden", ".HIDDEN",
                                         std::string(31, 'x'), std::string(40, 'X')};
    const std::vector<std::string> expected{"a.mac", "A (2).MAC", "a (2) (2).mac", "\xc3\x84 b", "\xc3\xa4 B (2)",
                                            ".hidden", ".HIDDEN (2)", std::string(31, 'x'), std::string(27, 'X') + " (2)"};
    const std::vector<std::string> names = containers::distinctHfsNames(asked);
    EXPECT_EQ(names, expected);
    std::vector<MacFile> files;
    for (const std::string& name : names) {
        files.push_back(picture(name, Bytes(10, 1), OLD_DATE));
    }
    containers::HfsVolume volume;
    volume.date = OLD_DATE;
    EXPECT_EQ(readAll(containers::readHfs, containers::writeHfs(volume, files)).size(), asked.size());
}

TEST(HfsWriter, RefusesWhatCannotBeMade)
{
    containers::HfsVolume volume;
    volume.date = OLD_DATE;
    const auto refused = [&](const containers::HfsVolume& v, const std::vector<MacFile>& files) {
        EXPECT_THROW(static_cast<void>(containers::writeHfs(v, files)), containers::HfsWriteError);
    };
    containers::HfsVolume tooSmall = volume;
    tooSmall.bytes = 400 * 1024;
    refused(tooSmall, {});
    containers::HfsVolume odd = volume;
    odd.bytes = containers::HFS_FLOPPY_BYTES + 1;
    refused(odd, {});
    // Names that are one on a Mac: letters' cases, accented ones too, and
    // a space beside a non-breaking one.
    refused(volume, {picture("Same", {}, OLD_DATE), picture("SAME", {}, OLD_DATE)});
    refused(volume, {picture("\xc3\x84 1", {}, OLD_DATE), picture("b", {}, OLD_DATE), picture("\xc3\xa4 1", {}, OLD_DATE)});
    refused(volume, {picture("a b", {}, OLD_DATE), picture("a\xc2\xa0" "b", {}, OLD_DATE)});
    refused(volume, {picture("", {}, OLD_DATE)});
    refused(volume, {picture("Big", Bytes(900 * 1024), OLD_DATE)});
    containers::HfsVolume unnamed = volume;
    unnamed.name = "";
    refused(unnamed, {});

    // A descriptor that cannot be written: the write's error, not a short image.
    const ScratchFolder folder;
    writeFile(folder / "read-only", Bytes{});
    const Descriptor readOnly(::open((folder / "read-only").c_str(), O_RDONLY));
    ASSERT_GE(readOnly.fd, 0);
    EXPECT_THROW(containers::writeHfs(readOnly.fd, volume, {}), std::system_error);
}

} // namespace

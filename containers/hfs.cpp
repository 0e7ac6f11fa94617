#include "containers/hfs.h"

#include "containers/bytes.h"
#include "containers/hfs_layout.h"
#include "libmacpaint/src/mac_roman.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace containers {
namespace {

using namespace hfs;
using Bytes = std::span<const std::uint8_t>;

// Why one fork cannot be read; it becomes that file's error.
class ForkDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[nodiscard]] ExtentRecord extentRecordAt(Bytes bytes, std::size_t at) noexcept
{
    ExtentRecord record{};
    for (std::size_t i = 0; i < EXTENT_RUNS; ++i) {
        record[i] = {load16(bytes, at + 4 * i), load16(bytes, at + 4 * i + 2)};
    }
    return record;
}

// The volume as its master directory block lays it out. The image may stop
// short of the volume's end: what lies past it is refused where it is read.
struct Volume {
    Bytes bytes;
    std::uint64_t blockSize = 0;
    std::uint32_t blockCount = 0;
    std::uint64_t firstBlock = 0; // byte offset of allocation block 0

    [[nodiscard]] std::uint64_t capacity() const noexcept { return blockSize * blockCount; }
};

[[nodiscard]] Volume volumeOf(Bytes bytes)
{
    if (bytes.size() < MDB_OFFSET + mdb::BYTES) {
        throw Damaged("the HFS volume is cut short before its master directory block");
    }
    const Bytes block = bytes.subspan(MDB_OFFSET, mdb::BYTES);
    const std::uint16_t signature = load16(block, mdb::SIGNATURE);
    if (signature == MFS_SIGNATURE) {
        throw Damaged("an MFS volume (the flat file system of 1984-85 floppies), which is not read");
    }
    if (signature != HFS_SIGNATURE) {
        throw Damaged("no HFS volume: its master directory block has no \"BD\" signature");
    }
    Volume volume{bytes, load32(block, mdb::BLOCK_SIZE), load16(block, mdb::BLOCK_COUNT),
                  std::uint64_t{load16(block, mdb::FIRST_BLOCK)} * SECTOR};
    if (volume.blockSize == 0 || volume.blockSize % SECTOR != 0) {
        throw Damaged("the HFS volume's allocation block size " + std::to_string(volume.blockSize) +
                      " is not a multiple of 512");
    }
    return volume;
}

// The extents overflow file's records: the runs of a fork past the ones its
// catalog record (or the master directory block) holds, keyed by the fork,
// the file and the first of the file's blocks they map.
using ExtentsKey = std::tuple<std::uint8_t, std::uint32_t, std::uint16_t>;
struct Overflow {
    std::vector<std::pair<ExtentsKey, ExtentRecord>> records; // sorted by key
    std::string damage; // why the extents file could not be read whole

    [[nodiscard]] const ExtentRecord* find(const ExtentsKey& key) const noexcept
    {
        const auto at = std::lower_bound(records.begin(), records.end(), key,
                                         [](const auto& record, const ExtentsKey& wanted) {
                                             return record.first < wanted;
                                         });
        return at != records.end() && at->first == key ? &at->second : nullptr;
    }
};

// A fork's bytes: its runs from `first` and then the overflow file, each run
// inside the volume and the image, until they hold `length` bytes. Each
// overflow record must map blocks the earlier ones did not, so a record that
// maps none (or leads back) ends the walk rather than repeating it.
[[nodiscard]] std::vector<std::uint8_t> readFork(const Volume& volume, const Overflow& overflow,
                                                 std::uint8_t fork, std::uint32_t fileId,
                                                 const ExtentRecord& first, std::uint32_t length)
{
    if (length > volume.capacity() || volume.firstBlock + length > volume.bytes.size()) {
        throw ForkDamaged("its fork of " + std::to_string(length) +
                          " bytes is larger than what the image holds");
    }
    std::vector<Extent> runs;
    std::uint64_t mapped = 0; // blocks
    ExtentRecord record = first;
    while (true) {
        for (const Extent& run : record) {
            if (run.count == 0 || mapped * volume.blockSize >= length) {
                break;
            }
            if (std::uint32_t{run.start} + run.count > volume.blockCount) {
                throw ForkDamaged("an extent of its fork lies past the volume's last block");
            }
            runs.push_back(run);
            mapped += run.count;
        }
        if (mapped * volume.blockSize >= length) {
            break;
        }
        if (mapped > 0xFFFF) {
            throw ForkDamaged("its extents map more blocks than a volume has");
        }
        const ExtentRecord* next = overflow.find({fork, fileId, static_cast<std::uint16_t>(mapped)});
        if (next == nullptr) {
            throw ForkDamaged("its extents end after " +
                              std::to_string(mapped * volume.blockSize) + " of its " +
                              std::to_string(length) + " bytes" +
                              (overflow.damage.empty() ? "" : " (" + overflow.damage + ")"));
        }
        if ((*next)[0].count == 0) {
            throw ForkDamaged("an overflow extents record of its fork maps no blocks");
        }
        record = *next;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length);
    for (const Extent& run : runs) {
        const std::uint64_t at = volume.firstBlock + run.start * volume.blockSize;
        const std::uint64_t take =
            std::min<std::uint64_t>(run.count * volume.blockSize, length - bytes.size());
        if (at + take > volume.bytes.size()) {
            throw ForkDamaged("its fork runs past the end of the image (cut short?)");
        }
        const Bytes part = volume.bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(take));
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// One record of a leaf node: its key and what follows the key.
struct LeafRecord {
    Bytes key;
    Bytes data;
};

// Calls each with the records of a B-tree file's leaves, in the order of
// the chain that starts at the header's first leaf, until it returns false.
// A chain that leaves the file, loops, or meets a node that is no
// well-formed leaf ends there, and the reason is returned ("" for a whole
// chain). Records are handed out as they are met, so that what the walk
// keeps is what the caller keeps.
[[nodiscard]] std::string walkLeaves(Bytes tree, const char* what,
                                     const std::function<bool(const LeafRecord&)>& each)
{
    if (tree.size() < NODE_SIZE || tree[node::KIND] != node::HEADER) {
        throw Damaged(std::string("the ") + what + " has no B-tree header node");
    }
    const Bytes head = tree.subspan(node::DESCRIPTOR_BYTES, header::BYTES);
    if (load16(head, header::NODE_SIZE) != NODE_SIZE) {
        throw Damaged(std::string("the ") + what + "'s B-tree nodes are not 512 bytes");
    }
    const std::size_t nodes = tree.size() / NODE_SIZE;
    std::vector<bool> seen(nodes);
    seen[0] = true;
    const std::string where = std::string("the ") + what + "'s leaf chain ";
    for (std::uint32_t at = load32(head, header::FIRST_LEAF); at != 0;) {
        if (at >= nodes) {
            return where + "leads to node " + std::to_string(at) + ", past its file";
        }
        if (seen[at]) {
            return where + "loops back to node " + std::to_string(at);
        }
        seen[at] = true;
        const Bytes leaf = tree.subspan(std::size_t{at} * NODE_SIZE, NODE_SIZE);
        const std::size_t count = load16(leaf, node::RECORDS);
        const std::size_t table = NODE_SIZE - 2 * (count + 1); // the offsets' lowest byte
        if (leaf[node::KIND] != node::LEAF || node::DESCRIPTOR_BYTES + 2 * (count + 1) > NODE_SIZE) {
            return where + "meets node " + std::to_string(at) + ", which is no leaf";
        }
        std::size_t start = load16(leaf, NODE_SIZE - 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = load16(leaf, NODE_SIZE - 2 * (i + 2));
            if (start < node::DESCRIPTOR_BYTES || end <= start || end > table) {
                return where + "meets node " + std::to_string(at) + ", whose records overlap";
            }
            const Bytes record = leaf.subspan(start, end - start);
            const std::size_t keyBytes = std::size_t{record[0]} + 1;
            const std::size_t dataAt = keyBytes + (keyBytes & 1);
            if (dataAt > record.size()) {
                return where + "meets node " + std::to_string(at) + ", a key longer than its record";
            }
            if (!each({record.first(keyBytes), record.subspan(dataAt)})) {
                return "";
            }
            start = end;
        }
        at = load32(leaf, node::NEXT);
    }
    return "";
}

// A fork of the volume's own files (the catalog, the extents file) whole.
[[nodiscard]] std::vector<std::uint8_t> readSystemFile(const Volume& volume, const Overflow& overflow,
                                                       std::uint32_t fileId, const char* what)
{
    const Bytes block = volume.bytes.subspan(MDB_OFFSET, mdb::BYTES);
    const bool catalog = fileId == CATALOG_FILE_ID;
    const std::uint32_t size = load32(block, catalog ? mdb::CATALOG_SIZE : mdb::EXTENTS_SIZE);
    try {
        return readFork(volume, overflow, extents_key::DATA_FORK, fileId,
                        extentRecordAt(block, catalog ? mdb::CATALOG_EXTENTS : mdb::EXTENTS_EXTENTS),
                        size);
    } catch (const ForkDamaged& e) {
        throw Damaged(std::string("the ") + what + " cannot be read: " + e.what());
    }
}

[[nodiscard]] Overflow readOverflow(const Volume& volume)
{
    Overflow overflow;
    const std::vector<std::uint8_t> file =
        readSystemFile(volume, overflow, EXTENTS_FILE_ID, "extents overflow file");
    overflow.damage = walkLeaves(file, "extents overflow file", [&](const LeafRecord& record) {
        if (record.key.size() >= std::size_t{extents_key::LENGTH} + 1 &&
            record.data.size() >= EXTENT_RECORD_BYTES) {
            overflow.records.emplace_back(ExtentsKey{record.key[extents_key::FORK],
                                                     load32(record.key, extents_key::FILE),
                                                     load16(record.key, extents_key::START)},
                                          extentRecordAt(record.data, 0));
        }
        return true;
    });
    // A key met twice keeps its first record.
    std::stable_sort(overflow.records.begin(), overflow.records.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return overflow;
}

// A catalog name, as stored (Mac OS Roman), from a key's Pascal string.
[[nodiscard]] std::string_view keyName(Bytes key) noexcept
{
    if (key.size() <= catalog_key::NAME) {
        return {};
    }
    const std::size_t length = std::min<std::size_t>(key[catalog_key::NAME],
                                                     key.size() - catalog_key::NAME - 1);
    return {reinterpret_cast<const char*>(key.data()) + catalog_key::NAME + 1, length};
}

struct FolderEntry {
    std::uint32_t parent = 0;
    std::string_view name;
};

// A name as a path component: the Mac's '/' is ':' in a POSIX name, so that
// the path's '/' only ever joins folders.
[[nodiscard]] std::string component(std::string_view macName)
{
    std::string name = macpaint::fromMacRoman(macName);
    std::replace(name.begin(), name.end(), '/', ':');
    return name;
}

// The folders from the root down to `parent`, joined by '/', each ending
// in '/'; throws ForkDamaged when a folder is missing or the chain loops.
[[nodiscard]] std::string folderPath(const std::unordered_map<std::uint32_t, FolderEntry>& folders,
                                     std::uint32_t parent)
{
    std::vector<std::string_view> names;
    for (std::uint32_t at = parent; at != ROOT_FOLDER_ID;) {
        const auto found = folders.find(at);
        if (found == folders.end()) {
            throw ForkDamaged("its folder (ID " + std::to_string(at) + ") is not in the catalog");
        }
        if (names.size() > folders.size()) {
            throw ForkDamaged("its folders lead round in a loop");
        }
        names.push_back(found->second.name);
        at = found->second.parent;
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        path += component(*name) + '/';
    }
    return path;
}

[[nodiscard]] FourCC fourCCAt(Bytes bytes, std::size_t at) noexcept
{
    FourCC code{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), code.size(), code.begin());
    return code;
}

[[nodiscard]] bool catalogRecord(const LeafRecord& record, std::uint8_t kind) noexcept
{
    return record.key.size() > catalog_key::NAME && !record.data.empty() && record.data[0] == kind;
}

// Reads one volume's files, calling visit with each; false when the visitor
// stopped. The catalog's leaves are walked twice: for the folders, which
// make the paths, and then for the files, each read and handed out in turn.
bool readVolume(Bytes bytes, const std::string& prefix, const Visitor& visit)
{
    const Volume volume = volumeOf(bytes);
    const Overflow overflow = readOverflow(volume);
    const std::vector<std::uint8_t> catalog =
        readSystemFile(volume, overflow, CATALOG_FILE_ID, "catalog");

    std::unordered_map<std::uint32_t, FolderEntry> folders;
    const std::string damage = walkLeaves(catalog, "catalog", [&](const LeafRecord& record) {
        if (catalogRecord(record, FOLDER_RECORD) && record.data.size() >= folder::BYTES) {
            folders.emplace(load32(record.data, folder::ID),
                            FolderEntry{load32(record.key, catalog_key::PARENT), keyName(record.key)});
        }
        return true;
    });

    bool going = true;
    static_cast<void>(walkLeaves(catalog, "catalog", [&](const LeafRecord& record) {
        if (!catalogRecord(record, FILE_RECORD)) {
            return true;
        }
        Found found;
        MacFile& file = found.file;
        const std::string_view name = keyName(record.key);
        file.macName = macpaint::fromMacRoman(name);
        try {
            file.path = prefix + component(name);
            if (record.data.size() < file::BYTES) {
                throw ForkDamaged("its catalog record is cut short");
            }
            file.path = prefix + folderPath(folders, load32(record.key, catalog_key::PARENT)) +
                        component(name);
            const Bytes data = record.data;
            file.type = fourCCAt(data, file::TYPE);
            file.creator = fourCCAt(data, file::CREATOR);
            file.finderFlags = load16(data, file::FINDER_FLAGS);
            file.created = unixTime(load32(data, file::CREATED));
            file.modified = unixTime(load32(data, file::MODIFIED));
            file.resourceForkSize = load32(data, file::RESOURCE_LENGTH);
            file.dataFork = readFork(volume, overflow, extents_key::DATA_FORK, load32(data, file::ID),
                                     extentRecordAt(data, file::DATA_EXTENTS),
                                     load32(data, file::DATA_LENGTH));
        } catch (const ForkDamaged& e) {
            file.dataFork.clear();
            found.error = e.what();
        }
        going = visit(std::move(found));
        return going;
    }));
    if (!going) {
        return false;
    }
    if (!damage.empty()) {
        Found found;
        found.file.path = prefix;
        found.error = damage + "; the files it holds past there are not read";
        return visit(std::move(found));
    }
    return true;
}

// An Apple partition map: a driver descriptor ("ER") in sector 0 and the
// map's entries ("PM"), a sector each, from sector 1.
inline constexpr std::uint16_t DRIVER_SIGNATURE = 0x4552;
inline constexpr std::uint16_t PARTITION_SIGNATURE = 0x504D;
namespace partition {
inline constexpr std::size_t MAP_ENTRIES = 4;
inline constexpr std::size_t START = 8;
inline constexpr std::size_t SECTORS = 12;
inline constexpr std::size_t NAME = 16;
inline constexpr std::size_t TYPE = 48;
inline constexpr std::size_t TEXT_BYTES = 32;
} // namespace partition

[[nodiscard]] bool hasPartitionMap(Bytes bytes) noexcept
{
    return bytes.size() >= 2 * SECTOR && load16(bytes, 0) == DRIVER_SIGNATURE &&
           load16(bytes, SECTOR) == PARTITION_SIGNATURE;
}

[[nodiscard]] std::string_view textField(Bytes entry, std::size_t at) noexcept
{
    const std::string_view field(reinterpret_cast<const char*>(entry.data()) + at, partition::TEXT_BYTES);
    return field.substr(0, field.find('\0'));
}

// Calls each with the map's HFS entries, as far as the map's own count and
// the image go.
template <class Each>
void eachHfsEntry(Bytes bytes, const Each& each)
{
    const std::uint64_t entries = load32(bytes, SECTOR + partition::MAP_ENTRIES);
    for (std::uint64_t i = 1; i <= entries && (i + 1) * SECTOR <= bytes.size(); ++i) {
        const Bytes entry = bytes.subspan(static_cast<std::size_t>(i * SECTOR), SECTOR);
        if (load16(entry, 0) != PARTITION_SIGNATURE) {
            return;
        }
        if (textField(entry, partition::TYPE) == "Apple_HFS") {
            each(entry);
        }
    }
}

// The HFS volumes of a partitioned image, each as far as the image holds it.
struct Partition {
    Bytes bytes;
    std::string name;
};

[[nodiscard]] std::vector<Partition> hfsPartitions(Bytes bytes)
{
    std::vector<Partition> found;
    eachHfsEntry(bytes, [&](Bytes entry) {
        const std::uint64_t start = std::uint64_t{load32(entry, partition::START)} * SECTOR;
        if (start >= bytes.size()) {
            throw Damaged("the HFS partition \"" + std::string(textField(entry, partition::NAME)) +
                          "\" starts past the end of the image");
        }
        const std::uint64_t size = std::min<std::uint64_t>(
            std::uint64_t{load32(entry, partition::SECTORS)} * SECTOR, bytes.size() - start);
        found.push_back({bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(size)),
                         std::string(textField(entry, partition::NAME))});
    });
    if (found.empty()) {
        throw Damaged("the partition map holds no HFS partition");
    }
    return found;
}

} // namespace

void readHfs(std::span<const std::uint8_t> bytes, const Visitor& visit)
{
    if (!hasPartitionMap(bytes)) {
        readVolume(bytes, "", visit);
        return;
    }
    // Several volumes on one disk: each file's path begins with its volume's
    // partition name, so that two volumes' files stay apart.
    // A partition that cannot be read is reported as one entry and the
    // others read.
    const std::vector<Partition> partitions = hfsPartitions(bytes);
    if (partitions.size() == 1) {
        readVolume(partitions.front().bytes, "", visit);
        return;
    }
    for (const Partition& part : partitions) {
        const std::string prefix = component(part.name) + '/';
        try {
            if (!readVolume(part.bytes, prefix, visit)) {
                return;
            }
        } catch (const Damaged& e) {
            Found found;
            found.file.path = prefix;
            found.error = e.what();
            if (!visit(std::move(found))) {
                return;
            }
        }
    }
}

bool looksLikeHfs(std::span<const std::uint8_t> bytes) noexcept
{
    if (hasPartitionMap(bytes)) {
        bool holdsHfs = false;
        eachHfsEntry(bytes, [&](Bytes) { holdsHfs = true; });
        return holdsHfs;
    }
    return bytes.size() >= MDB_OFFSET + mdb::BYTES && load16(bytes, MDB_OFFSET) == HFS_SIGNATURE;
}

} // namespace containers

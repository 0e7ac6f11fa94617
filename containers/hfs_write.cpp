/*
 * Builds an HFS volume image in memory, its files all in the root folder, and can write that image
 * to a descriptor. The volume's size fixes a Geometry. The files are then sorted into catalog
 * order and numbered, the catalog is sized from records of the right length, and the blocks after
 * it are handed out in one run per file. Once those places are known the file records are
 * completed, and Node and TreeFile turn them into B-tree nodes. The extents file, catalog, forks,
 * bitmap and master directory block are copied into a zeroed image, with the block's copy last.
 * Unusable input is reported as HfsWriteError before anything reaches the descriptor.
 */
#include "containers/hfs_write.h"

#include "containers/bytes.h"
#include "containers/hfs_layout.h"
#include "libmacpaint/src/mac_roman.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

namespace containers {
namespace {

using namespace hfs;
using Image = std::vector<std::uint8_t>;

// The layout hformat gives a volume of this many sectors: allocation blocks
// of as few sectors as keep their count under 65,536, the allocation bitmap
// from sector 3, and extents and catalog files of a 128th of the blocks each.
struct Geometry {
    std::uint32_t sectors = 0;
    std::uint32_t blockSectors = 0;
    // Counted before the blocks are, because the bitmap's own sectors reduce the space left for
    // them.
    std::uint32_t bitmapSectors = 0;
    std::uint32_t firstSector = 0; // of allocation block 0
    std::uint32_t blocks = 0;
    std::uint32_t systemFileBlocks = 0; // the extents file's, and the catalog's at the least

    [[nodiscard]] std::uint32_t blockSize() const noexcept { return blockSectors * SECTOR; }
};

// The bitmap directly follows the master directory block, which occupies sector 2.
inline constexpr std::uint32_t BITMAP_SECTOR = 3;
// One bit stands for one allocation block, so a bitmap sector covers 4,096 blocks.
inline constexpr std::uint32_t BITS_PER_SECTOR = SECTOR * 8;
inline constexpr std::uint32_t MOST_BLOCKS = 65535;

// Derives the layout from the size alone. A volume of 2,880 sectors gets blocks of 1 sector, 1
// bitmap sector, block 0 at sector 4, (2880 - 4 - 2) / 1 = 2,874 blocks, and 2874 / 128 = 22
// blocks for each system file.
[[nodiscard]] Geometry geometryOf(std::uint64_t bytes)
{
    if (bytes % SECTOR != 0 || bytes < HFS_FLOPPY_BYTES || bytes > HFS_MOST_BYTES) {
        throw HfsWriteError("an HFS volume is a multiple of 512 bytes from " +
                            std::to_string(HFS_FLOPPY_BYTES) + " to " + std::to_string(HFS_MOST_BYTES) +
                            ", not " + std::to_string(bytes));
    }
    Geometry g;
    g.sectors = static_cast<std::uint32_t>(bytes / SECTOR);
    // Divides by 65,536 and rounds up: 65,536 sectors still give blocks of one sector, and 65,537
    // give blocks of two.
    g.blockSectors = (g.sectors + MOST_BLOCKS) / (MOST_BLOCKS + 1);
    // Uses the sectors of the whole volume rather than the final block count, which depends on
    // this result. The bitmap may therefore have a few bits more than there are blocks, but not
    // fewer.
    g.bitmapSectors = (g.sectors / g.blockSectors + BITS_PER_SECTOR - 1) / BITS_PER_SECTOR;
    g.firstSector = BITMAP_SECTOR + g.bitmapSectors;
    // The last two sectors hold the master directory block's copy and one spare.
    g.blocks = std::min(MOST_BLOCKS, (g.sectors - g.firstSector - 2) / g.blockSectors);
    g.systemFileBlocks = g.blocks / 128;
    return g;
}

// The order of catalog keys: by parent, then by name, a byte at a time by
// the place of each Mac OS Roman character in the Mac's order: a letter's
// two cases alike, each accented letter after its plain one, curly quotes
// beside straight ones. Two names of the same places are the same name. The
// table is the order hformat and hcopy give a catalog holding a name of
// each byte (':' never occurs in a name; NUL, which no command line can
// carry, is taken to come first).
inline constexpr std::array<std::uint8_t, 256> NAME_ORDER{
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
     32,  33,  34,  39,  40,  41,  42,  43,  46,  47,  48,  49,  50,  51,  52,  53,
     54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  63,  64,  65,  66,  67,  68,
     69,  70,  80,  81,  83,  84,  89,  90,  91,  92,  97,  98,  99, 100, 101, 103,
    112, 113, 114, 115, 117, 118, 123, 124, 125, 126, 128, 129, 130, 131, 132, 133,
     76,  70,  80,  81,  83,  84,  89,  90,  91,  92,  97,  98,  99, 100, 101, 103,
    112, 113, 114, 115, 117, 118, 123, 124, 125, 126, 128, 134, 135, 136, 137, 138,
     72,  74,  82,  85, 102, 104, 119,  77,  71,  78,  72,  73,  74,  82,  85,  86,
     87,  88,  93,  94,  95,  96, 102, 108, 109, 110, 104, 105, 120, 121, 122, 119,
    139, 140, 141, 142, 143, 144, 145, 116, 146, 147, 148, 149, 150, 151,  75, 106,
    152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162,  79, 111, 163,  75, 106,
    164, 165, 166, 167, 168, 169, 170,  37,  38, 171,  32,  71,  73, 105, 107, 107,
    172, 173,  35,  36,  44,  45, 174, 175, 127, 176, 177, 178, 179, 180, 181, 182,
    183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198,
    199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214,
};

// The cast matters where char is signed: a Mac OS Roman byte of 0x80 or above would otherwise
// become a negative index.
[[nodiscard]] std::uint8_t placeOf(char c) noexcept { return NAME_ORDER[static_cast<std::uint8_t>(c)]; }

// A strict ordering as the sort needs it. A name that is the beginning of another comes first, so
// the empty name of the root's thread record precedes the names of the files.
[[nodiscard]] bool nameBefore(std::string_view a, std::string_view b) noexcept
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return placeOf(x) < placeOf(y); });
}

// The four-iterator form of std::equal also compares lengths, so a name and a longer one that
// begins with it are different.
[[nodiscard]] bool sameName(std::string_view a, std::string_view b) noexcept
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return placeOf(x) == placeOf(y); });
}

// The name as the catalog compares it: the place of each character.
[[nodiscard]] std::string comparedName(std::string_view name)
{
    // Two names give the same string exactly when sameName holds for them, so a std::set of these
    // strings can detect names that clash.
    std::string places(name.size(), '\0');
    std::transform(name.begin(), name.end(), places.begin(),
                   [](char c) { return static_cast<char>(placeOf(c)); });
    return places;
}

// Shifts a Unix time to the 1904 epoch and checks it before narrowing to 32 bits. The result 0 is
// refused along with negative ones, because a stored 0 means that there is no date.
[[nodiscard]] std::uint32_t macDate(std::int64_t unixTime)
{
    const std::int64_t date = unixTime + MAC_EPOCH_OFFSET;
    if (date <= 0 || date > 0xFFFFFFFF) {
        throw HfsWriteError("the date " + std::to_string(unixTime) + " is outside a Mac's 1904 to 2040");
    }
    return static_cast<std::uint32_t>(date);
}

// A catalog record: its key and its data, as a leaf holds them. A leaf's key
// is as long as its name and padded to an even length; an index node's keys
// are all as long as the longest name.
struct Record {
    std::uint32_t parent = 0;
    std::string name; // Mac OS Roman
    Image data;
};

// Builds a catalog key whose first byte counts the bytes after it, padding included. In a leaf, a
// 2-byte name needs 6 + 1 + 2 = 9 bytes, is padded to 10 and stores the length 9; a 3-byte name
// fills 10 bytes exactly and also stores 9. An index key is 38 bytes whatever its name, which
// leaves room for 31 bytes of name, so a longer name must not be passed.
[[nodiscard]] Image keyOf(std::uint32_t parent, std::string_view name, bool index)
{
    const std::size_t unpadded = catalog_key::NAME + 1 + name.size();
    Image key(index ? std::size_t{catalog_key::INDEX_LENGTH} + 1 : unpadded + (unpadded & 1));
    key[0] = static_cast<std::uint8_t>(key.size() - 1);
    store32(key, catalog_key::PARENT, parent);
    key[catalog_key::NAME] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), key.begin() + catalog_key::NAME + 1);
    return key;
}

// B-tree nodes being filled: records from byte 14 on, their offsets from the
// node's end backwards.
class Node {
public:
    // Starts with no records: the one offset, in the node's last two bytes, says that free space
    // begins at byte 14.
    Node(std::uint8_t kind, std::uint8_t height) : bytes_(NODE_SIZE)
    {
        bytes_[node::KIND] = kind;
        bytes_[node::HEIGHT] = height;
        setFree(node::DESCRIPTOR_BYTES);
    }

    // Appends a record, its key followed by its data. Nothing here checks the space: the caller
    // must ensure that the records and their 2-byte offsets fit in 512 bytes. Records keep the
    // order in which they are added, so a leaf or index node must be given them in key order.
    void add(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
    {
        std::copy(key.begin(), key.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(free_));
        std::copy(data.begin(), data.end(),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(free_ + key.size()));
        // The count must grow before setFree runs. The offset already stored for the free space
        // then remains as this record's offset, and the new free offset goes into the slot below
        // it.
        ++count_;
        store16(bytes_, node::RECORDS, static_cast<std::uint16_t>(count_));
        setFree(free_ + key.size() + data.size());
    }

    // Sets the neighbours on the same level; 0 means that there is none on that side.
    void link(std::uint32_t previous, std::uint32_t next) noexcept
    {
        store32(bytes_, node::PREVIOUS, previous);
        store32(bytes_, node::NEXT, next);
    }

    [[nodiscard]] std::span<std::uint8_t> bytes() noexcept { return bytes_; }

private:
    // Stores the free space's offset after those of the records. With no records it is at byte
    // 510, with one at 508 and with two at 506.
    void setFree(std::size_t at) noexcept
    {
        free_ = at;
        store16(bytes_, NODE_SIZE - 2 * (count_ + 1), static_cast<std::uint16_t>(at));
    }

    Image bytes_;
    std::size_t count_ = 0;
    std::size_t free_ = 0;
};

// The bits of the nodes in use: 256 bytes in the header node, 492 in each
// map node after it.
inline constexpr std::size_t HEADER_MAP_BYTES = 256;
// With the 14-byte descriptor and two 2-byte offsets, a map record of 492 bytes takes 510 of the
// node's 512. The header node is filled exactly: 14 + 106 + 128 + 256 and four offsets make 512.
inline constexpr std::size_t MAP_NODE_BYTES = 492;

// The header's 256 bytes cover 2,048 nodes and each map node 3,936 more. So 2,048 nodes need no
// map node, 2,049 need one and 5,985 need two.
[[nodiscard]] std::size_t mapNodesFor(std::size_t nodes) noexcept
{
    const std::size_t inHeader = HEADER_MAP_BYTES * 8;
    return nodes <= inHeader ? 0 : (nodes - inHeader + MAP_NODE_BYTES * 8 - 1) / (MAP_NODE_BYTES * 8);
}

// A B-tree file of `nodes` nodes: the header node, the map nodes (chained
// from the header), and the tree's own nodes from the first after them.
class TreeFile {
public:
    // Lays out the header and map nodes and marks them used, leaving the header record zero until
    // describe fills it. The file must have room for those nodes.
    TreeFile(std::size_t nodes, std::uint16_t keyLimit) : bytes_(nodes * NODE_SIZE), keyLimit_(keyLimit)
    {
        mapNodes_ = mapNodesFor(nodes);
        Node head(node::HEADER, 0);
        const Image empty(header::BYTES);
        head.add({}, empty);
        head.add({}, Image(header::USER_BYTES));
        head.add({}, Image(HEADER_MAP_BYTES));
        head.link(0, mapNodes_ == 0 ? 0 : 1);
        place(0, head);
        for (std::size_t i = 1; i <= mapNodes_; ++i) {
            Node map(node::MAP, 0);
            map.add({}, Image(MAP_NODE_BYTES));
            map.link(static_cast<std::uint32_t>(i - 1), i == mapNodes_ ? 0 : static_cast<std::uint32_t>(i + 1));
            place(i, map);
        }
        used_ = mapNodes_ + 1;
        // The bits are set only after the nodes are in place, because the maps lie inside those
        // nodes and copying a node over them would clear the bits.
        for (std::size_t i = 0; i < used_; ++i) {
            markUsed(i);
        }
    }

    // The number for the next node. It moves with each add, so a level's first number has to be
    // read after the level below is complete and before its own nodes are added.
    [[nodiscard]] std::size_t firstFree() const noexcept { return used_; }

    void place(std::size_t number, Node& content)
    {
        const std::span<std::uint8_t> from = content.bytes();
        std::copy(from.begin(), from.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(number * NODE_SIZE));
    }

    // Stores a tree node and counts it as used. Nodes have to be added without gaps, since
    // describe takes the free count as the total less the highest used number plus one.
    void add(std::size_t number, Node& content)
    {
        place(number, content);
        markUsed(number);
        used_ = std::max(used_, number + 1);
    }

    // The header record: the tree's depth, root, records and leaves.
    void describe(std::uint16_t depth, std::uint32_t root, std::uint32_t records, std::uint32_t firstLeaf,
                  std::uint32_t lastLeaf)
    {
        // This record begins right after the descriptor of node 0. It has to be written after the
        // last add, or the free node count would be too high.
        const std::span<std::uint8_t> head = std::span(bytes_).subspan(node::DESCRIPTOR_BYTES, header::BYTES);
        const std::size_t nodes = bytes_.size() / NODE_SIZE;
        store16(head, header::DEPTH, depth);
        store32(head, header::ROOT, root);
        store32(head, header::RECORDS, records);
        store32(head, header::FIRST_LEAF, firstLeaf);
        store32(head, header::LAST_LEAF, lastLeaf);
        store16(head, header::NODE_SIZE, NODE_SIZE);
        store16(head, header::KEY_LIMIT, keyLimit_);
        store32(head, header::NODES, static_cast<std::uint32_t>(nodes));
        store32(head, header::FREE_NODES, static_cast<std::uint32_t>(nodes - used_));
    }

    [[nodiscard]] const Image& bytes() const noexcept { return bytes_; }

private:
    // Sets a node's bit, highest bit first. Node 0 sets 0x80 in byte 248 of the header node; node
    // 2,050 is bit 2 of the first map node and sets 0x20 in that node's byte 14.
    void markUsed(std::size_t number) noexcept
    {
        const std::size_t inHeader = HEADER_MAP_BYTES * 8;
        std::size_t at = 0;
        std::size_t bit = number;
        if (number < inHeader) {
            at = node::DESCRIPTOR_BYTES + header::BYTES + header::USER_BYTES;
        } else {
            bit -= inHeader;
            const std::size_t mapNode = 1 + bit / (MAP_NODE_BYTES * 8);
            bit %= MAP_NODE_BYTES * 8;
            at = mapNode * NODE_SIZE + node::DESCRIPTOR_BYTES;
        }
        bytes_[at + bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }

    Image bytes_;
    std::uint16_t keyLimit_;
    std::size_t mapNodes_ = 0;
    std::size_t used_ = 0;
};

// The catalog's leaves filled in key order, then index levels above them,
// each node's first key leading to it, until one node is the root.
[[nodiscard]] std::size_t leafRecordBytes(const Record& record)
{
    // Builds the real leaf key so that its padding is counted. A file with an 8-byte name takes 16
    // bytes of key and 102 of data, 118 in all.
    return keyOf(record.parent, record.name, false).size() + record.data.size();
}

// Packs records into leaves greedily, keeping their order. The result points into `records`, which
// must neither be resized nor destroyed while it is used. Both the sizing and the filling of the
// catalog call this, so they agree on the number of leaves as long as the record sizes stay the
// same.
[[nodiscard]] std::vector<std::vector<const Record*>> leavesOf(const std::vector<Record>& records)
{
    std::vector<std::vector<const Record*>> leaves(1);
    // The two bytes beyond the descriptor are the free space's offset, which even an empty node
    // holds.
    std::size_t used = node::DESCRIPTOR_BYTES + 2;
    for (const Record& record : records) {
        // Adds the record's own offset. Files with 8-byte names cost 120 bytes each, so four fit
        // in a leaf: 16 + 4 * 120 = 496, and a fifth would pass 512.
        const std::size_t bytes = leafRecordBytes(record) + 2;
        if (used + bytes > NODE_SIZE) {
            leaves.emplace_back();
            used = node::DESCRIPTOR_BYTES + 2;
        }
        leaves.back().push_back(&record);
        used += bytes;
    }
    return leaves;
}

inline constexpr std::size_t INDEX_RECORD_BYTES = catalog_key::INDEX_LENGTH + 1 + 4;
// An index record is a 38-byte key and a 4-byte node number, 42 bytes and 2 for its offset. That
// gives (512 - 14 - 2) / 44 = 11 to a node.
inline constexpr std::size_t INDEX_PER_NODE = (NODE_SIZE - node::DESCRIPTOR_BYTES - 2) / (INDEX_RECORD_BYTES + 2);

// The catalog's blocks: hformat's share of the volume, or as many more as
// its header, map nodes, leaves and index nodes take.
[[nodiscard]] std::uint32_t catalogBlocksFor(const std::vector<Record>& records, const Geometry& g)
{
    // Counts the levels with the same rounding as fillCatalog, and the two must stay in step. For
    // example, 30 leaves need 3 index nodes and then a root, 34 tree nodes in all.
    std::size_t level = leavesOf(records).size();
    std::size_t treeNodes = level;
    while (level > 1) {
        level = (level + INDEX_PER_NODE - 1) / INDEX_PER_NODE;
        treeNodes += level;
    }
    std::uint32_t blocks = std::max<std::uint32_t>(g.systemFileBlocks, 1);
    const auto nodesIn = [&](std::uint32_t count) { return std::size_t{count} * g.blockSize() / NODE_SIZE; };
    // A larger file may itself need more map nodes, so their number is worked out again for each
    // size tried; the 1 is the header node.
    while (nodesIn(blocks) < 1 + mapNodesFor(nodesIn(blocks)) + treeNodes) {
        ++blocks;
    }
    return blocks;
}

// Builds the tree from the bottom up in nodes numbered consecutively, leaves first. The records
// must be in key order and not empty, and the file must be large enough for the nodes, as
// catalogBlocksFor makes it.
void fillCatalog(TreeFile& tree, const std::vector<Record>& records)
{
    const auto leaves = leavesOf(records);
    // What the level above needs of a node: the record whose key leads to it, and its number.
    struct Entry {
        const Record* first;
        std::uint32_t node;
    };
    std::vector<Entry> level;
    const std::size_t firstLeaf = tree.firstFree();
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        Node leaf(node::LEAF, 1);
        for (const Record* record : leaves[i]) {
            leaf.add(keyOf(record->parent, record->name, false), record->data);
        }
        const auto number = static_cast<std::uint32_t>(firstLeaf + i);
        // A level's numbers are consecutive, so a neighbour is one less or one more, and 0 ends
        // the chain at either side.
        leaf.link(i == 0 ? 0 : number - 1, i + 1 == leaves.size() ? 0 : number + 1);
        tree.add(number, leaf);
        level.push_back({leaves[i].front(), number});
    }
    std::uint8_t height = 1;
    // Each pass groups the nodes of one level by elevens until one remains. When everything fits
    // in a single leaf the loop does not run, and that leaf is the root of a tree of depth 1.
    while (level.size() > 1) {
        ++height;
        std::vector<Entry> above;
        const std::size_t first = tree.firstFree();
        const std::size_t count = (level.size() + INDEX_PER_NODE - 1) / INDEX_PER_NODE;
        for (std::size_t n = 0; n < count; ++n) {
            Node index(node::INDEX, height);
            for (std::size_t i = n * INDEX_PER_NODE; i < std::min(level.size(), (n + 1) * INDEX_PER_NODE); ++i) {
                Image pointer(4);
                store32(pointer, 0, level[i].node);
                index.add(keyOf(level[i].first->parent, level[i].first->name, true), pointer);
            }
            const auto number = static_cast<std::uint32_t>(first + n);
            index.link(n == 0 ? 0 : number - 1, n + 1 == count ? 0 : number + 1);
            tree.add(number, index);
            // The first key of an index node is that of its first child, so the same record stands
            // for the whole subtree one level up.
            above.push_back({level[n * INDEX_PER_NODE].first, number});
        }
        level = std::move(above);
    }
    tree.describe(height, level.front().node, static_cast<std::uint32_t>(records.size()),
                  static_cast<std::uint32_t>(firstLeaf), static_cast<std::uint32_t>(firstLeaf + leaves.size() - 1));
}

// A file to be written: its catalog name, its place and its record.
struct Placed {
    // Not owned: points into the caller's files, which must outlive this.
    const MacFile* file;
    std::string name;
    std::uint32_t id = 0;
    // The first of the file's blocks, counted from allocation block 0; it stays 0 for an empty
    // fork, which has no blocks.
    std::uint16_t start = 0;
    std::uint16_t blocks = 0;
};

// The valence is the number of entries directly in the folder. The volume's date serves for both
// creation and modification.
[[nodiscard]] Image folderRecord(std::uint32_t id, std::uint16_t valence, std::uint32_t date)
{
    Image data(folder::BYTES);
    data[0] = FOLDER_RECORD;
    store16(data, folder::VALENCE, valence);
    store32(data, folder::ID, id);
    store32(data, folder::CREATED, date);
    store32(data, folder::MODIFIED, date);
    return data;
}

// The name has a length byte before it, and 46 bytes hold one of up to 31 bytes.
[[nodiscard]] Image threadRecord(std::uint32_t parent, std::string_view name)
{
    Image data(thread::BYTES);
    data[0] = FOLDER_THREAD;
    store32(data, thread::PARENT, parent);
    data[thread::NAME] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), data.begin() + thread::NAME + 1);
    return data;
}

// Fields not set here stay zero, the resource fork's length among them, so just the data fork is
// recorded. A missing type or creator becomes four NULs, and a missing date becomes the volume's.
[[nodiscard]] Image fileRecord(const Placed& placed, std::uint32_t blockSize, std::uint32_t volumeDate)
{
    const MacFile& file = *placed.file;
    Image data(file::BYTES);
    data[0] = FILE_RECORD;
    const FourCC none{'\0', '\0', '\0', '\0'};
    const FourCC type = file.type.value_or(none);
    const FourCC creator = file.creator.value_or(none);
    std::copy(type.begin(), type.end(), data.begin() + file::TYPE);
    std::copy(creator.begin(), creator.end(), data.begin() + file::CREATOR);
    store16(data, file::FINDER_FLAGS, file.finderFlags);
    store32(data, file::ID, placed.id);
    store32(data, file::DATA_LENGTH, static_cast<std::uint32_t>(file.dataFork.size()));
    // The space taken rather than the bytes used: a fork of 700 bytes in blocks of 512 has length
    // 700 and physical size 1,024.
    store32(data, file::DATA_PHYSICAL, std::uint32_t{placed.blocks} * blockSize);
    store32(data, file::CREATED, file.created ? macDate(*file.created) : volumeDate);
    store32(data, file::MODIFIED, file.modified ? macDate(*file.modified) : volumeDate);
    // One run describes the whole fork because its blocks are contiguous. The other two runs stay
    // zero, and the extents overflow file needs no records.
    if (placed.blocks != 0) {
        store16(data, file::DATA_EXTENTS, placed.start);
        store16(data, file::DATA_EXTENTS + 2, placed.blocks);
    }
    return data;
}

[[nodiscard]] std::string volumeNameOf(const std::string& name)
{
    std::string bytes = macpaint::macNameOf(name).bytes;
    if (bytes.empty()) {
        throw HfsWriteError("an HFS volume needs a name");
    }
    // Cuts a longer name to the 27 bytes that the master directory block has room for.
    bytes.resize(std::min(bytes.size(), mdb::NAME_LIMIT));
    return bytes;
}

} // namespace

// Returns one name for each given, in the same order, numbering those that the catalog would
// consider equal to an earlier one. "Art.pic" and "ART.PIC" give "Art.pic" and "ART (2).PIC".
// Generated names are reserved too: "A", "A", "A (2)" give "A", "A (2)", "A (2) (2)".
std::vector<std::string> distinctHfsNames(std::span<const std::string> macNames)
{
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const std::string& macName : macNames) {
        std::string name = macpaint::macNameOf(macName).bytes;
        const std::size_t dot = name.rfind('.');
        // A dot at the very start does not begin an extension, so the number goes after the whole
        // of such a name.
        const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
        const std::string stem = name.substr(0, name.size() - extension.size());
        // The insertion both tests a candidate and reserves it. Each retry starts again from the
        // original stem, so the numbers do not pile up.
        for (int n = 2; !taken.insert(comparedName(name)).second; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")" + extension;
            // The stem gives way to the suffix, so that the number and extension survive the cut.
            // The inner min keeps the unsigned subtraction from wrapping when the suffix is longer
            // than the limit.
            std::string cut = stem.substr(0, macpaint::MAC_NAME_LIMIT - std::min(suffix.size(), macpaint::MAC_NAME_LIMIT));
            // Avoids a doubled space before the number when the cut falls just after a space.
            while (!cut.empty() && cut.back() == ' ') {
                cut.pop_back();
            }
            name = cut + suffix;
        }
        names.push_back(macpaint::fromMacRoman(name));
    }
    return names;
}

std::vector<std::uint8_t> writeHfs(const HfsVolume& volume, std::span<const MacFile> files)
{
    const Geometry g = geometryOf(volume.bytes);
    const std::uint32_t date = macDate(volume.date);
    const std::string volumeName = volumeNameOf(volume.name);

    // The files, named, sorted as the catalog keeps them, each given its
    // blocks after the catalog.
    std::vector<Placed> placed;
    for (const MacFile& file : files) {
        std::string name = macpaint::macNameOf(file.macName).bytes;
        if (name.empty()) {
            throw HfsWriteError("a file for the HFS volume has no name");
        }
        placed.push_back({&file, std::move(name)});
    }
    // The sorted order becomes the order of the leaves, which the B-tree requires. It also brings
    // equal names together, so comparing neighbours below finds any duplicate.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return nameBefore(a.name, b.name); });
    for (std::size_t i = 1; i < placed.size(); ++i) {
        if (sameName(placed[i - 1].name, placed[i].name)) {
            throw HfsWriteError("two files are both named \"" + macpaint::fromMacRoman(placed[i].name) +
                                "\" on the volume (the case of letters aside)");
        }
    }
    // The root folder's valence and the volume's count of root files are 16-bit fields.
    if (placed.size() > 0xFFFF) {
        throw HfsWriteError("a folder holds at most 65,535 files");
    }

    std::vector<Record> records;
    // The root folder's record has parent 1 and so precedes its thread, whose parent is 2 and name
    // empty. The files, also under parent 2, come after both.
    records.push_back({ROOT_PARENT_ID, volumeName,
                       folderRecord(ROOT_FOLDER_ID, static_cast<std::uint16_t>(placed.size()), date)});
    records.push_back({ROOT_FOLDER_ID, "", threadRecord(ROOT_PARENT_ID, volumeName)});
    for (std::size_t i = 0; i < placed.size(); ++i) {
        placed[i].id = FIRST_USER_ID + static_cast<std::uint32_t>(i);
        // Each file's record has its size now, so that the catalog is
        // sized for it; its place follows once the catalog's is known.
        records.push_back({ROOT_FOLDER_ID, placed[i].name, Image(file::BYTES)});
    }
    const std::uint32_t blockSize = g.blockSize();
    const std::uint32_t catalogBlocks = catalogBlocksFor(records, g);
    // Block 0 begins the extents file, the catalog follows it, and the first fork starts after
    // both.
    std::uint64_t next = std::uint64_t{g.systemFileBlocks} + catalogBlocks;
    for (Placed& file : placed) {
        // Rounds up: with 512-byte blocks a fork of 513 bytes takes 2 and an empty one takes none.
        const std::uint64_t blocks = (file.file->dataFork.size() + blockSize - 1) / blockSize;
        // Checked before the casts below: the volume has at most 65,535 blocks, so whatever passes
        // fits in 16 bits.
        if (next + blocks > g.blocks) {
            throw HfsWriteError("the files do not fit on a volume of " + std::to_string(volume.bytes) +
                                " bytes");
        }
        file.start = static_cast<std::uint16_t>(blocks == 0 ? 0 : next);
        file.blocks = static_cast<std::uint16_t>(blocks);
        next += blocks;
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // The first two records are the root folder and its thread. The new data has the length of
        // the placeholder, so the catalog's computed size still holds.
        records[2 + i].data = fileRecord(placed[i], blockSize, date);
    }

    const std::uint32_t extentsBytes = g.systemFileBlocks * blockSize;
    const std::uint32_t catalogBytes = catalogBlocks * blockSize;
    TreeFile extents(extentsBytes / NODE_SIZE, extents_key::LENGTH);
    // An empty tree: no depth, no root and no leaves.
    extents.describe(0, 0, 0, 0, 0);
    TreeFile catalog(catalogBytes / NODE_SIZE, catalog_key::INDEX_LENGTH);
    fillCatalog(catalog, records);

    // The image starts as zeros, which the code relies on for free space, the ends of partly
    // filled blocks and the header fields it does not set.
    Image image(static_cast<std::size_t>(volume.bytes));
    const std::span<std::uint8_t> all(image);
    const std::size_t firstByte = std::size_t{g.firstSector} * SECTOR;
    std::copy(extents.bytes().begin(), extents.bytes().end(), image.begin() + static_cast<std::ptrdiff_t>(firstByte));
    std::copy(catalog.bytes().begin(), catalog.bytes().end(),
              image.begin() + static_cast<std::ptrdiff_t>(firstByte + extentsBytes));
    for (const Placed& file : placed) {
        const auto& fork = file.file->dataFork;
        std::copy(fork.begin(), fork.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(firstByte + std::size_t{file.start} * blockSize));
    }
    // The used blocks are one run from block 0 up to `next`, marked highest bit first. Ten used
    // blocks give the bytes 0xFF and 0xC0.
    for (std::size_t block = 0; block < next; ++block) {
        image[BITMAP_SECTOR * SECTOR + block / 8] |= static_cast<std::uint8_t>(0x80 >> (block % 8));
    }

    const std::span<std::uint8_t> mdbBytes = all.subspan(MDB_OFFSET, mdb::BYTES);
    store16(mdbBytes, mdb::SIGNATURE, HFS_SIGNATURE);
    store32(mdbBytes, mdb::CREATED, date);
    store32(mdbBytes, mdb::MODIFIED, date);
    store16(mdbBytes, mdb::ATTRIBUTES, VOLUME_UNMOUNTED);
    store16(mdbBytes, mdb::ROOT_FILES, static_cast<std::uint16_t>(placed.size()));
    store16(mdbBytes, mdb::BITMAP_START, BITMAP_SECTOR);
    // Everything below this block is in use, so it is where the free blocks begin.
    store16(mdbBytes, mdb::ALLOCATION_POINTER, static_cast<std::uint16_t>(next));
    store16(mdbBytes, mdb::BLOCK_COUNT, static_cast<std::uint16_t>(g.blocks));
    store32(mdbBytes, mdb::BLOCK_SIZE, blockSize);
    store32(mdbBytes, mdb::CLUMP_SIZE, 4 * blockSize);
    store16(mdbBytes, mdb::FIRST_BLOCK, static_cast<std::uint16_t>(g.firstSector));
    // File IDs run from 16 without gaps, so this is the first one not given out.
    store32(mdbBytes, mdb::NEXT_ID, FIRST_USER_ID + static_cast<std::uint32_t>(placed.size()));
    store16(mdbBytes, mdb::FREE_BLOCKS, static_cast<std::uint16_t>(g.blocks - next));
    mdbBytes[mdb::NAME] = static_cast<std::uint8_t>(volumeName.size());
    std::copy(volumeName.begin(), volumeName.end(), mdbBytes.begin() + mdb::NAME + 1);
    store32(mdbBytes, mdb::EXTENTS_CLUMP, extentsBytes);
    // The clump size stays at the usual share even when the catalog itself had to be made larger.
    store32(mdbBytes, mdb::CATALOG_CLUMP, g.systemFileBlocks * blockSize);
    store32(mdbBytes, mdb::FILE_COUNT, static_cast<std::uint32_t>(placed.size()));
    store32(mdbBytes, mdb::EXTENTS_SIZE, extentsBytes);
    // Just the count is stored: this run starts at block 0, which the zeroed image already says.
    store16(mdbBytes, mdb::EXTENTS_EXTENTS + 2, static_cast<std::uint16_t>(g.systemFileBlocks));
    store32(mdbBytes, mdb::CATALOG_SIZE, catalogBytes);
    store16(mdbBytes, mdb::CATALOG_EXTENTS, static_cast<std::uint16_t>(g.systemFileBlocks));
    store16(mdbBytes, mdb::CATALOG_EXTENTS + 2, static_cast<std::uint16_t>(catalogBlocks));
    // The copy is made last so that it includes each field set above. It goes into the
    // next-to-last sector, which geometryOf kept clear of the allocation blocks.
    std::copy(mdbBytes.begin(), mdbBytes.end(), image.begin() + static_cast<std::ptrdiff_t>((g.sectors - 2) * SECTOR));
    return image;
}

// Builds the complete image first, so an HfsWriteError leaves the descriptor untouched. Writing
// starts at the descriptor's current position, and the descriptor stays open afterwards. A failed
// write throws std::system_error and may leave part of the image written.
void writeHfs(int descriptor, const HfsVolume& volume, std::span<const MacFile> files)
{
    const Image image = writeHfs(volume, files);
    std::size_t done = 0;
    while (done < image.size()) {
        // One call may accept fewer bytes than offered, so the loop continues from what was taken;
        // a call interrupted by a signal before writing anything is simply repeated.
        const ssize_t wrote = ::write(descriptor, image.data() + done, image.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "writing the HFS volume");
        }
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace containers

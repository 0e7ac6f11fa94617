// The on-disk layout of an HFS volume, for its reader and its writer: the
// master directory block, the B-tree nodes of the catalog and the extents
// overflow file, and the catalog's records. Every field is big-endian; the
// offsets are those of the records as HFS stores them.
#ifndef CONTAINERS_HFS_LAYOUT_H
#define CONTAINERS_HFS_LAYOUT_H

#include "containers/mac_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace containers::hfs {

// The volume is addressed in 512-byte sectors up to its allocation blocks,
// which hold every file, the catalog and the extents file included.
inline constexpr std::size_t SECTOR = 512;

// The master directory block: sector 2, and a copy in the volume's
// next-to-last sector.
inline constexpr std::size_t MDB_OFFSET = 1024;
inline constexpr std::uint16_t HFS_SIGNATURE = 0x4244; // "BD"
inline constexpr std::uint16_t MFS_SIGNATURE = 0xD2D7;
namespace mdb {
inline constexpr std::size_t SIGNATURE = 0;
inline constexpr std::size_t CREATED = 2;
inline constexpr std::size_t MODIFIED = 6;
inline constexpr std::size_t ATTRIBUTES = 10;
inline constexpr std::size_t ROOT_FILES = 12;
inline constexpr std::size_t BITMAP_START = 14; // sector of the allocation bitmap
inline constexpr std::size_t ALLOCATION_POINTER = 16;
inline constexpr std::size_t BLOCK_COUNT = 18;
inline constexpr std::size_t BLOCK_SIZE = 20;
inline constexpr std::size_t CLUMP_SIZE = 24;
inline constexpr std::size_t FIRST_BLOCK = 28; // sector of allocation block 0
inline constexpr std::size_t NEXT_ID = 30;
inline constexpr std::size_t FREE_BLOCKS = 34;
inline constexpr std::size_t NAME = 36; // a Pascal string of at most 27 bytes
inline constexpr std::size_t NAME_LIMIT = 27;
inline constexpr std::size_t EXTENTS_CLUMP = 74;
inline constexpr std::size_t CATALOG_CLUMP = 78;
inline constexpr std::size_t FILE_COUNT = 84;
inline constexpr std::size_t EXTENTS_SIZE = 130;
inline constexpr std::size_t EXTENTS_EXTENTS = 134;
inline constexpr std::size_t CATALOG_SIZE = 146;
inline constexpr std::size_t CATALOG_EXTENTS = 150;
inline constexpr std::size_t BYTES = 162;
} // namespace mdb
// The attribute of a volume unmounted cleanly.
inline constexpr std::uint16_t VOLUME_UNMOUNTED = 0x0100;

// A run of allocation blocks, and the three runs that a file record, the
// master directory block and an extents record each hold.
struct Extent {
    std::uint16_t start = 0;
    std::uint16_t count = 0;
};
inline constexpr std::size_t EXTENT_RUNS = 3;
inline constexpr std::size_t EXTENT_RECORD_BYTES = 12;
using ExtentRecord = std::array<Extent, EXTENT_RUNS>;

// Catalog node IDs with a fixed meaning.
inline constexpr std::uint32_t ROOT_PARENT_ID = 1;
inline constexpr std::uint32_t ROOT_FOLDER_ID = 2;
inline constexpr std::uint32_t EXTENTS_FILE_ID = 3;
inline constexpr std::uint32_t CATALOG_FILE_ID = 4;
inline constexpr std::uint32_t FIRST_USER_ID = 16;

// B-tree nodes: always 512 bytes on HFS; a descriptor, the records, and
// from the node's end backwards the offset of each record and of the free
// space after the last.
inline constexpr std::size_t NODE_SIZE = 512;
namespace node {
inline constexpr std::size_t NEXT = 0;
inline constexpr std::size_t PREVIOUS = 4;
inline constexpr std::size_t KIND = 8;
inline constexpr std::size_t HEIGHT = 9;
inline constexpr std::size_t RECORDS = 10;
inline constexpr std::size_t DESCRIPTOR_BYTES = 14;
inline constexpr std::uint8_t INDEX = 0x00;
inline constexpr std::uint8_t HEADER = 0x01;
inline constexpr std::uint8_t MAP = 0x02;
inline constexpr std::uint8_t LEAF = 0xFF;
} // namespace node
// The header node's first record, at byte 14 of node 0; a user record of
// 128 bytes and the map of the nodes in use follow it.
namespace header {
inline constexpr std::size_t DEPTH = 0;
inline constexpr std::size_t ROOT = 2;
inline constexpr std::size_t RECORDS = 6;
inline constexpr std::size_t FIRST_LEAF = 10;
inline constexpr std::size_t LAST_LEAF = 14;
inline constexpr std::size_t NODE_SIZE = 18;
inline constexpr std::size_t KEY_LIMIT = 20;
inline constexpr std::size_t NODES = 22;
inline constexpr std::size_t FREE_NODES = 26;
inline constexpr std::size_t BYTES = 106;
inline constexpr std::size_t USER_BYTES = 128;
} // namespace header

// Catalog keys: a length byte, a reserved byte, the parent folder's ID and
// the name as a Pascal string. Index nodes keep every key at its longest.
namespace catalog_key {
inline constexpr std::size_t PARENT = 2;
inline constexpr std::size_t NAME = 6;
inline constexpr std::uint8_t INDEX_LENGTH = 37;
} // namespace catalog_key
// Extents keys: the fork (0 data, 0xFF resource), the file's ID and the
// first of the file's blocks that the record maps.
namespace extents_key {
inline constexpr std::uint8_t LENGTH = 7;
inline constexpr std::size_t FORK = 1;
inline constexpr std::size_t FILE = 2;
inline constexpr std::size_t START = 6;
inline constexpr std::uint8_t DATA_FORK = 0x00;
} // namespace extents_key

// Catalog records, told apart by their first byte.
inline constexpr std::uint8_t FOLDER_RECORD = 1;
inline constexpr std::uint8_t FILE_RECORD = 2;
inline constexpr std::uint8_t FOLDER_THREAD = 3;
namespace folder {
inline constexpr std::size_t VALENCE = 4;
inline constexpr std::size_t ID = 6;
inline constexpr std::size_t CREATED = 10;
inline constexpr std::size_t MODIFIED = 14;
inline constexpr std::size_t BYTES = 70;
} // namespace folder
namespace file {
inline constexpr std::size_t TYPE = 4;
inline constexpr std::size_t CREATOR = 8;
inline constexpr std::size_t FINDER_FLAGS = 12;
inline constexpr std::size_t ID = 20;
inline constexpr std::size_t DATA_LENGTH = 26;
inline constexpr std::size_t DATA_PHYSICAL = 30;
inline constexpr std::size_t RESOURCE_LENGTH = 36;
inline constexpr std::size_t CREATED = 44;
inline constexpr std::size_t MODIFIED = 48;
inline constexpr std::size_t DATA_EXTENTS = 74;
inline constexpr std::size_t BYTES = 102;
} // namespace file
// A thread record leads from an ID back to its key: the parent's ID and the
// name.
namespace thread {
inline constexpr std::size_t PARENT = 10;
inline constexpr std::size_t NAME = 14;
inline constexpr std::size_t BYTES = 46;
} // namespace thread

// Mac dates count seconds from 1904 in 32 bits; 0 means none.
[[nodiscard]] inline std::optional<std::int64_t> unixTime(std::uint32_t macDate) noexcept
{
    if (macDate == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(macDate) - MAC_EPOCH_OFFSET;
}

} // namespace containers::hfs

#endif // CONTAINERS_HFS_LAYOUT_H

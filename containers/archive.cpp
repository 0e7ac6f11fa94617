#include "containers/archive.h"

#include "cli/libraries/shared_library.h"
#include "containers/apple_single.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace containers {
namespace {

// The functions of libarchive the reader calls.
class ArchiveLibrary {
public:
    // Throws std::runtime_error "archive support needs libarchive.so.13: why".
    ArchiveLibrary() : library_("archive", MACPAINT_ARCHIVE_SONAME)
    {
        library_.find(readNew, "archive_read_new");
        library_.find(readFree, "archive_read_free");
        library_.find(supportGzip, "archive_read_support_filter_gzip");
        library_.find(supportBzip2, "archive_read_support_filter_bzip2");
        library_.find(supportZip, "archive_read_support_format_zip");
        library_.find(supportTar, "archive_read_support_format_tar");
        library_.find(supportRaw, "archive_read_support_format_raw");
        library_.find(openMemory, "archive_read_open_memory");
        library_.find(filterCount, "archive_filter_count");
        library_.find(nextHeader, "archive_read_next_header");
        library_.find(readData, "archive_read_data");
        library_.find(errorString, "archive_error_string");
        library_.find(pathname, "archive_entry_pathname");
        library_.find(pathnameUtf8, "archive_entry_pathname_utf8");
        library_.find(filetype, "archive_entry_filetype");
        library_.find(size, "archive_entry_size");
        library_.find(sizeIsSet, "archive_entry_size_is_set");
        library_.find(mtime, "archive_entry_mtime");
        library_.find(mtimeIsSet, "archive_entry_mtime_is_set");
    }

    decltype(&::archive_read_new) readNew = nullptr;
    decltype(&::archive_read_free) readFree = nullptr;
    decltype(&::archive_read_support_filter_gzip) supportGzip = nullptr;
    decltype(&::archive_read_support_filter_bzip2) supportBzip2 = nullptr;
    decltype(&::archive_read_support_format_zip) supportZip = nullptr;
    decltype(&::archive_read_support_format_tar) supportTar = nullptr;
    decltype(&::archive_read_support_format_raw) supportRaw = nullptr;
    decltype(&::archive_read_open_memory) openMemory = nullptr;
    decltype(&::archive_filter_count) filterCount = nullptr;
    decltype(&::archive_read_next_header) nextHeader = nullptr;
    decltype(&::archive_read_data) readData = nullptr;
    decltype(&::archive_error_string) errorString = nullptr;
    decltype(&::archive_entry_pathname) pathname = nullptr;
    decltype(&::archive_entry_pathname_utf8) pathnameUtf8 = nullptr;
    decltype(&::archive_entry_filetype) filetype = nullptr;
    decltype(&::archive_entry_size) size = nullptr;
    decltype(&::archive_entry_size_is_set) sizeIsSet = nullptr;
    decltype(&::archive_entry_mtime) mtime = nullptr;
    decltype(&::archive_entry_mtime_is_set) mtimeIsSet = nullptr;

private:
    cli::ImageLibrary library_;
};

// A libarchive reader, freed by archive_read_free.
struct ArchiveFree {
    decltype(&::archive_read_free) free;
    void operator()(archive* reader) const noexcept { (void)free(reader); }
};

// A libarchive reader over the caller's bytes, freed when the owner goes
// (even when opening them fails).
class ArchiveReading {
public:
    ArchiveReading(const ArchiveLibrary& library, std::span<const std::uint8_t> bytes,
                   bool compressed)
        : library_(library), archive_(library.readNew(), ArchiveFree{library.readFree})
    {
        if (archive_ == nullptr) {
            throw std::bad_alloc();
        }
        // Compressed bytes hold a tar or one plain file, never a zip (a zip
        // compresses its members itself), so that the zip's own
        // compression methods can be checked in the bytes before libarchive
        // reads them (refuseUnboundedMethods).
        //
        // gzip's decoder keeps a window of 32 KB, bzip2's blocks of at most
        // 900 KB. xz and zstd are left out: their decoders allocate the
        // window a stream's header claims (up to 1.5 GB and 128 MB), whatever
        // the stream holds. So are the compressors libarchive runs as other
        // programs (lrzip, lzop, grzip): a file read must not choose a
        // program to run.
        if (compressed) {
            (void)library_.supportGzip(get());
            (void)library_.supportBzip2(get());
            (void)library_.supportRaw(get());
        } else {
            (void)library_.supportZip(get());
        }
        (void)library_.supportTar(get());
        if (library_.openMemory(get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
            throw Damaged("archive: " + error());
        }
    }

    [[nodiscard]] archive* get() const noexcept { return archive_.get(); }

    [[nodiscard]] std::string error() const
    {
        const char* const text = library_.errorString(get());
        return text != nullptr ? text : "unknown error";
    }

private:
    const ArchiveLibrary& library_;
    std::unique_ptr<archive, ArchiveFree> archive_;
};

constexpr std::size_t CHUNK = 64 * 1024;
// libarchive reports a damaged header and moves on to the next; so many in
// a row end the reading.
constexpr int MOST_FAILED_HEADERS = 16;
constexpr std::string_view SIDECAR_PREFIX = "._";
constexpr std::string_view MACOSX_FOLDER = "__MACOSX/";

struct Member {
    Found found;
    bool consumed = false; // a sidecar whose facts went to its data file
    bool held = false;     // its data read into found.file.dataFork
    std::uint64_t size = 0; // the bytes its data unpacked to
};

// Whether a member's name is that of an AppleDouble sidecar, whose data
// the first reading keeps for pairing.
[[nodiscard]] bool maySidecar(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with(SIDECAR_PREFIX);
}

// Reads the data of the current entry, at most `budget` bytes, into
// `file` when `hold`, else only counting it into `size`; an error on
// failure. `exhausted` is set when the budget ran out.
[[nodiscard]] std::string readData(const ArchiveLibrary& library, const ArchiveReading& reading,
                                   archive_entry* entry, std::uint64_t& budget, bool& exhausted,
                                   bool hold, MacFile& file, std::uint64_t& size)
{
    const bool sized = library.sizeIsSet(entry) != 0;
    const auto claimed = static_cast<std::uint64_t>(std::max<la_int64_t>(library.size(entry), 0));
    // Refused before any of it is read, the member leaves the rest of the
    // budget to the members after it.
    if (sized && claimed > budget) {
        return "archive: the member claims " + std::to_string(claimed) +
               " bytes, more than the archive can unpack to";
    }
    if (sized && claimed > ARCHIVE_MEMBER_LIMIT) {
        return "archive: the member claims " + std::to_string(claimed) + " bytes, more than the " +
               std::to_string(ARCHIVE_MEMBER_LIMIT >> 20) + " MiB a member may unpack to";
    }
    std::vector<std::uint8_t> chunk(CHUNK);
    size = 0;
    for (;;) {
        const la_ssize_t got = library.readData(reading.get(), chunk.data(), chunk.size());
        if (got == 0) {
            return "";
        }
        if (got < 0) {
            return "archive: " + reading.error();
        }
        const auto length = static_cast<std::size_t>(got);
        if (sized && size + length > claimed) {
            return "archive: the member unpacks to more than the " + std::to_string(claimed) +
                   " bytes it claims";
        }
        if (length > budget) {
            exhausted = true;
            return "archive: the member unpacks to more than the archive can hold";
        }
        if (size + length > ARCHIVE_MEMBER_LIMIT) {
            return "archive: the member unpacks to more than the " +
                   std::to_string(ARCHIVE_MEMBER_LIMIT >> 20) + " MiB a member may unpack to";
        }
        budget -= length;
        size += length;
        if (hold) {
            file.dataFork.insert(file.dataFork.end(), chunk.begin(),
                                 chunk.begin() + static_cast<std::ptrdiff_t>(length));
        }
    }
}

[[nodiscard]] ArchiveLibrary loadLibrary()
{
    try {
        return ArchiveLibrary();
    } catch (const std::runtime_error& error) {
        throw Damaged(error.what());
    }
}

// Every entry of the archive, folders left out: the first of two
// readings. Every member's data is unpacked and checked, so that what
// fails and where the budget runs out is known, but only a sidecar's is
// kept; the second reading (handOut) unpacks each member again as it is
// handed out, so that the archive's members are never all in memory at
// once.
[[nodiscard]] std::vector<Member> readMembers(const ArchiveLibrary& library,
                                              std::span<const std::uint8_t> bytes, bool raw)
{
    const ArchiveReading reading(library, bytes, raw);
    const std::uint64_t size = bytes.size();
    std::uint64_t budget = size > std::numeric_limits<std::uint64_t>::max() / ARCHIVE_EXPANSION_LIMIT
                               ? std::numeric_limits<std::uint64_t>::max()
                               : size * ARCHIVE_EXPANSION_LIMIT;
    std::vector<Member> members;
    int failedHeaders = 0;
    bool exhausted = false;
    while (!exhausted) {
        archive_entry* entry = nullptr;
        const int status = library.nextHeader(reading.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status == ARCHIVE_FATAL && members.empty()) {
            throw Damaged("archive: " + reading.error());
        }
        // The raw format takes any bytes: they must at least have come
        // through a decompressor (a filter besides "none").
        if (raw && members.empty() && library.filterCount(reading.get()) < 2) {
            throw Damaged("archive: not compressed in any form libarchive knows");
        }
        Member member;
        if (status == ARCHIVE_FATAL || status == ARCHIVE_FAILED || status == ARCHIVE_RETRY) {
            member.found.error = "archive: " + reading.error();
            members.push_back(std::move(member));
            if (status == ARCHIVE_FATAL || ++failedHeaders == MOST_FAILED_HEADERS) {
                break;
            }
            continue;
        }
        failedHeaders = 0;
        MacFile& file = member.found.file;
        const char* const utf8 = library.pathnameUtf8(entry);
        const char* const name = utf8 != nullptr ? utf8 : library.pathname(entry);
        file.path = name != nullptr ? name : "";
        if (library.mtimeIsSet(entry) != 0 && library.mtime(entry) != 0) {
            file.modified = static_cast<std::int64_t>(library.mtime(entry));
        }
        const auto type = library.filetype(entry);
        if (type == AE_IFDIR) {
            continue;
        }
        if (type != AE_IFREG && !(raw && type == 0)) {
            member.found.error = type == AE_IFLNK ? "archive: a symbolic link, not followed"
                                                  : "archive: not a regular file";
        } else {
            member.held = maySidecar(file.path);
            member.found.error = readData(library, reading, entry, budget, exhausted,
                                          member.held, file, member.size);
            if (!member.found.error.empty()) {
                file.dataFork = std::vector<std::uint8_t>(); // its memory too, not only its bytes
                member.held = false;
            }
        }
        if (status == ARCHIVE_WARN && member.found.error.empty()) {
            member.found.warning = "archive: " + reading.error();
        }
        members.push_back(std::move(member));
    }
    return members;
}

// The zip compression methods read: stored, deflate and bzip2, whose
// decoders take a bounded memory whatever a header claims. Every other
// method is refused before libarchive sees the archive: LZMA and XZ
// allocate their dictionary (up to 4 GB), zstd its window, PPMd its model,
// and methods libarchive does not know have it allocate what a header's
// sizes claim.
constexpr std::array<std::uint16_t, 3> BOUNDED_METHODS{0, 8, 12};

// Throws Damaged when a zip header anywhere in the bytes, local (PK 3 4,
// method at byte 8) or central (PK 1 2, method at byte 10), names a method
// outside BOUNDED_METHODS. The bytes of a stored member that only look like
// such a header refuse the archive too, which errs on the safe side.
void refuseUnboundedMethods(std::span<const std::uint8_t> bytes)
{
    for (std::size_t at = 0; at + 12 <= bytes.size(); ++at) {
        if (bytes[at] != 'P' || bytes[at + 1] != 'K') {
            continue;
        }
        const std::size_t methodAt = bytes[at + 2] == 3 && bytes[at + 3] == 4   ? at + 8
                                     : bytes[at + 2] == 1 && bytes[at + 3] == 2 ? at + 10
                                                                                : 0;
        if (methodAt == 0) {
            continue;
        }
        const auto method =
            static_cast<std::uint16_t>(bytes[methodAt] | bytes[methodAt + 1] << 8);
        if (std::find(BOUNDED_METHODS.begin(), BOUNDED_METHODS.end(), method) ==
            BOUNDED_METHODS.end()) {
            throw Damaged("archive: a zip member compressed with method " +
                          std::to_string(method) +
                          ", which is not read (stored, deflate and bzip2 are)");
        }
    }
}

[[nodiscard]] std::pair<std::string_view, std::string_view> splitPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {"", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The facts of the AppleDouble sidecar `sidecar` given to `file`.
void takeSidecar(MacFile& file, Found& data, const MacFile& sidecarFile)
{
    const std::span<const std::uint8_t> bytes(sidecarFile.dataFork);
    try {
        const Found sidecar = appleSingleFound(bytes);
        file.type = sidecar.file.type;
        file.creator = sidecar.file.creator;
        file.finderFlags = sidecar.file.finderFlags;
        file.resourceForkSize = sidecar.file.resourceForkSize;
        if (!sidecar.file.macName.empty()) {
            file.macName = sidecar.file.macName;
        }
        if (sidecar.file.created) {
            file.created = sidecar.file.created;
        }
        if (sidecar.file.modified) {
            file.modified = sidecar.file.modified;
        }
    } catch (const Damaged& error) {
        data.warning = std::string("its AppleDouble sidecar is damaged: ") + error.what();
    }
}

// Pairs each data file with its sidecar: the data file takes its facts,
// the sidecar is not handed out.
void pair(std::vector<Member>& members)
{
    std::unordered_map<std::string_view, std::size_t> byPath;
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (members[index].found.error.empty()) {
            byPath.emplace(members[index].found.file.path, index);
        }
    }
    for (Member& member : members) {
        MacFile& file = member.found.file;
        const auto [folder, base] = splitPath(file.path);
        if (!member.found.error.empty() || base.empty() || base.starts_with(SIDECAR_PREFIX)) {
            continue;
        }
        const std::string sidecarName = appleDoubleName(base);
        for (const std::string& candidate :
             {std::string(folder) + sidecarName,
              std::string(MACOSX_FOLDER) + std::string(folder) + sidecarName}) {
            const auto found = byPath.find(candidate);
            if (found == byPath.end() || members[found->second].consumed) {
                continue;
            }
            Member& sidecar = members[found->second];
            file.macName = std::string(base);
            takeSidecar(file, member.found, sidecar.found.file);
            sidecar.consumed = true;
            break;
        }
    }
}

// The second reading: the members the first found, in the archive's order,
// each unpacked again (at most to the size it unpacked to then) and handed
// out with its data, but for the sidecars paired and those already held.
void handOut(const ArchiveLibrary& library, std::span<const std::uint8_t> bytes, bool raw,
             std::vector<Member>& members, const Visitor& visit)
{
    const ArchiveReading reading(library, bytes, raw);
    std::size_t index = 0;
    while (index < members.size()) {
        archive_entry* entry = nullptr;
        const int status = library.nextHeader(reading.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        const bool failed =
            status == ARCHIVE_FATAL || status == ARCHIVE_FAILED || status == ARCHIVE_RETRY;
        if (!failed && library.filetype(entry) == AE_IFDIR) {
            continue;
        }
        Member& member = members[index++];
        if (member.consumed) {
            continue;
        }
        Found& found = member.found;
        if (!failed && found.error.empty() && !member.held) {
            std::uint64_t budget = member.size;
            bool exhausted = false;
            std::uint64_t size = 0;
            found.error = readData(library, reading, entry, budget, exhausted, true, found.file,
                                   size);
            if (!found.error.empty()) {
                found.file.dataFork = std::vector<std::uint8_t>();
            }
        }
        if (!visit(std::move(found))) {
            return;
        }
        if (status == ARCHIVE_FATAL) {
            break;
        }
    }
}

void readMembersAndHandOut(std::span<const std::uint8_t> bytes, bool raw, const Visitor& visit)
{
    const ArchiveLibrary library = loadLibrary();
    std::vector<Member> members = readMembers(library, bytes, raw);
    pair(members);
    handOut(library, bytes, raw, members, visit);
}

[[nodiscard]] bool startsWith(std::span<const std::uint8_t> bytes,
                              std::initializer_list<std::uint8_t> magic,
                              std::size_t at = 0) noexcept
{
    return bytes.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

void readArchive(std::span<const std::uint8_t> bytes, const Visitor& visit)
{
    refuseUnboundedMethods(bytes);
    readMembersAndHandOut(bytes, false, visit);
}

void readCompressed(std::span<const std::uint8_t> bytes, const Visitor& visit)
{
    readMembersAndHandOut(bytes, true, visit);
}

bool looksLikeZip(std::span<const std::uint8_t> bytes) noexcept
{
    return startsWith(bytes, {'P', 'K', 3, 4}) || startsWith(bytes, {'P', 'K', 5, 6});
}

bool looksLikeTar(std::span<const std::uint8_t> bytes) noexcept
{
    return startsWith(bytes, {'u', 's', 't', 'a', 'r'}, 257);
}

bool looksCompressed(std::span<const std::uint8_t> bytes) noexcept
{
    return startsWith(bytes, {0x1F, 0x8B}) || startsWith(bytes, {'B', 'Z', 'h'});
}

} // namespace containers

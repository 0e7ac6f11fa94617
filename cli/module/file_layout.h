// What the first bytes of a file say of its layout, as the program reads
// them itself: for info's report, and for --force, which hands the module a
// private copy of the file under the MacPaint file type.
//
// A MacPaint picture comes either as a plain data fork (the 512-byte MacPaint
// header, version word at bytes 0..3, then the rows) or behind a 128-byte
// MacBinary header (the data fork from byte 128). The module takes a file
// for MacBinary only when bytes 65..68 name the type "PNTG", and a plain one
// only with version word 0 or 2; files whose type or version word was lost
// or changed on the way need --force.
#ifndef CLI_FILE_LAYOUT_H
#define CLI_FILE_LAYOUT_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/publish/publisher.h"

namespace cli {

struct MacBinaryFields {
    std::string name;                  // Mac OS Roman, as stored
    std::array<std::uint8_t, 4> type;  // bytes 65..68
    std::array<std::uint8_t, 4> creator;
};

struct FileLayout {
    bool macBinary = false;                 // the data fork from byte 128
    std::optional<MacBinaryFields> fields;  // of a MacBinary layout
    std::optional<std::uint32_t> version;   // the MacPaint header's version word
    bool macPaintType = false;              // "PNTG" at bytes 65..68
};

// The layout of a regular file, read without the module; nothing for a
// file that is not a regular one (a pipe, a device) or cannot be opened.
// A file is MacBinary when bytes 65..68 read "PNTG" (the module's own
// rule), or when its first 128 bytes are a valid MacBinary header: byte 0
// zero, a name of 1 to 63 bytes, bytes 74 and 82 zero, and forks that lie
// within the file.
[[nodiscard]] std::optional<FileLayout> examineLayout(const std::string& path);

// Four bytes of a type or creator, shown as text ("PNTG"), with any byte
// that is not printable ASCII as \xNN.
[[nodiscard]] std::string fourCharacterCode(const std::array<std::uint8_t, 4>& code);

// A private copy of a file that the module takes for a MacPaint image: a
// MacBinary file with "PNTG" at bytes 65..68, anything else as a plain data
// fork with version word 2, the rest of its bytes unchanged. Only the first
// 60,000 bytes are copied, all that the module reads. The copy lives in a
// scratch folder of the publisher's, which removes it on a signal, and goes
// with its owner.
class ForcedCopy {
public:
    // Throws Failure naming `path` when it cannot be read or copied.
    ForcedCopy(Publisher& scratch, const std::string& path);

    [[nodiscard]] const std::string& path() const noexcept { return copy_; }
    [[nodiscard]] bool macBinary() const noexcept { return macBinary_; }

private:
    std::optional<ScratchFolder> folder_;
    std::string copy_;
    bool macBinary_ = false;
};

} // namespace cli

#endif // CLI_FILE_LAYOUT_H

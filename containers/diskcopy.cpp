#include "containers/diskcopy.h"

namespace containers {

void readDiskCopy(std::span<const std::uint8_t>, const Visitor&) {
    throw Damaged("DiskCopy images are not read yet");
}

bool looksLikeDiskCopy(std::span<const std::uint8_t>) noexcept { return false; }

} // namespace containers

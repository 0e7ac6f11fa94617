#include "containers/hfs.h"

namespace containers {

void readHfs(std::span<const std::uint8_t>, const Visitor&) {
    throw Damaged("HFS volumes are not read yet");
}

bool looksLikeHfs(std::span<const std::uint8_t>) noexcept { return false; }

} // namespace containers

// One of the container readers, chosen when the harness is built
// (CONTAINER_READER names it), or with CONTAINER_WALK the walk through
// containers inside containers from the kind the input's first bytes tell.
// A damaged container must end in Damaged or in Founds with errors, never in
// a sanitizer report; scripts/fuzz.sh caps every allocation at 64 MB, so that
// a fork or member whose claim the container cannot hold fails the run if
// it is ever allocated.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "containers/apple_single.h"
#include "containers/archive.h"
#include "containers/binhex.h"
#include "containers/containers.h"
#include "containers/diskcopy.h"
#include "containers/hfs.h"
#include "fuzz/fuzz_support.h"

namespace {

// A disk image's forks are read out of its own bytes (CONTAINER_FORKS_WITHIN
// is 1 for those readers): they can be no larger, and a damaged entry hands
// out none. Other containers unpack or decode theirs.
constexpr bool FORKS_WITHIN_INPUT = CONTAINER_FORKS_WITHIN != 0;

void consumeFound(const containers::Found& found, std::size_t size)
{
    const containers::MacFile& file = found.file;
    if (FORKS_WITHIN_INPUT) {
        fuzzing::require(file.dataFork.size() <= size, "a data fork no larger than the container");
        fuzzing::require(found.error.empty() || file.dataFork.empty(), "a damaged entry has no fork");
    }
    fuzzing::consume(file.dataFork);
    for (const std::string_view text : {std::string_view(file.path), std::string_view(file.macName),
                                        std::string_view(found.error)}) {
        fuzzing::consume({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    fuzzing::require(found.error.empty() || !found.error.starts_with(' '), "an error says why");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
#ifdef CONTAINER_WALK
        const containers::ContainerKind* const kind = containers::containerKindOf(bytes);
        if (kind == nullptr) {
            return 0;
        }
        containers::WalkLimits limits;
        limits.bytes = 16 << 20;
        containers::walk(
            bytes, *kind,
            [&](containers::Walked&& walked) {
                fuzzing::require(!walked.chain.empty() && walked.chain.size() <= 9,
                                 "a chain within the depth bound");
                consumeFound(walked.found, size);
                return true;
            },
            limits);
#else
        containers::CONTAINER_READER(bytes, [&](containers::Found&& found) {
            consumeFound(found, size);
            return true;
        });
#endif
    } catch (const containers::Damaged&) {
        // A container the reader refuses, with its reason: the expected outcome.
    }
    return 0;
}

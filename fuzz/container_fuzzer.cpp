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
#include "fuzz/fuzz_support.h"

namespace {

void consumeFound(const containers::Found& found)
{
    const containers::MacFile& file = found.file;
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
            [](containers::Walked&& walked) {
                fuzzing::require(!walked.chain.empty() && walked.chain.size() <= 9,
                                 "a chain within the depth bound");
                consumeFound(walked.found);
                return true;
            },
            limits);
#else
        containers::CONTAINER_READER(bytes, [](containers::Found&& found) {
            consumeFound(found);
            return true;
        });
#endif
    } catch (const containers::Damaged&) {
        // A container the reader refuses, with its reason: the expected outcome.
    }
    return 0;
}

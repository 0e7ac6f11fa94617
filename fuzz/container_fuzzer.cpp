// One of the container readers, chosen when the harness is built
// (CONTAINER_READER names it), on the input as a container's bytes. A
// damaged container must end in Damaged or in entries with errors, never in
// a sanitizer report; scripts/fuzz.sh caps every allocation at 64 MB, far
// above what an input of at most 64 KiB can hold, so that a claim the bytes
// cannot back fails the run if it is ever allocated.
#include <cstddef>
#include <cstdint>
#include <span>

#include "containers/diskcopy.h"
#include "containers/hfs.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        containers::CONTAINER_READER(bytes, [&](containers::Found&& found) {
            const containers::MacFile& file = found.file;
            // A fork is read out of the container's own bytes: it can be no
            // larger, and a damaged entry hands out none.
            fuzzing::require(file.dataFork.size() <= size, "a data fork no larger than the container");
            fuzzing::require(found.error.empty() || file.dataFork.empty(), "a damaged entry has no fork");
            fuzzing::consume(file.dataFork);
            fuzzing::consume({reinterpret_cast<const std::uint8_t*>(file.path.data()), file.path.size()});
            return true;
        });
    } catch (const containers::Damaged&) {
        // A container the reader refuses whole, with its reason.
    }
    return 0;
}

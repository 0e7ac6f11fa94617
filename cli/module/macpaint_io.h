// The three things the program asks of the filter module: probe a file,
// load one into a raster, save a raster as one. Everything goes through the
// module's entry points, their request records and this host's callbacks.
#ifndef CLI_MACPAINT_IO_H
#define CLI_MACPAINT_IO_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/module/filter_module.h"
#include "cli/publish/outputs.h"
#include "cli/picture/raster.h"

namespace cli {

struct ProbeOutcome {
    std::int32_t result; // the probe's result code
    ImageFileInfo info;  // the facts it reported, when result is FLT_SUCCESS
};

// How a file is read.
struct ReadOptions {
    // Take a file whose header does not say MacPaint for one: the module is
    // handed a private copy under the MacPaint type (ForcedCopy).
    bool force = false;
    // When the rows run out or overrun, keep those that decoded and make the
    // rest white.
    bool salvage = false;
};

// Opens the file with the kernel, probes it and closes it. Throws Failure
// when the file cannot be opened; a file that is not MacPaint is an outcome.
// A forced copy is made in a scratch folder of `scratch`'s.
[[nodiscard]] ProbeOutcome probeMacPaint(const FilterModule& module, const std::string& path,
                                         Publisher& scratch, bool force = false);

struct LoadedImage {
    Raster raster;
    // Salvaged: the first row that did not decode, and the load's result.
    std::optional<std::int32_t> badRow;
    std::int32_t result = FLT_SUCCESS;
};

// Loads the image into a kernel bitmap, one row at a time, and returns its
// 576 x 720 pixels. Throws Failure naming the path, with the module's
// reason; without --force, a refused file that would load with it gets a
// hint saying so. Forced copies are made in scratch folders of `scratch`'s.
[[nodiscard]] LoadedImage loadMacPaint(const FilterModule& module, const std::string& path,
                                       Publisher& scratch, const ReadOptions& options = {});

// Whether the module loads the file's forced copy. False when no copy can
// be made.
[[nodiscard]] bool loadsWhenForced(const FilterModule& module, const std::string& path,
                                   Publisher& scratch);

// The hint given with a refusal that --force would mend, or "".
[[nodiscard]] std::string forceHint(const FilterModule& module, const std::string& path,
                                    Publisher& scratch);

// How the saved file is written: its Mac name (Mac OS Roman; by default
// the output's own name as macNameOf makes it), whether it is the data
// fork alone (its MacPaint header and rows, as hcopy -r gives it) rather
// than the MacBinary file, and the MacBinary file's dates.
struct MacFileOptions {
    std::optional<std::string> macName;
    bool plain = false;
    // The MacBinary created and modified dates, in seconds since 1970 UTC;
    // none: zero, as the module writes them.
    std::optional<std::int64_t> date;
};

// Saves the page, a bilevel raster of 576 x 720 pixels (see page.h),
// through the module, which codes a copy of it. A file output is handed to
// the publisher under `ticket`. Throws Failure naming the output (or
// `source`, for what goes wrong with the page itself).
void saveMacPaint(const FilterModule& module, const Raster& page, const std::string& source,
                  const OutputTarget& target, Publisher& publisher, std::size_t ticket,
                  const MacFileOptions& file = {});

} // namespace cli

#endif // CLI_MACPAINT_IO_H

// The three things the program asks of the filter module: probe a file,
// load one into a raster, save a raster as one. Everything goes through the
// module's entry points, their request records and this host's callbacks.
#ifndef CLI_MACPAINT_IO_H
#define CLI_MACPAINT_IO_H

#include <cstdint>
#include <string>

#include "cli/filter_module.h"
#include "cli/raster.h"

namespace cli {

struct ProbeOutcome {
    std::int32_t result; // the probe's result code
    ImageFileInfo info;  // the facts it reported, when result is FLT_SUCCESS
};

// Opens the file with the kernel, probes it and closes it. Throws Failure
// when the file cannot be opened; a file that is not MacPaint is an outcome.
[[nodiscard]] ProbeOutcome probeMacPaint(const FilterModule& module, const std::string& path);

// Loads the image into a kernel bitmap, one row at a time, and returns its
// 576 x 720 pixels. Throws Failure naming the path, with the module's reason.
[[nodiscard]] Raster loadMacPaint(const FilterModule& module, const std::string& path);

// Saves the page, a bilevel raster of 576 x 720 pixels (see page.h),
// through the module, which codes a copy of it. The file appears at
// `output` only when it is complete. Throws Failure naming the output (or
// `source`, for what goes wrong with the page itself).
void saveMacPaint(const FilterModule& module, const Raster& page, const std::string& source,
                  const std::string& output);

} // namespace cli

#endif // CLI_MACPAINT_IO_H

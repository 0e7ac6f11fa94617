// The three drivers behind the module's entry points.
#ifndef MACPAINT_DRIVERS_H
#define MACPAINT_DRIVERS_H

#include <cstdint>

#include "filter/macpaint_filter.h"

namespace macpaint {

// Tells a MacPaint file from any other; fills request.Info only on success.
[[nodiscard]] std::int32_t probe(const ProbeRequest& request) noexcept;

// Reads the file into the host's bitmap through RowSink, top row first.
[[nodiscard]] std::int32_t load(const LoadRequest& request) noexcept;

// Writes the host's bitmap as a MacBinary-wrapped MacPaint file.
[[nodiscard]] std::int32_t save(SaveRequest& request) noexcept;

} // namespace macpaint

#endif // MACPAINT_DRIVERS_H

// The program's open descriptors and whole-buffer reads and writes are the
// ones libmacpaint has, so that each exists once.
#ifndef CLI_DESCRIPTOR_H
#define CLI_DESCRIPTOR_H

#include "libmacpaint/src/descriptor.h"

namespace cli {

using macpaint::Descriptor;
using macpaint::readAll;
using macpaint::writeAll;

} // namespace cli

#endif // CLI_DESCRIPTOR_H

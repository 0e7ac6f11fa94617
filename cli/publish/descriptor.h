// The program's open descriptors and whole-buffer reads and writes are the
// ones libmacpaint has, so that each exists once; and a folder listing's
// closing, for its owner.
#ifndef CLI_DESCRIPTOR_H
#define CLI_DESCRIPTOR_H

#include <dirent.h>

#include "libmacpaint/src/descriptor.h"

namespace cli {

using macpaint::Descriptor;
using macpaint::readAll;
using macpaint::writeAll;

// Closes a folder listing (opendir), as the deleter of its owner.
struct CloseFolder {
    void operator()(DIR* folder) const noexcept { (void)::closedir(folder); }
};

} // namespace cli

#endif // CLI_DESCRIPTOR_H

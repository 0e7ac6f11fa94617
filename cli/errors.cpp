#include "cli/errors.h"

#include <cstring>

namespace cli {

std::string systemError(int error)
{
    // A stream can fail with no errno of its own to show.
    if (error == 0) {
        return "input/output error";
    }
    return std::strerror(error);
}

} // namespace cli

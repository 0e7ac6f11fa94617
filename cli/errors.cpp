#include "cli/errors.h"

#include <system_error>

namespace cli {

std::string systemError(int error)
{
    // A stream can fail with no errno of its own to show.
    if (error == 0) {
        return "input/output error";
    }
    // Not strerror, which need not be safe to call from several threads.
    return std::generic_category().message(error);
}

} // namespace cli

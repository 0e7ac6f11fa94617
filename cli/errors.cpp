#include "cli/errors.h"

#include <cerrno>
#include <system_error>

#include "cli/module/results.h"

namespace cli {

std::string Failure::report(bool detailed) const
{
    std::string text = subject_ + ": " + what();
    if (detailed && result_.has_value()) {
        text += " (" + resultCode(*result_) + ")";
    }
    return text;
}

std::string systemError(int error)
{
    // A stream can fail with no errno of its own to show.
    if (error == 0) {
        return "input/output error";
    }
    // The program's one wording for memory running out, the system's included.
    if (error == ENOMEM) {
        return "out of memory";
    }
    // Not strerror, which need not be safe to call from several threads.
    return std::generic_category().message(error);
}

} // namespace cli

// Prints the command's tables of formats for check_formats.sh, a row a line,
// fields split by tabs, lists by spaces:
//   read   NAME  EXTENSIONS  LIBRARY (empty for none)
//   write  NAME  KEY         EXTENSIONS
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/readers/formats.h"
#include "cli/text.h"
#include "cli/writers/formats.h"

int main()
{
    const auto spaced = [](std::span<const std::string_view> extensions) {
        return cli::listOf(extensions, " ", " ");
    };
    for (const cli::InputFormat& format : cli::inputFormats()) {
        std::printf("read\t%.*s\t%s\t%s\n", static_cast<int>(format.name.size()),
                    format.name.data(), spaced(format.extensions).c_str(),
                    format.library != nullptr ? format.library : "");
    }
    for (const cli::OutputFormat& format : cli::OUTPUT_FORMATS) {
        std::printf("write\t%.*s\t%.*s\t%s\n", static_cast<int>(format.name.size()),
                    format.name.data(), static_cast<int>(format.key.size()), format.key.data(),
                    spaced(format.extensions).c_str());
    }
    return 0;
}

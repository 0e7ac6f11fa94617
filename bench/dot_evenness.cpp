// The evenness of the dots of dithered flats (tests/support/dot_spacing.h)
// for each raw PBM named: one line a file, "FILE: N dots, share S, first
// in row Y, R E".
#include <cstdio>
#include <optional>

#include "tests/support/dot_spacing.h"
#include "tests/support/test_files.h"

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::optional<testsupport::Bytes> bytes = testsupport::readFile(argv[i]);
        const std::optional<testsupport::Pbm> pbm =
            bytes.has_value() ? testsupport::parsePbm(*bytes) : std::nullopt;
        if (!pbm.has_value()) {
            std::fprintf(stderr, "%s: not a raw PBM\n", argv[i]);
            status = 1;
            continue;
        }
        const testsupport::DotSpacing spacing = testsupport::dotSpacing(
            pbm->raster, pbm->width, pbm->height, static_cast<std::size_t>(pbm->width + 7) / 8);
        std::printf("%s: %zu dots, share %.4f, first in row %d, R %.3f\n", argv[i], spacing.dots,
                    spacing.share, spacing.firstRow, spacing.evenness);
    }
    return status;
}

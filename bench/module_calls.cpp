// One measured fltSave and fltLoad of each image, for counting instructions
// under callgrind (bench/callgrind.sh runs it).
//
// Each measured call comes after one unmeasured call of the same kind, so
// that the dynamic linker's first binding of the kernel services and the C
// heap's first growth are not counted. Around the measured call the counts
// are zeroed and then dumped under a label, "save NAME", "save_as_is NAME"
// or "load NAME"; everything the call runs in user space is in the dump:
// the module, the host's callbacks, the kernel library, the C library.
// Outside callgrind the requests are no-ops and the program only checks that
// every call succeeds.
//
// Usage: module_calls DIR [FIXTURES]
//   DIR       a folder for the files it saves
//   FIXTURES  the folder of real files; the densest of them is loaded where
//             it lies and saved again from its rows
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench/bench_host.h"

namespace {

void measure(const std::string& label, const std::function<std::int32_t()>& call)
{
    if (call() != FLT_SUCCESS) {
        throw std::runtime_error(label + ": the unmeasured call failed");
    }
    CALLGRIND_ZERO_STATS;
    const std::int32_t result = call();
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    if (result != FLT_SUCCESS) {
        throw std::runtime_error(label + ": the call failed with " + std::to_string(result));
    }
}

void measureImage(const bench::MeasuredImage& image)
{
    bench::Saver saver(image.rows);
    measure("save_as_is " + image.name, [&] { return saver.save(image.saveTo.c_str(), true); });
    measure("save " + image.name, [&] { return saver.save(image.saveTo.c_str(), false); });
    bench::Loader loader;
    measure("load " + image.name, [&] { return loader.load(image.loadFrom.c_str()); });
    if (loader.bitmap().rows() != image.rows) {
        throw std::runtime_error(image.name + ": the load gave other rows");
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto images = bench::measuredImages(argc, argv);
        if (!images.has_value()) {
            std::fputs("usage: module_calls DIR [FIXTURES]\n", stderr);
            return EXIT_FAILURE;
        }
        for (const bench::MeasuredImage& image : *images) {
            measureImage(image);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "module_calls: %s\n", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

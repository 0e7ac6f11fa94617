// fltLoad and fltSave of whole images, beside what it costs to move the same
// file's bytes without the module. Every file is in the page cache: it is
// written once before the measurement and read or rewritten again and again.
//
//   read/NAME     open, read and close the file through the kernel services,
//                 copying its bytes once into a host buffer (the baseline)
//   load/NAME     fltLoad into a 1-bit bitmap that is already set up
//   load_fresh/NAME  fltLoad into a descriptor that is not set up: the load
//                 sets up the bitmap, the host frees it afterwards
//   write/NAME    create the file and write the same bytes that the save
//                 writes, with one write (the baseline)
//   save/NAME     fltSave in copy mode (the module copies the bitmap and has
//                 the kernel resize the copy), as a host with a bitmap of any
//                 size calls it
//   save_as_is/NAME  fltSave of the bitmap itself
//
// NAME is a picture made here and saved through the module, or "christie",
// the densest real file: loaded from where it lies, and saved from its rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Where the files' own folder goes (removed at the end): the folder that
// MACPAINT_BENCH_DIR names, otherwise /dev/shm, where a file lives in the
// page cache alone and no write-back to a disk stalls a close.
[[nodiscard]] fs::path scratchParent()
{
    if (const char* named = std::getenv("MACPAINT_BENCH_DIR")) {
        return named;
    }
    if (fs::is_directory("/dev/shm")) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

// One image of the measurements: its rows, the file the save writes for
// them (the MacBinary header names the path, so the save and the write
// always go to the same one), and the file the loads read.
struct Subject {
    std::string name;
    std::vector<std::uint8_t> rows;
    fs::path saveTo;
    std::vector<std::uint8_t> saved;  // the bytes the save writes there
    fs::path loadFrom;
    std::size_t loadBytes = 0;
    std::size_t loadCodes = 0;
};

void countFile(benchmark::State& state, const Subject& subject)
{
    state.counters["file_bytes"] = static_cast<double>(subject.loadBytes);
    state.counters["codes"] = static_cast<double>(subject.loadCodes);
}

void registerSubject(const std::shared_ptr<Subject>& subject)
{
    const std::string& name = subject->name;

    benchmark::RegisterBenchmark(("read/" + name).c_str(), [subject](benchmark::State& state) {
        auto into = std::make_unique<bench::FileBuffer>();
        for (auto _ : state) {
            benchmark::DoNotOptimize(bench::readAndCopy(subject->loadFrom.c_str(), *into));
            benchmark::ClobberMemory();
        }
        countFile(state, *subject);
    })->UseRealTime();

    benchmark::RegisterBenchmark(("load/" + name).c_str(), [subject](benchmark::State& state) {
        bench::Loader host;
        for (auto _ : state) {
            if (host.load(subject->loadFrom.c_str()) != FLT_SUCCESS) {
                state.SkipWithError("the load failed");
                break;
            }
            benchmark::ClobberMemory();
        }
        countFile(state, *subject);
    })->UseRealTime();

    benchmark::RegisterBenchmark(("load_fresh/" + name).c_str(), [subject](benchmark::State& state) {
        for (auto _ : state) {
            if (bench::loadIntoFreshBitmap(subject->loadFrom.c_str()) != FLT_SUCCESS) {
                state.SkipWithError("the load failed");
                break;
            }
        }
        countFile(state, *subject);
    })->UseRealTime();

    benchmark::RegisterBenchmark(("write/" + name).c_str(), [subject](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bench::writeWhole(subject->saveTo.c_str(), subject->saved));
        }
        state.counters["file_bytes"] = static_cast<double>(subject->saved.size());
    })->UseRealTime();

    for (const bool asIs : {false, true}) {
        const std::string label = (asIs ? "save_as_is/" : "save/") + name;
        benchmark::RegisterBenchmark(label.c_str(), [subject, asIs](benchmark::State& state) {
            bench::Saver host(subject->rows);
            for (auto _ : state) {
                if (host.save(subject->saveTo.c_str(), asIs) != FLT_SUCCESS) {
                    state.SkipWithError("the save failed");
                    break;
                }
            }
            if (testsupport::readFile(subject->saveTo.string()) != subject->saved) {
                state.SkipWithError("the save wrote other bytes");
            }
            state.counters["file_bytes"] = static_cast<double>(subject->saved.size());
        })->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    try {
        const testsupport::ScratchFolder scratch(scratchParent());
        for (const bench::Picture picture : bench::PICTURES) {
            auto subject = std::make_shared<Subject>();
            subject->name = bench::pictureName(picture);
            subject->rows = bench::pictureRows(picture);
            subject->saveTo = scratch / (subject->name + ".mac");
            subject->saved = bench::saveRows(subject->rows, subject->saveTo);
            subject->loadFrom = subject->saveTo;
            subject->loadBytes = subject->saved.size();
            subject->loadCodes = bench::countCodes(subject->saved);
            registerSubject(subject);
        }
        if (const auto fixtures = bench::fixturesDirectory()) {
            auto subject = std::make_shared<Subject>();
            subject->name = "christie";
            subject->loadFrom = *fixtures / bench::DENSEST_FIXTURE;
            const std::optional<testsupport::Bytes> original =
                testsupport::readFile(subject->loadFrom.string());
            if (!original.has_value()) {
                throw std::runtime_error("cannot read " + subject->loadFrom.string());
            }
            subject->loadBytes = original->size();
            subject->loadCodes = bench::countCodes(*original);
            subject->rows = bench::loadRows(subject->loadFrom);
            subject->saveTo = scratch / "christie.mac";
            subject->saved = bench::saveRows(subject->rows, subject->saveTo);
            registerSubject(subject);
        } else {
            std::fputs("module_bench: no fixtures folder; the real file is left out\n", stderr);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "module_bench: %s\n", error.what());
        return EXIT_FAILURE;
    }
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}

// The three things the program asks of the filter module (probe a file,
// load one into a raster, save a raster as one) and what a file's first
// bytes say of it, all through libmacpaint. The module is found relative to
// the program's own folder (or at MACPAINT_FILTER) and handed to the library
// by path.
#ifndef CLI_MACPAINT_IO_H
#define CLI_MACPAINT_IO_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/picture/raster.h"
#include "cli/publish/outputs.h"
#include "libmacpaint/include/macpaint/macpaint.h"

namespace cli {

// Where to load the module from: $MACPAINT_FILTER when set and not empty,
// otherwise the module's file in the module folder relative to the running
// program's directory (MACPAINT_MODULE_DIR, ../lib/<multiarch>/macpaint
// when installed under /usr).
[[nodiscard]] std::string locateFilterModule();

// The loaded module. Calls may come from any thread at once.
class FilterModule {
public:
    // Throws Failure naming the path when it does not load, or lacks an
    // entry point.
    explicit FilterModule(const std::string& path);
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;
    ~FilterModule() { macpaint_module_close(module_); }

    [[nodiscard]] const macpaint_module* get() const noexcept { return module_; }

private:
    macpaint_module* module_ = nullptr;
};

struct ProbeOutcome {
    std::int32_t result;           // the probe's result code
    macpaint_probe_report report;  // what it reported, when result is MACPAINT_OK
};

// Probes the file. Throws Failure when the file cannot be opened; a file
// that is not MacPaint is an outcome. force: take it for MacPaint whatever
// its header says (a MacBinary file of another type, a data fork whatever
// its version word).
[[nodiscard]] ProbeOutcome probeMacPaint(const FilterModule& module, const std::string& path,
                                         bool force = false);

// What the file's first bytes say of its layout, and its MacBinary name as
// stored (Mac OS Roman, NUL bytes and all, which the library's UTF-8 C
// string cannot carry); nothing for a file that is not a regular one, cannot
// be opened or is too short to tell.
struct FileLayout {
    macpaint_file_info info;
    std::string macName;
};
[[nodiscard]] std::optional<FileLayout> examineLayout(const std::string& path);

// Four bytes of a type or creator, shown as text ("PNTG"), with any byte
// that is not printable ASCII as \xNN.
[[nodiscard]] std::string fourCharacterCode(const char (&code)[5]);

// How a file is read.
struct ReadOptions {
    bool force = false;
    // When the rows run out or overrun, keep those that decode and go on
    // past the damage (libmacpaint's MACPAINT_LOAD_SALVAGE).
    bool salvage = false;
    // The command has --salvage: without it, a file whose rows fail is
    // refused with the hint for it.
    bool offersSalvage = false;
};

struct LoadedImage {
    Raster raster;
    // Salvaged: the first row that did not decode, the load's result, and
    // how many rows did not come from codes of their own.
    std::optional<std::int32_t> badRow;
    std::int32_t result = MACPAINT_OK;
    std::int32_t salvagedRows = 0;
};

// Loads the image's 576 x 720 pixels. Throws Failure naming the path, with
// the module's reason; without --force, a refused file that would load
// with it gets a hint saying so, and where the command offers --salvage, a
// file whose rows do not decode gets the hint for it.
[[nodiscard]] LoadedImage loadMacPaint(const FilterModule& module, const std::string& path,
                                       const ReadOptions& options = {});

// The hint given with a refusal that --force would mend, or "".
[[nodiscard]] std::string forceHint(const FilterModule& module, const std::string& path);

// How the saved file is written: its Mac name (Mac OS Roman), whether it
// is the data fork alone (its MacPaint header and rows, as hcopy -r gives
// it) rather than the MacBinary file, and the MacBinary file's dates.
struct MacFileOptions {
    std::optional<std::string> macName;
    bool plain = false;
    // The MacBinary created and modified dates, in seconds since 1970 UTC;
    // none: zero, as the module writes them.
    std::optional<std::int64_t> date;
};

// What a page written to a stream from `source` is called: its file name
// with the extension .mac; "" for standard input.
[[nodiscard]] std::string streamFileName(const std::string& source);

// Saves the page, a bilevel raster of 576 x 720 pixels (see page.h),
// through the module, dated as `file` says, and hands the file to the
// publisher under `ticket`. The Mac name is by default the output's own
// name, or for a stream the source's with .mac (macNameOf); "untitled"
// when there is none.
// Throws Failure naming the output.
void saveMacPaint(const FilterModule& module, const Raster& page, const std::string& source,
                  const OutputTarget& target, Publisher& publisher, std::size_t ticket,
                  const MacFileOptions& file = {});

// The data fork the module saves of the page (its MacPaint header and rows),
// for a container to hold. Throws Failure naming `subject`.
[[nodiscard]] std::vector<std::uint8_t> savedDataFork(const FilterModule& module, const Raster& page,
                                                      const std::string& subject);

} // namespace cli

#endif // CLI_MACPAINT_IO_H

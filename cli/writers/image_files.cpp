/*
 * Encodes a raster with the format's own writer, hands the bytes to the publisher and turns the
 * first report that finishing returns into a Failure.
 */
#include "cli/writers/image_files.h"

#include "cli/errors.h"
#include "cli/publish/outputs.h"

namespace cli {

void writeImageFile(const Raster& raster, const OutputFormat& format, const std::string& output,
                    Publisher& publisher)
{
    const OutputTarget target = examineOutput(output);
    writeOutput(publisher, target, format.write(raster), 0);
    for (const auto& [ticket, report] : publisher.finish()) {
        throw Failure(output, report.substr(report.find(": ") + 2));
    }
}

} // namespace cli

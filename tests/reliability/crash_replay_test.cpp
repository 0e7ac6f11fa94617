// Every input that ever crashed a fuzzer, or showed a fault, is kept in
// crashes/ and replayed here through the probe and the load on every run.
// crashes/expected.tsv gives each file's results: name, probe result, load
// result and the rows the load hands over; a kept file without a line there
// fails the test, so none is kept without its expectation.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.h"

namespace reliability {
namespace {

const std::filesystem::path CRASH_DIR = MACPAINT_CRASH_DIR;
const std::string TABLE = "expected.tsv";

struct Kept {
    std::string name;
    std::int32_t probe;
    std::int32_t load;
    std::size_t rows;
};

// Lines of name, probe, load and rows, tab-separated; '#' starts a comment.
[[nodiscard]] std::vector<Kept> keptTable()
{
    std::vector<Kept> kept;
    std::ifstream in(CRASH_DIR / TABLE);
    EXPECT_TRUE(in.good()) << "no " << (CRASH_DIR / TABLE).string();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        Kept entry;
        fields >> entry.name >> entry.probe >> entry.load >> entry.rows;
        EXPECT_FALSE(fields.fail()) << "malformed line in " << TABLE << ": " << line;
        kept.push_back(entry);
    }
    return kept;
}

TEST(CrashReplay, EveryKeptInputGivesItsResult)
{
    const std::vector<Kept> kept = keptTable();
    std::set<std::string> listed;
    for (const Kept& entry : kept) {
        SCOPED_TRACE(entry.name);
        listed.insert(entry.name);
        const std::string path = (CRASH_DIR / entry.name).string();
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "listed but not kept";
        EXPECT_EQ(runProbe(path).result, entry.probe) << "probe";
        const EntryRun load = runLoad(path);
        EXPECT_EQ(load.result, entry.load) << "load";
        EXPECT_EQ(load.rows, entry.rows) << "rows delivered";
        EXPECT_EQ(load.releases, expectedLoadReleases(load));
    }
    for (const auto& file : std::filesystem::directory_iterator(CRASH_DIR)) {
        const std::string name = file.path().filename().string();
        EXPECT_TRUE(name == TABLE || listed.count(name) == 1)
            << name << " is kept without a line in " << TABLE;
    }
}

} // namespace
} // namespace reliability

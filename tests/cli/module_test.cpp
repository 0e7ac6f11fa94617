// Where the program finds the filter module: beside itself, or the file
// that MACPAINT_FILTER names; never a path built into it.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace clitest {
namespace {

// The program alone in a folder of its own, with or without the module.
class MovedProgram {
public:
    explicit MovedProgram(bool withModule)
    {
        std::filesystem::copy_file(MACPAINT_PROGRAM, folder_ / "macpaint");
        if (withModule) {
            std::filesystem::copy_file(MACPAINT_MODULE, folder_ / "libfltmacpaint.so");
        }
        options_.program = folder_ / "macpaint";
        options_.environment["MACPAINT_FILTER"] = std::nullopt;
    }

    [[nodiscard]] RunOptions options() const { return options_; }
    [[nodiscard]] std::string path(const std::string& name) const { return folder_ / name; }

private:
    ScratchFolder folder_;
    RunOptions options_;
};

TEST(Module, FoundBesideTheProgram)
{
    const MovedProgram moved(true);
    const Outcome outcome = run({"info", MACPAINT_SAMPLE}, moved.options());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}

TEST(Module, MissingBesideTheProgramIsAFailure)
{
    const MovedProgram moved(false);
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "-o", "-"}, moved.options());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    const std::string expected =
        "macpaint: " + moved.path("libfltmacpaint.so") + ": cannot load the filter module: ";
    EXPECT_EQ(outcome.err.rfind(expected, 0), 0u) << outcome.err;
}

TEST(Module, TheSettingNamesTheModuleFile)
{
    MovedProgram moved(false);
    RunOptions options = moved.options();
    options.environment["MACPAINT_FILTER"] = MACPAINT_MODULE;
    EXPECT_EQ(run({"info", MACPAINT_SAMPLE}, options).status, 0);

    // An empty setting is no setting.
    const MovedProgram withModule(true);
    options = withModule.options();
    options.environment["MACPAINT_FILTER"] = "";
    EXPECT_EQ(run({"info", MACPAINT_SAMPLE}, options).status, 0);
}

TEST(Module, ASettingThatNamesNoModuleIsAFailure)
{
    const struct {
        std::string setting;
        std::string message;
    } cases[] = {
        {"/nonexistent/libfltmacpaint.so",
         "macpaint: /nonexistent/libfltmacpaint.so: cannot load the filter module: "},
        {MACPAINT_KERNEL, "macpaint: " + std::string(MACPAINT_KERNEL) +
                              ": not a MacPaint filter module: it has no fltInfo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        RunOptions options;
        options.environment["MACPAINT_FILTER"] = c.setting;
        const Outcome outcome = run({"info", MACPAINT_SAMPLE}, options);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind(c.message, 0), 0u) << outcome.err;
    }
}

} // namespace
} // namespace clitest

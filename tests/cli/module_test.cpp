// Where the program finds the filter module: in the module folder at its
// fixed path relative to the program's folder, or the file that
// MACPAINT_FILTER names; never an absolute path built into it.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace clitest {
namespace {

// The program in a bin folder of a tree of its own, with the kernel library
// in the tree's library folder (the program finds it relative to itself, as
// installed), and with or without the module in the tree's module folder.
class MovedProgram {
public:
    explicit MovedProgram(bool withModule)
    {
        const std::filesystem::path bin = std::filesystem::path(folder_.path()) / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(MACPAINT_PROGRAM, bin / "macpaint");
        module_ = (bin / MACPAINT_MODULE_DIR / "libfltmacpaint.so").lexically_normal();
        const std::filesystem::path libraries = module_.parent_path().parent_path();
        std::filesystem::create_directories(libraries);
        std::filesystem::copy_file(MACPAINT_KERNEL, libraries / "libhostkrn.so.1");
        if (withModule) {
            std::filesystem::create_directories(module_.parent_path());
            std::filesystem::copy_file(MACPAINT_MODULE, module_);
        }
        options_.program = bin / "macpaint";
        options_.environment["MACPAINT_FILTER"] = std::nullopt;
    }

    [[nodiscard]] RunOptions options() const { return options_; }
    [[nodiscard]] std::string modulePath() const { return module_.string(); }

private:
    ScratchFolder folder_;
    std::filesystem::path module_;
    RunOptions options_;
};

TEST(Module, FoundInTheModuleFolderOfTheProgram)
{
    const MovedProgram moved(true);
    const Outcome outcome = run({"info", MACPAINT_SAMPLE}, moved.options());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}

TEST(Module, MissingFromTheModuleFolderIsAFailure)
{
    const MovedProgram moved(false);
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "-o", "-"}, moved.options());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    const std::string expected =
        "macpaint: " + moved.modulePath() + ": cannot load the filter module: ";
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
                              ": not a MacPaint filter module: it lacks fltInfo, fltLoad or "
                              "fltSave\n"},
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

// A run into a folder that other users write to, as /tmp is (sticky and
// writable by all): what another user plants there cannot turn the run
// against a file of the caller's, against the other user's own work, or
// stop it. Two users: the test's (root) and nobody, through setpriv, in a
// sticky folder the test makes inside its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "harness.h"

namespace clitest {
namespace {

constexpr const char* SETPRIV = "/usr/bin/setpriv";
constexpr const char* TIMEOUT = "/usr/bin/timeout";
const std::string SECRET = "a file only root may read or write\n";

// The names in a folder, sorted, hidden ones included.
[[nodiscard]] std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SharedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a second user needs root";
        }
        if (::access(SETPRIV, X_OK) != 0 || ::access(TIMEOUT, X_OK) != 0) {
            GTEST_SKIP() << "no setpriv or timeout to run as another user";
        }
        const passwd* const user = ::getpwnam("nobody");
        const group* const users = ::getgrnam("nogroup");
        if (user == nullptr || users == nullptr) {
            GTEST_SKIP() << "no user nobody or group nogroup";
        }
        nobody_ = user->pw_uid;
        // nobody passes through the test's folder to the shared one.
        ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
        writeFile(work / "in.mac", readText(MACPAINT_SAMPLE));
        writeFile(work / "out.mac", readText(MACPAINT_SAMPLE));
        if (asNobody({MACPAINT_PROGRAM, "info", work / "in.mac"}).status != 0) {
            GTEST_SKIP() << "nobody cannot run the program where it was built";
        }
        ASSERT_EQ(::mkdir(pub.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(pub.c_str(), 01777), 0);
        ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
        writeFile(secret + "/secret.txt", SECRET);
        ASSERT_EQ(::chmod((secret + "/secret.txt").c_str(), 0600), 0);
    }

    // A program run as nobody, its status.
    [[nodiscard]] Outcome asNobody(const std::vector<std::string>& args) const
    {
        std::vector<std::string> all{"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        all.insert(all.end(), args.begin(), args.end());
        RunOptions options;
        options.program = SETPRIV;
        return run(all, options);
    }

    // nobody's symbolic link at `link`, leading to `target`.
    void plantLink(const std::string& target, const std::string& link) const
    {
        const Outcome planted = asNobody({"/bin/ln", "-s", target, link});
        ASSERT_EQ(planted.status, 0) << planted.err;
    }

    // The macpaint program, killed when it runs longer than a run of a few
    // files can take: a run that waits for ever fails, and does not hang
    // the suite.
    [[nodiscard]] static Outcome bounded(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"-s", "KILL", "20", MACPAINT_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        RunOptions options;
        options.program = TIMEOUT;
        return run(all, options);
    }

    [[nodiscard]] uid_t ownerOf(const std::string& path) const
    {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_uid;
    }

    ScratchFolder work;
    std::string pub = work / "pub";
    std::string secret = work / "secret";
    uid_t nobody_ = 0;
};

TEST_F(SharedFolders, ALinkOfAnotherUsersIsNotFollowed)
{
    const std::string file = secret + "/secret.txt";
    plantLink(file, pub + "/out.png");
    plantLink(secret + "/new.png", pub + "/dangling.png");
    plantLink(file, pub + "/theirs.mac");
    // root's own link leads on to nobody's: the second one is not followed.
    ASSERT_EQ(::symlink("out.png", (pub + "/mine.png").c_str()), 0);
    writeFile(work / "in.pbm", run({"decode", work / "in.mac", "-o", "-"}).out);
    const ScratchFolder inputs;
    writeFile(inputs / "out.mac", readText(MACPAINT_SAMPLE));

    const struct {
        std::string name;
        std::vector<std::string> args;
        std::string output;
        std::string link; // the link in the way
    } cases[] = {
        {"decode onto a link to root's file", {"decode", work / "in.mac", "-o", pub + "/out.png"},
         pub + "/out.png", pub + "/out.png"},
        {"decode onto a link that leads nowhere yet",
         {"decode", work / "in.mac", "-o", pub + "/dangling.png"}, pub + "/dangling.png",
         pub + "/dangling.png"},
        {"decode onto root's link to nobody's",
         {"decode", work / "in.mac", "-o", pub + "/mine.png"}, pub + "/mine.png",
         pub + "/out.png"},
        {"decode -d into the folder", {"decode", inputs / "out.mac", "-d", pub}, pub + "/out.png",
         pub + "/out.png"},
        {"encode", {"encode", work / "in.pbm", "-o", pub + "/theirs.mac"}, pub + "/theirs.mac",
         pub + "/theirs.mac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_EQ(outcome.err, "macpaint: " + c.output + ": cannot write: " + c.link +
                                   " is another user's symbolic link in a shared folder (sticky, "
                                   "writable by all); it is not followed\n");
        EXPECT_TRUE(readText(file) == SECRET) << "root's file was written";
        EXPECT_FALSE(exists(secret + "/new.png")) << "the dangling link made a file";
    }
    EXPECT_EQ(namesIn(pub),
              (std::vector<std::string>{"dangling.png", "mine.png", "out.png", "theirs.mac"}));
    EXPECT_EQ(ownerOf(pub + "/out.png"), nobody_) << "the link itself was replaced";
}

// A named pipe of nobody's, examined as such, is made a link to root's file
// while the run reads its input: the link is not followed when the output
// is opened.
TEST_F(SharedFolders, ALinkPutInPlaceOfAPipeIsNotFollowed)
{
    const std::string output = pub + "/out.pbm";
    const Outcome made = asNobody({"/usr/bin/mkfifo", output});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string input = work / "in.fifo";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    auto running = std::async(std::launch::async,
                              [&] { return bounded({"decode", input, "-o", output}); });
    // The run opens its input once it has examined every output.
    const int writer = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const Outcome swapped = asNobody(
        {"/bin/sh", "-c", "rm \"$0\" && ln -s \"$1\" \"$0\"", output, secret + "/secret.txt"});
    EXPECT_EQ(swapped.status, 0) << swapped.err;
    const std::string sample = readText(MACPAINT_SAMPLE);
    EXPECT_EQ(::write(writer, sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
    ::close(writer);
    const Outcome outcome = running.get();
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err,
              "macpaint: " + output + ": cannot write: Too many levels of symbolic links\n");
    EXPECT_TRUE(readText(secret + "/secret.txt") == SECRET) << "root's file was written";
}

TEST_F(SharedFolders, ALinkOfTheCallersOrOfTheFolderOwnersIsFollowed)
{
    // nobody follows a link of nobody's own in root's sticky folder.
    writeFile(pub + "/target.png", "");
    ASSERT_EQ(::chown((pub + "/target.png").c_str(), nobody_, static_cast<gid_t>(-1)), 0);
    plantLink("target.png", pub + "/own.png");
    const Outcome own =
        asNobody({MACPAINT_PROGRAM, "decode", work / "in.mac", "-o", pub + "/own.png"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(parsePng(readText(pub + "/target.png")).picture,
              parsePbm(run({"decode", work / "in.mac", "-o", "-"}).out));

    // root follows root's own link, and nobody's in a sticky folder that
    // nobody owns, and in a folder that is not sticky.
    const std::string theirs = work / "theirs";
    const std::string open = work / "open";
    for (const std::string& folder : {theirs, open}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(::chown(theirs.c_str(), nobody_, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::symlink((work / "root.png").c_str(), (pub + "/root.png").c_str()), 0);
    plantLink(work / "theirs.png", theirs + "/link.png");
    plantLink(work / "open.png", open + "/link.png");
    for (const auto& [link, target] : {std::pair{pub + "/root.png", work / "root.png"},
                                       std::pair{theirs + "/link.png", work / "theirs.png"},
                                       std::pair{open + "/link.png", work / "open.png"}}) {
        SCOPED_TRACE(link);
        const Outcome outcome = run({"decode", work / "in.mac", "-o", link});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(exists(target));
    }
}

TEST_F(SharedFolders, TheStaleCleanUpRemovesOnlyTheCallersOwnFiles)
{
    // nobody's run is at work in the folder, its files staged; it has taken
    // the lock away, so root's run believes itself alone.
    const std::vector<std::string> staged{".macpaint-AbC123", ".macpaint-XyZ789:picture.mac"};
    for (const std::string& name : staged) {
        const Outcome made = asNobody({"/usr/bin/touch", pub + "/" + name});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    writeFile(pub + "/.macpaint-Root12", "left by a run of root's that was killed");
    const Outcome outcome = run({"decode", "-d", pub, work / "in.mac", work / "out.mac"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(namesIn(pub),
              (std::vector<std::string>{".macpaint-AbC123", ".macpaint-XyZ789:picture.mac",
                                        "in.png", "out.png"}));
}

TEST_F(SharedFolders, AMacPaintFileWhoseBitsDenyItsOwnerWritingIsStillWhole)
{
    // Under umask 277 a new file is 0400: the module cannot open the staged
    // file again by name to write it, and the file is made in memory
    // instead. Either way it is the file standard output gets.
    writeFile(work / "in.pbm", run({"decode", work / "in.mac", "-o", "-"}).out);
    const Outcome streamed = run({"encode", work / "in.pbm", "-o", "-"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    const std::string output = pub + "/in.mac";
    const Outcome written = asNobody(
        {"/bin/sh", "-c", "umask 277 && exec \"$0\" encode \"$1\" -o \"$2\"", MACPAINT_PROGRAM,
         work / "in.pbm", output});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(readText(output), streamed.out);
    struct stat status {};
    ASSERT_EQ(::stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0400u);
    EXPECT_EQ(namesIn(pub), std::vector<std::string>{"in.mac"});
}

// A lock that cannot serve is set aside with a warning, and a run of two
// outputs goes on: a named pipe (which would wait for a writer), links, a
// file that the caller cannot open.
TEST_F(SharedFolders, ALockThatCannotServeIsSetAside)
{
    const std::string lock = pub + "/.macpaint.lock";
    const std::string warning = "macpaint: " + lock + ": warning: ";
    const std::string rest =
        "; the run goes on without it, and files left in the folder by killed runs stay\n";
    const struct {
        std::string name;
        std::vector<std::string> plant; // run as nobody
        bool asNobody;
        std::string reason; // empty: taken as it is, no warning
    } cases[] = {
        {"a named pipe", {"/usr/bin/mkfifo", lock}, false, "not a regular file"},
        {"a link to root's file", {"/bin/ln", "-s", secret + "/secret.txt", lock}, false,
         "a symbolic link"},
        {"a link that leads nowhere", {"/bin/ln", "-s", secret + "/lock", lock}, false,
         "a symbolic link"},
        {"a folder", {"/bin/mkdir", lock}, false, "not a regular file"},
        {"a file of nobody's", {"/usr/bin/touch", lock}, false, ""},
        {"root's file of mode 000, for nobody", {}, true, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant.empty()) {
            writeFile(lock, "");
            ASSERT_EQ(::chmod(lock.c_str(), 0), 0);
        } else {
            const Outcome planted = asNobody(c.plant);
            ASSERT_EQ(planted.status, 0) << planted.err;
        }
        writeFile(pub + "/.macpaint-Stale1", "");
        const std::string output = pub + "/out.png";
        const Outcome outcome =
            c.asNobody ? asNobody({TIMEOUT, "-s", "KILL", "20", MACPAINT_PROGRAM, "decode", "-d",
                                   pub, work / "in.mac", work / "out.mac"})
                       : bounded({"decode", "-d", pub, work / "in.mac", work / "out.mac"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, c.reason.empty() ? "" : warning + c.reason + rest);
        EXPECT_TRUE(exists(output));
        EXPECT_TRUE(readText(secret + "/secret.txt") == SECRET) << "root's file was written";
        EXPECT_FALSE(exists(secret + "/lock"));
        // Set aside, the lock stays, and so does what it would have cleaned.
        EXPECT_EQ(exists(pub + "/.macpaint-Stale1"), !c.reason.empty());
        std::filesystem::remove_all(lock);
        std::filesystem::remove_all(output);
        std::filesystem::remove_all(pub + "/in.png");
        std::filesystem::remove_all(pub + "/.macpaint-Stale1");
    }
}

// A lock that another process holds exclusively for good is waited for a
// few seconds, then set aside; and while the run waits, a signal ends it at
// once, its staging removed.
TEST_F(SharedFolders, ALockHeldForGoodNeitherStopsTheRunNorHoldsItsSignals)
{
    const std::string lock = pub + "/.macpaint.lock";
    const int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const Outcome waited = bounded({"decode", "-d", pub, work / "in.mac", work / "out.mac"});
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.err, "macpaint: " + lock +
                              ": warning: held by another process for longer than a run's "
                              "clean-up takes; the run goes on without it, and files left in "
                              "the folder by killed runs stay\n");
    EXPECT_TRUE(exists(pub + "/out.png"));
    std::filesystem::remove(pub + "/in.png");

    // Four inputs have their signals watched by a thread, and the wait
    // looks for them.
    const ScratchFolder inputs;
    std::vector<std::string> args{"-s", "KILL", "20", TIMEOUT, "--preserve-status", "-s",
                                  "TERM", "0.5", MACPAINT_PROGRAM, "decode", "-d", pub};
    for (int i = 0; i < 4; ++i) {
        const std::string input = inputs / ("in" + std::to_string(i) + ".mac");
        writeFile(input, readText(MACPAINT_SAMPLE));
        args.push_back(input);
    }
    RunOptions options;
    options.program = TIMEOUT;
    const auto start = std::chrono::steady_clock::now();
    const Outcome interrupted = run(args, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(interrupted.status, 128 + SIGTERM) << interrupted.err;
    EXPECT_LT(took, std::chrono::seconds(2)) << "the signal waited for the lock";
    EXPECT_EQ(namesIn(pub), (std::vector<std::string>{".macpaint.lock", "out.png"}))
        << interrupted.err;
    ::close(held);
}

} // namespace
} // namespace clitest

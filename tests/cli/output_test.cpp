// What the command does at each kind of output path, on the way out by a
// signal, and with the conventions around outputs (-n, --format, -d, '-',
// outputs that two inputs share). Every link, pipe and device is made in
// the test's own folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "harness.h"

namespace clitest {
namespace {

// Tests put this text at an output path before a run. A refused or skipped output must still read
// back as exactly this, and a replaced one must not.
const std::string PRECIOUS = "an existing file that a failed conversion must not destroy\n";

// The effective user decides what the kernel permits, so it tells whether mknod, chown and mount
// have a chance. Root also passes the ordinary file permission checks, which is why the read-only
// test has to run the program as somebody else.
[[nodiscard]] bool isRoot()
{
    return ::geteuid() == 0;
}

// The staging names and locks the command makes, which no finished run may
// leave behind.
[[nodiscard]] std::vector<std::string> stagingNames(const ScratchFolder& folder)
{
    // The prefix has no dash, so it matches the lock file .macpaint.lock as well as staging names
    // such as .macpaint-AbC123. Tests compare the result with an empty list, so a failure prints
    // the names that were left.
    std::vector<std::string> found;
    for (const std::string& name : folder.names()) {
        if (name.rfind(".macpaint", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// The reference picture comes from the program itself: the tests compare its other outputs with
// this one and not with a stored picture. The status is checked with EXPECT because the ASSERT
// macros return without a value and so cannot stand in a function that returns a string. After a
// failure the caller goes on with whatever was printed.
[[nodiscard]] std::string decodedPbm()
{
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "-o", "-"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
}

// Each PNG in the folder holds the picture of `pbm`.
void expectEachOutputIs(const ScratchFolder& out, const std::string& pbm)
{
    // Each name in the folder is parsed as a PNG, so the folder must hold nothing but outputs, and
    // a truncated output shows up here as well. An empty folder passes, so callers that expect a
    // certain number of outputs check it separately.
    for (const std::string& name : out.names()) {
        EXPECT_EQ(parsePng(readText(out / name)).picture, parsePbm(pbm)) << name;
    }
}

// The program run by the shell under `ulimit LIMIT`, with the arguments and
// then the files.
[[nodiscard]] Outcome runUnderLimit(const std::string& limit, const std::string& arguments,
                                    const std::vector<std::string>& files, RunOptions options)
{
    // `exec` puts the program in the shell's place, so the status that comes back is the program's
    // own and the limit applies to it directly. The `&&` keeps the program from running without
    // the limit if the shell cannot set it. The arguments go in raw for the shell to split, while
    // each file stands in single quotes, so a path must not contain a single quote.
    std::string command =
        "ulimit " + limit + " && exec '" + std::string(MACPAINT_PROGRAM) + "' " + arguments;
    for (const std::string& file : files) {
        command += " '" + file + "'";
    }
    // The options came in by value, so putting the shell in as the program leaves the caller's
    // copy as it was.
    options.program = "/bin/sh";
    return run({"-c", command}, options);
}

// A program started and left running; waited for by wait(), or killed when
// its owner goes.
class Running {
public:
    // Standard output and error go to files in `capture`; `extra` opens
    // descriptor 3 on that path for writing, when not empty; standard input
    // reads `input`, or nothing when it is empty.
    Running(const std::vector<std::string>& args, const ScratchFolder& capture,
            const std::string& extra = "", const std::string& input = "",
            const std::map<std::string, std::optional<std::string>>& environment = {})
        : out_(capture / "run.out"), err_(capture / "run.err")
    {
        // posix_spawn takes arrays of plain pointers into these strings. Both the strings and the
        // vector that holds them must stay unchanged from here until the call returns: another
        // push_back could move the entries and leave the pointers dangling.
        std::vector<std::string> env = environmentWith(environment);
        std::vector<char*> envPointers;
        for (std::string& entry : env) {
            envPointers.push_back(entry.data());
        }
        // The arrays carry no length, so a null pointer marks their end. The argument array below
        // needs the same.
        envPointers.push_back(nullptr);
        std::vector<std::string> argv{MACPAINT_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The opens happen in the child, before the program starts. On a named pipe a read-only
        // open waits for a writer, so a test that passes a pipe as `input` has to hold its writing
        // end open already.
        posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                         O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (!extra.empty()) {
            // The descriptor exists in the child alone, so the path /dev/fd/3 among its arguments
            // leads to this file, while in the test process it would not.
            posix_spawn_file_actions_addopen(&actions, 3, extra.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        // posix_spawn returns the error number itself and does not promise anything about the pid
        // after a failure. The field is therefore set back to -1, which tells the destructor that
        // there is no process to end.
        const int spawned =
            posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), envPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
        }
    }
    // A copy would hold the same pid, and both owners would then kill and reap one process.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // This covers a test that returns early from a failed ASSERT. The kill makes the wait after it
    // short, and the wait reaps the child so that no zombie remains. Tests declare their folders
    // before the Running object, so the process has ended by the time those folders are destroyed.
    ~Running()
    {
        if (pid_ > 0) {
            (void)::kill(pid_, SIGKILL);
            (void)wait();
        }
    }

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    // This may be called once for a process, because the pid is given up here. The captured files
    // are read only after the process has ended, so they hold everything it wrote.
    [[nodiscard]] Outcome wait()
    {
        Outcome outcome;
        int status = 0;
        // A signal that arrives in the test process can interrupt waitpid with EINTR. Only then is
        // the call repeated; another error ends the loop.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the number may be given to another process, so it is forgotten before the
        // destructor could send a signal to it.
        pid_ = -1;
        // This is the shell's convention: a process ended by SIGTERM, signal 15, gives 128 + 15 =
        // 143. A program that catches the signal and exits with 143 gives the same value, so the
        // tests accept either way of ending.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = readText(out_);
        outcome.err = readText(err_);
        return outcome;
    }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
};

// What is at an output's path before the command runs.
enum class Kind { nothing, file, link, danglingLink, fifo, device, descriptor };

// The names appear in the trace of a failed check. The switch has no default, so a compiler can
// warn when a kind is added to the enum without a name, and the return after it serves values
// outside the enum.
[[nodiscard]] std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::nothing:
        return "nothing";
    case Kind::file:
        return "file";
    case Kind::link:
        return "link";
    case Kind::danglingLink:
        return "dangling link";
    case Kind::fifo:
        return "named pipe";
    case Kind::device:
        return "character device";
    case Kind::descriptor:
        return "/dev/fd/3";
    }
    return "?";
}

// lstat does not follow a link, so a link is reported as S_IFLNK whatever it leads to. Where there
// is nothing at the path the result is 0, which is none of the S_IF types.
[[nodiscard]] mode_t typeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// Each of the three commands runs against each of the seven kinds, every time in a fresh folder.
// One switch sets up the path before the run, and a second one checks afterwards what the path has
// become and hands the bytes written to the command's own check.
TEST(Outputs, EachKindOfPathIsWrittenAsTheShellWouldWriteIt)
{
    const std::string pbm = decodedPbm();
    const ScratchFolder work;
    writeFile(work / "in.pbm", pbm);
    // The mask can be read only by setting it, so it is set to 0 for a moment and put back by the
    // next call. It is needed below for the mode a newly made file should have.
    const mode_t mask = ::umask(0);
    (void)::umask(mask);

    struct Command {
        std::string name;
        // A function and not a fixed list, because the output path differs for each kind and is
        // known only inside the loop.
        std::function<std::vector<std::string>(const std::string&)> args;
        std::function<void(const std::string&)> check; // of the bytes written
    };
    // Each check suits its format. A PNG is compared as a picture, since the same picture can be
    // compressed into different bytes; a PBM must match byte for byte; and a MacPaint file is
    // decoded again and has to give back the PBM it was made from.
    const Command commands[] = {
        {"decode to PNG",
         [](const std::string& out) {
             return std::vector<std::string>{"decode", MACPAINT_SAMPLE, "--format", "png", "-o",
                                             out};
         },
         [&](const std::string& bytes) { EXPECT_EQ(parsePng(bytes).picture, parsePbm(pbm)); }},
        {"decode to PBM",
         [](const std::string& out) {
             return std::vector<std::string>{"decode", MACPAINT_SAMPLE, "--format", "pbm", "-o",
                                             out};
         },
         [&](const std::string& bytes) { EXPECT_EQ(bytes, pbm); }},
        {"encode",
         [&](const std::string& out) {
             return std::vector<std::string>{"encode", work / "in.pbm", "-o", out};
         },
         [&](const std::string& bytes) {
             // The copy goes to `work` and not to the folder under test, so that checking an
             // output adds nothing next to it.
             writeFile(work / "check.mac", bytes);
             const Outcome back = run({"decode", work / "check.mac", "-o", "-"});
             EXPECT_EQ(back.out, pbm) << back.err;
         }},
    };
    const Kind kinds[] = {Kind::nothing, Kind::file,   Kind::link,      Kind::danglingLink,
                          Kind::fifo,    Kind::device, Kind::descriptor};
    for (const Command& command : commands) {
        for (const Kind kind : kinds) {
            SCOPED_TRACE(command.name + " into " + kindName(kind));
            if (kind == Kind::device && !isRoot()) {
                continue; // mknod of a character device needs root
            }
            // The program's captured output, run.out and run.err, goes into this folder too, so
            // the checks below look for staging names only and not for an exact list of names.
            const ScratchFolder folder;
            const std::string out = folder / "out";
            const std::string target = folder / "target";
            std::string extra;
            std::future<std::string> reader;
            switch (kind) {
            case Kind::nothing:
                break;
            case Kind::file:
                writeFile(out, PRECIOUS);
                // With the common mask 022 a new file would get 0644, so 0604 here and 0640 for
                // the link's target show whether the old mode was kept or a fresh one was given.
                ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
                break;
            case Kind::link:
                writeFile(target, PRECIOUS);
                ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
                // The link is relative and is resolved from the folder it lies in, so it leads to
                // `target` beside it.
                ASSERT_EQ(::symlink("target", out.c_str()), 0);
                break;
            case Kind::danglingLink:
                // `target` does not exist yet here, so the run has to create it through the link.
                ASSERT_EQ(::symlink("target", out.c_str()), 0);
                break;
            case Kind::fifo:
                ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
                // Opening a named pipe for writing waits for a reader, so the reader needs a
                // thread of its own before the program starts. A deferred task would run only at
                // get(), after the wait for the program, and the two would wait for each other
                // forever. The path is captured by copy, so the thread does not refer to a local
                // of the test.
                reader = std::async(std::launch::async, [out] { return readText(out); });
                break;
            case Kind::device: // the null device, inside the test's folder
                // Only a refusal with EPERM skips this kind. With another error the ASSERT fails
                // and ends the test.
                if (::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                    ASSERT_EQ(errno, EPERM) << std::strerror(errno);
                    continue; // a container without the right to make devices
                }
                break;
            case Kind::descriptor:
                extra = target;
                break;
            }
            const std::string given = kind == Kind::descriptor ? "/dev/fd/3" : out;
            Running running(command.args(given), folder, extra);
            const Outcome outcome = running.wait();
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(stagingNames(folder), std::vector<std::string>{});

            struct stat status {};
            switch (kind) {
            case Kind::nothing:
            case Kind::file:
                ASSERT_EQ(typeOf(out), S_IFREG);
                ASSERT_EQ(::stat(out.c_str(), &status), 0);
                // An existing file keeps its 0604. A new one gets 0666 less the mask, as a shell's
                // redirection would give: with the mask 022 that is 0644.
                EXPECT_EQ(status.st_mode & 07777, kind == Kind::file ? 0604u : 0666u & ~mask)
                    << std::oct << (status.st_mode & 07777);
                command.check(readText(out));
                break;
            case Kind::link:
            case Kind::danglingLink:
                // The link stays; the file it leads to is the output.
                EXPECT_EQ(typeOf(out), S_IFLNK);
                // stat must succeed for both kinds of link. For the dangling one this shows that
                // the target was created; for the other, the mode shows that the target kept its
                // own.
                ASSERT_EQ(::stat(target.c_str(), &status), 0);
                if (kind == Kind::link) {
                    EXPECT_EQ(status.st_mode & 07777, 0640u);
                }
                command.check(readText(target));
                break;
            case Kind::fifo:
                EXPECT_EQ(typeOf(out), S_IFIFO);
                // get() waits for the reader to reach the end of the pipe, which comes once the
                // writing end is closed. The program has exited by now, so its end is closed.
                command.check(reader.get());
                break;
            case Kind::device:
                // The null device keeps no bytes, so there is nothing to pass to the check. What
                // matters is that the node is still a device and was not replaced by a regular
                // file.
                EXPECT_EQ(typeOf(out), S_IFCHR);
                break;
            case Kind::descriptor:
                EXPECT_EQ(stagingNames(folder), std::vector<std::string>{});
                command.check(readText(target));
                break;
            }
        }
    }
}

TEST(Outputs, ASocketIsRefusedAndStaysASocket)
{
    const ScratchFolder folder;
    const std::string out = folder / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is an array of fixed size, and the path has to fit together with its final null
    // byte, hence the strict comparison and the size + 1 copied on the next line.
    ASSERT_LT(out.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, out.c_str(), out.size() + 1);
    // bind alone creates the socket's name in the folder; nobody needs to listen on it. The name
    // also outlasts the closing of the descriptor, so it can still be examined after the run.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "--format", "pbm", "-o", out});
    ::close(listener);
    EXPECT_EQ(outcome.status, 1);
    // This is the system's wording for ENXIO, the error that opening a socket by its path gives.
    EXPECT_EQ(outcome.err, "macpaint: " + out + ": cannot write: No such device or address\n");
    EXPECT_EQ(typeOf(out), S_IFSOCK);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"socket"});
}

TEST(Outputs, EveryKindGoesToStandardOutput)
{
    const std::string pbm = decodedPbm();
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbm);

    const Outcome png = run({"decode", MACPAINT_SAMPLE, "-o", "-", "--format", "png"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(parsePng(png.out).picture, parsePbm(pbm));

    const Outcome mac = run({"encode", folder / "in.pbm", "-o", "-"});
    ASSERT_EQ(mac.status, 0) << mac.err;
    // Standard output has no name to put in the MacBinary header, so the name comes from the
    // input: in.pbm gives in.mac.
    EXPECT_EQ(macBinaryName(mac.out), "in.mac");
    writeFile(folder / "back.mac", mac.out);
    EXPECT_EQ(run({"decode", folder / "back.mac", "-o", "-"}).out, pbm);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"back.mac", "in.pbm"}));
}

TEST(Outputs, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (!isRoot()) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const ScratchFolder folder;
    const std::string out = folder / "theirs.png";
    writeFile(out, PRECIOUS);
    // The ids differ from those of root, who runs the program here. A file simply created anew
    // would belong to root, so the checks below can tell the two cases apart.
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "-o", out});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    struct stat status {};
    ASSERT_EQ(::stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Without this check, a run that never touched the file would pass the three checks of its
    // owner, group and mode.
    EXPECT_NE(readText(out), PRECIOUS);
}

TEST(Outputs, AFileTheUserMayNotWriteIsRefused)
{
    const ScratchFolder folder;
    // Everybody may create and rename files in this folder, so the refusal can come only from the
    // mode of the file itself. A program that just put a new file over the old one would succeed
    // here and fail the test.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const std::string out = folder / "read-only.png";
    writeFile(out, PRECIOUS);
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    // Root may write anything, as with '>': the refusal is shown as nobody.
    RunOptions options;
    std::vector<std::string> args{"decode", MACPAINT_SAMPLE, "-o", out};
    // setpriv takes the program's place as the command, and the real program follows its options.
    // The whole line becomes setpriv --reuid=65534 --regid=65534 --clear-groups PROGRAM decode and
    // so on. The supplementary groups are dropped too, so that no right of root's groups remains.
    if (isRoot()) {
        options.program = "/usr/bin/setpriv";
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   MACPAINT_PROGRAM});
    }
    const Outcome outcome = run(args, options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "macpaint: " + out + ": cannot write: Permission denied\n");
    EXPECT_EQ(readText(out), PRECIOUS);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"read-only.png"});
}

TEST(Outputs, ANameOfTheLongestLengthIsWritten)
{
    const ScratchFolder folder;
    // 251 characters and the four of ".png" or ".mac" make 255, the longest name that common Linux
    // file systems take. A staging name built by adding to the output's name would no longer fit.
    const std::string stem(251, 'n');
    const Outcome png = run({"decode", MACPAINT_SAMPLE, "-o", folder / (stem + ".png")});
    EXPECT_EQ(png.status, 0) << png.err;
    writeFile(folder / "in.pbm", decodedPbm());
    const Outcome mac = run({"encode", folder / "in.pbm", "-o", folder / (stem + ".mac")});
    EXPECT_EQ(mac.status, 0) << mac.err;
    // The name inside the file is cut to 31 characters, so here it is 31 times the letter n and
    // the extension is gone.
    EXPECT_EQ(macBinaryName(readText(folder / (stem + ".mac"))), stem.substr(0, 31));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.pbm", stem + ".mac", stem + ".png"}));
}

// Many inputs (links to the sample) for a batch that runs long enough to be
// interrupted.
[[nodiscard]] std::vector<std::string> manyInputs(const ScratchFolder& folder, int count)
{
    // Only 0.mac is a real copy of the sample; the others are hard links to it, so thousands of
    // inputs take the space of one. With a count of 3 the result is 0.mac, 1.mac and 2.mac, in
    // that order. The links are checked with EXPECT, since the function returns a value.
    std::vector<std::string> inputs;
    writeFile(folder / "0.mac", readText(MACPAINT_SAMPLE));
    for (int i = 0; i < count; ++i) {
        const std::string input = folder / (std::to_string(i) + ".mac");
        if (i > 0) {
            EXPECT_EQ(::link((folder / "0.mac").c_str(), input.c_str()), 0);
        }
        inputs.push_back(input);
    }
    return inputs;
}

// The ending is compared only in names longer than four characters, so the subtraction cannot wrap
// around and a file named just ".png" does not count.
[[nodiscard]] std::size_t countOutputs(const ScratchFolder& folder)
{
    const std::vector<std::string> names = folder.names();
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const auto& n) {
        return n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0;
    }));
}

// The batch is signalled while it is under way. Afterwards no staging may be left, and each output
// that did appear must be a whole picture.
TEST(Outputs, ASignalRemovesTheStagingAndKeepsCompleteOutputs)
{
    const ScratchFolder inputs;
    const std::vector<std::string> files = manyInputs(inputs, 3000);
    const std::string pbm = decodedPbm();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const ScratchFolder out;
        std::vector<std::string> args{"decode", "-j", "8", "-d", out.path()};
        args.insert(args.end(), files.begin(), files.end());
        // The program's own output is captured in the inputs' folder, so that `out` holds outputs
        // alone and can be parsed name by name at the end.
        Running running(args, inputs);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Three finished outputs show that the batch is working. The deadline stops a run that
        // produces nothing from holding up the test for good; the check of the count after the run
        // then reports it.
        while (countOutputs(out) < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(::kill(running.pid(), signal), 0);
        const Outcome outcome = running.wait();
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
        EXPECT_EQ(stagingNames(out), std::vector<std::string>{});
        const std::size_t written = countOutputs(out);
        EXPECT_GE(written, 3u);
        // If all 3000 outputs were there, the signal would have come too late and the test would
        // have shown nothing about an interrupted batch.
        EXPECT_LT(written, files.size()) << "the batch ended before the signal";
        expectEachOutputIs(out, pbm);
    }
}

// The private copies the command makes in $TMPDIR (those --force hands the
// module, that of standard input) go with the staging on a signal: a batch
// read with --force is interrupted once outputs appear, and standard input
// once the command has read half of it and waits for the rest.
TEST(Outputs, ASignalLeavesNoPrivateCopyInTheTemporaryFolder)
{
    const ScratchFolder inputs;
    const std::vector<std::string> files = manyInputs(inputs, 3000);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        {
            const ScratchFolder scratch;
            const ScratchFolder temporary(scratch.path());
            const ScratchFolder out(scratch.path());
            std::vector<std::string> args{"decode", "--force", "-j", "8", "-d", out.path()};
            args.insert(args.end(), files.begin(), files.end());
            // TMPDIR is set for the child alone, so that folder holds only what this run puts
            // there, and an empty list of names afterwards is a full check.
            Running running(args, inputs, "", "", {{"TMPDIR", temporary.path()}});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (countOutputs(out) < 3 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(::kill(running.pid(), signal), 0);
            const Outcome outcome = running.wait();
            EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
            EXPECT_LT(countOutputs(out), files.size()) << "the batch ended before the signal";
            EXPECT_EQ(temporary.names(), std::vector<std::string>{});
            EXPECT_EQ(stagingNames(out), std::vector<std::string>{});
        }
        {
            const ScratchFolder scratch;
            const ScratchFolder temporary(scratch.path());
            const std::string fifo = scratch / "in";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // A reader of its own first, so that the writer opens at once and
            // the command's standard input opens on a pipe with a writer.
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            // Close-on-exec keeps this end out of the command. If the command inherited it, it
            // would itself count as a writer of its own standard input.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            ASSERT_GE(writer, 0);
            Running running({"decode", "-", "-o", scratch / "out.png"}, scratch, "", fifo,
                            {{"TMPDIR", temporary.path()}});
            ::close(reader);
            const std::string sample = readText(MACPAINT_SAMPLE);
            const std::size_t half = sample.size() / 2;
            // Only half is written and the writer stays open, so the command has neither a whole
            // file nor the end of its input, and has to wait in the middle of reading.
            ASSERT_EQ(::write(writer, sample.data(), half), static_cast<ssize_t>(half));
            // FIONREAD gives the number of bytes still lying in the pipe, and 0 means that the
            // command has taken the whole half. Starting at 1 lets the loop begin, and it also
            // makes the check below fail if the ioctl itself does not work.
            int unread = 1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (::ioctl(writer, FIONREAD, &unread) == 0 && unread > 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(unread, 0) << "the command did not read its standard input";
            ASSERT_EQ(::kill(running.pid(), signal), 0);
            // The writer is closed only after this wait. Closed earlier, it would end the
            // command's input, and the command could finish by itself instead of by the signal.
            const Outcome outcome = running.wait();
            ::close(writer);
            EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
            EXPECT_EQ(temporary.names(), std::vector<std::string>{});
            EXPECT_FALSE(exists(scratch / "out.png"));
            EXPECT_EQ(stagingNames(scratch), std::vector<std::string>{});
        }
    }
}

// Every way a run ends by itself, done or failed, leaves nothing in $TMPDIR:
// forced copies, copies of standard input, and the scratch folder a MacPaint
// output to a stream passes through.
TEST(Outputs, AFinishedRunLeavesNothingInTheTemporaryFolder)
{
    const ScratchFolder scratch;
    const ScratchFolder temporary(scratch.path());
    const ScratchFolder out(scratch.path());
    const ScratchFolder inputs(scratch.path());
    const std::vector<std::string> files = manyInputs(inputs, 20);
    const std::string pbm = scratch / "in.pbm";
    writeFile(pbm, decodedPbm());
    const std::string junk = scratch / "junk.mac";
    writeFile(junk, std::string(1000, 'x'));
    const std::string program = MACPAINT_PROGRAM;
    const std::string sample = MACPAINT_SAMPLE;

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string input; // standard input, when not empty
        int status;
    };
    // The batch is put together first because its file list is computed; the other cases are
    // written out in the table.
    std::vector<std::string> batch{"decode", "--force", "-j", "4", "-d", out / "batch"};
    batch.insert(batch.end(), files.begin(), files.end());
    // The table covers decode, info, encode and sheet, inputs from files and from standard input,
    // and runs that succeed as well as runs that fail. Failures count as much, since a copy made
    // before the error has to go too.
    const std::vector<Case> cases{
        {"decode --force, a batch", batch, "", 0},
        {"decode --force, a file that is none",
         {"decode", "--force", junk, "-o", out / "j.png"}, "", 1},
        {"decode of a file that is none, with the hint",
         {"decode", junk, "-o", out / "h.png"}, "", 1},
        {"decode -", {"decode", "-", "-o", out / "stdin.png"}, sample, 0},
        {"decode --force -", {"decode", "--force", "-", "-o", out / "forced.pbm"}, sample, 0},
        {"decode - of a file that is none", {"decode", "-", "-o", out / "none.png"}, junk, 1},
        {"info --force and -", {"info", "--force", sample, "-"}, sample, 0},
        {"info of a file that is none", {"info", junk}, "", 1},
        {"encode -", {"encode", "-", "-o", out / "stdin.mac"}, pbm, 0},
        {"encode to standard output", {"encode", pbm, "-o", "-"}, "", 0},
        {"sheet --force and -",
         {"sheet", "--force", sample, "-", "-o", out / "sheet.png"}, sample, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell is used only for the redirection. After -c and the command text, the next
        // argument becomes $0, here the program, and the rest become "$@", so the case's arguments
        // reach the program unsplit and need no quoting. Only the path of the input is written
        // into the text itself.
        std::string command = "exec \"$0\" \"$@\"";
        if (!c.input.empty()) {
            command += " < '" + c.input + "'";
        }
        std::vector<std::string> args{"-c", command, program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.program = "/bin/sh";
        options.environment["TMPDIR"] = temporary.path();
        const Outcome outcome = run(args, options);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // The folder is shared by all the cases and looked at after each, so the first trace that
        // fails names the case that left something.
        EXPECT_EQ(temporary.names(), std::vector<std::string>{});
    }
}

TEST(Outputs, StagingLeftByAKilledRunGoesOnlyOnceNoRunHoldsTheFolder)
{
    const ScratchFolder folder;
    // Both names have six characters after the dash, and the second goes on with a colon and an
    // output's name. The folder .macpaint-Dir456 follows the same pattern, while .macpaint-notmine
    // has seven characters there and must survive every run.
    const std::vector<std::string> stale{".macpaint-AbC123", ".macpaint-XyZ789:picture.mac"};
    for (const std::string& name : stale) {
        writeFile(folder / name, "left by a run that was killed");
    }
    ASSERT_EQ(::mkdir((folder / ".macpaint-Dir456").c_str(), 0700), 0);
    // The stale folder is not empty, so removing it means removing its contents first.
    writeFile(folder / ".macpaint-Dir456/:a", "a scratch folder's file");
    writeFile(folder / ".macpaint-notmine", "not a staging name");
    const ScratchFolder inputs;
    for (const char* name : {"one.mac", "two.mac", "three.mac", "four.mac"}) {
        writeFile(inputs / name, readText(MACPAINT_SAMPLE));
    }

    // While another run holds the folder, nothing of it is removed.
    {
        // The test plays the part of the other run by holding a shared lock. Other shared locks
        // can be taken beside it but an exclusive one cannot, so the run below can still work
        // while it is unable to have the folder to itself.
        const int lock = ::open((folder / ".macpaint.lock").c_str(), O_RDONLY | O_CREAT, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_SH), 0);
        const Outcome held =
            run({"decode", "-d", folder.path(), inputs / "one.mac", inputs / "two.mac"});
        EXPECT_EQ(held.status, 0) << held.err;
        EXPECT_TRUE(exists(folder / stale[0]));
        EXPECT_TRUE(exists(folder / stale[1]));
        ::close(lock);
        // The unlink must succeed, which also shows that the run left the lock file in place while
        // somebody else held it. Removing it here gives the next steps a folder without a lock.
        ASSERT_EQ(::unlink((folder / ".macpaint.lock").c_str()), 0);
    }
    // A single output is staged with no name and takes no lock: it leaves
    // the folder as it found it, but for the output.
    const Outcome single = run({"decode", MACPAINT_SAMPLE, "-o", folder / "single.png"});
    EXPECT_EQ(single.status, 0) << single.err;
    // one.png and two.png come from the run that was held off. The stale names are all still there
    // and no lock file has appeared.
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{".macpaint-AbC123", ".macpaint-Dir456",
                                        ".macpaint-XyZ789:picture.mac", ".macpaint-notmine",
                                        "one.png", "single.png", "two.png"}));
    // Alone, the next run of several removes what is stale, and its own lock too.
    const Outcome alone = run({"decode", "-d", folder.path(), inputs / "three.mac", inputs / "four.mac"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{".macpaint-notmine", "four.png", "one.png", "single.png",
                                        "three.png", "two.png"}));
}

TEST(Outputs, AFullDiskIsToldInWords)
{
    if (!isRoot()) {
        GTEST_SKIP() << "mounting a small file system and mknod need root";
    }
    const ScratchFolder folder;
    // In place: the full device (1, 7) fails every write with ENOSPC.
    const std::string full = folder / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        ASSERT_EQ(errno, EPERM) << std::strerror(errno);
        GTEST_SKIP() << "no right to make devices here";
    }
    const Outcome device = run({"decode", MACPAINT_SAMPLE, "--format", "png", "-o", full});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "macpaint: " + full + ": cannot write: No space left on device\n");

    // Staged: a file system with room for less than the PNG.
    const std::string small = folder / "small";
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    // Four kilobytes are less than the PNG needs, so writing fails partway on a file system where
    // creating a file works.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const Outcome staged = run({"decode", MACPAINT_SAMPLE, "-o", small + "/out.png"});
    EXPECT_EQ(staged.status, 1);
    EXPECT_EQ(staged.err,
              "macpaint: " + small + "/out.png: cannot write: No space left on device\n");
    std::error_code ignored;
    // If the folder cannot be read, the call returns false and the check fails. It is an EXPECT,
    // so that the unmount after it runs in any case and the mount does not stay behind in the
    // folder.
    const bool empty = std::filesystem::is_empty(small, ignored);
    EXPECT_TRUE(empty) << "the staged file stays";
    ASSERT_EQ(::umount(small.c_str()), 0);
}

TEST(Outputs, ExistingOutputsAreLeftWithNoClobber)
{
    const ScratchFolder inputs;
    const ScratchFolder out;
    writeFile(inputs / "a.mac", readText(MACPAINT_SAMPLE));
    writeFile(inputs / "b.mac", readText(MACPAINT_SAMPLE));
    writeFile(out / "a.png", PRECIOUS);
    const Outcome outcome =
        run({"decode", "-n", "-d", out.path(), inputs / "a.mac", inputs / "b.mac"});
    // An output left alone counts as no failure: the status is 0 although a.mac was not converted,
    // and b.mac is converted as usual.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "macpaint: " + out / "a.png" + ": exists; left as it is\n");
    EXPECT_EQ(readText(out / "a.png"), PRECIOUS);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"a.png", "b.png"}));

    // One input alone is staged with no name, and linked only where no
    // name is.
    const Outcome alone = run({"decode", "-n", "-d", out.path(), inputs / "a.mac"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.err, "macpaint: " + out / "a.png" + ": exists; left as it is\n");
    EXPECT_EQ(readText(out / "a.png"), PRECIOUS);
    // With its output gone, b.mac is converted again, which shows that -n holds back only where a
    // name exists, for a single input too.
    ASSERT_EQ(::unlink((out / "b.png").c_str()), 0);
    EXPECT_EQ(run({"decode", "-n", "-d", out.path(), inputs / "b.mac"}).status, 0);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(Outputs, InputsSharingAnOutputAreRefusedAndTheRestConverted)
{
    const ScratchFolder inputs;
    ASSERT_EQ(::mkdir((inputs / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((inputs / "b").c_str(), 0755), 0);
    // a/x.mac and b/x.pntg differ in folder and extension, but both lead to x.png in the one
    // output folder. y.mac shares its output with nobody.
    for (const char* name : {"a/x.mac", "b/x.pntg", "y.mac"}) {
        writeFile(inputs / name, readText(MACPAINT_SAMPLE));
    }
    const ScratchFolder out;
    // Neither `new` nor `folder` in it exists yet, so the run has to make both levels.
    const Outcome outcome = run({"decode", "-d", out / "new/folder", inputs / "a/x.mac",
                                 inputs / "b/x.pntg", inputs / "y.mac"});
    EXPECT_EQ(outcome.status, 1);
    const std::string x = out / "new/folder/x.png";
    // Both inputs are refused, each message naming the other one, so the result does not depend on
    // which came first. That makes 2 of 3 failed, while y.png is still written.
    EXPECT_EQ(outcome.err, "macpaint: " + inputs / "a/x.mac" + ": not converted: " +
                               inputs / "b/x.pntg" + " would be written to " + x +
                               " too; --keep-extension names each after its whole name\n"
                               "macpaint: " + inputs / "b/x.pntg" + ": not converted: " +
                               inputs / "a/x.mac" + " would be written to " + x +
                               " too; --keep-extension names each after its whole name\n"
                               "macpaint: 2 of 3 files failed\n");
    EXPECT_FALSE(exists(x));
    EXPECT_TRUE(exists(out / "new/folder/y.png"));
}

TEST(Outputs, FolderOutputsTakeTheFormatAndEncodeWritesMacPaintFiles)
{
    const std::string pbm = decodedPbm();
    const ScratchFolder folder;
    const Outcome decoded =
        run({"decode", "--format", "pbm", "-d", folder / "pbm", MACPAINT_SAMPLE});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The output takes the input's name with the extension of the format asked for, .pbm here and
    // not the .png that decode gives by default in a folder.
    EXPECT_EQ(readText(folder / "pbm/sample.pbm"), pbm);

    writeFile(folder / "one.pbm", pbm);
    writeFile(folder / "two.pbm", pbm);
    // The option -j stands after the files here, so this also shows that options are accepted
    // behind the inputs.
    const Outcome encoded =
        run({"encode", "-d", folder / "macs", folder / "one.pbm", folder / "two.pbm", "-j", "2"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    for (const std::string name : {"one.mac", "two.mac"}) {
        // With an output file of its own, the name in the MacBinary header is that of the file
        // written, one.mac or two.mac.
        EXPECT_EQ(macBinaryName(readText(folder / ("macs/" + name))), name);
        EXPECT_EQ(run({"decode", folder / ("macs/" + name), "-o", "-"}).out, pbm);
    }
}

TEST(Outputs, TheModulesResultCodeComesWithVerbose)
{
    const ScratchFolder folder;
    writeFile(folder / "text.mac", std::string(1000, 'x'));
    // The same file is decoded twice. The messages may differ only in the result code that -v adds
    // in brackets.
    const Outcome plain = run({"decode", folder / "text.mac", "-o", folder / "out.png"});
    EXPECT_EQ(plain.err, "macpaint: " + folder / "text.mac" + ": not a MacPaint file\n");
    const Outcome verbose = run({"decode", "-v", folder / "text.mac", "-o", folder / "out.png"});
    EXPECT_EQ(verbose.err, "macpaint: " + folder / "text.mac" +
                               ": not a MacPaint file (result -9, FLT_ERR_FORMAT)\n");
}

TEST(Outputs, RunningOutOfMemoryFailsFilesNotTheBatch)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory does not fit under the limit";
#else
    const ScratchFolder inputs;
    const std::vector<std::string> files = manyInputs(inputs, 200);
    const std::string pbm = decodedPbm();
    // With --force each file also passes through a private copy in $TMPDIR.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "plain");
        const ScratchFolder scratch;
        const ScratchFolder out(scratch.path());
        const ScratchFolder temporary(scratch.path());
        RunOptions options;
        options.environment["TMPDIR"] = temporary.path();
        // The limit is in kilobytes, so 90000 is about 88 megabytes of address space, for which up
        // to 64 jobs compete.
        const Outcome outcome = runUnderLimit(
            "-v 90000",
            std::string("decode ") + (force ? "--force " : "") + "-j 64 -d '" + out.path() + "'",
            files, options);
        // How many files fail depends on the timing of the jobs, so both statuses are accepted.
        // What is fixed is the manner of failing: no uncaught exception, whose message would
        // contain "terminate", and no raw name of the exception.
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status << outcome.err;
        EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("std::bad_alloc"), std::string::npos) << outcome.err;
        std::size_t start = 0;
        while (start < outcome.err.size()) {
            const std::size_t end = outcome.err.find('\n', start);
            const std::string line = outcome.err.substr(start, end - start);
            // The ending ": out of memory" is 15 characters long, so the line has to be longer and
            // say something before it. Apart from such lines, only the closing summary of failed
            // files may appear.
            const bool outOfMemory = line.size() > 15 && line.ends_with(": out of memory");
            const bool summary = line.ends_with("files failed");
            EXPECT_TRUE(outOfMemory || summary) << line;
            start = end + 1;
        }
        EXPECT_EQ(stagingNames(out), std::vector<std::string>{});
        EXPECT_EQ(temporary.names(), std::vector<std::string>{});
        // Some inputs may have no output, but each output that exists must be complete.
        expectEachOutputIs(out, pbm);
    }
#endif
}

// The group's flushes open the files again; under a low limit on
// descriptors they leave enough of them to the jobs, and no file fails.
TEST(Outputs, ABatchFitsInAFewDescriptors)
{
    const ScratchFolder inputs;
    const std::vector<std::string> files = manyInputs(inputs, 300);
    const ScratchFolder out;
    const Outcome outcome =
        runUnderLimit("-n 40", "decode -j 8 -d '" + out.path() + "'", files, RunOptions{});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(out.names().size(), files.size());
    expectEachOutputIs(out, decodedPbm());
}

// The job count, the default one and one asked for, fits the limits the run
// finds on descriptors and on memory: no file fails for want of what the
// other jobs hold, where one job at a time converts them all.
TEST(Outputs, TheJobsFitTheLimitsOnDescriptorsAndMemory)
{
    const ScratchFolder inputs;
    const std::vector<std::string> macs = manyInputs(inputs, 300);
    const std::string pbm = decodedPbm();
    std::vector<std::string> pbms;
    for (int i = 0; i < 50; ++i) {
        pbms.push_back(inputs / (std::to_string(i) + ".pbm"));
        writeFile(pbms.back(), pbm);
    }
    // Of 16 descriptors, three are the standard streams, which leaves 13 for all the jobs.
    std::vector<std::string> limits{"-n 16"};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's own memory does not fit under these.
    limits.emplace_back("-v 100000");
    // -v limits the whole address space and -d the data segment, so a job count worked out from
    // one of them alone could still break the other.
    limits.emplace_back("-d 100000");
#endif
    const struct {
        std::string arguments;
        // A reference, so the rows share the lists made above without copying them. Those lists
        // are declared earlier and so outlive the table.
        const std::vector<std::string>& files;
    } commands[] = {
        {"decode", macs}, {"decode -j 8", macs}, {"decode --force", macs}, {"encode", pbms}};
    for (const std::string& limit : limits) {
        for (const auto& command : commands) {
            SCOPED_TRACE("ulimit " + limit + ", " + command.arguments);
            const ScratchFolder scratch;
            const ScratchFolder out(scratch.path());
            const ScratchFolder temporary(scratch.path());
            RunOptions options;
            options.environment["TMPDIR"] = temporary.path();
            const Outcome outcome = runUnderLimit(
                limit, command.arguments + " -d '" + out.path() + "'", command.files, options);
            // With 300 files, failures could print hundreds of lines, so the message is cut to its
            // first 1000 characters.
            EXPECT_EQ(outcome.status, 0) << outcome.err.substr(0, 1000);
            EXPECT_EQ(out.names().size(), command.files.size());
        }
    }
}

// The C library failing for want of memory is worded as the program's own
// running out: the forced file's private copy in memory made to fail so.
TEST(Outputs, TheSystemOutOfMemoryIsWordedOutOfMemory)
{
    const ScratchFolder out;
    RunOptions options;
    // The library named here is loaded ahead of the C library, so a function it defines is used in
    // place of the one of the same name there.
    options.environment["LD_PRELOAD"] = COPY_WITHOUT_MEMORY;
    // A sanitizer's runtime otherwise insists on being the first library.
    options.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    const Outcome outcome =
        run({"decode", "--force", "-d", out.path(), MACPAINT_SAMPLE}, options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "macpaint: " + std::string(MACPAINT_SAMPLE) +
                               ": out of memory\n");
    // The failed file leaves neither an output nor a staging name in the folder.
    EXPECT_EQ(out.names(), std::vector<std::string>{});
}

} // namespace
} // namespace clitest

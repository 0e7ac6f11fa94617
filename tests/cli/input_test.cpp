// What the commands read: standard input, named pipes, endless streams,
// and files whose headers claim more pixels than their bytes can hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "harness.h"
#include "hostile_inputs.h"

namespace clitest {
namespace {

// Runs the program with its standard input read from a pipe that `cat`
// fills with the file's bytes (an endless program's output when `source`
// is a command rather than a file).
[[nodiscard]] Outcome runWithInputFrom(const std::string& source,
                                       const std::vector<std::string>& args)
{
    // The shell takes the word after the script as $0 and the rest as "$@", so the program and its
    // arguments need no quoting; only source is parsed as shell text. A pipeline's status is that
    // of its last command, so the outcome is the program's own, even when the writer before it
    // dies of a closed pipe.
    std::vector<std::string> shell{"-c", source + " | \"$0\" \"$@\"", MACPAINT_PROGRAM};
    shell.insert(shell.end(), args.begin(), args.end());
    RunOptions options;
    options.program = "/bin/sh";
    return run(shell, options);
}

// For paths placed in runWithInputFrom's source. It escapes nothing, so the path must not hold a
// single quote itself.
[[nodiscard]] std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

TEST(Input, HeadersThatClaimMoreThanTheFileHoldsOrTheMemoryLimitAllowsAreRefused)
{
    const ScratchFolder folder;
    for (const HostileInput& input : hostileInputs()) {
        SCOPED_TRACE(input.name);
        writeFile(folder / input.name, input.bytes);
        const Outcome outcome = run({"encode", folder / input.name, "-o", folder / "out.mac"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err.rfind("macpaint: " + folder / input.name + ": " + input.reason, 0),
                  0u)
            << outcome.err;
        EXPECT_FALSE(exists(folder / "out.mac"));
    }
    // Claims that the bytes do hold, to the last pixel: read.
    writeFile(folder / "plain.pbm", "P1 3 2\n010110");
    writeFile(folder / "plain.pgm", "P2 3 1 9\n1 2 3");
    writeFile(folder / "raw.pgm", "P5 3 1 255\n" + std::string(3, '\x80'));
    for (const std::string name : {"plain.pbm", "plain.pgm", "raw.pgm"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = run({"encode", folder / name, "-o", folder / "out.mac"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

// Runs a shell command line (ImageMagick's convert); true when it succeeds.
[[nodiscard]] bool shell(const std::string& command)
{
    RunOptions options;
    options.program = "/bin/sh";
    const Outcome outcome = run({"-c", command}, options);
    EXPECT_EQ(outcome.status, 0) << command << "\n" << outcome.err;
    return outcome.status == 0;
}

TEST(Input, EachReaderHoldsToTheMemoryLimitThatTheOptionSets)
{
    const ScratchFolder folder;
    // 1100 x 1000 pixels of grey: a raster of more than 1 MiB in every
    // reader, within the limit that each takes it at.
    const struct {
        std::string name;
        std::string form; // convert's options and output prefix
        std::string limit;
    } files[] = {
        {"grey.png", "", "2"},
        {"grey.pgm", "", "2"},
        {"grey.jpg", "", "4"},
        {"progressive.jpg", "-interlace Plane ", "8"},
        {"grey.gif", "", "2"},
        {"grey.tif", "-compress LZW ", "8"},
        {"grey.webp", "-define webp:lossless=true ", "16"},
        {"grey.bmp", "-type TrueColor BMP3:", "2"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder / file.name;
        if (!shell("convert -size 1100x1000 gradient:gray20-gray80 " + file.form +
                   (file.form.ends_with(':') ? "" : " ") + quoted(path))) {
            continue;
        }
        const std::string output = path + ".mac";
        const Outcome refused = run({"encode", path, "-o", output, "--memory-limit", "1"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err.rfind("macpaint: " + path +
                                        ": the image needs more memory than --memory-limit "
                                        "allows (a 1100 x 1000 image needs ",
                                    0),
                  0u)
            << refused.err;
        EXPECT_NE(refused.err.find("the limit is 1 MiB)"), std::string::npos) << refused.err;
        EXPECT_FALSE(exists(output));
        const Outcome read = run({"encode", path, "-o", output, "--memory-limit", file.limit});
        EXPECT_EQ(read.status, 0) << read.err;
    }
    // The default takes a picture of 40 megapixels, not one of 64.
    writeFile(folder / "40mp.pbm", "P4 8000 5000\n" + std::string(1000 * 5000, '\0'));
    writeFile(folder / "64mp.pgm", "P5 8192 8192 255\n" + std::string(8192 * 8192, '\xff'));
    EXPECT_EQ(run({"encode", folder / "40mp.pbm", "-o", folder / "out.mac"}).status, 0);
    const Outcome large = run({"encode", folder / "64mp.pgm", "-o", folder / "out.mac"});
    EXPECT_EQ(large.status, 1);
    EXPECT_NE(large.err.find("--memory-limit allows (a 8192 x 8192 image needs 65 MiB; the limit "
                             "is 48 MiB)"),
              std::string::npos)
        << large.err;
}

TEST(Input, AStreamThatIsNoImageIsRefusedAfterItsFirstBytes)
{
    const ScratchFolder folder;
    const std::string refusal =
        ": not an image encode reads (PNG, PBM, PGM, PPM, JPEG, GIF, TIFF, WebP, BMP or "
        "MacPaint)\n";
    // `yes` writes without end: the command must stop reading by itself.
    const Outcome endless = runWithInputFrom("yes", {"encode", "-", "-o", folder / "out.mac"});
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, "macpaint: standard input" + refusal);

    // The same device as /dev/zero, made here, as a file operand.
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a character device needs root";
    }
    const std::string zero = folder / "zero";
    ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
    const Outcome device = run({"encode", zero, "-o", folder / "out.mac"});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "macpaint: " + zero + refusal);
    EXPECT_FALSE(exists(folder / "out.mac"));
}

TEST(Input, StandardInputIsReadWhereAFileWouldBe)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    ASSERT_EQ(run({"encode", folder / "in.pbm", "-o", folder / "file.mac"}).status, 0);
    const Outcome encoded = runWithInputFrom("cat " + quoted(folder / "in.pbm"),
                                             {"encode", "-", "-o", folder / "pipe.mac"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(readText(folder / "pipe.mac").substr(128), readText(folder / "file.mac").substr(128))
        << "the same pixels, only the MacBinary header names differ";
    // Standard input to standard output has no name to give: the Mac name is
    // "untitled", as a MacBinary header needs one.
    const Outcome streamed = runWithInputFrom("cat " + quoted(folder / "in.pbm"),
                                              {"encode", "-", "-o", "-"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(macBinaryName(streamed.out), "untitled");
    EXPECT_EQ(streamed.out.substr(128), readText(folder / "file.mac").substr(128));

    const struct {
        std::vector<std::string> args;
        std::vector<std::string> fileArgs;
    } commands[] = {
        {{"info", "-"}, {"info", MACPAINT_SAMPLE}},
        {{"decode", "-", "-o", "-"}, {"decode", MACPAINT_SAMPLE, "-o", "-"}},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.args.front());
        const Outcome fromPipe =
            runWithInputFrom(std::string("cat ") + MACPAINT_SAMPLE, command.args);
        const Outcome fromFile = run(command.fileArgs);
        EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_EQ(fromPipe.err, "");
        if (command.args.front() == "info") {
            EXPECT_EQ(fromPipe.out.substr(0, 16), "standard input: ");
            EXPECT_EQ(fromPipe.out.substr(16), fromFile.out.substr(fromFile.out.find(": ") + 2));
        } else {
            EXPECT_EQ(fromPipe.out, fromFile.out);
        }
    }
    const Outcome decoded = runWithInputFrom(std::string("cat ") + MACPAINT_SAMPLE,
                                             {"decode", "-", "-o", folder / "out.png"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(exists(folder / "out.png"));

    // Messages name standard input, never the copy.
    const Outcome notMacPaint = runWithInputFrom("cat " + quoted(folder / "in.pbm"),
                                                 {"decode", "-", "-o", folder / "x.png"});
    EXPECT_EQ(notMacPaint.status, 1);
    EXPECT_EQ(notMacPaint.err.rfind("macpaint: standard input: ", 0), 0u) << notMacPaint.err;

    const struct {
        std::vector<std::string> args;
        std::string message;
    } misuses[] = {
        {{"info", "-", "-"}, "macpaint info: standard input ('-') can be read only once\n"},
        {{"decode", "-", "-d", folder.path()},
         "macpaint decode: standard input has no name to write it under in " + folder.path() +
             ": give -o OUT\n"},
    };
    for (const auto& misuse : misuses) {
        SCOPED_TRACE(misuse.args.front());
        const Outcome outcome = run(misuse.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind(misuse.message, 0), 0u) << outcome.err;
    }
}

// Each command given a named pipe whose writer comes a moment later waits
// for it, as cat does, and reads what it sends. The writer opens without
// waiting, so a command that never opened the pipe fails the test rather
// than hanging it.
TEST(Input, ANamedPipeIsReadOnceItsWriterComes)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    const struct {
        std::vector<std::string> args;
        std::string content;
        // The file the command should leave, or empty for info, which writes none.
        std::string produced;
    } commands[] = {
        {{"info", folder / "pipe"}, readText(MACPAINT_SAMPLE), ""},
        {{"decode", folder / "pipe", "-o", folder / "out.pbm"},
         readText(MACPAINT_SAMPLE),
         folder / "out.pbm"},
        {{"encode", folder / "pipe", "-o", folder / "out.mac"},
         readText(folder / "in.pbm"),
         folder / "out.mac"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.args.front());
        const std::string pipe = folder / "pipe";
        // Made afresh in each pass and unlinked at its end; mkfifo fails on a name that exists.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        Outcome outcome;
        // run() returns only when the command has ended, and the command waits for a writer, so it
        // needs a thread of its own. The thread writes outcome, which may be read only after
        // join().
        std::thread program([&] { outcome = run(command.args); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int writer = -1;
        // Opening a pipe for writing with O_NONBLOCK fails while nobody has it open for reading.
        // 250 tries, 20 ms apart, give the command about five seconds to get there.
        for (int attempt = 0; attempt < 250 && writer < 0; ++attempt) {
            writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        EXPECT_GE(writer, 0) << "the command never opened the pipe";
        if (writer >= 0) {
            (void)::fcntl(writer, F_SETFL, 0);
            // The flags were cleared just above, so this write waits whenever the pipe is full.
            // With O_NONBLOCK still set, content larger than the pipe's buffer would be written in
            // part.
            EXPECT_EQ(::write(writer, command.content.data(), command.content.size()),
                      static_cast<ssize_t>(command.content.size()));
            ::close(writer);
        }
        // Joined after the writer is closed, because the command sees the end of its input only
        // then.
        program.join();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        if (!command.produced.empty()) {
            EXPECT_TRUE(exists(command.produced));
        }
        ::unlink(pipe.c_str());
    }
}

} // namespace
} // namespace clitest

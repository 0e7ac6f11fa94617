// Batches into a folder (-d) that forgive what users give them: an input
// named twice, inputs told apart only by their extensions, folders as
// inputs with -r.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "harness.h"

namespace clitest {
namespace {

// Every file under the folder, as paths within it, in order.
[[nodiscard]] std::vector<std::string> treeOf(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders are left out, so an empty one does not show in the result. A link to a regular
        // file counts, since is_regular_file follows it.
        if (entry.is_regular_file()) {
            files.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    // The iterator's order is unspecified, and the tests compare whole lists.
    std::sort(files.begin(), files.end());
    return files;
}

// Parents are made too: "tree/sub/deep" alone gives tree, tree/sub and tree/sub/deep.
void makeFolders(const ScratchFolder& root, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(root / folder);
    }
}

// The sample as a single-file decode gives it, through PBM on standard output. Batch outputs are
// compared with this, so the tests show that a batch agrees with a single run, not that the
// decoding itself is right.
[[nodiscard]] Picture samplePicture()
{
    const Outcome outcome = run({"decode", MACPAINT_SAMPLE, "-o", "-"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return parsePbm(outcome.out);
}

// Runs two argument lists with repeats, each into a fresh folder, and expects one output per
// distinct file, no message and status 0.
TEST(Batches, AnInputNamedTwiceIsConvertedOnce)
{
    const ScratchFolder inputs;
    for (const char* name : {"a.mac", "b.mac", "c.mac"}) {
        writeFile(inputs / name, readText(MACPAINT_SAMPLE));
    }
    // Named twice over, as "in/* in/*" gives them, and by another spelling
    // of the same path.
    const std::vector<std::vector<std::string>> cases{
        {inputs / "a.mac", inputs / "b.mac", inputs / "c.mac", inputs / "a.mac",
         inputs / "b.mac", inputs / "c.mac"},
        {inputs / "a.mac", inputs.path() + "/./a.mac", inputs.path() + "//a.mac"},
    };
    for (const std::vector<std::string>& named : cases) {
        const ScratchFolder out;
        std::vector<std::string> args{"decode", "-d", out.path(), "-j", "4"};
        args.insert(args.end(), named.begin(), named.end());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // The list of three spells one file three ways and gives one output; the list of six names
        // three files twice and gives three.
        EXPECT_EQ(out.names().size(), named.size() == 3 ? 1U : 3U);
        for (const std::string& name : out.names()) {
            EXPECT_EQ(parsePng(readText(out / name)).picture, samplePicture()) << name;
        }
    }
}

// Two inputs that would share an output are both refused. The same pair then goes through with the
// option, into the same folder, which the refusal must have left empty.
TEST(Batches, KeepExtensionNamesApartWhatTheRefusalSaysItWould)
{
    const ScratchFolder inputs;
    makeFolders(inputs, {"a", "b"});
    for (const char* name : {"x.mac", "x.pntg", "a/y.mac", "b/y.mac"}) {
        writeFile(inputs / name, readText(MACPAINT_SAMPLE));
    }
    const ScratchFolder out;
    const Outcome refused = run({"decode", "-d", out.path(), inputs / "x.mac", inputs / "x.pntg"});
    EXPECT_EQ(refused.status, 1);
    const std::string x = out / "x.png";
    const std::string hint = "; --keep-extension names each after its whole name\n";
    // The / binds tighter than +, so each path is joined first. Either input's message names the
    // other: coming first on the command line wins nothing.
    EXPECT_EQ(refused.err, "macpaint: " + inputs / "x.mac" + ": not converted: " +
                               inputs / "x.pntg" + " would be written to " + x + " too" + hint +
                               "macpaint: " + inputs / "x.pntg" + ": not converted: " +
                               inputs / "x.mac" + " would be written to " + x + " too" + hint +
                               "macpaint: 2 of 2 files failed\n");
    EXPECT_EQ(out.names(), std::vector<std::string>{});

    const Outcome kept = run({"decode", "--keep-extension", "-d", out.path(), inputs / "x.mac",
                              inputs / "x.pntg"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(out.names(), (std::vector<std::string>{"x.mac.png", "x.pntg.png"}));

    // Files of one name in two folders share an output whatever their
    // extensions: the option is not offered.
    const Outcome same = run({"decode", "--keep-extension", "-d", out.path(), inputs / "a/y.mac",
                              inputs / "b/y.mac"});
    EXPECT_EQ(same.status, 1);
    // Both files become y.mac.png even with the option, so the message has to end right after
    // "too", where the first refusal went on with the hint.
    EXPECT_EQ(same.err.find("--keep-extension"), std::string::npos) << same.err;
    EXPECT_NE(same.err.find("would be written to " + out / "y.mac.png" + " too\n"),
              std::string::npos)
        << same.err;

    // encode names the Mac file after the output too.
    const ScratchFolder pictures;
    const std::string pbm = pbmBytes(detailedPicture());
    writeFile(pictures / "photo.pbm", pbm);
    writeFile(pictures / "photo.pnm", pbm);
    // The folder macs does not exist yet; the run has to make it.
    const Outcome encoded = run({"encode", "--keep-extension", "-d", pictures / "macs",
                                 pictures / "photo.pbm", pictures / "photo.pnm"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    for (const std::string name : {"photo.pbm.mac", "photo.pnm.mac"}) {
        EXPECT_EQ(macBinaryName(readText(pictures / ("macs/" + name))), name);
    }
}

// Builds a tree with nested, hidden and empty folders and two links, then compares the full list
// of outputs, so an extra file fails the test as much as a missing one.
TEST(Batches, RecursiveMirrorsTheTreeOfEachFolder)
{
    const ScratchFolder inputs;
    makeFolders(inputs, {"tree/sub/deep", "tree/.hidden", "tree/empty"});
    for (const char* name : {"tree/a.mac", "tree/sub/b", "tree/sub/deep/c.pntg",
                             "tree/.hidden/d.mac", "tree/.e.mac", "single.mac"}) {
        writeFile(inputs / name, readText(MACPAINT_SAMPLE));
    }
    // A link to a folder is not followed (this one would loop); a link to a
    // file is a file.
    ASSERT_EQ(::symlink(inputs.path().c_str(), (inputs / "tree/sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink((inputs / "single.mac").c_str(), (inputs / "tree/linked.mac").c_str()), 0);

    const ScratchFolder out;
    // tree/a.mac comes in twice, through the folder and by name, and must give one a.png.
    // single.mac is also reached through the link, but there both names get an output: linked.png
    // and single.png.
    const Outcome outcome = run({"decode", "-r", "-d", out / "o", inputs / "tree",
                                 inputs / "single.mac", inputs / "tree/a.mac"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Paths are relative to the named folder, so tree/sub/b becomes sub/b.png with no tree level
    // above it. A file without an extension is converted; the dot file and the contents of the dot
    // folder are passed over.
    const std::vector<std::string> mirrored{"a.png", "linked.png", "single.png", "sub/b.png",
                                            "sub/deep/c.png"};
    EXPECT_EQ(treeOf(out / "o"), mirrored);
    for (const std::string& name : mirrored) {
        EXPECT_EQ(parsePng(readText(out / ("o/" + name))).picture, samplePicture()) << name;
    }

    // An output folder inside the tree is no part of it, on the first run
    // or a later one.
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass starts with the first one's four files already in tree/out. Were that
        // folder walked, they would be taken as inputs too, and the list or the status would
        // change.
        const Outcome inside =
            run({"decode", "-r", "--format", "pbm", "-d", inputs / "tree/out", inputs / "tree"});
        EXPECT_EQ(inside.status, 0) << inside.err;
        EXPECT_EQ(treeOf(inputs / "tree/out"),
                  (std::vector<std::string>{"a.pbm", "linked.pbm", "sub/b.pbm",
                                            "sub/deep/c.pbm"}));
    }

    const ScratchFolder pictures;
    makeFolders(pictures, {"in/s"});
    writeFile(pictures / "in/p.pbm", pbmBytes(detailedPicture()));
    writeFile(pictures / "in/s/q.pbm", pbmBytes(detailedPicture()));
    const Outcome encoded =
        run({"encode", "--recursive", "-d", pictures / "macs", pictures / "in"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(treeOf(pictures / "macs"), (std::vector<std::string>{"p.mac", "s/q.mac"}));
    // The Mac name is the output's last component alone, without the s/ of its folder.
    EXPECT_EQ(macBinaryName(readText(pictures / "macs/s/q.mac")), "q.mac");
}

TEST(Batches, AFolderWithoutRecursiveIsRefusedAndTheRestConverted)
{
    const ScratchFolder inputs;
    makeFolders(inputs, {"folder"});
    writeFile(inputs / "a.mac", readText(MACPAINT_SAMPLE));
    const ScratchFolder out;
    // Three arguments, but two distinct inputs: the folder named twice is reported and counted
    // once, hence 1 of 2. Its failure sets the status to 1 without stopping a.mac.
    const Outcome outcome =
        run({"decode", "-d", out.path(), inputs / "folder", inputs / "a.mac", inputs / "folder"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "macpaint: " + inputs / "folder" +
                               ": a folder; -r converts the files of its tree\n"
                               "macpaint: 1 of 2 files failed\n");
    EXPECT_EQ(out.names(), std::vector<std::string>{"a.png"});

    for (const char* option : {"-r", "--keep-extension"}) {
        const Outcome usage = run({"encode", option, inputs / "folder", "-o", out / "x.mac"});
        // Status 2 marks a command line refused as a whole, unlike the 1 of a batch in which a
        // file failed.
        EXPECT_EQ(usage.status, 2) << option;
        EXPECT_NE(usage.err.find("give -d DIR"), std::string::npos) << usage.err;
    }
}

TEST(Batches, ARecursiveRunShowsItsProgressOnATerminal)
{
    const ScratchFolder inputs;
    makeFolders(inputs, {"tree/sub"});
    writeFile(inputs / "tree/a.mac", readText(MACPAINT_SAMPLE));
    writeFile(inputs / "tree/sub/b.mac", readText(MACPAINT_SAMPLE));
    const ScratchFolder out;
    RunOptions terminal;
    terminal.terminalStandardError = true;
    const Outcome outcome = run({"decode", "-r", "-d", out.path(), inputs / "tree"}, terminal);
    EXPECT_EQ(outcome.status, 0);
    // One argument was given, yet the count is of the two files found in its tree. The text is
    // searched for, not compared whole, so other output may surround it.
    EXPECT_NE(outcome.err.find("\rmacpaint: decoded 2 of 2"), std::string::npos) << outcome.err;
}

} // namespace
} // namespace clitest

// Files as people have them, made from the fixtures' own bytes: data forks
// cut out of MacBinary files (as hcopy -r gives them), MacBinary files whose
// type was lost, files cut short; each read as netpbm's macptopbm, run as a
// peer, reads it. Then what info says of a file's layout, and the data fork
// and the Mac names that encode writes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace clitest {
namespace {

constexpr std::size_t MACBINARY_HEADER = 128;
constexpr std::size_t PBM_HEADER = 11; // "P4\n576 720\n"
constexpr std::size_t ROW_BYTES = 72;

struct Fixture {
    std::string path;
    std::string layout; // wrapped, plain-v2, plain-v0
    std::string bytes;
};

[[nodiscard]] std::vector<Fixture> fixtures(const std::string& layout)
{
    std::vector<Fixture> found;
    for (const testsupport::FixtureEntry& entry : testsupport::readManifest()) {
        if (entry.layout == layout) {
            const std::string path = (testsupport::fixtureDir() / entry.name).string();
            found.push_back({path, entry.layout, readText(path)});
        }
    }
    return found;
}

[[nodiscard]] std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(i));
    }
    return value;
}

// The data fork of a MacBinary file: its length at bytes 83..86, from 128.
[[nodiscard]] std::string dataFork(const std::string& file)
{
    return file.substr(MACBINARY_HEADER, bigEndian(file, 83));
}

// netpbm's reading of a file: what macptopbm writes, and its exit status.
[[nodiscard]] Outcome macptopbm(const std::string& file, const std::string& options = "")
{
    RunOptions shell;
    shell.program = "/bin/sh";
    return run({"-c", "exec macptopbm " + options + " \"$0\"", file}, shell);
}

[[nodiscard]] Picture decoded(const std::string& output)
{
    return parsePbm(readText(output));
}

// ---------------------------------------------------------------------------
// Data forks: bytes 128 on of each MacBinary fixture. Those whose version
// word is 0 or 2 load as they are; the others (version 3) need --force, and
// without it the refusal says so.

TEST(Collections, DataForksReadAsNetpbmReadsThem)
{
    const std::vector<Fixture> wrapped = fixtures("wrapped");
    if (wrapped.empty()) {
        GTEST_SKIP() << "no fixtures at " << testsupport::fixtureDir().string();
    }
    const ScratchFolder folder;
    int needingForce = 0;
    for (const Fixture& fixture : wrapped) {
        SCOPED_TRACE(fixture.path);
        std::filesystem::remove(folder / "plain.pbm");
        const std::string fork = folder / "picture.fork";
        writeFile(fork, dataFork(fixture.bytes));
        const Outcome peer = macptopbm(fork);
        ASSERT_EQ(peer.status, 0) << peer.err;
        const Picture expected = parsePbm(peer.out);
        EXPECT_TRUE(expected == parsePbm(readText(fixture.path + ".pbm")));

        const std::uint32_t version = bigEndian(fixture.bytes, MACBINARY_HEADER);
        const Outcome plain = run({"decode", fork, "-o", folder / "plain.pbm"});
        if (version == 0 || version == 2) {
            ASSERT_EQ(plain.status, 0) << plain.err;
            EXPECT_TRUE(decoded(folder / "plain.pbm") == expected);
        } else {
            ++needingForce;
            EXPECT_EQ(plain.status, 1);
            EXPECT_EQ(plain.err, "macpaint: " + fork +
                                     ": not a MacPaint file; --force "
                                     "reads it as a MacPaint data fork\n");
            EXPECT_FALSE(exists(folder / "plain.pbm"));
        }
        const Outcome forced = run({"decode", "--force", fork, "-o", folder / "forced.pbm"});
        ASSERT_EQ(forced.status, 0) << forced.err;
        EXPECT_TRUE(decoded(folder / "forced.pbm") == expected);
        EXPECT_EQ(run({"info", "--force", fork}).status, 0);
    }
    EXPECT_GT(needingForce, 0) << "no fixture's data fork has a version word the module refuses";
}

// ---------------------------------------------------------------------------
// MacBinary files whose type is not "PNTG": with --force the picture follows
// the header, as macptopbm -extraskip 128 reads it.

TEST(Collections, MacBinaryFilesOfAnotherTypeReadWithForce)
{
    const std::vector<Fixture> wrapped = fixtures("wrapped");
    if (wrapped.empty()) {
        GTEST_SKIP() << "no fixtures at " << testsupport::fixtureDir().string();
    }
    const ScratchFolder folder;
    const std::string file = folder / "retyped.bin";
    for (const Fixture& fixture : wrapped) {
        for (const std::string& type : {std::string(4, '\0'), std::string("BINA"), std::string("????")}) {
            SCOPED_TRACE(fixture.path + " as type '" + type + "'");
            std::filesystem::remove(folder / "out.pbm");
            std::string bytes = fixture.bytes;
            bytes.replace(65, 4, type);
            writeFile(file, bytes);
            const Outcome peer = macptopbm(file, "-extraskip 128");
            ASSERT_EQ(peer.status, 0) << peer.err;

            const Outcome refused = run({"decode", file, "-o", folder / "out.pbm"});
            EXPECT_EQ(refused.status, 1);
            EXPECT_NE(refused.err.find("; --force reads it as a MacBinary file of type '"),
                      std::string::npos)
                << refused.err;
            EXPECT_FALSE(exists(folder / "out.pbm"));

            const Outcome forced = run({"decode", "--force", file, "-o", folder / "out.pbm"});
            ASSERT_EQ(forced.status, 0) << forced.err;
            EXPECT_TRUE(decoded(folder / "out.pbm") == parsePbm(peer.out));
            EXPECT_TRUE(decoded(folder / "out.pbm") == parsePbm(readText(fixture.path + ".pbm")));
        }
    }
}

// A forced read leaves no private copy behind, and --force does not change
// how a MacPaint file reads.
TEST(Collections, ForceLeavesNothingBehindAndChangesNothingOfAMacPaintFile)
{
    const ScratchFolder temporary;
    const ScratchFolder folder;
    RunOptions options;
    options.environment["TMPDIR"] = temporary.path();
    const Outcome plain = run({"decode", MACPAINT_SAMPLE, "-o", folder / "plain.pbm"}, options);
    const Outcome forced =
        run({"decode", "--force", MACPAINT_SAMPLE, "-o", folder / "forced.pbm"}, options);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readText(folder / "forced.pbm"), readText(folder / "plain.pbm"));
    EXPECT_TRUE(temporary.names().empty());
}

// ---------------------------------------------------------------------------
// Files cut short: without --salvage nothing is written and the refusal
// hints it; with it the rows before the cut are those macptopbm writes
// before it gives up, the rest is white, and the warning names the first
// row lost and counts the rows affected.

TEST(Collections, SalvageKeepsTheRowsBeforeTheCut)
{
    std::vector<Fixture> cut = fixtures("wrapped");
    const std::vector<Fixture> plain = fixtures("plain-v2");
    cut.insert(cut.end(), plain.begin(), plain.end());
    if (cut.empty()) {
        GTEST_SKIP() << "no fixtures at " << testsupport::fixtureDir().string();
    }
    const ScratchFolder folder;
    const std::string file = folder / "cut.mac";
    for (const Fixture& fixture : cut) {
        SCOPED_TRACE(fixture.path);
        std::filesystem::remove(folder / "out.pbm");
        writeFile(file, fixture.bytes.substr(0, fixture.bytes.size() / 2));
        const Outcome peer = macptopbm(file, fixture.layout == "wrapped" ? "-extraskip 128" : "");
        ASSERT_NE(peer.status, 0) << "macptopbm read the whole picture";
        ASSERT_GE(peer.out.size(), PBM_HEADER);
        const std::size_t kept = (peer.out.size() - PBM_HEADER) / ROW_BYTES;

        const Outcome refused = run({"decode", file, "-o", folder / "out.pbm"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "macpaint: " + file + ": the file is cut short or cannot be read at row " +
                                   std::to_string(kept) + "; --salvage keeps the rows that decode\n");
        EXPECT_FALSE(exists(folder / "out.pbm"));
        // sheet has no --salvage, so it does not hint it.
        const Outcome sheet = run({"sheet", file, "-o", folder / "sheet.png"});
        EXPECT_EQ(sheet.err.find("--salvage"), std::string::npos) << sheet.err;

        const Outcome salvaged = run({"decode", "--salvage", file, "-o", folder / "out.pbm"});
        ASSERT_EQ(salvaged.status, 0) << salvaged.err;
        EXPECT_EQ(salvaged.err, "macpaint: " + file + ": warning: row " + std::to_string(kept) +
                                    " did not decode (the file is cut short or cannot be read); " +
                                    std::to_string(720 - kept) +
                                    " rows affected (read around a damaged code, left white, or "
                                    "read across rows)\n");
        const Picture picture = decoded(folder / "out.pbm");
        Picture expected = blankPicture(576, 720);
        const Picture full = parsePbm(readText(fixture.path + ".pbm"));
        for (int y = 0; y < static_cast<int>(kept); ++y) {
            for (int x = 0; x < 576; ++x) {
                expected.set(x, y, full.at(x, y));
            }
        }
        EXPECT_TRUE(picture == expected);
        const std::string peerRows = peer.out.substr(PBM_HEADER, kept * ROW_BYTES);
        EXPECT_EQ(readText(folder / "out.pbm").substr(PBM_HEADER, kept * ROW_BYTES), peerRows);
    }
}

// A plain data fork of 720 rows of one value each, row `broken` coded by
// `brokenCode` in place of its own repeat code.
[[nodiscard]] std::string rowsOfOneValue(int broken, const std::string& brokenCode)
{
    std::string file(512, '\0');
    file[3] = 2;
    for (int row = 0; row < 720; ++row) {
        file += row == broken ? brokenCode : std::string("\xB9\xFF", 2);
    }
    return file;
}

[[nodiscard]] Picture blackRows(int first, int end)
{
    Picture picture = blankPicture(576, 720);
    for (int y = first; y < end; ++y) {
        for (int x = 0; x < 576; ++x) {
            picture.set(x, y, true);
        }
    }
    return picture;
}

// Rows that overrun or cannot be read: the load refuses them (with the hint);
// salvaged, decoding resumes after the broken row, which is read around its
// damaged header where one header explains it and is white where nothing
// does. Codes that run across rows all through the file read as one stream.
TEST(Collections, SalvageResumesAfterABrokenRow)
{
    struct Case {
        const char* what;
        std::string file;
        Picture expected;
        std::string warning;
    };
    std::string acrossRows(512, '\0');
    acrossRows[3] = 2;
    for (int code = 0; code < 51840 / 128; ++code) {
        acrossRows += std::string("\x81\xFF", 2);  // 128 black bytes, across row ends
    }
    const std::vector<Case> cases{
        {"a header with one bit flipped (74 copies)", rowsOfOneValue(3, std::string("\xB7\xFF", 2)),
         blackRows(0, 720), "row 3 did not decode (a row's codes run past the end of the row); 1 row affected"},
        {"a literal that no header explains", rowsOfOneValue(5, std::string("\x7F\xFF\xFF", 3)),
         [] {
             Picture p = blackRows(0, 720);
             for (int x = 0; x < 576; ++x) {
                 p.set(x, 5, false);
             }
             return p;
         }(),
         "row 5 did not decode"},
        {"codes across rows", acrossRows, blackRows(0, 720),
         "row 0 did not decode (a row's codes run past the end of the row); 675 rows affected"},
    };
    const ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folder / "broken.mac", c.file);
        const Outcome refused = run({"decode", folder / "broken.mac", "-o", folder / "out.pbm"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("; --salvage keeps the rows that decode"), std::string::npos)
            << refused.err;
        const Outcome salvaged =
            run({"decode", "--salvage", folder / "broken.mac", "-o", folder / "out.pbm"});
        ASSERT_EQ(salvaged.status, 0) << salvaged.err;
        EXPECT_NE(salvaged.err.find("warning: " + c.warning), std::string::npos) << salvaged.err;
        EXPECT_TRUE(decoded(folder / "out.pbm") == c.expected);
    }
}

// Damaged copies of every fixture, made from its bytes: a bit flipped (the
// lowest, which changes a header's count by one, and bit 6, which turns a
// literal's count past a row) at a fifth, half and four fifths of its
// rows, the file cut at 30 % and 70 %, and five bytes put in there. Read
// with --salvage, none loses more pixels against the fixture's own rows
// than netpbm's macptopbm, a reader of the codes as one stream.
TEST(Collections, SalvageLosesNoMorePixelsThanNetpbm)
{
    const std::vector<testsupport::FixtureEntry> entries = testsupport::readManifest();
    if (entries.empty()) {
        GTEST_SKIP() << "no fixtures at " << testsupport::fixtureDir().string();
    }
    const ScratchFolder folder;
    const std::string file = folder / "damaged.mac";
    // Pixels that differ from the expected rows; rows a reader did not
    // write count as white.
    const auto wrongPixels = [](const std::string& pbm, const std::string& expected) {
        std::string rows = pbm.size() >= PBM_HEADER ? pbm.substr(PBM_HEADER) : "";
        rows.resize(720 * ROW_BYTES, '\0');
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            wrong += static_cast<std::size_t>(
                std::popcount(static_cast<unsigned>(static_cast<std::uint8_t>(rows[i] ^ expected[i]))));
        }
        return wrong;
    };
    std::size_t ours = 0;
    std::size_t theirs = 0;
    for (const testsupport::FixtureEntry& entry : entries) {
        const std::string path = (testsupport::fixtureDir() / entry.name).string();
        const std::string bytes = readText(path);
        const std::string expected = readText(path + ".pbm").substr(PBM_HEADER);
        const std::size_t start = entry.layout == "wrapped" ? 640 : 512;
        const auto at = [&](double share) {
            return start + static_cast<std::size_t>(static_cast<double>(bytes.size() - start) * share);
        };
        std::vector<std::pair<std::string, std::string>> damaged;
        for (const double share : {0.2, 0.5, 0.8}) {
            for (const int bit : {0, 6}) {
                std::string flipped = bytes;
                flipped[at(share)] = static_cast<char>(flipped[at(share)] ^ (1 << bit));
                damaged.emplace_back("bit " + std::to_string(bit) + " flipped at " +
                                         std::to_string(at(share)),
                                     flipped);
            }
        }
        for (const double share : {0.3, 0.7}) {
            damaged.emplace_back("cut at " + std::to_string(at(share)), bytes.substr(0, at(share)));
            damaged.emplace_back("5 bytes put in at " + std::to_string(at(share)),
                                 bytes.substr(0, at(share)) + "\x11\x22\x33\x44\x55" +
                                     bytes.substr(at(share)));
        }
        for (const auto& [what, content] : damaged) {
            SCOPED_TRACE(entry.name + ", " + what);
            writeFile(file, content);
            const Outcome salvaged = run({"decode", "--salvage", file, "-o", "-"});
            ASSERT_EQ(salvaged.status, 0) << salvaged.err;
            const Outcome peer = macptopbm(file, entry.layout == "wrapped" ? "-extraskip 128" : "");
            const std::size_t mine = wrongPixels(salvaged.out, expected);
            const std::size_t netpbm = wrongPixels(peer.out, expected);
            EXPECT_LE(mine, netpbm);
            ours += mine;
            theirs += netpbm;
        }
    }
    RecordProperty("wrongPixels", std::to_string(ours) + " (macptopbm " + std::to_string(theirs) + ")");
}

// ---------------------------------------------------------------------------
// MacPaint as encode's input: each fixture, plain or MacBinary, from a file
// or a pipe, written back wrapped and --plain with its bits as they are; the
// two forms made from each other are the same files. (A stream whose first
// bytes are all zeros is refused at once, so a data fork of version 0 with an
// empty header is read from a file only.)

TEST(Collections, EncodeTakesMacPaintBitForBit)
{
    const std::vector<testsupport::FixtureEntry> entries = testsupport::readManifest();
    if (entries.empty()) {
        GTEST_SKIP() << "no fixtures at " << testsupport::fixtureDir().string();
    }
    const ScratchFolder folder;
    for (const testsupport::FixtureEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const std::string path = (testsupport::fixtureDir() / entry.name).string();
        const std::string rows = readText(path + ".pbm");
        ASSERT_EQ(run({"encode", path, "-o", folder / "wrapped.mac"}).status, 0);
        ASSERT_EQ(run({"encode", path, "--plain", "-o", folder / "plain.pntg"}).status, 0);
        ASSERT_EQ(run({"encode", folder / "wrapped.mac", "--plain", "-o", folder / "unwrapped.pntg"}).status, 0);
        ASSERT_EQ(run({"encode", folder / "plain.pntg", "-o", folder / "wrapped.mac"}).status, 0);
        EXPECT_EQ(readText(folder / "unwrapped.pntg"), readText(folder / "plain.pntg"));
        EXPECT_EQ(dataFork(readText(folder / "wrapped.mac")), readText(folder / "plain.pntg"));
        EXPECT_EQ(macBinaryName(readText(folder / "wrapped.mac")), "wrapped.mac");
        for (const char* made : {"wrapped.mac", "plain.pntg"}) {
            const Outcome back = run({"decode", folder / made, "-o", "-"});
            ASSERT_EQ(back.status, 0) << back.err;
            EXPECT_EQ(back.out, rows) << made;
        }
        if (entry.layout == "plain-v0") {
            continue;  // its first bytes are zeros, which a stream may not begin with
        }
        RunOptions shell;
        shell.program = "/bin/sh";
        const Outcome piped =
            run({"-c", "cat \"$1\" | \"$0\" encode - -o -", MACPAINT_PROGRAM, path}, shell);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(dataFork(piped.out), readText(folder / "plain.pntg"));
    }
}

// ---------------------------------------------------------------------------
// info: the layout, the version word, and a MacBinary file's name, type and
// creator, as text and as one JSON object a line.

TEST(Collections, InfoTellsTheLayoutAsTextAndJson)
{
    const ScratchFolder folder;
    std::string retyped = readText(MACPAINT_SAMPLE);
    retyped.replace(65, 8, "BINA????");
    writeFile(folder / "retyped.bin", retyped);
    const std::string fork = dataFork(readText(MACPAINT_SAMPLE));
    writeFile(folder / "sample.fork", fork);

    const Outcome text = run({"info", folder / "retyped.bin", folder / "sample.fork"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, folder / "retyped.bin" +
                            ": not a MacPaint image: not a MacPaint file; MacBinary II, name "
                            "\"sample.mac\", type BINA, creator "
                            "????, version 0, flags 0x0000; patterns blank; looks like MacBinary "
                            "II: 720 of 720 rows decode from byte 640, 0 from byte 512 "
                            "(confidence 100 %); --force reads it as a MacBinary file of type "
                            "'BINA'\n" +
                            folder / "sample.fork" +
                            ": MacPaint image, 576 x 720, 1 bit per pixel, 51840 bytes "
                            "unpacked, Run Length compression (format 51); plain, version 0; "
                            "patterns blank\n");

    const Outcome json = run({"info", "--json", "--force", folder / "retyped.bin",
                              folder / "missing.mac"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out,
              "{\"file\":\"" + folder / "retyped.bin" +
                  "\",\"macpaint\":true,\"probe\":1,\"result\":\"success (result 1, "
                  "FLT_SUCCESS)\",\"forced\":true,\"width\":576,\"height\":720,\"bitsPerPixel\":1,"
                  "\"variant\":\"MacBinary II\",\"layout\":\"macbinary\",\"version\":0,"
                  "\"name\":\"sample.mac\",\"type\":\"BINA\",\"creator\":\"????\",\"macbinary\":2,"
                  "\"flags\":0,\"patterns\":\"blank\",\"warnings\":[]}\n"
                  "{\"file\":\"" +
                  folder / "missing.mac" +
                  "\",\"error\":\"cannot open: No such file or directory\"}\n");
}

// ---------------------------------------------------------------------------
// encode --plain: the data fork alone, as hcopy -r copies it off a disk.

TEST(Collections, EncodePlainWritesTheDataForkAlone)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    ASSERT_EQ(run({"encode", folder / "in.pbm", "-o", folder / "wrapped.mac"}).status, 0);
    const Outcome plain = run({"encode", "--plain", folder / "in.pbm", "-o", folder / "plain.mac"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(readText(folder / "plain.mac"), dataFork(readText(folder / "wrapped.mac")));

    const Outcome peer = macptopbm(folder / "plain.mac");
    ASSERT_EQ(peer.status, 0) << peer.err;
    EXPECT_TRUE(parsePbm(peer.out) == detailedPicture());
    ASSERT_EQ(run({"decode", folder / "plain.mac", "-o", folder / "back.pbm"}).status, 0);
    EXPECT_TRUE(decoded(folder / "back.pbm") == detailedPicture());
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"back.pbm", "in.pbm", "plain.mac", "wrapped.mac"}));
}

// ---------------------------------------------------------------------------
// Mac names: Mac OS Roman, ':' shown as '/', '?' for what has no form (with a
// warning), at most 31 bytes; --name in place of the output's name.

TEST(Collections, MacNamesAreMacOsRomanAndFitHfs)
{
    const ScratchFolder folder;
    writeFile(folder / "in.pbm", pbmBytes(detailedPicture()));
    const struct {
        std::string output;
        std::optional<std::string> name;
        std::string macName;
        bool warned;
    } cases[] = {
        {"Moon.mac", std::nullopt, "Moon.mac", false},
        {"Caf\xC3\xA9 \xE2\x84\xA2.mac", std::nullopt, "Caf\x8E \xAA.mac", false},
        {"Disk:Art.mac", std::nullopt, "Disk/Art.mac", false},
        {"Snow \xE2\x98\x83.mac", std::nullopt, "Snow ?.mac", true},
        {"bad \xFF.mac", std::nullopt, "bad ?.mac", true},
        {std::string(40, 'n') + ".mac", std::nullopt, std::string(31, 'n'), false},
        {"out.mac", std::string("My Picture"), "My Picture", false},
        {"out2.mac", std::string("Mo:on \xC3\xBC"), "Mo/on \x9F", false},
        // A Mac name may hold what a path may not mean: only ':' is mapped.
        {"a::b.mac", std::nullopt, "a//b.mac", false},
        {"a:..", std::nullopt, "a/..", false},
        {"Moon:", std::nullopt, "Moon/", false},
        {"back\\slash.mac", std::nullopt, "back\\slash.mac", false},
        {"out3.mac", std::string("a/../b"), "a/../b", false},
        {"out4.mac", std::string("/"), "/", false},
        {"out5.mac", std::string("a/"), "a/", false},
        {"out6.mac", std::string(":"), "/", false},
        {"out7.mac", std::string("..\\x"), "..\\x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args{"encode", folder / "in.pbm", "-o", folder / c.output};
        if (c.name.has_value()) {
            args.insert(args.end(), {"--name", *c.name});
        }
        const Outcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string saved = readText(folder / c.output);
        EXPECT_EQ(macBinaryName(saved), c.macName);
        EXPECT_EQ(static_cast<std::uint8_t>(saved[1]), c.macName.size());
        EXPECT_EQ(saved.substr(2 + c.macName.size(), 63 - c.macName.size()),
                  std::string(63 - c.macName.size(), '\0'));
        EXPECT_EQ(outcome.err.find("warning:") != std::string::npos, c.warned) << outcome.err;
        const Outcome back = run({"decode", folder / c.output, "-o", "-"});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(parsePbm(back.out) == detailedPicture());
    }
    // Each output where -o put it, and nothing else: no staging left, no
    // file made where the Mac name would lead as a path.
    std::vector<std::string> expected{"in.pbm"};
    for (const auto& c : cases) {
        expected.push_back(c.output);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
}

} // namespace
} // namespace clitest

// macpaint encode writing for emulators, run as a user runs it and read
// back by the real tools: a volume made by --hfs is mounted by hfsutils,
// whose hls -l gives every file's type, creator, date and size and whose
// hcopy -r every data fork, each the one encode --plain saves and each
// decoding to its source; names that are one on a Mac get a suffix; the
// image appears whole or not at all. --binhex is decoded by macutils'
// hexbin, and --appledouble's sidecar, zipped beside its data fork by
// bsdtar, gives lsar and unar the type and creator.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "container_support.h"
#include "containers/apple_single.h"

namespace containertest {
namespace {

// 1989-06-01 00:00 UTC, shown by hls with its year.
constexpr std::int64_t OLD_DATE = 612662400;

// hfsutils keeps the mounted volume in $HOME/.hcwd: the folder is HOME;
// TZ is UTC, so that hls shows the dates stored.
[[nodiscard]] Outcome hfsutils(const ScratchFolder& folder, const std::vector<std::string>& command)
{
    std::vector<std::string> args{"env", "HOME=" + folder.path(), "TZ=UTC", "LC_ALL=C"};
    args.insert(args.end(), command.begin(), command.end());
    return runIn(folder.path(), args);
}

// A source picture in the folder under `name`: a fixture's rows as a PBM,
// dated OLD_DATE.
void placeSource(const ScratchFolder& folder, const Fixture& fixture, const std::string& name)
{
    const std::string path = folder / name;
    testsupport::writeFile(path, readBytes((testsupport::fixtureDir() / (fixture.name + ".pbm")).string()));
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(OLD_DATE))));
}

// The data fork encode --plain saves of the source.
[[nodiscard]] Bytes plainSave(const ScratchFolder& folder, const std::string& name)
{
    const Outcome saved = clitest::run({"encode", folder / name, "--plain", "-o", folder / "plain.mac"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    return readBytes(folder / "plain.mac");
}

TEST(EncodeHfs, HfsutilsReadsEveryFileBackExactly)
{
    const std::vector<Fixture> some = someFixtures();
    ASSERT_EQ(some.size(), 2U);
    const ScratchFolder folder;
    // "moon" and "MOON" are one name on a Mac, and so are the two long
    // names once cut to 31 bytes.
    const std::vector<std::pair<std::string, const Fixture*>> sources{
        {"moon.pbm", &some[0]},
        {"MOON.pbm", &some[1]},
        {"a picture with a very long name indeed.pbm", &some[0]},
        {"a picture with a very long name as well.pbm", &some[1]},
    };
    std::vector<std::string> args{"encode"};
    for (const auto& [name, fixture] : sources) {
        placeSource(folder, *fixture, name);
        args.push_back(folder / name);
    }
    args.insert(args.end(), {"--hfs", folder / "Art Disk.img", "-j", "2"});
    const Outcome encoded = clitest::run(args);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_NE(encoded.err.find("'MOON.mac' is taken"), std::string::npos) << encoded.err;
    EXPECT_EQ(std::filesystem::file_size(folder / "Art Disk.img"), 800U * 1024);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{
                                  "Art Disk.img", "MOON.pbm", "a picture with a very long name as well.pbm",
                                  "a picture with a very long name indeed.pbm", "moon.pbm"}));

    const Outcome mounted = hfsutils(folder, {"hmount", "Art Disk.img"});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_NE(mounted.out.find("Volume name is \"Art Disk\""), std::string::npos) << mounted.out;
    const Outcome listed = hfsutils(folder, {"hls", "-l"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // A name is cut to 31 bytes, its extension and all; a suffix is put
    // within them.
    const std::vector<std::string> names{"moon.mac", "MOON (2).mac", "a picture with a very long name",
                                         "a picture with a very long (2)"};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Bytes fork = plainSave(folder, sources[i].first);
        EXPECT_NE(listed.out.find("PNTG/MPNT         0 " + std::string(9 - std::to_string(fork.size()).size(), ' ') +
                                  std::to_string(fork.size()) + " Jun  1  1989 " + names[i] + "\n"),
                  std::string::npos)
            << names[i] << "\n" << listed.out;
        const Outcome copied = hfsutils(folder, {"hcopy", "-r", ":" + names[i], "back"});
        ASSERT_EQ(copied.status, 0) << names[i] << ": " << copied.err;
        EXPECT_TRUE(readBytes(folder / "back") == fork) << names[i];
        const Outcome decoded = clitest::run({"decode", folder / "back", "-o", folder / "back.pbm"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(readBytes(folder / "back.pbm") ==
                    readBytes((testsupport::fixtureDir() / (sources[i].second->name + ".pbm")).string()))
            << names[i];
    }
}

TEST(EncodeHfs, SizesAreTakenAsHformatsAndTheImageAppearsWholeOrNotAtAll)
{
    const ScratchFolder folder;
    placeSource(folder, someFixtures().front(), "sun.pbm");
    const Outcome large = clitest::run({"encode", folder / "sun.pbm", "--hfs", folder / "big.img", "--size", "20M"});
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(std::filesystem::file_size(folder / "big.img"), 20U * 1024 * 1024);
    ASSERT_EQ(hfsutils(folder, {"hmount", "big.img"}).status, 0);
    EXPECT_NE(hfsutils(folder, {"hls"}).out.find("sun.mac"), std::string::npos);

    for (const char* size : {"400K", "1440", "819201", "3G", "12Q", "K", ""}) {
        const Outcome refused =
            clitest::run({"encode", folder / "sun.pbm", "--hfs", folder / "bad.img", "--size", size});
        EXPECT_EQ(refused.status, 2) << size << ": " << refused.err;
    }
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"-o", folder / "x.mac"}, std::vector<std::string>{"--plain"},
          std::vector<std::string>{"--binhex"}, std::vector<std::string>{"-r"}}) {
        std::vector<std::string> args{"encode", folder / "sun.pbm", "--hfs", folder / "bad.img"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(clitest::run(args).status, 2) << extra.front();
    }
    EXPECT_EQ(clitest::run({"encode", folder / "sun.pbm", "--hfs", folder / "disk.png"}).status, 2);

    // One input that fails leaves the others on the volume; with none left
    // the image that was there stays as it was, and nothing else is left.
    const Outcome partly =
        clitest::run({"encode", folder / "sun.pbm", folder / "missing.png", "--hfs", folder / "part.img"});
    EXPECT_EQ(partly.status, 1);
    EXPECT_NE(partly.err.find("missing.png"), std::string::npos) << partly.err;
    ASSERT_EQ(hfsutils(folder, {"hmount", "part.img"}).status, 0);
    EXPECT_NE(hfsutils(folder, {"hls"}).out.find("sun.mac"), std::string::npos);
    testsupport::writeFile(folder / "old.img", std::string_view("old"));
    const Outcome none = clitest::run({"encode", folder / "missing.png", "--hfs", folder / "old.img"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(testsupport::readText(folder / "old.img"), "old");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{".hcwd", "big.img", "old.img", "part.img", "sun.pbm"}));
}

TEST(EncodeBinHex, HexbinDecodesItExactly)
{
    const ScratchFolder folder;
    placeSource(folder, someFixtures().front(), "sun.pbm");
    const Bytes fork = plainSave(folder, "sun.pbm");
    std::filesystem::create_directories(folder / "hex");
    const Outcome encoded = clitest::run({"encode", folder / "sun.pbm", "--binhex", "-o", folder / "hex/Sunset.hqx"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    // -3: the data fork, resource fork and header (.info, a MacBinary
    // header) as three files named after the Mac name.
    const Outcome decoded = runIn(folder / "hex", {"hexbin", "-3", "Sunset.hqx"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(readBytes(folder / "hex/Sunset.data") == fork);
    const Bytes info = readBytes(folder / "hex/Sunset.info");
    ASSERT_GE(info.size(), 128U);
    EXPECT_EQ(std::string(info.begin() + 1, info.begin() + 1 + info[1] + 1).substr(1), "Sunset");
    EXPECT_EQ(std::string(info.begin() + 65, info.begin() + 73), "PNTGMPNT");

    placeSource(folder, someFixtures().back(), "Moon.pbm");
    const Outcome many = clitest::run({"encode", folder / "sun.pbm", folder / "Moon.pbm", "--binhex", "-d",
                                       folder / "out"});
    ASSERT_EQ(many.status, 0) << many.err;
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written, (std::set<std::string>{"Moon.hqx", "sun.hqx"}));
}

TEST(EncodeAppleDouble, LsarAndUnarTakeTheSidecarForItsDataFork)
{
    const ScratchFolder folder;
    placeSource(folder, someFixtures().front(), "sun.pbm");
    const Bytes fork = plainSave(folder, "sun.pbm");
    const Outcome encoded = clitest::run({"encode", folder / "sun.pbm", "--appledouble", "-d", folder / "art"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_TRUE(readBytes(folder / "art/sun.mac") == fork);
    const containers::Found sidecar = containers::appleSingleFound(readBytes(folder / "art/._sun.mac"));
    EXPECT_EQ(sidecar.file.macName, "sun.mac");
    EXPECT_EQ(sidecar.file.modified, OLD_DATE);

    const Outcome zipped = runIn(folder / "art", {"bsdtar", "--format", "zip", "-cf", "../art.zip", "sun.mac", "._sun.mac"});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    const Outcome listed = runIn(folder.path(), {"lsar", "-j", "art.zip"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"XADFileType\": 1347310663"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"XADFileCreator\": 1297108564"), std::string::npos) << listed.out;
    const Outcome unpacked = runIn(folder.path(), {"unar", "-q", "-o", "unpacked", "art.zip"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_TRUE(readBytes(folder / "unpacked/sun.mac") == fork);

    // A sidecar needs a folder beside its file.
    const Outcome streamed = clitest::run({"encode", folder / "sun.pbm", "--appledouble", "-o", "-"});
    EXPECT_EQ(streamed.status, 1);
    EXPECT_EQ(streamed.out, "");
}

} // namespace
} // namespace containertest

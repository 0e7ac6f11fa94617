// File services: the open flags and permission bits on the real file system,
// and the counts and positions that read, write and seek report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/hostkrn.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
class FileServices : public ::testing::Test {
protected:
    // Gives each test a folder named after its suite and test, so tests that run side by side do
    // not meet in one folder. What an earlier, broken-off run left under the same name goes first,
    // because the cases rely on files being missing.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("hostkrn-") + info->test_suite_name() + "-" + info->name();
        // Parameterised tests have slashes in their names, and a slash here would make nested
        // folders instead of one.
        for (char& c : name) {
            if (c == '/') {
                c = '-';
            }
        }
        folder_ = fs::temp_directory_path() / name;
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        // With an error code passed in, the file system calls report failures there instead of
        // throwing, so a failed cleanup does not fail the test.
        std::error_code ignored;
        // Permissions come back before the removal: a folder must be writable to unlink its
        // entries, and Windows refuses to delete a read-only file such as the one the permission
        // test makes.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::string path(const char* name) const { return (folder_ / name).string(); }

    // Binary mode keeps line ends as given. The stream is a temporary, so it is flushed and closed
    // when the statement ends, before a test opens the file through the kernel.
    void writeFile(const std::string& file, const std::string& contents) const
    {
        std::ofstream(file, std::ios::binary) << contents;
    }

    // Sizes the string from the file system and then fills it. The open-flag test calls this while
    // its handle is still open, so bytes held back in a buffer by krnFileWrite would show up as
    // missing.
    [[nodiscard]] static std::string contentsOf(const std::string& file)
    {
        std::string contents(static_cast<std::size_t>(fs::file_size(file)), '\0');
        std::ifstream(file, std::ios::binary).read(contents.data(), static_cast<std::streamsize>(contents.size()));
        return contents;
    }

    fs::path folder_;
};

// Closes a handle the test opened.
class Handle {
public:
    // Takes a failed open as well: a negative value is kept, open() reports false and the
    // destructor leaves it alone. Zero counts as a valid handle.
    explicit Handle(KrnFile file) : file_(file) {}
    ~Handle()
    {
        if (file_ >= 0) {
            static_cast<void>(krnFileClose(file_));
        }
    }
    // A copy would close the same handle a second time, perhaps after its number had gone to
    // another file.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[nodiscard]] KrnFile get() const { return file_; }
    [[nodiscard]] bool open() const { return file_ >= 0; }

private:
    KrnFile file_;
};

constexpr std::uint32_t loadFlags = KRN_OPEN_BINARY;
constexpr std::uint32_t saveFlags =
    KRN_OPEN_BINARY | KRN_OPEN_READ_WRITE | KRN_OPEN_CREATE | KRN_OPEN_TRUNCATE;

// One open and what must follow. contentsAfter is null where the open fails, as it is not looked
// at then; where the open succeeds but writing does not, it holds the untouched contents.
struct OpenCase {
    const char* what;
    bool fileExists;
    std::uint32_t flags;
    std::uint32_t mode;
    bool opens;
    bool writes;              // a write through the handle succeeds
    const char* contentsAfter; // the file after a write of "NEW" (if it opened)
};

TEST_F(FileServices, OpenFlagsMapOntoTheSystem)
{
    // The write starts at offset 0 and nothing is appended: without truncation "NEW" replaces
    // "old" in "oldcontents" and leaves "NEWcontents", with truncation just "NEW" remains.
    const OpenCase cases[] = {
        {"missing, read only", false, loadFlags, KRN_PERMIT_READ, false, false, nullptr},
        {"missing, read-write without create", false, KRN_OPEN_BINARY | KRN_OPEN_READ_WRITE,
         KRN_PERMIT_WRITE, false, false, nullptr},
        {"missing, the save's flags", false, saveFlags, KRN_PERMIT_WRITE, true, true, "NEW"},
        {"existing, the save's flags cut it", true, saveFlags, KRN_PERMIT_WRITE, true, true, "NEW"},
        {"existing, read-write keeps the rest", true, KRN_OPEN_BINARY | KRN_OPEN_READ_WRITE,
         KRN_PERMIT_WRITE, true, true, "NEWcontents"},
        {"existing, read only refuses writes", true, loadFlags, KRN_PERMIT_READ, true, false,
         "oldcontents"},
        {"existing, truncate without create", true, KRN_OPEN_BINARY | KRN_OPEN_READ_WRITE | KRN_OPEN_TRUNCATE,
         0, true, true, "NEW"},
        {"missing, create read only", false, KRN_OPEN_BINARY | KRN_OPEN_CREATE, KRN_PERMIT_READ,
         true, false, ""},
        {"unknown flag bit", true, loadFlags | 0x0001u, KRN_PERMIT_READ, false, false, nullptr},
        {"unknown permission bit", true, loadFlags, KRN_PERMIT_READ | 0x40u, false, false, nullptr},
    };
    int index = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of its own for each case, case0, case1 and so on, so that one created by an
        // earlier case cannot make a "missing" case pass or fail.
        const std::string file = path(("case" + std::to_string(index++)).c_str());
        if (c.fileExists) {
            writeFile(file, "oldcontents");
        }
        const Handle handle(krnFileOpen(file.c_str(), c.flags, c.mode));
        // Stops the whole test on a mismatch, since the checks below depend on whether there is a
        // handle.
        ASSERT_EQ(handle.open(), c.opens);
        if (!c.opens) {
            // A refused open must have no side effect: a missing file stays missing and an
            // existing one stays there.
            EXPECT_EQ(fs::exists(file), c.fileExists);
            continue;
        }
        const std::int32_t written = krnFileWrite(handle.get(), "NEW", 3);
        EXPECT_EQ(written, c.writes ? 3 : -1);
        EXPECT_EQ(contentsOf(file), c.contentsAfter);
    }
}

TEST_F(FileServices, PermissionBitsSetTheCreatedFilesMode)
{
    const std::string writable = path("writable");
    const std::string readOnly = path("readonly");
    {
        // The inner block closes both handles before the modes are read back.
        const Handle a(krnFileOpen(writable.c_str(), saveFlags, KRN_PERMIT_WRITE));
        const Handle b(krnFileOpen(readOnly.c_str(), saveFlags, KRN_PERMIT_READ));
        ASSERT_TRUE(a.open());
        ASSERT_TRUE(b.open());
        // The mode limits later opens, not the one that created the file.
        EXPECT_EQ(krnFileWrite(b.get(), "x", 1), 1);
    }
    // The checks look at the owner's bits alone, because on POSIX the umask commonly clears bits
    // of the group and others.
    EXPECT_NE(fs::status(writable).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(fs::status(readOnly).permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST_F(FileServices, NoPathOrAFolderDoesNotOpen)
{
    EXPECT_LT(krnFileOpen(nullptr, loadFlags, KRN_PERMIT_READ), 0);
    EXPECT_LT(krnFileOpen(folder_.string().c_str(), loadFlags, KRN_PERMIT_READ), 0);
    EXPECT_LT(krnFileOpen("", loadFlags, KRN_PERMIT_READ), 0);
}

TEST_F(FileServices, ReadWriteAndSeekReportCountsAndPositions)
{
    const std::string file = path("data");
    const Handle handle(krnFileOpen(file.c_str(), saveFlags, KRN_PERMIT_WRITE));
    ASSERT_TRUE(handle.open());
    // More than 16 bits can count: a size cut to 16 bits would come back as 70000 - 65536 = 4464.
    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats after 256 bytes, so data shifted by less than that does not compare
        // equal.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_EQ(krnFileWrite(handle.get(), bytes.data(), 70000), 70000);
    EXPECT_EQ(krnFileWrite(handle.get(), bytes.data(), 0), 0);

    // The write left the position at 70000, so reading back needs a rewind.
    EXPECT_EQ(krnFileSeek(handle.get(), 0, KRN_SEEK_SET), 0);
    std::vector<std::uint8_t> back(60000);
    EXPECT_EQ(krnFileRead(handle.get(), back.data(), 60000), 60000);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin()));
    EXPECT_EQ(krnFileRead(handle.get(), back.data(), 60000), 10000) << "short at the end";
    EXPECT_EQ(krnFileRead(handle.get(), back.data(), 60000), 0) << "nothing past the end";
    // The short read filled the buffer from its start: byte 60000 is 420000 mod 256 = 160, while
    // the first read had put 0 there.
    EXPECT_EQ(back[0], bytes[60000]);

    // Seek returns the new position from the start of the file: 70000 - 10 = 69990, then 5 further
    // on is 69995.
    EXPECT_EQ(krnFileSeek(handle.get(), -10, KRN_SEEK_END), 69990);
    EXPECT_EQ(krnFileSeek(handle.get(), 5, KRN_SEEK_CUR), 69995);
    EXPECT_EQ(krnFileSeek(handle.get(), 100, KRN_SEEK_SET), 100);
    EXPECT_EQ(krnFileSeek(handle.get(), -1, KRN_SEEK_SET), -1);
    EXPECT_EQ(krnFileSeek(handle.get(), 0, 3), -1) << "unknown origin";
    std::array<std::uint8_t, 4> four{};
    EXPECT_EQ(krnFileRead(handle.get(), four.data(), 4), 4) << "a failed seek does not move";
    // Both refused seeks must leave the position at 100, where the byte is 700 mod 256 = 188; at
    // the start it would be 0.
    EXPECT_EQ(four[0], bytes[100]);
}

TEST_F(FileServices, BadHandlesAndCountsFail)
{
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_LT(krnFileRead(-1, buffer.data(), 8), 0);
    EXPECT_LT(krnFileWrite(-1, buffer.data(), 8), 0);
    EXPECT_LT(krnFileSeek(-1, 0, KRN_SEEK_SET), 0);
    EXPECT_LT(krnFileClose(-1), 0);

    const std::string file = path("data");
    writeFile(file, "12345678");
    const KrnFile handle = krnFileOpen(file.c_str(), loadFlags, KRN_PERMIT_READ);
    ASSERT_GE(handle, 0);
    EXPECT_LT(krnFileRead(handle, nullptr, 8), 0);
    // 0x80000000 is the first count that the signed 32-bit result could not report back.
    EXPECT_LT(krnFileRead(handle, buffer.data(), 0x80000000u), 0) << "count beyond 31 bits";
    EXPECT_EQ(krnFileClose(handle), KRN_OK);
    // Nothing is opened between the close and these two calls, since a new file could take over
    // the number and make them succeed.
    EXPECT_LT(krnFileRead(handle, buffer.data(), 8), 0) << "closed";
    EXPECT_LT(krnFileClose(handle), 0) << "closed twice";
}

#ifndef _WIN32
// A pipe hands over its bytes in pieces: one read must still gather them all.
TEST_F(FileServices, ReadGathersPartialTransfers)
{
    // The pipe's descriptors go straight into the file services, so a KrnFile is a plain
    // descriptor number here. ends[0] reads and ends[1] writes.
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe(ends.data()), 0);
    std::vector<std::uint8_t> sent(3000);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<std::uint8_t>(i);
    }
    // Three pieces of 1000 bytes with pauses between them, so a single system read is likely to
    // return just the first.
    std::thread writer([&] {
        for (std::size_t offset = 0; offset < sent.size(); offset += 1000) {
            EXPECT_EQ(krnFileWrite(ends[1], sent.data() + offset, 1000), 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Closing the write end gives the reader its end of file. Without it the read, which asks
        // for 1000 bytes more than are sent, would wait forever.
        EXPECT_EQ(krnFileClose(ends[1]), KRN_OK);
    });
    std::vector<std::uint8_t> received(4000);
    EXPECT_EQ(krnFileRead(ends[0], received.data(), 4000), 3000) << "everything up to the end";
    writer.join();
    received.resize(3000);
    EXPECT_EQ(received, sent);
    EXPECT_EQ(krnFileClose(ends[0]), KRN_OK);
}
#endif

#ifndef _WIN32
// A named pipe opened for reading waits for its writer, as cat's open does,
// and then reads what the writer sends. The writer here comes late; it
// opens without waiting, so it fails rather than hangs if no reader is
// there.
TEST_F(FileServices, NamedPipeOpensWhenItsWriterComes)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::array<std::uint8_t, 5> sent{'b', 'y', 't', 'e', 's'};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int fd = -1;
        // A non-blocking open for writing fails while no reader has the pipe open, so it is tried
        // up to 100 times, 20 ms apart, about two seconds in all.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Leaves the thread's function alone; the test itself goes on to the join.
        ASSERT_GE(fd, 0) << "no reader came";
        EXPECT_EQ(::write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        ::close(fd);
    });
    const Handle reading(krnFileOpen(fifo.c_str(), loadFlags, KRN_PERMIT_READ));
    std::array<std::uint8_t, 16> received{};
    // A failed open must not end the test here: destroying a thread that was not joined terminates
    // the program, so the assertion waits until after the join.
    const std::int32_t got = reading.open() ? krnFileRead(reading.get(), received.data(), 16) : -1;
    writer.join();
    ASSERT_TRUE(reading.open());
    EXPECT_EQ(got, 5);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin()));
}
#endif

} // namespace

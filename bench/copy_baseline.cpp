// The baseline of the batch measurement: the same files read and the same
// number of bytes written as `macpaint decode IN... -d OUT` does, with no
// decoding and no encoding in between (bench/bench.sh batch runs it).
//
// Each input is read whole; then a file named like the program's output
// (the input's name with the extension .png) is written in OUT with as many
// bytes as the program's output of that input in REFERENCE. The files are
// shared out among N threads as the program shares them out.
//
//   plain      create, one write, close
//   published  as the program publishes an output: in a private folder
//              beside it, created anew, written, flushed to the disk, renamed
//              onto its name, the folder removed
//
// Usage: copy_baseline plain|published -j N REFERENCE OUT IN...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) {
            (void)::close(fd_);
        }
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

[[nodiscard]] bool readWhole(const std::string& path, std::vector<char>& bytes)
{
    const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    return ::read(in.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

[[nodiscard]] bool writeWhole(const std::string& path, const std::vector<char>& bytes, int flags)
{
    const Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666));
    return out.get() >= 0 &&
           ::write(out.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

[[nodiscard]] bool flush(const std::string& path)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.get() >= 0 && ::fsync(file.get()) == 0;
}

[[nodiscard]] bool publish(const fs::path& output, const std::vector<char>& bytes)
{
    std::string folder = (output.parent_path() / ".baseline-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    const std::string staged = folder + "/" + output.filename().string();
    const bool done = writeWhole(staged, bytes, O_EXCL) && flush(staged) &&
                      std::rename(staged.c_str(), output.c_str()) == 0;
    if (!done) {
        (void)std::remove(staged.c_str());
    }
    (void)::rmdir(folder.c_str());
    return done;
}

struct Job {
    bool published;
    fs::path reference;
    fs::path out;
    std::vector<std::string> inputs;
};

[[nodiscard]] bool copyOne(const Job& job, const std::string& input, std::vector<char>& bytes)
{
    const fs::path name = fs::path(input).filename().replace_extension(".png");
    struct stat reference {};
    if (!readWhole(input, bytes) || ::stat((job.reference / name).c_str(), &reference) != 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(reference.st_size));
    const fs::path output = job.out / name;
    return job.published ? publish(output, bytes) : writeWhole(output, bytes, O_TRUNC);
}

} // namespace

int main(int argc, char** argv)
{
    const bool known = argc >= 7 && (std::strcmp(argv[1], "plain") == 0 ||
                                     std::strcmp(argv[1], "published") == 0);
    if (!known || std::strcmp(argv[2], "-j") != 0) {
        std::fputs("usage: copy_baseline plain|published -j N REFERENCE OUT IN...\n", stderr);
        return EXIT_FAILURE;
    }
    const Job job{std::strcmp(argv[1], "published") == 0, argv[4], argv[5],
                  std::vector<std::string>(argv + 6, argv + argc)};
    const auto threads = static_cast<std::size_t>(std::max(1, std::atoi(argv[3])));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto worker = [&] {
        std::vector<char> bytes;
        for (std::size_t i = next++; i < job.inputs.size(); i = next++) {
            if (!copyOne(job, job.inputs[i], bytes)) {
                ++failed;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) {
            pool.emplace_back(worker);
        }
        worker();
    }
    if (failed != 0) {
        std::fprintf(stderr, "copy_baseline: %zu of %zu files failed\n", failed.load(),
                     job.inputs.size());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

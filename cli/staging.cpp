/*
 * Stages an output in a private folder next to its destination and moves it into place with a
 * rename. The constructor makes the folder, the caller writes to the staged path, and commit
 * flushes and renames; the destructor clears away whatever is left, committed or not. An
 * OutputStream writing the staged file has to be closed before commit, or bytes still in its
 * buffer miss the flush.
 */
#include "cli/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/errors.h"

namespace cli {
namespace {

[[nodiscard]] std::string folderOf(const std::string& output)
{
    const std::filesystem::path parent = std::filesystem::path(output).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Makes a folder named like "DIR/.macpaint-Xk3f9a"; only this process can
// use it.
[[nodiscard]] std::string makePrivateFolder(const std::string& output)
{
    const std::string folder = folderOf(output);
    std::string pattern = folder + "/.macpaint-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw Failure(output, "cannot create a file in " + folder + ": " + systemError(errno));
    }
    return std::string(buffer.data());
}

void flushToDisk(const std::string& path, const std::string& subject)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw Failure(subject, "cannot write: " + systemError(errno));
    }
    const int synced = ::fsync(descriptor);
    // Saved at once, because close may change errno before the message is made.
    const int error = errno;
    (void)::close(descriptor);
    if (synced != 0) {
        throw Failure(subject, "cannot write: " + systemError(error));
    }
}

// Makes the subfolders of a path inside the private folder. A part that
// would lead out of the folder, or name the folder itself, is refused.
void makeSubfolders(const std::string& folder, const std::string& name, const std::string& output)
{
    std::filesystem::path inside;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Refuses a leading, doubled or trailing '/' too, as each yields an empty part. For
        // "a/b.tmp" the loop makes "a" and returns at "b.tmp", which is left for the caller to
        // create.
        if (part.empty() || part == "." || part == "..") {
            throw Failure(output, "cannot stage the name '" + name + "'");
        }
        if (slash == std::string::npos) {
            return;
        }
        inside /= part;
        std::error_code error;
        // A folder that already exists is no error here, so several names can share one.
        std::filesystem::create_directory(std::filesystem::path(folder) / inside, error);
        if (error) {
            throw Failure(output, "cannot create a file in " + folder + ": " + error.message());
        }
        start = slash + 1;
    }
}

} // namespace

std::string outputFileName(const std::string& output)
{
    const std::string name = std::filesystem::path(output).filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw Failure(output, "not a file name");
    }
    return name;
}

StagedOutput::StagedOutput(std::string output, const std::string& stagedName)
    : output_(std::move(output)), folder_(makePrivateFolder(output_))
{
    // The destructor does not run for an object whose constructor throws, so the new folder must
    // be removed here.
    try {
        stagedPath_ = scratchPath(stagedName);
    } catch (const Failure&) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

StagedOutput::~StagedOutput()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string StagedOutput::scratchPath(const std::string& name) const
{
    makeSubfolders(folder_, name, output_);
    return folder_ + "/" + name;
}

// The flush comes before the rename so that the output's name does not come to stand for contents
// not yet on disk. If either step fails, the destructor still removes the folder.
void StagedOutput::commit()
{
    flushToDisk(stagedPath_, output_);
    if (std::rename(stagedPath_.c_str(), output_.c_str()) != 0) {
        throw Failure(output_, "cannot write: " + systemError(errno));
    }
}

OutputStream::OutputStream(const std::string& path, const std::string& subject)
    : subject_(subject), stream_(std::fopen(path.c_str(), "wbx"))
{
    if (stream_ == nullptr) {
        throw Failure(subject_, "cannot create: " + systemError(errno));
    }
}

OutputStream::~OutputStream()
{
    if (stream_ != nullptr) {
        (void)std::fclose(stream_);
    }
}

void OutputStream::close()
{
    // Call this once at most: stream_ is cleared first, so that the destructor does not close it
    // again even if this throws, and a second call would hand ferror a null stream.
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    // Read before fclose, which ends the stream's life; an earlier failed write may show only in
    // this flag.
    const bool failedBefore = std::ferror(stream) != 0;
    if (std::fclose(stream) != 0 || failedBefore) {
        throw Failure(subject_, "cannot write: " + systemError(errno));
    }
}

} // namespace cli

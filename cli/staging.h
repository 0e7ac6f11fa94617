// Output files that appear under their name only when they are complete.
//
// The file is written in a fresh private folder beside the output (same
// file system, so the final rename is atomic) and renamed onto the output's
// name on commit. Until then an existing file of that name is untouched;
// if the conversion fails, the folder and whatever is in it go away.
#ifndef CLI_STAGING_H
#define CLI_STAGING_H

#include <cstdio>
#include <string>

namespace cli {

class StagedOutput {
public:
    // `stagedName` is the file's path inside the folder; a '/' in it puts
    // the file in a subfolder, made here. Throws Failure naming the output
    // when the folders cannot be made.
    StagedOutput(std::string output, const std::string& stagedName);
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    [[nodiscard]] const std::string& stagedPath() const noexcept { return stagedPath_; }
    [[nodiscard]] const std::string& output() const noexcept { return output_; }

    // A path for a working file inside the folder (subfolders made as for
    // the staged name), gone with the folder.
    [[nodiscard]] std::string scratchPath(const std::string& name) const;

    // Flushes the staged file to disk and renames it onto the output.
    void commit();

private:
    std::string output_;
    std::string folder_;
    std::string stagedPath_;
};

// The last part of a path: what the output will be called in its folder.
// Throws Failure when the path names no file (empty, or ending in '/').
[[nodiscard]] std::string outputFileName(const std::string& output);

// A stdio stream on a new file, closed when the owner goes.
class OutputStream {
public:
    // Creates the file, which must not exist yet; Failure naming `subject`.
    OutputStream(const std::string& path, const std::string& subject);
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream();

    [[nodiscard]] std::FILE* get() const noexcept { return stream_; }

    // Closes the stream, reporting any write that failed on the way.
    void close();

private:
    std::string subject_;
    std::FILE* stream_;
};

} // namespace cli

#endif // CLI_STAGING_H

// An output file that appears only when it is complete.
//
// The data goes to a temporary file beside the target (same folder, so the final rename is
// atomic); commit() renames it into place. If the run fails, is destroyed without commit, or is
// interrupted by a signal, the temporary file is removed and the target is left as it was; if
// the process is killed outright (SIGKILL) only a hidden temporary file can remain,
// never a partial file under the target's name. Targets that are not regular files (/dev/null,
// a FIFO) are written directly, front to back.
#pragma once

#include <string>

namespace ve_cli {

// What to do when the target exists.
enum class ExistingOutput {
    Replace,        // replace a writable file; refuse a read-only one (the default)
    ReplaceAlways,  // -y: replace read-only files too
    Keep,           // -n: leave any existing file alone
};

class OutputFile {
  public:
    // Throws ToolError when the target cannot be written: a directory, a missing folder, no
    // permission, a read-only file system, a read-only file without ReplaceAlways.
    OutputFile(const std::string& target, ExistingOutput existing);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // True when the target exists and ExistingOutput::Keep asked to leave it: nothing is
    // opened, and the caller skips the job.
    static bool keptAsItIs(const std::string& target, ExistingOutput existing);

    int fd() const { return fd_; }
    // False for pipes, FIFOs and devices, which are written front to back.
    bool seekable() const { return seekable_; }
    // "output 'name'", for messages.
    const std::string& description() const { return description_; }
    // Closes the file and moves it into place. Throws ToolError if either step fails.
    void commit();

  private:
    void discard();

    std::string description_;
    std::string finalPath_;
    std::string temporaryPath_;
    int fd_ = -1;
    bool seekable_ = true;
    int cleanupSlot_ = -1;
    bool committed_ = false;
};

}  // namespace ve_cli

/*
 * Serialises ve's terminal output through one mutex and writes it with raw write() calls until
 * every byte is out. Messages builds a "ve: [subject: ]kind text" line and sends it to standard
 * error, where a failed write is dropped. A failed write to standard output becomes an exception
 * instead, and a reader that has gone gets its own exception type.
 */
#include "console.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "errors.h"

namespace ve_cli {
namespace {

// Both streams share this lock, so while one call is writing to either stream, no other thread can
// write to either of them.
std::mutex outputMutex;

// One line per message: line breaks inside a message (from a library's text) become spaces.
std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// write() directly, not stdio: nothing is buffered that a later failure could lose or repeat.
bool writeAll(int fd, std::string_view text, int& error) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        // An interrupted call wrote nothing, so the same remaining range is tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A zero return sets no errno, so EIO is reported for it.
            error = written < 0 ? errno : EIO;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

void printToStandardError(std::string_view text) {
    std::lock_guard lock(outputMutex);
    int error = 0;
    writeAll(STDERR_FILENO, text, error);
}

void printToStandardOutput(std::string_view text) {
    std::lock_guard lock(outputMutex);
    int error = 0;
    if (writeAll(STDOUT_FILENO, text, error)) return;
    // EPIPE means the reading end is closed; OutputClosed lets callers tell that apart from other
    // write failures.
    if (error == EPIPE) throw OutputClosed("the reader of standard output has gone");
    throw ToolError(fmt::format("cannot write standard output: {}", std::strerror(error)));
}

Messages::Messages(bool quiet, std::string subject) : quiet_(quiet), subject_(std::move(subject)) {}

void Messages::print(std::string_view kind, std::string_view text) const {
    std::string line = "ve: ";
    if (!subject_.empty()) line += subject_ + ": ";
    line += kind;
    line += oneLine(text);
    line += '\n';
    printToStandardError(line);
}

void Messages::note(std::string_view text) const {
    if (!quiet_) print("note: ", text);
}

void Messages::warning(std::string_view text) const {
    print("warning: ", text);
}

void Messages::error(std::string_view text) const {
    print("", text);
}

}  // namespace ve_cli

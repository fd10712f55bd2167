// ve's own writing to the terminal: messages on standard error, listings on standard output.
//
// Printing must never end ve by itself: a standard error that cannot be written (2>/dev/full, a
// closed pipe) loses the message and nothing else, and standard output reports its failures as
// ToolError (OutputClosed when its reader has gone), like any other output. Lines from parallel
// jobs do not interleave.
#pragma once

#include <string>
#include <string_view>

namespace ve_cli {

// Writes text to standard error as it is; failures are ignored.
void printToStandardError(std::string_view text);
// Writes text to standard output. Throws OutputClosed or ToolError when that fails.
void printToStandardOutput(std::string_view text);

// The notes and warnings of one job.
class Messages {
  public:
    // `quiet` hides notes (not warnings). `subject` ("song.wav") prefixes every line when
    // several jobs share the terminal.
    explicit Messages(bool quiet, std::string subject = {});
    // "ve: note: ...": what ve decided on the user's behalf.
    void note(std::string_view text) const;
    // "ve: warning: ...": the output differs from what was asked (samples clipped).
    void warning(std::string_view text) const;
    // "ve: ...": a failure; always printed.
    void error(std::string_view text) const;
    bool quiet() const { return quiet_; }

  private:
    void print(std::string_view kind, std::string_view text) const;

    bool quiet_;
    std::string subject_;
};

}  // namespace ve_cli

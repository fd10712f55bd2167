// The ways a run of ve can fail. Each carries a one-line message that names the problem and what
// would be accepted; the command line prints it and maps the kind to the exit code.
#pragma once

#include <stdexcept>

namespace ve_cli {

inline constexpr int kExitFailure = 1;  // bad input, unwritable output, a write error
inline constexpr int kExitUsage = 2;    // a command line that cannot be run as given

// Something about the files, streams or the machine went wrong.
class ToolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A malformed, out-of-range or conflicting option value.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The reader of a pipe ve writes to has gone (EPIPE), as when its output goes into 'head'. Not a
// failure of ve: the run ends quietly, the way command-line tools end when SIGPIPE stops them.
class OutputClosed : public ToolError {
  public:
    using ToolError::ToolError;
};

}  // namespace ve_cli

// ve analyze: levels, loudness, stereo image, mono compatibility and clipping of files, as a
// table or as JSON; for two files (typically before and after), the difference as well.
#pragma once

#include <string>
#include <vector>

namespace ve_cli {

// Returns the exit code: 1 when a file cannot be read (the others are still measured).
int runAnalyze(const std::vector<std::string>& files, bool json);

}  // namespace ve_cli

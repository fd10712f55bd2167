// Several inputs, each into its own output, in parallel jobs with one engine each. A failed file
// does not stop the others; the summary and the exit code say which failed.
#pragma once

#include <string>
#include <vector>

#include "process_command.h"

namespace ve_cli {

// The output path for `input` in `folder`: its name, with the extension of `type` when one is
// forced. Throws UsageError for standard input.
std::string batchOutputPath(const std::string& input, const std::string& folder,
                            const std::optional<OutputType>& type);

// Runs every request, `jobs` at a time. Returns the exit code: 0 when all succeeded (or were
// kept with -n), 1 when any failed.
int runBatch(const std::vector<ProcessRequest>& requests, int jobs, bool quiet);

}  // namespace ve_cli

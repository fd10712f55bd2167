// ve info: what this build offers (rates, back-ends, parameters, formats), or what audio files
// hold.
#pragma once

#include <string>
#include <vector>

namespace ve_cli {

// Returns the exit code: 1 when a file cannot be read (after describing the others).
int runInfo(const std::vector<std::string>& files);

}  // namespace ve_cli

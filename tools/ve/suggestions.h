// "Did you mean ...?" for mistyped commands and options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ve_cli {

// The candidate closest to `typed`: one it starts, or one within two edits (a letter missing,
// extra, changed or two swapped) for words of four letters or more, one edit for shorter ones;
// nullopt when none is that close or two are equally close.
std::optional<std::string> closestMatch(std::string_view typed,
                                        const std::vector<std::string>& candidates);

}  // namespace ve_cli

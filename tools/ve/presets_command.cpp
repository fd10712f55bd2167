/*
 * Prints one line per catalog entry: its key, engine name and description. Each entry whose path
 * starts with the first catalog folder is marked "(yours)". A footer follows, naming the first
 * folder as the place for the user's presets and the last as the factory set.
 */
#include "presets_command.h"

#include <fmt/format.h>

#include <cstdio>

#include "presets/preset_catalog.h"

namespace ve_cli {

int runPresets() {
    const auto folders = ve::presets::catalogFolders();
    const auto entries = ve::presets::catalog();
    for (const auto& entry : entries) {
        // rfind from position 0 only matches at the start, so this is a prefix test on the path.
        const bool own = entry.path.rfind(folders.front(), 0) == 0;
        std::printf("%s\n", fmt::format("{:<12} {:<15} {}{}", entry.key,
                                        ve::presets::engineName(entry.preset.engine),
                                        entry.preset.description, own ? " (yours)" : "")
                                .c_str());
    }
    std::printf(
        "\nUse one with --preset NAME. Your own presets (--save-preset FILE) go in\n%s;\n"
        "they hide factory presets of the same name. Factory presets: %s\n",
        folders.front().c_str(), folders.back().c_str());
    return 0;
}

}  // namespace ve_cli

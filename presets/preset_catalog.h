#pragma once
// Presets found by name: the user's own in $XDG_CONFIG_HOME/ve/presets/ (else
// ~/.config/ve/presets/), then the factory set installed beside the program
// (<prefix>/share/ve/presets, found from the running program's own path), else the factory set
// of the source tree the program was built from. A name matches a file's stem or the preset's
// "name", in any case; a user's preset hides a factory one of the same name.

#include <string>
#include <vector>

#include "presets/preset_file.h"

namespace ve::presets {

struct CatalogEntry {
    std::string key;  // the file's stem: "wide"
    std::string path;
    Preset preset;
};

// Folders searched, in order of precedence.
std::vector<std::string> catalogFolders();
// Every readable preset, user presets first; files that do not parse are left out.
std::vector<CatalogEntry> catalog();
// The preset called `name`; false with a message naming the known presets otherwise.
bool findPreset(const std::string& name, CatalogEntry* entry, std::string* error);

}  // namespace ve::presets

/*
 * Builds the ordered list of preset folders, reads every .json preset in them into one catalog,
 * and looks presets up in it by name. catalog walks the folders in catalogFolders' order and keeps
 * the first file of each lowercased stem. findPreset rebuilds the catalog on each call and returns
 * its first match, so a user preset wins over a factory one.
 */
#include "presets/preset_catalog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace ve::presets {
namespace {

namespace fs = std::filesystem;

// Lowercases byte by byte; the cast to unsigned char keeps bytes above 127 valid input for
// std::tolower.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

fs::path userFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored. Without HOME, the folder is taken relative to the
    // working directory.
    if (config != nullptr && config[0] == '/') return fs::path(config) / "ve" / "presets";
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : ".") / ".config" / "ve" / "presets";
}

}  // namespace

std::vector<std::string> catalogFolders() {
    std::vector<std::string> folders{userFolder().string()};
    std::error_code error;
    // The installed folder is derived from the running program's path: /usr/bin/ve gives
    // /usr/share/ve/presets.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = self.parent_path().parent_path() / "share" / "ve" / "presets";
        // The installed folder or the build's folder is searched, never both.
        if (fs::is_directory(installed, error)) {
            folders.push_back(installed.string());
            return folders;
        }
    }
    folders.push_back(VE_FACTORY_PRESET_DIR);
    return folders;
}

std::vector<CatalogEntry> catalog() {
    std::vector<CatalogEntry> entries;
    std::set<std::string> seen;
    for (const std::string& folder : catalogFolders()) {
        std::error_code error;
        std::vector<fs::path> files;
        // A missing folder sets `error` and yields no items, so that folder is skipped.
        for (const auto& item : fs::directory_iterator(folder, error))
            if (item.path().extension() == ".json") files.push_back(item.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            CatalogEntry entry;
            entry.key = file.stem().string();
            entry.path = file.string();
            // The stem is claimed before the file is loaded. A later file with the same stem in
            // any case is skipped even when this one fails to parse.
            if (!seen.insert(lower(entry.key)).second) continue;
            if (!load(entry.path, &entry.preset, nullptr)) continue;
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

bool findPreset(const std::string& name, CatalogEntry* found, std::string* error) {
    const std::vector<CatalogEntry> entries = catalog();
    for (const CatalogEntry& entry : entries) {
        // Matches the file stem or the preset's own name, ignoring case; the first entry in
        // catalog order wins.
        if (lower(entry.key) == lower(name) || lower(entry.preset.name) == lower(name)) {
            *found = entry;
            return true;
        }
    }
    if (error != nullptr) {
        std::string names;
        for (const CatalogEntry& entry : entries) names += (names.empty() ? "" : ", ") + entry.key;
        *error = "no preset called '" + name + "'; the presets are " +
                 (names.empty() ? "none (none installed)" : names);
    }
    return false;
}

}  // namespace ve::presets

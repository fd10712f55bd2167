/*
 * Turns a StoredState into a versioned JSON document and back, and keeps it on disk. ordered_json
 * keeps insertion order, so the file lists settings in settingKeys order. Reading runs every value
 * through Settings::parseValue, so the file obeys the same ranges as shell input. load falls back
 * to the defaults and moves an unusable file aside. save writes a temporary file beside the
 * target, syncs it, then renames it over the old one.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "presets/preset_file.h"

namespace ve::live {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
// parseState refuses a whole file whose "ve_live" field is missing or holds any other value.
constexpr int kFormatVersion = 1;

bool fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

}  // namespace

std::string defaultSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME/.config is used, and
    // "./.config" when HOME is unset.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : ".") / ".config";
    }
    return (base / "ve" / "live.json").string();
}

namespace {

Json settingsJson(const Settings& values) {
    Json settings = Json::object();
    for (const SettingKey& key : settingKeys()) {
        const float value = values.value(key.name);
        // Switches are stored as JSON booleans, using the same 0.5 threshold as switchOn.
        if (key.isSwitch)
            settings[key.name] = value >= 0.5f;
        else
            settings[key.name] = ve::presets::shortestDecimal(value);
    }
    return settings;
}

// Keys absent from the object keep the product defaults that *read already holds; the first bad
// entry stops the read with an error.
bool readSettings(const Json& settings, Settings* read, std::string* error) {
    if (!settings.is_object()) return fail(error, "\"settings\" is not an object");
    for (const auto& [name, value] : settings.items()) {
        const SettingKey* key = findKey(name);
        if (key == nullptr)
            return fail(error,
                        fmt::format("unknown setting '{}'; the settings are {}", name, keyNames()));
        std::string text;
        // Example: true on a switch becomes "on" and is accepted, while true on a number key
        // becomes "on" and is refused; the number 1 on a switch becomes "1" and is accepted.
        if (value.is_boolean())
            text = value.get<bool>() ? "on" : "off";
        else if (value.is_number())
            text = fmt::format("{}", value.get<double>());
        else
            return fail(error, fmt::format("the value of '{}' is neither a number nor true "
                                           "or false",
                                           name));
        std::string why;
        auto parsed = Settings::parseValue(*key, text, &why);
        if (!parsed) return fail(error, why);
        read->set(name, *parsed);
    }
    return true;
}

bool readText(const Json& object, const char* field, std::string* out, std::string* error) {
    // An absent field leaves *out at its existing value, which is empty for a new StoredState.
    if (!object.contains(field)) return true;
    if (!object[field].is_string())
        return fail(error, fmt::format("\"{}\" is not a string", field));
    *out = object[field].get<std::string>();
    return true;
}

}  // namespace

std::string formatState(const StoredState& state) {
    Json root = Json::object();
    // The fields are written in this order: version, global settings and preset, devices, then
    // previous_default; dump(2) indents by two spaces.
    root["ve_live"] = kFormatVersion;
    root["settings"] = settingsJson(state.settings);
    root["preset"] = state.preset;
    Json devices = Json::object();
    for (const auto& [name, device] : state.devices)
        devices[name] =
            Json{{"settings", settingsJson(device.settings)}, {"preset", device.preset}};
    root["devices"] = devices;
    root["previous_default"] = state.previousDefault;
    return root.dump(2) + "\n";
}

bool parseState(const std::string& text, StoredState* state, std::string* error) {
    // Passing false for allow_exceptions makes bad JSON return a discarded value instead of
    // throwing.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return fail(error, "it is not valid JSON");
    if (!root.is_object() || !root.contains("ve_live") || root["ve_live"] != kFormatVersion)
        return fail(error, fmt::format("it does not start with \"ve_live\": {}", kFormatVersion));
    // Everything is read into a local state and copied out only at the end, so *state is unchanged
    // on any failure.
    StoredState read;
    if (root.contains("settings") && !readSettings(root["settings"], &read.settings, error))
        return false;
    if (!readText(root, "preset", &read.preset, error) ||
        !readText(root, "previous_default", &read.previousDefault, error))
        return false;
    if (root.contains("devices")) {
        if (!root["devices"].is_object()) return fail(error, "\"devices\" is not an object");
        for (const auto& [name, entry] : root["devices"].items()) {
            if (!entry.is_object())
                return fail(error, fmt::format("the device '{}' is not an object", name));
            DeviceState device;
            if (entry.contains("settings") &&
                !readSettings(entry["settings"], &device.settings, error))
                return false;
            if (!readText(entry, "preset", &device.preset, error)) return false;
            read.devices[name] = device;
        }
    }
    *state = read;
    return true;
}

StoredState SettingsFile::load(std::vector<std::string>* warnings) const {
    StoredState state;
    std::ifstream file(path_, std::ios::binary);
    // A missing or unreadable file silently gives the defaults, with no warning and no move.
    if (!file) return state;
    std::stringstream text;
    text << file.rdbuf();
    std::string why;
    if (parseState(text.str(), &state, &why)) return state;

    // Kept aside, never overwritten: the user's hand-edits may be worth mending.
    std::string aside = path_ + ".damaged";
    // Example: if live.json.damaged already exists, the next free name among live.json.damaged.1,
    // .2 and so on is used.
    for (int n = 1; fs::exists(aside); ++n) aside = fmt::format("{}.damaged.{}", path_, n);
    std::error_code moved;
    // The error_code overload reports a failed rename without throwing, and the warning then says
    // the file was not moved.
    fs::rename(path_, aside, moved);
    if (warnings != nullptr)
        warnings->push_back(
            moved ? fmt::format("the settings in {} cannot be used ({}) nor moved aside ({}); "
                                "starting from the defaults",
                                path_, why, moved.message())
                  : fmt::format("the settings in {} cannot be used ({}); kept as {}, starting "
                                "from the defaults",
                                path_, why, aside));
    return StoredState{};
}

bool SettingsFile::save(const StoredState& state, std::string* error) const {
    const fs::path target(path_);
    std::error_code made;
    // An error here is ignored; a missing directory then shows up as a mkstemp failure.
    fs::create_directories(target.parent_path(), made);
    // The temporary file sits in the same directory, so the final rename stays on one filesystem
    // and replaces the old file in one step.
    const std::string temporary = path_ + ".XXXXXX";
    // mkstemp overwrites the XXXXXX in its argument, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return fail(error, fmt::format("cannot write {}: {}", path_, std::strerror(errno)));
    const std::string text = formatState(state);
    size_t written = 0;
    // The loop resumes after short writes and EINTR; any other error, or a write of zero bytes,
    // leaves written short so the save fails.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // The fsync makes the contents reach the disk before the rename lets the new name point at
    // them.
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    // errno is saved before fchmod and close can change it.
    const int savedErrno = errno;
    ::fchmod(fd, 0644);
    ::close(fd);
    // When this branch is taken, the temporary file is removed and the old file keeps its
    // contents.
    if (!complete || std::rename(name.data(), path_.c_str()) != 0) {
        // After a complete write, the failure came from rename, so its errno is reported;
        // otherwise the errno saved from the write or fsync is reported.
        const int why = complete ? errno : savedErrno;
        ::unlink(name.data());
        return fail(error, fmt::format("cannot write {}: {}", path_, std::strerror(why)));
    }
    return true;
}

}  // namespace ve::live

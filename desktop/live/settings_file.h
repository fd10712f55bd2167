#pragma once
// The settings `ve live` keeps between runs: $XDG_CONFIG_HOME/ve/live.json (else
// ~/.config/ve/live.json).
//
//   { "ve_live": 1,
//     "settings": { "enabled": true, "width": 150, ... },
//     "preset": "wide",
//     "devices": {
//       "alsa_output.usb-headset": { "settings": { "width": 80, ... }, "preset": "" } },
//     "previous_default": "alsa_output.pci-0000_00_1f.3.analog-stereo" }
//
// "settings" and "preset" are the global ones: a device seen for the first time starts from
// them, and they apply while the node plays into no device. Each device has its own once a
// setting was changed while playing into it (keyed by its node.name, which stays the same across
// reconnections).
//
// Written whole or not at all: a temporary file beside it, then a rename. A file that cannot be
// read as such (bad JSON, a value out of range) costs a warning: it is moved aside as
// live.json.damaged (the user may want it back), and the defaults are used.

#include <map>
#include <string>
#include <vector>

#include "live_settings.h"

namespace ve::live {

struct DeviceState {
    Settings settings;
    std::string preset;
};

struct StoredState {
    Settings settings;
    std::string preset;
    std::map<std::string, DeviceState> devices;
    // The default sink before `ve live --default` took its place, so that a stop (or a run after
    // a crash) can give the place back.
    std::string previousDefault;
};

std::string defaultSettingsPath();

class SettingsFile {
  public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The stored state, or the defaults when there is no file or it is damaged; warnings for
    // people are appended to *warnings.
    StoredState load(std::vector<std::string>* warnings) const;
    // False with a message when the file could not be written; the old file is then untouched.
    bool save(const StoredState& state, std::string* error) const;

  private:
    std::string path_;
};

// The JSON text of a state, and back (false with a message for anything not a valid state).
std::string formatState(const StoredState& state);
bool parseState(const std::string& text, StoredState* state, std::string* error);

}  // namespace ve::live

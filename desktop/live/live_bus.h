#pragma once
// The session-bus face of `ve live`: one well-known name, one object, one interface. Every
// front end (`ve live status|set|preset|stop`, `ve tray`, busctl or gdbus from a shell) talks
// to the running service through these names only.
//
// Interface org.ve.Live at /org/ve/Live, owned as org.ve.Live:
//   properties, one per setting, named as libve names them (ve_param_info.name), plus "enabled":
//     switches (enabled, bass_mono, mono_guard, level_match)   b   read/write
//     every other setting (width, spread, bass, ...)            d   read/write
//   status, read-only:
//     preset         s  the preset last loaded, "" once a setting moved away from it
//     device         s  node.name of the device whose settings are in use ("" before one is)
//     device_has_own_settings  b  false while a device uses the global settings
//     active_engine  s  "expander", "mono_to_stereo" (dual-mono sound) or "none"
//     rate           u  the graph's sample rate in Hz (0 before audio was negotiated)
//     quantum        u  frames of the last graph cycle (0 before the first)
//     latency        u  frames the engine delays the sound by
//     output_device  s  node.name of the device the node plays into ("" when unlinked)
//     flowing        b  whether graph cycles ran through the node in the last half second
//     connected      b  whether the service is connected to PipeWire
//   methods:
//     Set(as assignments)      "KEY=VALUE" each; all or nothing (a bad one changes nothing);
//                              stored for the device in use
//     SetForDevice(s device, as assignments)   the same for a device's own settings
//     LoadPreset(s name)       a preset by name (file stem or its "name", any case)
//     Presets() -> as          the names LoadPreset accepts
//     Stop()                   ends the service cleanly
//   Settings, "preset", "device" and "device_has_own_settings" announce changes with
//   org.freedesktop.DBus.Properties. PropertiesChanged; the status properties are read when wanted.
// Refusals are the error org.ve.Live.Error.InvalidValue with a message that names what is
// accepted.

namespace ve::live::bus {

inline constexpr const char* kServiceName = "org.ve.Live";
inline constexpr const char* kObjectPath = "/org/ve/Live";
inline constexpr const char* kInterface = "org.ve.Live";
inline constexpr const char* kInvalidValueError = "org.ve.Live.Error.InvalidValue";

}  // namespace ve::live::bus

/*
 * Parses the `ve live` command line with CLI11 and hands it on: each of the status, set, preset
 * and stop subcommands calls its client function, and with no subcommand the parsed ServiceOptions
 * start the service itself. The help footer of set is built from settingKeys(), so the keys and
 * ranges it lists follow the settings table. A parse error prints one line and returns 2, while a
 * help request ends through CLI11's own exit handling.
 */
#include "live_command.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "live_bus.h"
#include "live_client.h"
#include "live_service.h"
#include "live_settings.h"

namespace ve::live {

int runLiveCommand(int argc, char** argv) {
    CLI::App app{
        "Puts the whole desktop's sound through the stereo expander: a PipeWire sink "
        "(\"Stereo enhancer\") that plays into the real output. Without a command it "
        "runs the service; the commands talk to the running one",
        "ve live"};
    // Only the top-level flags fill these options, and they are read only when no subcommand runs.
    ServiceOptions options;
    app.add_flag("--default", options.node.makeDefault,
                 "Make the sink the default output, so that playing streams move to it at once; "
                 "the previous default comes back when ve live stops");
    app.add_option("--target", options.node.target,
                   "Play into this device (its node.name, as 'wpctl status' or 'pw-cli ls Node' "
                   "show) instead of the default output")
        ->type_name("NAME");
    app.add_option("--settings", options.settingsPath,
                   "The settings file (default: $XDG_CONFIG_HOME/ve/live.json)")
        ->type_name("FILE");

    bool json = false;
    auto* status = app.add_subcommand(
        "status",
        "Print the settings, the switches, the graph's rate and quantum, the output "
        "device, the latency and whether sound is flowing");
    status->add_flag("--json", json, "As JSON");

    std::vector<std::string> assignments;
    auto* set = app.add_subcommand(
        "set",
        "Change settings of the running service; they are kept for the output device in "
        "use (or, with --device, for another one)");
    std::string device;
    set->add_option("--device", device,
                    "The output device (its node.name, as 've live status' shows it) whose own "
                    "settings to change")
        ->type_name("NAME");
    std::string keys;
    // Worked example: a key with minimum 0, maximum 200 and unit "%" is listed as "0 to 200 %", a
    // switch as "on|off", and each name is padded to 22 columns.
    for (const SettingKey& key : settingKeys()) {
        std::string range = key.isSwitch ? "on|off"
                                         : fmt::format("{} to {}{}", key.minimum, key.maximum,
                                                       key.unit.empty() ? "" : " " + key.unit);
        keys += fmt::format("\n  {:<22} {}", key.name, range);
    }
    set->add_option("assignments", assignments, "KEY=VALUE ...")
        ->required()
        ->type_name("KEY=VALUE...");
    set->footer("Settings:" + keys +
                "\n\nExamples:\n  ve live set width=150\n  ve live set "
                "enabled=off\n  ve live set bass=120 bass_mono=on\n  ve live set --device "
                "alsa_output.usb-headset width=80");

    std::string presetName;
    auto* preset = app.add_subcommand("preset", "Load a preset by name");
    preset->add_option("name", presetName, "wide, subtle, mono-safe or one of your own")
        ->required();
    auto* stop = app.add_subcommand("stop", "End the running service");
    // Zero subcommands runs the service, and two or more is a parse error, so at most one of the
    // checks below succeeds.
    app.require_subcommand(0, 1);
    app.footer(fmt::format(
        "The service owns {} on the session bus; its settings persist in "
        "$XDG_CONFIG_HOME/ve/live.json.\n\nExamples:\n  systemctl --user enable --now ve-live\n"
        "  ve live status\n  ve live set width=150\n  ve live preset wide\n  ve live --default",
        bus::kServiceName));

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success is thrown for --help, and app.exit prints the help and returns its status.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A single line replaces CLI11's longer message, and usage errors exit with 2.
        std::fprintf(stderr, "ve live: %s; see 've live --help'\n", e.what());
        return 2;
    }
    // Top-level flags given together with a subcommand are parsed but have no effect.
    if (status->parsed()) return printStatus(json);
    if (set->parsed()) return setSettings(assignments, device);
    if (preset->parsed()) return loadPreset(presetName);
    if (stop->parsed()) return stopService();
    return runService(options);
}

}  // namespace ve::live

#pragma once
// What the tray shows of `ve live`: its three switches as the supervisor core mirrors them, and
// the width and presets, which only the menu and the tooltip show.

#include <string>
#include <vector>

#include "desktop/tray/tray_icons.h"

namespace ve::tray {

struct TrayView {
    bool connected = false;
    bool enhancement = true;  // switch 0x40
    bool bassMono = false;    // switch 0x20
    bool monoGuard = false;   // switch 0x10
    double width = 100;       // %
    std::string preset;       // "" once a setting moved away from the preset last loaded
    std::vector<std::string> presets;
    std::vector<double> widthSteps;  // the menu's width choices, %

    bool operator==(const TrayView&) const = default;
};

TrayIcon iconOf(const TrayView& view);
// "Enhancement on, bass mono off, mono guard off, width 150 %", or why there is nothing to say.
std::string tooltipText(const TrayView& view);
// "150 %", as the menu and the tooltip write a width.
std::string widthText(double width);
// Five steps across the library's published width range.
std::vector<double> widthSteps();

}  // namespace ve::tray

/*
 * Turns a TrayView into what the tray item shows: the icon picked from the connection and the
 * enhancement switch, the tooltip sentence, the width as whole-percent text, and the width choices
 * offered by the menu. Each function depends only on its arguments, except widthSteps, which reads
 * the library's parameter info.
 */
#include "desktop/tray/tray_view.h"

#include <cmath>

#include "ve.h"

namespace ve::tray {

TrayIcon iconOf(const TrayView& view) {
    if (!view.connected) return TrayIcon::Disconnected;
    return view.enhancement ? TrayIcon::On : TrayIcon::Off;
}

// lround rounds halves away from zero, so 149.5 gives "150 %" and 149.4 gives "149 %".
std::string widthText(double width) {
    return std::to_string(long(std::lround(width))) + " %";
}

std::string tooltipText(const TrayView& view) {
    if (!view.connected) return "Not connected to ve live";
    auto onOff = [](bool on) { return on ? std::string("on") : std::string("off"); };
    std::string text = "Enhancement " + onOff(view.enhancement) + ", bass mono " +
                       onOff(view.bassMono) + ", mono guard " + onOff(view.monoGuard) +
                       ", width " + widthText(view.width);
    // When no preset name is held, the tooltip leaves out the preset part.
    if (!view.preset.empty()) text += ", preset " + view.preset;
    return text;
}

std::vector<double> widthSteps() {
    const ve_param_info* info = ve_param_get_info(VE_PARAM_WIDTH);
    // Without parameter info the range falls back to 0 to 200.
    double low = info ? info->minimum : 0.0, high = info ? info->maximum : 200.0;
    std::vector<double> steps;
    constexpr int kSteps = 5;
    // The steps are evenly spaced and include both ends, so a range of 0 to 200 gives 0, 50, 100,
    // 150, 200.
    for (int i = 0; i < kSteps; ++i) steps.push_back(low + (high - low) * i / (kSteps - 1));
    return steps;
}

}  // namespace ve::tray

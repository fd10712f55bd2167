#pragma once
// The tray's item as an org.kde.StatusNotifierItem: it owns the name
// org.kde.StatusNotifierItem-PID-1, exports the item at /StatusNotifierItem with its menu at
// /MenuBar, and registers with the panel's org.kde.StatusNotifierWatcher. Panels read the item
// with Properties.GetAll after NewIcon, NewToolTip or NewStatus; the icon is both a themed name
// (installed into hicolor) and pixels, for panels that cannot find the theme.

#include <sdbus-c++/sdbus-c++.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/tray/tray_view.h"

namespace ve::tray {

class StatusNotifierItem {
  public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    StatusNotifierItem(sdbus::IConnection& bus, std::function<void()> onActivate);

    const std::string& busName() const { return busName_; }
    // Registers with the watcher; false (with the watcher's error) when there is none.
    bool registerWithWatcher(std::string* error);
    void show(const TrayView& view);

  private:
    using Pixmaps = std::vector<sdbus::Struct<int32_t, int32_t, std::vector<uint8_t>>>;
    Pixmaps pixmaps(TrayIcon icon) const;

    sdbus::IConnection& bus_;
    std::string busName_;
    std::unique_ptr<sdbus::IObject> object_;
    std::function<void()> onActivate_;
    TrayIcon icon_ = TrayIcon::Disconnected;
    std::string tooltip_;
};

}  // namespace ve::tray

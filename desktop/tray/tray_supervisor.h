#pragma once
// `ve tray` running: the supervisor core with the desktop as its shell. The core's icon is the
// item's icon, its requests become property sets on `ve live`, its close request is Stop(),
// and the bus's name-owner signals for org.ve.Live are the connection and the disconnect.

#include <sdbus-c++/sdbus-c++.h>

#include <memory>

#include "desktop/tray/dbus_menu.h"
#include "desktop/tray/event_loop.h"
#include "desktop/tray/live_protocol.h"
#include "desktop/tray/live_starter.h"
#include "desktop/tray/status_notifier_item.h"
#include "supervisor/core/supervisor_core.h"

namespace ve::tray {

class TraySupervisor : public supervisor_core::Shell {
  public:
    explicit TraySupervisor(sdbus::IConnection& bus);
    // Starts ve live if needed and runs until it has gone; returns the exit status.
    int run();

    // The core's shell.
    void showIcon(supervisor_core::Icon icon) override;
    void sendToApplication(unsigned command, supervisor_core::Value value) override;
    void closeLater() override;
    bool applicationRunning() override;
    void end() override;

  private:
    void onNameOwnerChanged(const std::string& name, const std::string& newOwner);
    void liveAppeared();
    void liveVanished();
    void onLiveProperties(const std::map<std::string, sdbus::Variant>& changed);
    void onMenuClicked(int32_t item);
    void registerItem();
    void refresh();
    bool nameHasOwner(const std::string& name);
    void fail(const std::string& headline, const std::string& detail);
    void setLiveProperty(const std::string& name, const sdbus::Variant& value);

    sdbus::IConnection& bus_;
    EventLoop loop_;
    supervisor_core::SupervisorCore core_;
    LiveStarter starter_;
    std::unique_ptr<sdbus::IProxy> busDaemon_;
    std::unique_ptr<sdbus::IProxy> live_;
    DbusMenu menu_;
    StatusNotifierItem item_;
    TrayView view_;
    bool liveOwned_ = false;
    bool toldNoWatcher_ = false;
};

}  // namespace ve::tray

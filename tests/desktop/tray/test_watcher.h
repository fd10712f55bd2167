#pragma once
// The panel's side of the StatusNotifierItem protocol, for tests: owns
// org.kde.StatusNotifierWatcher on the private bus, records the items that register, and reads
// an item as a panel does (Properties.GetAll, the menu's GetLayout, EventGroup clicks).

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ve::testing {

struct MenuEntry {
    int32_t id;
    std::string label;
    std::string toggleType;
    int32_t toggleState;
    bool enabled;
    std::vector<MenuEntry> children;
};

class TestWatcher {
  public:
    TestWatcher();
    ~TestWatcher();

    // The bus names items registered with, in order.
    std::vector<std::string> registered() const;
    // Whether a bus name has an owner now.
    bool nameHasOwner(const std::string& name);
    // The item's properties, as a panel reads them.
    std::map<std::string, sdbus::Variant> itemProperties(const std::string& item);
    std::string iconName(const std::string& item);
    std::vector<MenuEntry> menu(const std::string& item);
    // Clicks a menu entry as a version-3 panel does.
    void click(const std::string& item, int32_t id);
    void activate(const std::string& item);
    // The process of a bus name's owner.
    pid_t ownerPid(const std::string& name);

    sdbus::IConnection& connection() { return *connection_; }

  private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    mutable std::mutex mutex_;
    std::vector<std::string> registered_;
};

const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const std::string& label);

}  // namespace ve::testing

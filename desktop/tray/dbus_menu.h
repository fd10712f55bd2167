#pragma once
// The item's menu as com.canonical.dbusmenu (version 3): the three switches as checkmarks, the
// presets and width steps as radio items in submenus, and Quit. Panels fetch the whole layout
// and fetch it again on LayoutUpdated, which every change of the view announces.
//
// Version 3 panels deliver clicks only through EventGroup and ask through AboutToShowGroup; the
// single-item Event and AboutToShow stay for older ones.

#include <sdbus-c++/sdbus-c++.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/tray/tray_view.h"

namespace ve::tray {

// Item identifiers.
enum MenuItem : int32_t {
    kMenuRoot = 0,
    kMenuEnhancement = 1,
    kMenuBassMono = 2,
    kMenuMonoGuard = 3,
    kMenuPresets = 5,
    kMenuWidth = 6,
    kMenuQuit = 8,
    kMenuFirstPreset = 100,  // + index in TrayView::presets
    kMenuFirstWidth = 200,   // + index in TrayView::widthSteps
};

class DbusMenu {
  public:
    static constexpr const char* kObjectPath = "/MenuBar";

    DbusMenu(sdbus::IConnection& bus, std::function<void(int32_t item)> onClicked);

    void show(const TrayView& view);
    uint32_t revision() const { return revision_; }

  private:
    using Properties = std::map<std::string, sdbus::Variant>;
    using Layout = sdbus::Struct<int32_t, Properties, std::vector<sdbus::Variant>>;
    struct Item {
        int32_t id;
        Properties properties;
        std::vector<Item> children;
    };

    Item build() const;
    const Item* find(const Item& from, int32_t id) const;
    Layout layoutOf(const Item& item, int32_t depth, const std::vector<std::string>& names) const;
    void clicked(int32_t id, const std::string& event);

    std::unique_ptr<sdbus::IObject> object_;
    std::function<void(int32_t)> onClicked_;
    TrayView view_;
    uint32_t revision_ = 1;
};

}  // namespace ve::tray

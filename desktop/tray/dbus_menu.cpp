/*
 * Serves the tray menu over the bus: each method call rebuilds the whole item tree from the stored
 * TrayView with build() and answers from that fresh tree. show() replaces the view, raises the
 * revision and emits LayoutUpdated so panels fetch the layout again. Clicks from Event or
 * EventGroup reach the onClicked callback as item identifiers. Identifiers come from the MenuItem
 * constants plus list indices, so the same view always yields the same ids.
 */
#include "desktop/tray/dbus_menu.h"

#include <algorithm>
#include <cmath>

namespace ve::tray {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

sdbus::Variant text(const std::string& value) {
    return sdbus::Variant(value);
}

}  // namespace

// ItemProperties pairs an item id with its properties; Event carries the id, event name, data and
// timestamp of one event in an EventGroup call.
DbusMenu::DbusMenu(sdbus::IConnection& bus, std::function<void(int32_t)> onClicked)
    : object_(sdbus::createObject(bus, kObjectPath)), onClicked_(std::move(onClicked)) {
    using ItemProperties = sdbus::Struct<int32_t, Properties>;
    using Event = sdbus::Struct<int32_t, std::string, sdbus::Variant, uint32_t>;

    object_->registerMethod("GetLayout")
        .onInterface(kInterface)
        .withInputParamNames("parentId", "recursionDepth", "propertyNames")
        .withOutputParamNames("revision", "layout")
        .implementedAs([this](int32_t parent, int32_t depth, const std::vector<std::string>& names)
                           -> std::tuple<uint32_t, Layout> {
            // Because the tree is rebuilt on every call, a reply always matches the view current
            // at that moment.
            Item root = build();
            const Item* item = find(root, parent);
            // An unknown parent id is answered with the standard InvalidArgs bus error.
            if (item == nullptr)
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs",
                                   "no menu item " + std::to_string(parent));
            // The panel compares this revision with the one announced in LayoutUpdated.
            return {revision_, layoutOf(*item, depth, names)};
        });
    object_->registerMethod("GetGroupProperties")
        .onInterface(kInterface)
        .withInputParamNames("ids", "propertyNames")
        .withOutputParamNames("properties")
        .implementedAs([this](const std::vector<int32_t>& ids, const std::vector<std::string>& names) {
            Item root = build();
            std::vector<ItemProperties> result;
            // An empty list of names means every property of the item.
            auto add = [&](const Item& item) {
                Properties chosen;
                for (const auto& [name, value] : item.properties)
                    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
                        chosen.emplace(name, value);
                result.emplace_back(item.id, chosen);
            };
            std::function<void(const Item&)> all = [&](const Item& item) {
                add(item);
                for (const Item& child : item.children) all(child);
            };
            // With no ids, every item is listed, depth first from the root.
            if (ids.empty())
                all(root);
            else
                for (int32_t id : ids)
                    if (const Item* item = find(root, id)) add(*item);
            return result;
        });
    object_->registerMethod("GetProperty")
        .onInterface(kInterface)
        .withInputParamNames("id", "name")
        .withOutputParamNames("value")
        .implementedAs([this](int32_t id, const std::string& name) {
            Item root = build();
            const Item* item = find(root, id);
            // Asking for a property an item lacks is an error; for example, Quit has no
            // "toggle-type".
            if (item == nullptr || !item->properties.count(name))
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs",
                                   "no property " + name + " on menu item " + std::to_string(id));
            return item->properties.at(name);
        });
    object_->registerMethod("Event")
        .onInterface(kInterface)
        .withInputParamNames("id", "eventId", "data", "timestamp")
        .implementedAs([this](int32_t id, const std::string& event, const sdbus::Variant&,
                              uint32_t) { clicked(id, event); });
    object_->registerMethod("EventGroup")
        .onInterface(kInterface)
        .withInputParamNames("events")
        .withOutputParamNames("idErrors")
        .implementedAs([this](const std::vector<Event>& events) {
            Item root = build();
            std::vector<int32_t> unknown;
            for (const Event& event : events) {
                // Known ids are dispatched in order, and unknown ones come back as idErrors.
                if (find(root, event.get<0>()) == nullptr)
                    unknown.push_back(event.get<0>());
                else
                    clicked(event.get<0>(), event.get<1>());
            }
            return unknown;
        });
    object_->registerMethod("AboutToShow")
        .onInterface(kInterface)
        .withInputParamNames("id")
        .withOutputParamNames("needUpdate")
        .implementedAs([](int32_t) { return false; });
    object_->registerMethod("AboutToShowGroup")
        .onInterface(kInterface)
        .withInputParamNames("ids")
        .withOutputParamNames("updatesNeeded", "idErrors")
        .implementedAs([this](const std::vector<int32_t>& ids)
                           -> std::tuple<std::vector<int32_t>, std::vector<int32_t>> {
            Item root = build();
            std::vector<int32_t> unknown;
            for (int32_t id : ids)
                if (find(root, id) == nullptr) unknown.push_back(id);
            // No item ever needs an update; only unknown ids are reported.
            return {std::vector<int32_t>{}, unknown};
        });
    object_->registerSignal("LayoutUpdated")
        .onInterface(kInterface)
        .withParameters<uint32_t, int32_t>("revision", "parent");
    object_->registerSignal("ItemsPropertiesUpdated")
        .onInterface(kInterface)
        .withParameters<std::vector<ItemProperties>,
                        std::vector<sdbus::Struct<int32_t, std::vector<std::string>>>>(
            "updatedProps", "removedProps");
    object_->registerSignal("ItemActivationRequested")
        .onInterface(kInterface)
        .withParameters<int32_t, uint32_t>("id", "timestamp");
    object_->registerProperty("Version").onInterface(kInterface).withGetter([] {
        return uint32_t(3);
    });
    object_->registerProperty("TextDirection").onInterface(kInterface).withGetter([] {
        return std::string("ltr");
    });
    object_->registerProperty("Status").onInterface(kInterface).withGetter([] {
        return std::string("normal");
    });
    object_->registerProperty("IconThemePath").onInterface(kInterface).withGetter([] {
        return std::vector<std::string>{};
    });
    // The registrations above become visible on the bus only after this call.
    object_->finishRegistration();
}

void DbusMenu::show(const TrayView& view) {
    // TrayView needs equality; an unchanged view sends no signal and keeps the revision.
    if (view == view_) return;
    view_ = view;
    // The revision starts at 1, so the first changed view announces 2.
    ++revision_;
    // Parent 0 is the root, which tells panels the whole tree changed.
    object_->emitSignal("LayoutUpdated").onInterface(kInterface).withArguments(revision_, int32_t(0));
}

void DbusMenu::clicked(int32_t id, const std::string& event) {
    // Only "clicked" events reach the callback; any other event id is ignored.
    if (event == "clicked" && onClicked_) onClicked_(id);
}

DbusMenu::Item DbusMenu::build() const {
    // While not connected, the toggles and submenus are disabled, but Quit stays enabled because
    // entry's own default is true.
    const bool live = view_.connected;
    auto entry = [&](int32_t id, const std::string& label, bool enabled = true) {
        return Item{id,
                    {{"label", text(label)}, {"enabled", sdbus::Variant(enabled)},
                     {"visible", sdbus::Variant(true)}},
                    {}};
    };
    auto toggle = [&](int32_t id, const std::string& label, const char* kind, bool on) {
        Item item = entry(id, label, live);
        item.properties["toggle-type"] = text(kind);
        // toggle-state is sent as an int32 of 1 or 0.
        item.properties["toggle-state"] = sdbus::Variant(int32_t(on ? 1 : 0));
        return item;
    };
    // Separators take ids 4 and 7, which are not among the MenuItem constants.
    auto separator = [](int32_t id) {
        return Item{id, {{"type", text("separator")}, {"visible", sdbus::Variant(true)}}, {}};
    };
    auto submenu = [&](int32_t id, const std::string& label) {
        Item item = entry(id, label, live);
        item.properties["children-display"] = text("submenu");
        return item;
    };

    Item presets = submenu(kMenuPresets, "Preset");
    // Example: the third preset gets id kMenuFirstPreset + 2, which is 102, and is checked when
    // its name equals view_.preset.
    for (size_t i = 0; i < view_.presets.size(); ++i)
        presets.children.push_back(toggle(kMenuFirstPreset + int32_t(i), view_.presets[i], "radio",
                                          view_.presets[i] == view_.preset));
    Item width = submenu(kMenuWidth, "Width");
    // Example: with steps 100 and 150 and a width of 149.7, only 150 is within 0.5, so only it is
    // checked; a width between steps checks none.
    for (size_t i = 0; i < view_.widthSteps.size(); ++i)
        width.children.push_back(toggle(kMenuFirstWidth + int32_t(i),
                                        widthText(view_.widthSteps[i]), "radio",
                                        std::abs(view_.widthSteps[i] - view_.width) < 0.5));
    // A Preset submenu with no presets is disabled even while connected.
    if (presets.children.empty()) presets.properties["enabled"] = sdbus::Variant(false);

    // The root has no label; it only holds the top-level items.
    Item root{kMenuRoot, {{"children-display", text("submenu")}}, {}};
    root.children = {toggle(kMenuEnhancement, "Enhancement", "checkmark", view_.enhancement),
                     toggle(kMenuBassMono, "Bass mono", "checkmark", view_.bassMono),
                     toggle(kMenuMonoGuard, "Mono guard", "checkmark", view_.monoGuard),
                     separator(4),
                     presets,
                     width,
                     separator(7),
                     entry(kMenuQuit, "Quit")};
    return root;
}

const DbusMenu::Item* DbusMenu::find(const Item& from, int32_t id) const {
    // The result points into the tree passed in, so it is valid only while that tree, a local in
    // each caller, lives.
    if (from.id == id) return &from;
    for (const Item& child : from.children)
        if (const Item* found = find(child, id)) return found;
    return nullptr;
}

// depth -1 is the whole tree, 0 the item alone.
DbusMenu::Layout DbusMenu::layoutOf(const Item& item, int32_t depth,
                                    const std::vector<std::string>& names) const {
    Properties properties;
    for (const auto& [name, value] : item.properties)
        if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
            properties.emplace(name, value);
    std::vector<sdbus::Variant> children;
    // Example: depth 1 gives the item and its children without grandchildren; a negative depth
    // stays -1, so the whole subtree is included.
    if (depth != 0)
        for (const Item& child : item.children)
            children.emplace_back(layoutOf(child, depth < 0 ? -1 : depth - 1, names));
    return Layout{item.id, properties, children};
}

}  // namespace ve::tray

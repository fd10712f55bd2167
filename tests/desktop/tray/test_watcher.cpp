/*
 * Plays the panel side of the tray protocol on the session bus. The constructor owns the watcher
 * name and exports a watcher object whose RegisterStatusNotifierItem stores each registering
 * service name under mutex_. It then runs the connection's event loop on a thread of its own, so
 * items can register while the test waits. The query methods build a proxy on that same connection
 * for each call: they read an item's properties, turn its dbusmenu layout into MenuEntry trees
 * through entryOf, and send clicks or Activate. registered() copies the list under the lock
 * because the event-loop thread appends to it.
 */
#include "test_watcher.h"

namespace ve::testing {

namespace {

// Used both as the bus name the watcher owns and as its interface name.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
using Layout = sdbus::Struct<int32_t, std::map<std::string, sdbus::Variant>, std::vector<sdbus::Variant>>;

// A dbusmenu layout is an id, a property map and children, where each child is a variant that
// wraps another layout; entryOf walks it recursively.
MenuEntry entryOf(const Layout& layout) {
    // Missing properties keep these defaults: an empty label and toggle type, toggleState -1 and
    // enabled true.
    MenuEntry entry{layout.get<0>(), {}, {}, -1, true, {}};
    const auto& properties = layout.get<1>();
    if (auto found = properties.find("label"); found != properties.end())
        entry.label = found->second.get<std::string>();
    if (auto found = properties.find("toggle-type"); found != properties.end())
        entry.toggleType = found->second.get<std::string>();
    if (auto found = properties.find("toggle-state"); found != properties.end())
        entry.toggleState = found->second.get<int32_t>();
    if (auto found = properties.find("enabled"); found != properties.end())
        entry.enabled = found->second.get<bool>();
    // Each child variant is unwrapped as a Layout and converted in turn, so the whole subtree is
    // copied.
    for (const sdbus::Variant& child : layout.get<2>()) entry.children.push_back(entryOf(child.get<Layout>()));
    return entry;
}

}  // namespace

TestWatcher::TestWatcher() : connection_(sdbus::createSessionBusConnection()) {
    connection_->requestName(kWatcher);
    object_ = sdbus::createObject(*connection_, "/StatusNotifierWatcher");
    object_->registerMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcher)
        .implementedAs([this](const std::string& service) {
            std::lock_guard lock(mutex_);
            registered_.push_back(service);
        });
    object_->registerMethod("RegisterStatusNotifierHost")
        .onInterface(kWatcher)
        .implementedAs([](const std::string&) {});
    // Answers true, so items see a host present and register their icon.
    object_->registerProperty("IsStatusNotifierHostRegistered").onInterface(kWatcher).withGetter([] {
        return true;
    });
    object_->registerProperty("ProtocolVersion").onInterface(kWatcher).withGetter([] {
        return int32_t(0);
    });
    object_->finishRegistration();
    // From here on, method handlers run on the loop's own thread.
    connection_->enterEventLoopAsync();
}

TestWatcher::~TestWatcher() {
    // Stops the loop thread before the members are destroyed, so no handler runs while object_
    // goes away.
    connection_->leaveEventLoop();
}

std::vector<std::string> TestWatcher::registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

bool TestWatcher::nameHasOwner(const std::string& name) {
    // Calls the bus daemon itself, synchronously, on the watcher's connection.
    auto daemon = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    daemon->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(owned);
    return owned;
}

pid_t TestWatcher::ownerPid(const std::string& name) {
    auto daemon = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    uint32_t pid = 0;
    // Reports the pid the bus daemon has for the connection that owns the name.
    daemon->callMethod("GetConnectionUnixProcessID")
        .onInterface("org.freedesktop.DBus")
        .withArguments(name)
        .storeResultsTo(pid);
    return pid_t(pid);
}

std::map<std::string, sdbus::Variant> TestWatcher::itemProperties(const std::string& item) {
    // The item's bus name is the destination, and its object lives at the fixed path
    // /StatusNotifierItem.
    auto proxy = sdbus::createProxy(*connection_, item, "/StatusNotifierItem");
    std::map<std::string, sdbus::Variant> properties;
    proxy->callMethod("GetAll")
        .onInterface("org.freedesktop.DBus.Properties")
        .withArguments(std::string("org.kde.StatusNotifierItem"))
        .storeResultsTo(properties);
    return properties;
}

std::string TestWatcher::iconName(const std::string& item) {
    // A failing bus call, for example when the item has gone, gives an empty name instead of an
    // exception.
    try {
        return itemProperties(item).at("IconName").get<std::string>();
    } catch (const sdbus::Error&) {
        return {};
    }
}

std::vector<MenuEntry> TestWatcher::menu(const std::string& item) {
    // The Menu property gives the object path of the item's dbusmenu.
    auto menuPath = itemProperties(item).at("Menu").get<sdbus::ObjectPath>();
    auto proxy = sdbus::createProxy(*connection_, item, menuPath);
    uint32_t revision = 0;
    Layout layout;
    // Parent 0 is the root, depth -1 asks for every level, and an empty name list asks for all
    // properties; the top-level entries are the root's children.
    proxy->callMethod("GetLayout")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(int32_t(0), int32_t(-1), std::vector<std::string>{})
        .storeResultsTo(revision, layout);
    return entryOf(layout).children;
}

void TestWatcher::click(const std::string& item, int32_t id) {
    auto menuPath = itemProperties(item).at("Menu").get<sdbus::ObjectPath>();
    auto proxy = sdbus::createProxy(*connection_, item, menuPath);
    using Event = sdbus::Struct<int32_t, std::string, sdbus::Variant, uint32_t>;
    std::vector<int32_t> errors;
    // Sends a single "clicked" event with a zero data value and a zero timestamp; the returned ids
    // of failed events are read but not checked.
    proxy->callMethod("EventGroup")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(std::vector<Event>{Event{id, "clicked", sdbus::Variant(int32_t(0)), 0u}})
        .storeResultsTo(errors);
}

void TestWatcher::activate(const std::string& item) {
    auto proxy = sdbus::createProxy(*connection_, item, "/StatusNotifierItem");
    // Sends Activate at the position (0, 0).
    proxy->callMethod("Activate").onInterface("org.kde.StatusNotifierItem").withArguments(int32_t(0), int32_t(0));
}

// Depth-first search that returns the first entry with the label at any depth; the pointer is only
// valid while the vector it points into lives.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, const std::string& label) {
    for (const MenuEntry& entry : entries) {
        if (entry.label == label) return &entry;
        if (const MenuEntry* found = findEntry(entry.children, label)) return found;
    }
    return nullptr;
}

}  // namespace ve::testing

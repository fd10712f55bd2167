/*
 * Exports the tray item on the session bus. The constructor claims a name that includes the
 * process id, then registers the org.kde.StatusNotifierItem properties, methods and signals on one
 * object and finishes registration. The icon name, pixmaps and tooltip are read through getters
 * from icon_ and tooltip_, so show only updates those fields and emits NewIcon or NewToolTip,
 * after which panels re-read them. registerWithWatcher announces busName_ to the watcher and can
 * be called again whenever a watcher appears.
 */
#include "desktop/tray/status_notifier_item.h"

#include <unistd.h>

#include "desktop/tray/dbus_menu.h"

namespace ve::tray {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
// These sizes are carried in IconPixmap and in the tooltip, and each one is redrawn on every read.
constexpr int kPixmapSizes[] = {16, 22, 32, 48};

}  // namespace

StatusNotifierItem::StatusNotifierItem(sdbus::IConnection& bus, std::function<void()> onActivate)
    : bus_(bus),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      onActivate_(std::move(onActivate)) {
    // tooltip_ starts from a default TrayView, so a tooltip read before the first show already has
    // text.
    TrayView startView;
    tooltip_ = tooltipText(startView);
    bus_.requestName(busName_);
    object_ = sdbus::createObject(bus_, kObjectPath);
    using ToolTip = sdbus::Struct<std::string, Pixmaps, std::string, std::string>;

    // Registers a read-only property whose getter returns the value captured here. It is used for
    // every property that never changes.
    auto constant = [this](const char* name, auto value) {
        object_->registerProperty(name).onInterface(kInterface).withGetter([value] { return value; });
    };
    constant("Category", std::string("Hardware"));
    constant("Id", std::string("ve-tray"));
    constant("Title", std::string("ve live"));
    constant("Status", std::string("Active"));
    constant("ItemIsMenu", false);
    // Menu points panels at DbusMenu's object path, where they fetch the menu.
    constant("Menu", sdbus::ObjectPath(DbusMenu::kObjectPath));
    constant("IconThemePath", std::string());
    constant("OverlayIconName", std::string());
    constant("OverlayIconPixmap", Pixmaps{});
    constant("AttentionIconName", std::string());
    constant("AttentionIconPixmap", Pixmaps{});
    constant("AttentionMovieName", std::string());
    // These getters read icon_ when they are called, so they follow every show.
    object_->registerProperty("IconName").onInterface(kInterface).withGetter([this] {
        return iconName(icon_);
    });
    object_->registerProperty("IconPixmap").onInterface(kInterface).withGetter([this] {
        return pixmaps(icon_);
    });
    object_->registerProperty("ToolTip").onInterface(kInterface).withGetter([this] {
        return ToolTip{iconName(icon_), pixmaps(icon_), std::string("ve live"), tooltip_};
    });

    object_->registerMethod("Activate")
        .onInterface(kInterface)
        .withInputParamNames("x", "y")
        .implementedAs([this](int32_t, int32_t) {
            if (onActivate_) onActivate_();
        });
    // The panel shows the menu itself on a right click; these have nothing more to do.
    object_->registerMethod("SecondaryActivate")
        .onInterface(kInterface)
        .withInputParamNames("x", "y")
        .implementedAs([](int32_t, int32_t) {});
    object_->registerMethod("ContextMenu")
        .onInterface(kInterface)
        .withInputParamNames("x", "y")
        .implementedAs([](int32_t, int32_t) {});
    object_->registerMethod("Scroll")
        .onInterface(kInterface)
        .withInputParamNames("delta", "orientation")
        .implementedAs([](int32_t, const std::string&) {});
    // These signals carry no arguments; they only tell panels to re-read the properties.
    for (const char* name : {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"})
        object_->registerSignal(name).onInterface(kInterface);
    object_->registerSignal("NewStatus").onInterface(kInterface).withParameters<std::string>("status");
    // This must come after every register call; only then does the object appear on the bus.
    object_->finishRegistration();
}

StatusNotifierItem::Pixmaps StatusNotifierItem::pixmaps(TrayIcon icon) const {
    Pixmaps result;
    // For size 16, each entry is (16, 16, 1024 bytes), since there are 4 bytes per pixel.
    for (int size : kPixmapSizes) result.emplace_back(size, size, iconPixmapBytes(icon, size));
    return result;
}

bool StatusNotifierItem::registerWithWatcher(std::string* error) {
    try {
        auto watcher = sdbus::createProxy(bus_, kWatcherName, "/StatusNotifierWatcher");
        // This is a synchronous call that blocks for up to 5 s. An error reply or a timeout throws
        // sdbus::Error, which is caught below.
        watcher->callMethod("RegisterStatusNotifierItem")
            .onInterface(kWatcherName)
            .withTimeout(std::chrono::seconds(5))
            .withArguments(busName_);
        return true;
    } catch (const sdbus::Error& failure) {
        if (error) *error = failure.getMessage();
        return false;
    }
}

void StatusNotifierItem::show(const TrayView& view) {
    const TrayIcon icon = iconOf(view);
    const std::string tooltip = tooltipText(view);
    // Only fields that actually changed emit a signal, so showing the same view again sends
    // nothing.
    if (icon != icon_) {
        icon_ = icon;
        object_->emitSignal("NewIcon").onInterface(kInterface);
    }
    if (tooltip != tooltip_) {
        tooltip_ = tooltip;
        object_->emitSignal("NewToolTip").onInterface(kInterface);
    }
}

}  // namespace ve::tray

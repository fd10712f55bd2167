// ve tray with the real ve live, on a private session bus with a watcher of the test's own and a
// private PipeWire with a null sink: the item registers with its icon, tooltip and menu, follows
// ve live both ways, and leaves when ve live ends.

#include <gtest/gtest.h>
#include <signal.h>

#include "private_session.h"
#include "test_watcher.h"

namespace ve::testing {
namespace {

class TrayItem : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session.busStarted()) << "dbus-daemon is missing (scripts/setup.sh)";
        std::string error;
        ASSERT_TRUE(session.startPipeWire(&error)) << error;
        watcher = std::make_unique<TestWatcher>();
        tray = session.start({VE_PROGRAM, "tray"}, "tray.log");
        ASSERT_TRUE(eventually([&] { return !watcher->registered().empty(); }))
            << session.log("tray.log");
        item = watcher->registered().front();
        ASSERT_TRUE(eventually([&] { return watcher->nameHasOwner("org.ve.Live"); }))
            << session.log("tray.log");
        livePid = watcher->ownerPid("org.ve.Live");
    }

    void TearDown() override {
        // The tray never ends ve live; the test ends what is left of it by its pid.
        if (livePid > 0 && watcher && watcher->nameHasOwner("org.ve.Live"))
            ::kill(livePid, SIGTERM);
        watcher.reset();
    }

    bool enabledOnTheBus() {
        auto proxy = sdbus::createProxy(watcher->connection(), "org.ve.Live", "/org/ve/Live");
        sdbus::Variant value;
        proxy->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withArguments(std::string("org.ve.Live"), std::string("enabled"))
            .storeResultsTo(value);
        return value.get<bool>();
    }

    int enhancementCheck() {
        const std::vector<MenuEntry> menu = watcher->menu(item);
        const MenuEntry* entry = findEntry(menu, "Enhancement");
        return entry ? entry->toggleState : -1;
    }

    PrivateSession session;
    std::unique_ptr<TestWatcher> watcher;
    pid_t tray = -1;
    pid_t livePid = 0;
    std::string item;
};

TEST_F(TrayItem, ShowsVeLiveAndSwitchesItBothWays) {
    // Connected: the icon, the tooltip and the menu show the switches.
    ASSERT_TRUE(eventually([&] { return watcher->iconName(item) == "ve-tray-on"; }))
        << watcher->iconName(item) << "\n"
        << session.log("tray.log");
    auto properties = watcher->itemProperties(item);
    using Pixmaps = std::vector<sdbus::Struct<int32_t, int32_t, std::vector<uint8_t>>>;
    auto pixmaps = properties.at("IconPixmap").get<Pixmaps>();
    ASSERT_FALSE(pixmaps.empty());
    EXPECT_EQ(pixmaps[0].get<2>().size(), size_t(4 * pixmaps[0].get<0>() * pixmaps[0].get<1>()));
    using ToolTip = sdbus::Struct<std::string, Pixmaps, std::string, std::string>;
    EXPECT_NE(properties.at("ToolTip").get<ToolTip>().get<3>().find("Enhancement on"),
              std::string::npos);
    auto menu = watcher->menu(item);
    for (const char* label : {"Enhancement", "Bass mono", "Mono guard"}) {
        const MenuEntry* entry = findEntry(menu, label);
        ASSERT_NE(entry, nullptr) << label;
        EXPECT_EQ(entry->toggleType, "checkmark");
        EXPECT_TRUE(entry->enabled);
    }
    EXPECT_EQ(enhancementCheck(), 1);
    const MenuEntry* width = findEntry(menu, "Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->children.size(), 5u);
    ASSERT_NE(findEntry(menu, "Quit"), nullptr);

    // A menu click switches ve live off; the icon follows its report.
    watcher->click(item, findEntry(menu, "Enhancement")->id);
    EXPECT_TRUE(eventually([&] { return !enabledOnTheBus(); }, 2s));
    EXPECT_TRUE(eventually([&] { return watcher->iconName(item) == "ve-tray-off"; }, 2s));
    EXPECT_EQ(enhancementCheck(), 0);

    // A change from a shell reaches the checkmark and the icon within a second.
    std::string output;
    ASSERT_EQ(session.run({VE_PROGRAM, "live", "set", "enabled=on"}, &output), 0) << output;
    EXPECT_TRUE(eventually([&] { return enhancementCheck() == 1; }, 1s));
    EXPECT_TRUE(eventually([&] { return watcher->iconName(item) == "ve-tray-on"; }, 1s));
    ASSERT_EQ(session.run({VE_PROGRAM, "live", "set", "bass_mono=on"}, &output), 0) << output;
    EXPECT_TRUE(eventually(
        [&] { return findEntry(watcher->menu(item), "Bass mono")->toggleState == 1; }, 1s));

    // A left click (Activate) switches the enhancement too.
    watcher->activate(item);
    EXPECT_TRUE(eventually([&] { return !enabledOnTheBus(); }, 2s));
    EXPECT_TRUE(eventually([&] { return watcher->iconName(item) == "ve-tray-off"; }, 2s));

    // ve live ends: the item leaves and the tray ends.
    ASSERT_EQ(session.run({VE_PROGRAM, "live", "stop"}, &output), 0) << output;
    auto status = session.waitExit(tray, 5s);
    ASSERT_TRUE(status.has_value()) << session.log("tray.log");
    EXPECT_EQ(*status, 0) << session.log("tray.log");
    EXPECT_FALSE(watcher->nameHasOwner(item));
}

TEST_F(TrayItem, QuitStopsVeLiveAndBothEnd) {
    ASSERT_TRUE(eventually([&] { return watcher->iconName(item) == "ve-tray-on"; }));
    const std::vector<MenuEntry> menu = watcher->menu(item);
    const MenuEntry* quit = findEntry(menu, "Quit");
    ASSERT_NE(quit, nullptr);
    watcher->click(item, quit->id);
    auto status = session.waitExit(tray, 5s);
    ASSERT_TRUE(status.has_value()) << session.log("tray.log");
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(watcher->nameHasOwner("org.ve.Live"));
    EXPECT_FALSE(watcher->nameHasOwner(item));
}

TEST_F(TrayItem, RegistersAgainWhenTheWatcherRestarts) {
    watcher.reset();
    watcher = std::make_unique<TestWatcher>();
    EXPECT_TRUE(eventually([&] { return !watcher->registered().empty(); }, 2s));
    EXPECT_EQ(watcher->registered().front(), item);
}

}  // namespace
}  // namespace ve::testing

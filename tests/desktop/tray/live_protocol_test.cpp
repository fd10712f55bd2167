// The supervisor core's request table run through ve tray's shell: each request the core sends
// becomes the property set (or Stop) that reaches ve live, and ve live's switch properties
// become the core's reports.

#include "desktop/tray/live_protocol.h"

#include <gtest/gtest.h>

#include "../../supervisor/core/core_table.h"
#include "../../supervisor/core/recording_shell.h"

namespace ve::testing {
namespace {

using namespace core_table;
using tray::LiveRequest;

// Gives one test instance per row of requestRows().
class CoreRequestsOnTheDesktop : public ::testing::TestWithParam<RequestRow> {};

TEST_P(CoreRequestsOnTheDesktop, BecomePropertySets) {
    const RequestRow& row = GetParam();
    supervisor_core::SupervisorCore core;
    // The row's state is copied into the core before the request, because the core's answer
    // depends on it.
    core.connected = row.state.connected;
    core.option10 = row.state.option10;
    core.option20 = row.state.option20;
    core.option40 = row.state.option40;
    RecordingShell shell;
    // The core writes the words it would send into shell.sent.
    core.request(shell, row.command);
    std::vector<LiveRequest> expected, got;
    // The property follows the command word: 0x1440 gives "enabled", 0x1420 gives "bass_mono", and
    // any other word gives "mono_guard". A sent value of 1 becomes true and anything else becomes
    // false.
    const char* property = row.command == 0x1440 ? "enabled"
                           : row.command == 0x1420 ? "bass_mono"
                                                   : "mono_guard";
    for (auto [command, value] : row.sent)
        expected.push_back({LiveRequest::Kind::SetSwitch, property, value == 1});
    // Each word the core really sent goes through requestFor, and the two lists must match in both
    // order and length.
    for (auto [command, value] : shell.sent) got.push_back(tray::requestFor(command, value));
    EXPECT_EQ(got, expected);
}

// rowName gives each instance the row's own name.
INSTANTIATE_TEST_SUITE_P(CoreTable, CoreRequestsOnTheDesktop, ::testing::ValuesIn(requestRows()),
                         rowName<RequestRow>);

TEST(LiveProtocol, CloseRequestIsStopAndOtherWordsReachNothing) {
    // 0x1200 is Stop even with the value 0.
    EXPECT_EQ(tray::requestFor(0x1200, 0).kind, LiveRequest::Kind::Stop);
    // Words outside the table give None, and so does 0x1440 with a value of 2, which is neither on
    // nor off.
    for (auto [command, value] : Sent{{0x1100, 7}, {0x1440, 2}, {0x1400, 1}, {0x2440, 1}})
        EXPECT_EQ(tray::requestFor(command, value).kind, LiveRequest::Kind::None)
            << std::hex << command << " " << value;
}

// ve live's switch properties, as PropertiesChanged carries them, through the core.
TEST(LiveProtocol, SwitchPropertiesAreTheReports) {
    // Properties that have no report, such as width, are dropped. The others keep their input
    // order, so enabled=false becomes 0x2440 with value 0 and mono_guard=true becomes 0x2410 with
    // value 1.
    EXPECT_EQ(tray::reportsFor({{"enabled", false}, {"width", true}, {"mono_guard", true}}),
              (Sent{{0x2440, 0}, {0x2410, 1}}));
    EXPECT_EQ(tray::reportsFor({{"bass_mono", true}}), (Sent{{0x2420, 1}}));
    EXPECT_TRUE(tray::reportsFor({{"level_match", true}}).empty());

    supervisor_core::SupervisorCore core;
    core.connected = 1;
    RecordingShell shell;
    // Feeding the reports to a connected core sets option40 from enabled and option20 from
    // bass_mono.
    for (auto [command, value] : tray::reportsFor({{"enabled", false}, {"bass_mono", true}}))
        core.onReport(shell, command, value);
    EXPECT_EQ(core.option40, 0);
    EXPECT_EQ(core.option20, 1);
    // Only the enabled report changes the icon, so exactly one icon is set.
    EXPECT_EQ(shell.icons, std::vector<supervisor_core::Icon>{supervisor_core::Icon::Switch40Off});
}

}  // namespace
}  // namespace ve::testing

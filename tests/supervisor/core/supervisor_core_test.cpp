// The supervisor core on its own: the report and request tables, and the lifecycle.

#include "supervisor/core/supervisor_core.h"

#include <gtest/gtest.h>

#include "core_table.h"
#include "recording_shell.h"

namespace ve::testing {
namespace {

using namespace core_table;
using supervisor_core::Phase;
using supervisor_core::SupervisorCore;

// Writes the core's public fields directly, so a row starts from its before state without going
// through the connection steps. phase keeps its default value.
void setState(SupervisorCore& core, const State& state) {
    core.connected = state.connected;
    core.option10 = state.option10;
    core.option20 = state.option20;
    core.option40 = state.option40;
}

State stateOf(const SupervisorCore& core) {
    return {core.connected, core.option10, core.option20, core.option40};
}

class CoreReports : public ::testing::TestWithParam<ReportRow> {};

// One report is applied per row, then the state, icons, sent commands and close requests are
// compared with the row. A report alone must never call end().
TEST_P(CoreReports, FollowTheTable) {
    const ReportRow& row = GetParam();
    SupervisorCore core;
    setState(core, row.before);
    RecordingShell shell;
    core.onReport(shell, row.command, row.value);
    EXPECT_EQ(stateOf(core), row.after);
    EXPECT_EQ(shell.icons, row.icons);
    EXPECT_EQ(shell.sent, row.sent);
    EXPECT_EQ(shell.closesAsked, row.closeLater ? 1 : 0);
    EXPECT_EQ(shell.ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, CoreReports, ::testing::ValuesIn(reportRows()),
                         rowName<ReportRow>);

class CoreRequests : public ::testing::TestWithParam<RequestRow> {};

// request() returns true exactly when the row expects something to be sent. The state must not
// change, because a mirror changes only when the application reports back.
TEST_P(CoreRequests, CarryTheOppositeOfTheMirrorOnlyWhileConnected) {
    const RequestRow& row = GetParam();
    SupervisorCore core;
    setState(core, row.state);
    RecordingShell shell;
    EXPECT_EQ(core.request(shell, row.command), !row.sent.empty());
    EXPECT_EQ(shell.sent, row.sent);
    // The mirrors wait for the application's report.
    EXPECT_EQ(stateOf(core), row.state);
}

INSTANTIATE_TEST_SUITE_P(Rows, CoreRequests, ::testing::ValuesIn(requestRows()),
                         rowName<RequestRow>);

// While connected, the hello and close words, a bare 0x1400, a word with two switch bits and a
// report word are all refused, and nothing is sent.
TEST(CoreRequests, OtherWordsAreNoRequests) {
    SupervisorCore core;
    core.connected = 1;
    RecordingShell shell;
    for (unsigned command : {0x1100u, 0x1200u, 0x1400u, 0x1430u, 0x2440u})
        EXPECT_FALSE(core.request(shell, command)) << std::hex << command;
    EXPECT_TRUE(shell.sent.empty());
}

// reset() brings back connected 0, option40 1 and the Starting phase even from changed values. A
// refused connection keeps the core waiting.
TEST(CoreLifecycle, GoesFromStartingThroughConnectedToDisconnected) {
    SupervisorCore core;
    core.option40 = 0;
    core.connected = 1;
    core.reset();
    EXPECT_EQ(stateOf(core), (State{0, 0, 0, 1}));
    EXPECT_EQ(core.phase, Phase::Starting);
    EXPECT_EQ(core.icon(), supervisor_core::Icon::Disconnected);

    RecordingShell shell;
    core.helloSent();
    EXPECT_EQ(core.phase, Phase::WaitingForConnection);
    core.onReport(shell, 0x2100, 0);  // refused: still waiting
    EXPECT_EQ(core.phase, Phase::WaitingForConnection);
    core.onReport(shell, 0x2100, 1);
    EXPECT_EQ(core.phase, Phase::Connected);
    EXPECT_EQ(core.icon(), supervisor_core::Icon::Switch40On);
    core.onReport(shell, 0x2200, 1);
    EXPECT_EQ(core.phase, Phase::Disconnected);
    EXPECT_EQ(core.icon(), supervisor_core::Icon::Disconnected);
}

// The first close, with the application running, sends the close command once and enters Closing.
// The second close, once the application is gone, ends without sending again, so sent still holds
// one entry.
TEST(CoreLifecycle, CloseAsksARunningApplicationAndEndsOnceItIsGone) {
    SupervisorCore core;
    core.helloSent();
    RecordingShell shell;
    core.onReport(shell, 0x2100, 1);
    shell.icons.clear();
    core.close(shell);
    EXPECT_EQ(shell.sent, (Sent{{0x1200, 0}}));
    EXPECT_EQ(shell.ends, 0);
    EXPECT_EQ(core.phase, Phase::Closing);
    EXPECT_EQ(core.connected, 1);  // nothing else changes until the application goes

    // A late confirmation does not reopen a closing supervisor.
    core.onReport(shell, 0x2100, 1);
    EXPECT_EQ(core.phase, Phase::Closing);

    shell.running = false;
    core.close(shell);
    EXPECT_EQ(shell.sent.size(), 1u);
    EXPECT_EQ(shell.ends, 1);
}

// check() only asks the shell to close later, and only once the application is no longer running.
TEST(CoreLifecycle, CheckClosesOnlyWhenTheApplicationIsGone) {
    SupervisorCore core;
    RecordingShell shell;
    core.check(shell);
    EXPECT_EQ(shell.closesAsked, 0);
    shell.running = false;
    core.check(shell);
    EXPECT_EQ(shell.closesAsked, 1);
    EXPECT_EQ(shell.ends, 0);  // the shell's own close ends it, from its loop
}

}  // namespace
}  // namespace ve::testing

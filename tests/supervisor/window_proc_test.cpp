// The supervisor's window procedure driven in-process: the application's reports, tray events,
// the system command, closing and the poll timer. The application's window is a window of the
// test, so the requests posted to it can be read back in order.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <utility>
#include <vector>

#include "core/core_table.h"
#include "platform/shell/tray_store.h"
#include "platform/user32/resources.h"
#include "process_harness.h"
#include "supervisor/ko.h"

namespace ve::testing {
namespace {

using Posted = std::vector<std::pair<UINT, LPARAM>>;

// Holds the handle CreateProcessA returned and the host pid behind it; the default value, with a
// null handle and pid 0, means no process.
struct StartedProcess {
    HANDLE handle = nullptr;
    pid_t pid = 0;
};

// Starts a host program through the layer, as the supervisor starts the application.
StartedProcess startProcess(const char* commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessA takes a non-const command line, so the text is copied into a writable buffer
    // first.
    std::string line = commandLine;
    // On failure an empty StartedProcess comes back, which setApplicationRunning rejects through
    // its ASSERT on the handle.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return {};
    // Only the process handle is kept; the thread handle is closed here so it is not held open.
    CloseHandle(info.hThread);
    // The process id is used as the host pid, which endProcess hands to kill and waitpid.
    return {info.hProcess, pid_t(info.dwProcessId)};
}

// The application's window is only a target for the supervisor's posts, which stay queued until
// postedToApplication or TearDown removes them; whatever it does receive goes to the default
// procedure.
LRESULT CALLBACK applicationWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class SupervisorWindowProc : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop.activate();
        HINSTANCE instance = resources::programInstance();
        // The function-local static runs the class setup once per test program, since the classes
        // stay registered across tests; with && RegisterClassA is skipped if InitApplication
        // fails, and the ASSERT below then fails in every test.
        static bool registered = [&] {
            WNDCLASSA cls{};
            cls.lpfnWndProc = applicationWindowProcedure;
            cls.lpszClassName = "KO16";
            return InitApplication(instance) && RegisterClassA(&cls) != 0;
        }();
        ASSERT_TRUE(registered);
        // Clears the supervisor state left by the previous test before InitInstance builds the
        // main window, tray icon and poll timer again.
        supervisor = Supervisor{};
        ASSERT_TRUE(InitInstance(instance));
        application =
            CreateWindowExA(0, "KO16", "Ko", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        ASSERT_NE(application, nullptr);
        supervisor.appWindow = application;
        supervisor.appMessage = APP_MESSAGE;
        // option40 starts at 1, so a connection report shows icon 804 unless a case sets it
        // otherwise, as in ConnectedWithSwitch40On.
        supervisor.option40 = 1;
        // Each test begins with a live application, so WM_CLOSE and the poll timer see it running
        // unless the test ends it.
        setApplicationRunning(true);
    }

    void TearDown() override {
        // The close test destroys the main window and runs ExitCleanup itself, so both happen here
        // only while the window still exists.
        if (supervisor.mainWindow != nullptr && IsWindow(supervisor.mainWindow)) {
            ExitCleanup();
            DestroyWindow(supervisor.mainWindow);
        }
        if (application != nullptr) DestroyWindow(application);
        endProcess();
        // Drains whatever is still queued, posted WM_CLOSE and WM_QUIT included, so nothing
        // reaches the next test's PeekMessageA calls.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Gives the supervisor a running application (sleep) or one that has already ended (true).
    void setApplicationRunning(bool running) {
        // The previous process is killed and its handle closed first, so the old handle is not
        // left open.
        endProcess();
        // true exits at once while sleep 60 outlasts any test, giving an ended or a running
        // application on demand.
        process = startProcess(running ? "sleep 60" : "true");
        ASSERT_NE(process.handle, nullptr);
        if (!running) {
            DWORD code = STILL_ACTIVE;
            // Waits until the exit code leaves STILL_ACTIVE, so the supervisor's checks on the
            // handle cannot race the exit.
            ASSERT_TRUE(waitUntil(
                [&] { return GetExitCodeProcess(process.handle, &code) && code != STILL_ACTIVE; }));
        }
        // The supervisor holds the same handle, so endProcess closes it through
        // supervisor.processHandle rather than process.handle.
        supervisor.processHandle = process.handle;
    }

    void endProcess() {
        // A cleared process skips the kill and reap, as the close test arranges once its process
        // has ended.
        if (process.pid != 0) {
            ::kill(process.pid, SIGKILL);
            ::waitpid(process.pid, nullptr, 0);
        }
        // Closed only while the supervisor still holds it; destroying the main window closes it
        // and nulls the field, as the close test checks.
        if (supervisor.processHandle != nullptr) CloseHandle(supervisor.processHandle);
        supervisor.processHandle = nullptr;
        process = {};
    }

    // Calls the window procedure directly, not through SendMessage, so anything it posts to itself
    // or the application stays queued for the helpers below.
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) {
        return WndProc(supervisor.mainWindow, message, wParam, lParam);
    }

    // The requests posted to the application so far, in order.
    Posted postedToApplication() {
        // Every message for the application's window is removed and only the APP_MESSAGE ones are
        // kept as (wParam, lParam) pairs, so each call sees just what was posted since the last.
        Posted posted;
        MSG message;
        while (PeekMessageA(&message, application, 0, 0, PM_REMOVE))
            if (message.message == APP_MESSAGE)
                posted.emplace_back(UINT(message.wParam), message.lParam);
        return posted;
    }

    // How many WM_CLOSE the supervisor posted to itself so far.
    int closesPosted() {
        int closes = 0;
        MSG message;
        // Only WM_CLOSE is removed from the main window's queue, so each call counts the closes
        // since the previous one.
        while (PeekMessageA(&message, supervisor.mainWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE))
            ++closes;
        return closes;
    }

    unsigned trayIcon() {
        // Returns the resource of the icon with ID_TRAY_ICON in the desktop's tray store, or 0
        // when none is shown.
        for (const auto& icon : shell::readTrayIcons(desktop.path()))
            if (icon.id == ID_TRAY_ICON) return icon.iconResource;
        return 0;
    }

    TemporaryDesktop desktop;
    HWND application = nullptr;
    StartedProcess process;
};

TEST_F(SupervisorWindowProc, StartsWithTheCrossedOutIconAndTheRegisteredCallback) {
    // Right after SetUp the tray shows one icon, resource 805, which iconResource below maps from
    // Icon::Disconnected.
    auto icons = shell::readTrayIcons(desktop.path());
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].iconResource, 805u);
    EXPECT_EQ(icons[0].tip, "Ko");
    EXPECT_EQ(icons[0].callbackMessage, RegisterWindowMessageA("KO32UWM_NOTIFYICON:Controls"));
    EXPECT_EQ(supervisor.timerId, UINT_PTR(ID_POLL_TIMER));
}

// One application report: the four mirrored fields before, the command and value sent as wParam
// and lParam of APP_MESSAGE, then the fields, tray icon, posted requests and WM_CLOSE count
// expected after.
struct ReportCase {
    const char* name;
    int connected, option10, option20, option40;  // before
    UINT command;
    LPARAM value;
    int expectConnected, expectOption10, expectOption20, expectOption40;
    unsigned expectIcon;
    Posted expectPosted;
    int expectCloses;
};

// googletest prints a parameter through PrintTo, so failures show the row's name instead of its
// raw bytes.
void PrintTo(const ReportCase& row, std::ostream* out) {
    *out << row.name;
}

class ApplicationReports : public SupervisorWindowProc,
                           public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ApplicationReports, FollowTheTableInOrderOfPrecedence) {
    const ReportCase& row = GetParam();
    supervisor.connected = row.connected;
    supervisor.option10 = row.option10;
    supervisor.option20 = row.option20;
    supervisor.option40 = row.option40;
    EXPECT_EQ(send(APP_MESSAGE, row.command, row.value), 0);
    EXPECT_EQ(supervisor.connected, row.expectConnected);
    EXPECT_EQ(supervisor.option10, row.expectOption10);
    EXPECT_EQ(supervisor.option20, row.expectOption20);
    EXPECT_EQ(supervisor.option40, row.expectOption40);
    EXPECT_EQ(trayIcon(), row.expectIcon);
    EXPECT_EQ(postedToApplication(), row.expectPosted);
    EXPECT_EQ(closesPosted(), row.expectCloses);
}

// Commands without bit 0x2000 change nothing; among reports 0x100 is checked before 0x200 and
// 0x200 before 0x400, among switch bits 0x10 before 0x20 before 0x40, and only values 0 and 1 act.
// Example: 0x2540 with value 0 is taken as a connection report, not switch 0x40, so it is refused:
// connected stays 0 and {0x1200, 0} is posted. An accepted connection and a switch 0x40 report set
// the icon from option40: 803 off, 804 on.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApplicationReports,
    ::testing::Values(
        ReportCase{"ConnectedWithSwitch40On", 0, 0, 0, 1, 0x2100, 1, 1, 0, 0, 1, 804, {}, 0},
        ReportCase{"ConnectedWithSwitch40Off", 0, 0, 0, 0, 0x2100, 1, 1, 0, 0, 0, 803, {}, 0},
        ReportCase{
            "RefusedIsAnsweredWithClose", 0, 0, 0, 1, 0x2100, 0, 0, 0, 0, 1, 805, {{0x1200, 0}}, 0},
        ReportCase{"ConnectionWithOtherValue", 0, 0, 0, 1, 0x2100, 2, 0, 0, 0, 1, 805, {}, 0},
        ReportCase{"Bit0100BeatsBit0200", 0, 0, 0, 1, 0x2300, 1, 1, 0, 0, 1, 804, {}, 0},
        ReportCase{"Bit0100BeatsBit0400", 0, 0, 0, 1, 0x2540, 0, 0, 0, 0, 1, 805, {{0x1200, 0}}, 0},
        ReportCase{"Disconnect", 1, 0, 0, 1, 0x2200, 1, 0, 0, 0, 1, 805, {}, 1},
        ReportCase{"DisconnectWithOtherValue", 1, 0, 0, 1, 0x2200, 0, 1, 0, 0, 1, 805, {}, 0},
        ReportCase{"Bit0200BeatsBit0400", 1, 0, 0, 1, 0x2640, 0, 1, 0, 0, 1, 805, {}, 0},
        ReportCase{"Switch10", 1, 0, 0, 1, 0x2410, 1, 1, 1, 0, 1, 805, {}, 0},
        ReportCase{"Switch20", 1, 0, 0, 1, 0x2420, 1, 1, 0, 1, 1, 805, {}, 0},
        ReportCase{"Switch10BeatsSwitch20", 1, 0, 0, 1, 0x2430, 1, 1, 1, 0, 1, 805, {}, 0},
        ReportCase{"Switch20BeatsSwitch40", 1, 0, 1, 1, 0x2460, 0, 1, 0, 0, 1, 805, {}, 0},
        ReportCase{"Switch40Off", 1, 0, 0, 1, 0x2440, 0, 1, 0, 0, 0, 803, {}, 0},
        ReportCase{"Switch40On", 1, 0, 0, 0, 0x2440, 1, 1, 0, 0, 1, 804, {}, 0},
        ReportCase{"SwitchWithOtherValue", 1, 1, 1, 1, 0x2410, 2, 1, 1, 1, 1, 805, {}, 0},
        ReportCase{"SwitchWithoutSwitchBit", 1, 0, 0, 1, 0x2400, 1, 1, 0, 0, 1, 805, {}, 0},
        ReportCase{"WithoutReportBit", 0, 0, 0, 1, 0x0100, 1, 0, 0, 0, 1, 805, {}, 0},
        ReportCase{"ReportBitAlone", 0, 0, 0, 1, 0x2000, 1, 0, 0, 0, 1, 805, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The supervisor core's tables, run through the window procedure: reports arrive as the
// application's message, requests leave as messages posted to its window, and the icon is the
// resource the tray shows.
unsigned iconResource(supervisor_core::Icon icon) {
    // Maps the core's icon names to the resource numbers the tray store records, and any other
    // value to 0.
    switch (icon) {
        case supervisor_core::Icon::Switch40Off: return 803;
        case supervisor_core::Icon::Switch40On: return 804;
        case supervisor_core::Icon::Disconnected: return 805;
    }
    return 0;
}

class CoreReportsOnWin32 : public SupervisorWindowProc,
                           public ::testing::WithParamInterface<core_table::ReportRow> {};

TEST_P(CoreReportsOnWin32, FollowTheCoreTable) {
    const core_table::ReportRow& row = GetParam();
    supervisor.connected = row.before.connected;
    supervisor.option10 = row.before.option10;
    supervisor.option20 = row.before.option20;
    supervisor.option40 = row.before.option40;
    EXPECT_EQ(send(APP_MESSAGE, row.command, row.value), 0);
    EXPECT_EQ((core_table::State{supervisor.connected, supervisor.option10, supervisor.option20,
                                 supervisor.option40}),
              row.after);
    // A row that sets no icon leaves the 805 shown since SetUp; otherwise the tray shows the last
    // icon the row sets.
    EXPECT_EQ(trayIcon(), row.icons.empty() ? 805u : iconResource(row.icons.back()));
    Posted expected;
    for (auto [command, value] : row.sent) expected.emplace_back(command, LPARAM(value));
    EXPECT_EQ(postedToApplication(), expected);
    // closeLater means the supervisor posts itself exactly one WM_CLOSE.
    EXPECT_EQ(closesPosted(), row.closeLater ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(CoreTable, CoreReportsOnWin32,
                         ::testing::ValuesIn(core_table::reportRows()),
                         core_table::rowName<core_table::ReportRow>);

class CoreRequestsOnWin32 : public SupervisorWindowProc,
                            public ::testing::WithParamInterface<core_table::RequestRow> {};

// Switch 0x40 is asked for by the system command 900, switch 0x20 by a left click and switch
// 0x10 by the second button-up of a double-click (whose first button-up asks for 0x20).
TEST_P(CoreRequestsOnWin32, FollowTheCoreTable) {
    const core_table::RequestRow& row = GetParam();
    supervisor.connected = row.state.connected;
    supervisor.option10 = row.state.option10;
    supervisor.option20 = row.state.option20;
    supervisor.option40 = row.state.option40;
    Posted expected;
    for (auto [command, value] : row.sent) expected.emplace_back(command, LPARAM(value));
    // The row's command picks the gesture that asks for it; any other command is taken as switch
    // 0x10.
    if (row.command == 0x1440) {
        send(WM_SYSCOMMAND, IDM_SWITCH40, 0);
    } else if (row.command == 0x1420) {
        for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP}) send(supervisor.trayMessage, 901, mouse);
    } else {
        // Only the DBLCLK and its button-up are sent, so no first click adds a 0x1420 request to
        // what the row expects.
        send(supervisor.trayMessage, 901, WM_LBUTTONDBLCLK);
        send(supervisor.trayMessage, 901, WM_LBUTTONUP);
    }
    EXPECT_EQ(postedToApplication(), expected);
}

INSTANTIATE_TEST_SUITE_P(CoreTable, CoreRequestsOnWin32,
                         ::testing::ValuesIn(core_table::requestRows()),
                         core_table::rowName<core_table::RequestRow>);

// One sequence of tray events: the mirrors before, whether the application still runs, the icon id
// and mouse messages sent, then the requests, WM_CLOSE count and lastMouseDown expected after.
struct TrayCase {
    const char* name;
    int connected, option10, option20;
    bool applicationRunning;
    UINT iconId;
    std::vector<UINT> mouse;
    Posted expectPosted;
    int expectCloses;
    UINT expectLastMouseDown;
};

void PrintTo(const TrayCase& row, std::ostream* out) {
    *out << row.name;
}

class TrayEvents : public SupervisorWindowProc, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(TrayEvents, RelayClicksAsRequests) {
    const TrayCase& row = GetParam();
    supervisor.connected = row.connected;
    supervisor.option10 = row.option10;
    supervisor.option20 = row.option20;
    supervisor.lastMouseDown = WM_RBUTTONDOWN;  // left over from before, unless an event resets it
    // The application is ended before any event is sent, so every event finds it gone.
    if (!row.applicationRunning) setApplicationRunning(false);
    for (UINT mouse : row.mouse) EXPECT_EQ(send(supervisor.trayMessage, row.iconId, mouse), 0);
    EXPECT_EQ(postedToApplication(), row.expectPosted);
    EXPECT_EQ(closesPosted(), row.expectCloses);
    EXPECT_EQ(supervisor.lastMouseDown, row.expectLastMouseDown);
    // Requests never change the mirrors; only the application's reports do.
    EXPECT_EQ(supervisor.option10, row.option10);
    EXPECT_EQ(supervisor.option20, row.option20);
}

const std::vector<UINT> kLeftClick{WM_LBUTTONDOWN, WM_LBUTTONUP};
// A full click, then DBLCLK where the second button-down would be, then its button-up.
const std::vector<UINT> kDoubleClick{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
const std::vector<UINT> kRightClick{WM_RBUTTONDOWN, WM_RBUTTONUP};

// When connected, a left click asks for the opposite of option20 with 0x1420, and the button-up
// after DBLCLK asks for the opposite of option10 with 0x1410. A button-up acts only after a press
// of the same button, and each left or right button-up clears lastMouseDown to 0. A right click
// asks to close even before connection. For icon 901, an event finding the application gone posts
// one WM_CLOSE and is still handled, so ClickAfterTheApplicationIsGone posts 0x1420 and two
// closes; another icon id is ignored outright.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrayEvents,
    ::testing::Values(
        TrayCase{"LeftClick", 1, 0, 0, true, 901, kLeftClick, {{0x1420, 1}}, 0, 0},
        TrayCase{"LeftClickWithSwitch20On", 1, 0, 1, true, 901, kLeftClick, {{0x1420, 0}}, 0, 0},
        TrayCase{"DoubleClickMakesTwoRequests",
                 1,
                 0,
                 0,
                 true,
                 901,
                 kDoubleClick,
                 {{0x1420, 1}, {0x1410, 1}},
                 0,
                 0},
        TrayCase{"DoubleClickWithSwitchesOn",
                 1,
                 1,
                 1,
                 true,
                 901,
                 kDoubleClick,
                 {{0x1420, 0}, {0x1410, 0}},
                 0,
                 0},
        TrayCase{"LeftClickBeforeConnection", 0, 0, 0, true, 901, kLeftClick, {}, 0, 0},
        TrayCase{"RightClickAsksToClose", 1, 0, 0, true, 901, kRightClick, {}, 1, 0},
        TrayCase{"RightClickBeforeConnection", 0, 0, 0, true, 901, kRightClick, {}, 1, 0},
        TrayCase{
            "RightPressLeftRelease", 1, 0, 0, true, 901, {WM_RBUTTONDOWN, WM_LBUTTONUP}, {}, 0, 0},
        TrayCase{
            "LeftPressRightRelease", 1, 0, 0, true, 901, {WM_LBUTTONDOWN, WM_RBUTTONUP}, {}, 0, 0},
        TrayCase{
            "ReleaseAloneAfterAnEarlierRightPress", 1, 0, 0, true, 901, {WM_LBUTTONUP}, {}, 0, 0},
        TrayCase{"OtherMouseMessagesChangeNothing",
                 1,
                 0,
                 0,
                 true,
                 901,
                 {WM_MOUSEMOVE, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP},
                 {},
                 0,
                 WM_RBUTTONDOWN},
        TrayCase{"OtherIconIsIgnored", 1, 0, 0, false, 902, kLeftClick, {}, 0, WM_RBUTTONDOWN},
        TrayCase{"AnyEventFindsTheApplicationGone",
                 1,
                 0,
                 0,
                 false,
                 901,
                 {WM_MOUSEMOVE},
                 {},
                 1,
                 WM_RBUTTONDOWN},
        TrayCase{"ClickAfterTheApplicationIsGone",
                 1,
                 0,
                 0,
                 false,
                 901,
                 kLeftClick,
                 {{0x1420, 1}},
                 2,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorWindowProc, SystemCommand900RequestsTheOppositeOfSwitch40) {
    supervisor.connected = 1;
    // With option40 at 1 the request is 0x1440 with value 0.
    EXPECT_EQ(send(WM_SYSCOMMAND, IDM_SWITCH40, 0), 0);
    EXPECT_EQ(postedToApplication(), (Posted{{0x1440, 0}}));
    EXPECT_EQ(supervisor.option40, 1);  // until the application reports
    supervisor.option40 = 0;
    send(WM_SYSCOMMAND, IDM_SWITCH40, 0);
    EXPECT_EQ(postedToApplication(), (Posted{{0x1440, 1}}));

    // Without a connection the system command posts nothing.
    supervisor.connected = 0;
    send(WM_SYSCOMMAND, IDM_SWITCH40, 0);
    EXPECT_TRUE(postedToApplication().empty());
}

TEST_F(SupervisorWindowProc, CloseAsksARunningApplicationAndDestroysOnceItIsGone) {
    // While the application runs, WM_CLOSE only asks it to close with {0x1200, 0}, leaving the
    // window and handle in place.
    EXPECT_EQ(send(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(postedToApplication(), (Posted{{0x1200, 0}}));
    EXPECT_TRUE(IsWindow(supervisor.mainWindow));
    EXPECT_NE(supervisor.processHandle, nullptr);

    setApplicationRunning(false);
    // Kept so the check below can show the destruction closed this handle.
    HANDLE handle = supervisor.processHandle;
    // Once the application has ended, WM_CLOSE destroys the window without asking it.
    EXPECT_EQ(send(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(postedToApplication().empty());
    EXPECT_FALSE(IsWindow(supervisor.mainWindow));
    // The destruction closed the process handle and asked the message loop to end with 0.
    EXPECT_EQ(supervisor.processHandle, nullptr);
    DWORD code;
    // GetExitCodeProcess fails on a handle that has been closed.
    EXPECT_FALSE(GetExitCodeProcess(handle, &code));
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, 0u);
    // The handle is closed and the process has ended, so TearDown's endProcess must neither kill
    // the pid nor close the handle again.
    process = {};

    // The clean-up after the loop removes the tray icon and ends the timer.
    ExitCleanup();
    EXPECT_TRUE(shell::readTrayIcons(desktop.path()).empty());
    EXPECT_EQ(supervisor.timerId, 0u);
    // DestroyIcon fails because ExitCleanup has already destroyed the disconnected icon.
    EXPECT_FALSE(DestroyIcon(supervisor.iconDisconnected));
}

TEST_F(SupervisorWindowProc, PollTimerClosesOnlyWhenTheApplicationIsGone) {
    // The application still runs, so the poll finds nothing to do.
    send(WM_TIMER, supervisor.timerId, 0);
    EXPECT_EQ(closesPosted(), 0);
    setApplicationRunning(false);
    // A timer id other than the supervisor's is ignored even with the application gone.
    send(WM_TIMER, supervisor.timerId + 1, 0);
    EXPECT_EQ(closesPosted(), 0);
    send(WM_TIMER, supervisor.timerId, 0);
    EXPECT_EQ(closesPosted(), 1);
}

TEST_F(SupervisorWindowProc, CommandsPassToTheDefaultProcedure) {
    // Both go to DefWindowProcA, which answers 0 to WM_COMMAND and WM_CREATE.
    EXPECT_EQ(send(WM_COMMAND, 1, 0), 0);
    EXPECT_EQ(send(WM_CREATE, 0, 0), 0);
    // The system menu's close command reaches WM_CLOSE through the default procedure.
    send(WM_SYSCOMMAND, SC_CLOSE, 0);
    // The running application is asked to close with {0x1200, 0}, just as a direct WM_CLOSE does.
    EXPECT_EQ(postedToApplication(), (Posted{{0x1200, 0}}));
}

}  // namespace
}  // namespace ve::testing

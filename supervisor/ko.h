#pragma once
// ko: the supervisor of the 16-bit application KO16. It starts the application, owns the tray
// icon on its behalf, relays clicks on the icon to it as commands, mirrors three of its switches
// in the icon, and ends after the application has ended. Everything happens in the window
// procedure of one hidden window; the application and the supervisor talk only through one
// private message, posted to each other's window, whose wParam is a command word and whose
// lParam is the command's value.

#if defined(_WIN32)
#include <windows.h>
// windows.h before shellapi.h, which builds on its types.
#include <shellapi.h>
#else
#include "platform/kernel32/winbase.h"
#include "platform/shell/shellapi.h"
#include "platform/user32/winuser.h"
#endif

#include "supervisor/core/supervisor_core.h"

// Names.
#define KO_CLASS "KO32"
#define KO_TITLE "Ko Supervisor"
#define KO_TRAY_MESSAGE_NAME "KO32UWM_NOTIFYICON:Controls"
#define KO_TRAY_TIP "Ko"
// The tray record is the shell's first version (NOTIFYICONDATAA_V1_SIZE: 88 bytes on 32-bit
// Windows), whose tip holds at most 63 characters and the terminator, whatever the headers'
// later versions allow.
#define KO_TRAY_TIP_SIZE 64
#define APP_CLASS "KO16"
#define APP_PROGRAM "KO16"
#define APP_ARGUMENT "/c"

// Resources and identifiers.
#define IDI_SWITCH40_OFF 803
#define IDI_SWITCH40_ON 804
#define IDI_DISCONNECTED 805
#define ID_TRAY_ICON 901
#define IDM_SWITCH40 900  // WM_SYSCOMMAND command: ask for switch 0x40 to flip
#define ID_POLL_TIMER 1
#define POLL_INTERVAL_MS ve::supervisor_core::kPollIntervalMs
#define INPUT_IDLE_TIMEOUT_MS ve::supervisor_core::kStartTimeoutMs

// The private message, a fixed number both sides know.
#define APP_MESSAGE 0xD479

// The command words are the supervisor core's (supervisor/core/commands.h).
#define CMD_HELLO ve::supervisor_core::kHello
#define CMD_CLOSE ve::supervisor_core::kCloseRequest
#define CMD_SET_SWITCH10 ve::supervisor_core::kRequestSwitch10
#define CMD_SET_SWITCH20 ve::supervisor_core::kRequestSwitch20
#define CMD_SET_SWITCH40 ve::supervisor_core::kRequestSwitch40

// The program's state: the core's mirrors and lifecycle (connected, option10, option20,
// option40), and what the Win32 shell around it holds.
struct Supervisor : ve::supervisor_core::SupervisorCore {
    HINSTANCE instance;
    HWND mainWindow;
    HICON iconSwitch40Off;             // 803
    HICON iconSwitch40On;              // 804
    HICON iconDisconnected;            // 805
    UINT trayMessage;                  // registered from KO_TRAY_MESSAGE_NAME
    UINT appMessage;                   // APP_MESSAGE once the application is being started
    UINT_PTR timerId;                  // the poll timer, 0 when there is none
    HANDLE processHandle;              // the started application
    HWND appWindow;                    // its main window, null until found
    UINT lastMouseDown;  // last button-down message on the tray icon, 0 after a button-up
};

extern Supervisor supervisor;

// Start-up pieces (init.cpp).
BOOL InitApplication(HINSTANCE instance);  // registers the window class
BOOL InitInstance(HINSTANCE instance);     // window, icons, tray icon, poll timer
void ExitCleanup();                        // timer, tray icon, icons

// The application (application.cpp).
BOOL findAndActivate(LPCSTR className);
BOOL startApplication();
BOOL applicationRunning();
void postToApplication(UINT command, LPARAM value);
void requestSwitch(UINT command);

// The tray icon (tray_icon.cpp).
BOOL addTrayIcon(HICON icon);
BOOL changeTrayIcon(HICON icon);
BOOL deleteTrayIcon();

// The core's shell on Win32: icons of the tray icon 901, messages posted to the application and
// to the own window (application.cpp).
struct Win32Shell : ve::supervisor_core::Shell {
    explicit Win32Shell(HWND window) : window(window) {}
    void showIcon(ve::supervisor_core::Icon icon) override;
    void sendToApplication(unsigned command, ve::supervisor_core::Value value) override;
    void closeLater() override;
    bool applicationRunning() override;
    void end() override;
    HWND window;  // the supervisor's own window
};

// The window procedure and the two kinds of events it relays (window_proc.cpp).
extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void onApplicationCommand(UINT command, LPARAM value);
void onTrayEvent(UINT iconId, UINT mouseMessage);

// The supervisor core's shell on Win32: the tray icon 901, messages posted to the application's
// window, and WM_CLOSE posted to the supervisor's own window, which the window procedure hands
// back to the core.

#include "supervisor/ko.h"

void Win32Shell::showIcon(ve::supervisor_core::Icon icon) {
    switch (icon) {
        case ve::supervisor_core::Icon::Switch40Off: changeTrayIcon(supervisor.iconSwitch40Off); break;
        case ve::supervisor_core::Icon::Switch40On: changeTrayIcon(supervisor.iconSwitch40On); break;
        case ve::supervisor_core::Icon::Disconnected: changeTrayIcon(supervisor.iconDisconnected); break;
    }
}

void Win32Shell::sendToApplication(unsigned command, ve::supervisor_core::Value value) {
    postToApplication(command, (LPARAM)value);
}

void Win32Shell::closeLater() {
    PostMessageA(window, WM_CLOSE, 0, 0);
}

bool Win32Shell::applicationRunning() {
    return ::applicationRunning() != FALSE;
}

void Win32Shell::end() {
    DestroyWindow(window);
}

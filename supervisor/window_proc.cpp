// The window procedure: the application's reports, tray events, closing and the poll timer.
// What they mean is the supervisor core's business; this file turns Win32 messages into its
// calls.

#include "supervisor/ko.h"

void onApplicationCommand(UINT command, LPARAM value) {
    Win32Shell shell(supervisor.mainWindow);
    supervisor.onReport(shell, command, value);
}

void onTrayEvent(UINT iconId, UINT mouseMessage) {
    if (iconId != ID_TRAY_ICON) return;
    Win32Shell shell(supervisor.mainWindow);
    // Any event on the icon doubles as a check that the application still runs.
    supervisor.check(shell);
    switch (mouseMessage) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
            supervisor.lastMouseDown = mouseMessage;
            break;
        case WM_LBUTTONUP:
            // A double-click ends with a second button-up after WM_LBUTTONDBLCLK: its first
            // button-up has already asked for switch 0x20.
            if (supervisor.lastMouseDown == WM_LBUTTONDOWN)
                requestSwitch(CMD_SET_SWITCH20);
            else if (supervisor.lastMouseDown == WM_LBUTTONDBLCLK)
                requestSwitch(CMD_SET_SWITCH10);
            supervisor.lastMouseDown = 0;
            break;
        case WM_RBUTTONUP:
            if (supervisor.lastMouseDown == WM_RBUTTONDOWN) shell.closeLater();
            supervisor.lastMouseDown = 0;
            break;
        default:
            break;
    }
}

extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == supervisor.appMessage && supervisor.appMessage != 0) {
        onApplicationCommand((UINT)wParam, lParam);
        return 0;
    }
    if (message == supervisor.trayMessage && supervisor.trayMessage != 0) {
        onTrayEvent((UINT)wParam, (UINT)lParam);
        return 0;
    }
    Win32Shell shell(window);
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_DESTROY:
            if (supervisor.processHandle != NULL) CloseHandle(supervisor.processHandle);
            supervisor.processHandle = NULL;
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            // Ask the application to close; the supervisor follows once it is gone.
            supervisor.close(shell);
            return 0;
        case WM_COMMAND:
            DefWindowProcA(window, message, wParam, lParam);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == IDM_SWITCH40)
                requestSwitch(CMD_SET_SWITCH40);
            else
                DefWindowProcA(window, message, wParam, lParam);
            return 0;
        case WM_TIMER:
            if (wParam == supervisor.timerId) supervisor.check(shell);
            return DefWindowProcA(window, message, wParam, lParam);
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

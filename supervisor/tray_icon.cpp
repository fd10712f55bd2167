// The tray icon 901.

#include <cstring>

#include "supervisor/ko.h"

namespace {

void describe(NOTIFYICONDATAA& data, UINT flags) {
    ZeroMemory(&data, sizeof data);
    // The first-version size makes the shell read only the fields that record has, whatever size
    // the headers declare.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = supervisor.mainWindow;
    data.uID = ID_TRAY_ICON;
    data.uFlags = flags;
}

}  // namespace

BOOL addTrayIcon(HICON icon) {
    NOTIFYICONDATAA data;
    describe(data, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.uCallbackMessage = supervisor.trayMessage;
    data.hIcon = icon;
    // Copies at most 63 characters; the last byte is still zero from ZeroMemory, so the tip always
    // ends in a terminator.
    std::strncpy(data.szTip, KO_TRAY_TIP, KO_TRAY_TIP_SIZE - 1);
    return Shell_NotifyIconA(NIM_ADD, &data);
}

BOOL changeTrayIcon(HICON icon) {
    NOTIFYICONDATAA data;
    describe(data, NIF_ICON);
    data.hIcon = icon;
    return Shell_NotifyIconA(NIM_MODIFY, &data);
}

BOOL deleteTrayIcon() {
    NOTIFYICONDATAA data;
    // Deleting needs only the window and the icon ID.
    describe(data, 0);
    return Shell_NotifyIconA(NIM_DELETE, &data);
}

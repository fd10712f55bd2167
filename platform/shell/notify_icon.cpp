/*
 * Implements Shell_NotifyIconA over per-desktop tray records. Checks that need no shared state run
 * first: the record size, the message, the window for an add, and resolving the icon handle. Then,
 * under the desktop lock, it reads the entry for the (window, identifier) pair and removes,
 * creates or updates it.
 */
#include <cstring>

#include "platform/shell/shellapi.h"
#include "platform/shell/tray_store.h"
#include "platform/user32/icons.h"
#include "platform/user32/winuser.h"

using namespace ve;

extern "C" BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    // Only the 88-byte first record version is accepted; NIM_ADD, NIM_MODIFY and NIM_DELETE are 0,
    // 1 and 2, so anything higher is refused.
    if (data == nullptr || data->cbSize != NOTIFYICONDATAA_V1_SIZE || message > NIM_DELETE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND window = data->hWnd;
    // The owner is the handle's low 32 bits. Deleting never consults the window, so it still works
    // once the window is gone.
    uint32_t owner = uint32_t(reinterpret_cast<uintptr_t>(window));
    if (message == NIM_ADD && !IsWindow(window)) return FALSE;  // IsWindow set the error

    std::optional<user::IconDescription> icon;
    if (message != NIM_DELETE && (data->uFlags & NIF_ICON)) {
        icon = user::describeIcon(data->hIcon);
        if (!icon) {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
    }

    std::string desktop = ve::desktop::directory();
    if (desktop.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ve::desktop::Lock lock(desktop);
    if (!lock.held()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto existing = shell::readTrayIcon(desktop, owner, data->uID);
    // Example: NIM_ADD with an entry present fails with ERROR_INVALID_PARAMETER. NIM_MODIFY or
    // NIM_DELETE with none present fails with ERROR_INVALID_WINDOW_HANDLE.
    if ((message == NIM_ADD) == existing.has_value()) {
        SetLastError(message == NIM_ADD ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (message == NIM_DELETE) return shell::removeTrayIcon(desktop, owner, data->uID);

    shell::TrayIcon entry;
    if (existing) {
        entry = *existing;
    } else {
        entry.owner = owner;
        entry.id = data->uID;
        entry.process = ve::desktop::currentProcess();
        entry.order = shell::nextTrayOrder(desktop);
    }
    // Flags accumulate, so a modify without NIF_TIP keeps the earlier tip.
    entry.flags |= data->uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if (data->uFlags & NIF_MESSAGE) entry.callbackMessage = data->uCallbackMessage;
    // The tip ends at the first NUL or after 63 characters.
    if (data->uFlags & NIF_TIP)
        entry.tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip - 1));
    if (icon) {
        entry.iconResource = icon->resourceId;
        entry.iconFile = icon->iconFile;
    }
    if (!shell::writeTrayIcon(desktop, entry)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

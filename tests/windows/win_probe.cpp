// win_probe: looks at the windows of a Wine session from the inside, for the Windows tests.
//
//   win_probe message-box CAPTION TIMEOUT_MS
//       waits for a visible message box (dialog class "#32770") titled CAPTION, prints its text,
//       and presses its OK button. Exit 1 when none appears in time.
//   win_probe post CLASS MESSAGE WPARAM LPARAM
//       posts a message to the top-level window of class CLASS. Exit 1 when there is none.
//   win_probe window CLASS
//       prints the title of the top-level window of class CLASS. Exit 1 when there is none.
//
// Numbers may be decimal or 0x-prefixed hexadecimal.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK matchMessageBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    char className[64] = "";
    char title[256] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(className, "#32770") == 0 && std::strcmp(title, search->caption) == 0 &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The message text is the box's static control with text; its icon is a static control too, but
// without text.
BOOL CALLBACK findText(HWND child, LPARAM context) {
    char className[64] = "";
    GetClassNameA(child, className, sizeof className);
    if (std::strcmp(className, "Static") != 0) return TRUE;
    auto* text = reinterpret_cast<char*>(context);
    if (GetWindowTextA(child, text, 512) > 0) return FALSE;
    return TRUE;
}

unsigned long long number(const char* text) {
    return std::strtoull(text, nullptr, 0);
}

int messageBox(const char* caption, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    Search search{caption, NULL};
    while (search.found == NULL) {
        EnumWindows(matchMessageBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != NULL) break;
        if (GetTickCount() - start > timeoutMs) {
            std::fprintf(stderr, "win_probe: no message box \"%s\" within %lu ms\n", caption,
                         (unsigned long)timeoutMs);
            return 1;
        }
        Sleep(50);
    }
    char text[512] = "";
    EnumChildWindows(search.found, findText, reinterpret_cast<LPARAM>(text));
    std::printf("%s\n", text);
    std::fflush(stdout);
    HWND ok = GetDlgItem(search.found, IDOK);
    if (ok == NULL) {
        std::fprintf(stderr, "win_probe: the message box has no OK button\n");
        return 1;
    }
    SendMessageA(ok, BM_CLICK, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "message-box") == 0)
        return messageBox(argv[2], DWORD(number(argv[3])));
    if (argc == 6 && std::strcmp(argv[1], "post") == 0) {
        HWND window = FindWindowA(argv[2], NULL);
        if (window == NULL) {
            std::fprintf(stderr, "win_probe: no window of class %s\n", argv[2]);
            return 1;
        }
        return PostMessageA(window, UINT(number(argv[3])), WPARAM(number(argv[4])),
                            LPARAM(number(argv[5])))
                   ? 0
                   : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "window") == 0) {
        HWND window = FindWindowA(argv[2], NULL);
        if (window == NULL) return 1;
        char title[256] = "";
        GetWindowTextA(window, title, sizeof title);
        std::printf("%s\n", title);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: win_probe message-box CAPTION TIMEOUT_MS | post CLASS MESSAGE WPARAM "
                 "LPARAM | window CLASS\n");
    return 2;
}

#pragma once
// What the comparison of the stand-in headers with the real Win32 headers needs to know beyond
// the headers themselves. Constants and type aliases need no entry: list_standin_names.awk finds
// them in the stand-ins. Records and functions are found there too, and each needs its entry
// below, since a record's members and a declaration's words cannot be read back from the
// compiled program.
//
// Included by describe_standins.cpp only, after the stand-in headers.

// ---- Names left out -------------------------------------------------------------------------
// Names the stand-ins define at global scope that the real headers lack, or that are no value to
// compare. list_standin_names.awk reads the names from this list (one entry a line), and fails
// when the stand-ins no longer define one, so that the list stays true.
#define VE_NOT_COMPARED(X)                                                                     \
    X(CALLBACK, "a calling convention: the function types carry it")                           \
    X(APIENTRY, "a calling convention: the function types carry it")                           \
    X(MAKEINTRESOURCE, "another name of the function-like MAKEINTRESOURCEA")                   \
    X(VE_PLATFORM_LOADER_API, "the layer's export attribute")                                  \
    X(VE_PLATFORM_SEH_API, "the layer's export attribute")                                     \
    X(VE_PLATFORM_THUNK_API, "the layer's export attribute")                                   \
    X(EXCEPTION_CPLUSPLUS, "the C++ run-time's exception code, not the system's")              \
    X(THUNK_SIGNATURE, "the thunk compiler's record signature")                                \
    X(THUNK_LINK_SIGNATURE, "the thunk compiler's record signature")                           \
    X(Slot32, "how the layer keeps a handle in a 32-bit field")                                \
    X(NullSlot32, "how the layer keeps an unsupported pointer in a 32-bit field")              \
    X(DllEntryProc, "the loader's own name for a module's entry point")                        \
    X(SEGPTR, "a 16-bit far pointer, which the 32-bit headers do not declare")                 \
    X(ArgFrame16, "the thunk dispatcher's view of a 16-bit stack")                             \
    X(Stack16, "the thunk dispatcher's view of a 16-bit stack")                                \
    X(ThunkData32, "the thunk compiler's connection record")                                   \
    X(ThunkData16, "the thunk compiler's connection record")                                   \
    X(ThunkResult, "the thunk dispatcher's own")                                               \
    X(ThunkTarget, "the thunk dispatcher's own")                                               \
    X(ThunkTargetTable, "the thunk dispatcher's own")                                          \
    X(ThunkConnect32, "KERNEL32's, in no header: kernel32_thunk.def declares it")              \
    X(K32Thk1632Prolog, "KERNEL32's, in no header: kernel32_thunk.def declares it")            \
    X(K32Thk1632Epilog, "KERNEL32's, in no header: kernel32_thunk.def declares it")            \
    X(MapSLFix, "KERNEL32's, in no header: kernel32_thunk.def declares it")                    \
    X(UnMapSLFixArray, "KERNEL32's, in no header: kernel32_thunk.def declares it")             \
    X(MapLS, "KERNEL32's, in no header")                                                       \
    X(UnMapLS, "KERNEL32's, in no header")                                                     \
    X(MapSL, "KERNEL32's, in no header")                                                       \
    X(ThunkConnect16, "a service of the 16-bit kernel")                                        \
    X(ThunkDispatch16To32, "the layer's stand-in for a 16-bit caller")                         \
    X(Win16LockCount, "the layer's own")                                                       \
    X(SelectorFixCount, "the layer's own")                                                     \
    X(FlatHandleFromPointer, "the layer's own")                                                \
    X(PointerFromFlatHandle, "the layer's own")                                                \
    X(ReleaseFlatHandle, "the layer's own")                                                    \
    X(SehTryExcept, "the layer's own")                                                         \
    X(sehTryExcept, "the layer's own")

// Constants that describe the 32-bit platform's layout of a record, as the stand-ins keep it:
// compared with the 32-bit headers only. (Also read by list_standin_names.awk.)
#define VE_CONSTANTS_32BIT(X) \
    X(NOTIFYICONDATAA_V1_SIZE)

// Function-like macros, compared by what they give for a few arguments.
#define VE_MACRO_SAMPLES(X)  \
    X(LOWORD(0x12345678))    \
    X(HIWORD(0x12345678))    \
    X(LOWORD(0xFFFFFFFFu))   \
    X(HIWORD(0xFFFF0000u))   \
    X(HIWORD(-1))

// ---- Records ----------------------------------------------------------------------------------
// Each record with all its members, and the layout it keeps:
//   native   as this host lays it out, with pointer-sized handles: compared with 64-bit Windows
//            (and with 32-bit Windows too when nothing in it is pointer-sized);
//   fixed32  as the 32-bit platform lays it out (32-bit handle fields, Slot32): compared with
//            32-bit Windows.
// A record with a version size is compared with that size rather than its own: the real headers
// declare the latest version, which grew the record after the members listed here.
#define VE_RECORDS(X)                                                                          \
    X(POINT, native, nullptr, x, y)                                                            \
    X(MSG, native, nullptr, hwnd, message, wParam, lParam, time, pt)                           \
    X(WNDCLASSA, native, nullptr, style, lpfnWndProc, cbClsExtra, cbWndExtra, hInstance,       \
      hIcon, hCursor, hbrBackground, lpszMenuName, lpszClassName)                              \
    X(CREATESTRUCTA, native, nullptr, lpCreateParams, hInstance, hMenu, hwndParent, cy, cx, y, \
      x, style, lpszName, lpszClass, dwExStyle)                                                \
    X(SECURITY_ATTRIBUTES, native, nullptr, nLength, lpSecurityDescriptor, bInheritHandle)     \
    X(PROCESS_INFORMATION, native, nullptr, hProcess, hThread, dwProcessId, dwThreadId)        \
    X(STARTUPINFOA, fixed32, nullptr, cb, lpReserved, lpDesktop, lpTitle, dwX, dwY, dwXSize,   \
      dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags, wShowWindow,            \
      cbReserved2, lpReserved2, hStdInput, hStdOutput, hStdError)                              \
    X(NOTIFYICONDATAA, fixed32, "NOTIFYICONDATAA_V1_SIZE", cbSize, hWnd, uID, uFlags,         \
      uCallbackMessage, hIcon, szTip)

// ---- Function types and functions --------------------------------------------------------------
// Each with the type the stand-ins give it, written with the real headers' names so that the same
// words mean the stand-in's type here and the real one in the Windows build. WINAPI and CALLBACK
// carry the calling convention: the comparison marks them in the stand-ins' types, and on 32-bit
// Windows they are the standard convention.
#define VE_FUNCTION_TYPES(X)                                    \
    X(WNDPROC, LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM))  \
    X(TIMERPROC, void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD))  \
    X(FARPROC, intptr_t(WINAPI*)())

#define VE_FUNCTIONS(X)                                                                        \
    X(GetLastError, DWORD(WINAPI*)())                                                          \
    X(SetLastError, void(WINAPI*)(DWORD))                                                      \
    X(CloseHandle, BOOL(WINAPI*)(HANDLE))                                                      \
    X(CreateProcessA, BOOL(WINAPI*)(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES,                      \
                                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR,        \
                                    LPSTARTUPINFOA, LPPROCESS_INFORMATION))                    \
    X(GetExitCodeProcess, BOOL(WINAPI*)(HANDLE, LPDWORD))                                      \
    X(GetCurrentProcess, HANDLE(WINAPI*)())                                                    \
    X(GetCurrentThread, HANDLE(WINAPI*)())                                                     \
    X(GetCurrentProcessId, DWORD(WINAPI*)())                                                   \
    X(SetThreadPriority, BOOL(WINAPI*)(HANDLE, int))                                           \
    X(GetThreadPriority, int(WINAPI*)(HANDLE))                                                 \
    X(Sleep, void(WINAPI*)(DWORD))                                                             \
    X(GetTickCount, DWORD(WINAPI*)())                                                          \
    X(WinMain, int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int))                                 \
    X(RegisterClassA, ATOM(WINAPI*)(const WNDCLASSA*))                                         \
    X(CreateWindowExA, HWND(WINAPI*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND,   \
                                     HMENU, HINSTANCE, LPVOID))                                \
    X(DestroyWindow, BOOL(WINAPI*)(HWND))                                                      \
    X(ShowWindow, BOOL(WINAPI*)(HWND, int))                                                    \
    X(UpdateWindow, BOOL(WINAPI*)(HWND))                                                       \
    X(IsWindow, BOOL(WINAPI*)(HWND))                                                           \
    X(FindWindowA, HWND(WINAPI*)(LPCSTR, LPCSTR))                                              \
    X(BringWindowToTop, BOOL(WINAPI*)(HWND))                                                   \
    X(GetLastActivePopup, HWND(WINAPI*)(HWND))                                                 \
    X(GetWindowThreadProcessId, DWORD(WINAPI*)(HWND, LPDWORD))                                 \
    X(DefWindowProcA, LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM))                            \
    X(GetMessageA, BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT))                                     \
    X(PeekMessageA, BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT))                              \
    X(TranslateMessage, BOOL(WINAPI*)(const MSG*))                                             \
    X(DispatchMessageA, LRESULT(WINAPI*)(const MSG*))                                          \
    X(PostMessageA, BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM))                                 \
    X(SendMessageA, LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM))                              \
    X(PostQuitMessage, void(WINAPI*)(int))                                                     \
    X(RegisterWindowMessageA, UINT(WINAPI*)(LPCSTR))                                           \
    X(SetTimer, UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC))                            \
    X(KillTimer, BOOL(WINAPI*)(HWND, UINT_PTR))                                                \
    X(WaitForInputIdle, DWORD(WINAPI*)(HANDLE, DWORD))                                         \
    X(MessageBoxA, int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT))                                   \
    X(LoadIconA, HICON(WINAPI*)(HINSTANCE, LPCSTR))                                            \
    X(DestroyIcon, BOOL(WINAPI*)(HICON))                                                       \
    X(LoadCursorA, HCURSOR(WINAPI*)(HINSTANCE, LPCSTR))                                        \
    X(GetStockObject, HGDIOBJ(WINAPI*)(int))                                                   \
    X(Shell_NotifyIconA, BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAA))                               \
    X(SearchPathA, DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, DWORD, LPSTR, LPSTR*))               \
    X(LoadLibraryA, HMODULE(WINAPI*)(LPCSTR))                                                  \
    X(GetProcAddress, FARPROC(WINAPI*)(HMODULE, LPCSTR))                                       \
    X(FreeLibrary, BOOL(WINAPI*)(HMODULE))

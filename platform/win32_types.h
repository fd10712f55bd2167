#pragma once
// The plain Win32 types and calling-convention names that the platform stand-ins share, so that
// code written against them reads as it would on the original platform.

#include <cstdint>

#if defined(_WIN32)
// Code built for Windows gets the real types, constants and calling conventions; the layer's
// declarations below them name the same things.
#include <windows.h>
#else

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using SHORT = int16_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;
using HWND = struct HWND__*;
using HICON = struct HICON__*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The standard calling convention exists only on 32-bit x86; elsewhere these name the platform's
// C convention. A translation unit that only inspects the declarations may define WINAPI first,
// as the comparison with the real headers does (tests/windows/win32_headers) to see in the
// function types which declarations carry the standard convention.
#if !defined(WINAPI)
#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
#endif
#define CALLBACK WINAPI
#define APIENTRY WINAPI

// What GetProcAddress answers: an address to be cast to the function's real type (or, for
// data, to a pointer to it), with the real platform's type.
using FARPROC = intptr_t(WINAPI*)();

#endif  // _WIN32

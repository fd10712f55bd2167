#pragma once
#if defined(_WIN32)
// On Windows these services are KERNEL32's.
#define VE_PLATFORM_THUNK_API
#else
#define VE_PLATFORM_THUNK_API __attribute__((visibility("default")))
#endif

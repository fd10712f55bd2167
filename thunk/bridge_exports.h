#pragma once
// The functions VE32THK exports: the ve32 functions that the 16-bit caller may reach, with ve32's
// names and argument lists and the bridge's own results.
//
// Results of the process functions (and of open when the library lacks the function):
//   VE32THK_OK             the call completed;
//   VE32THK_NOT_CALLED     the library lacks the function, or the handle is null;
//   VE32THK_EXCEPTION      the call raised a fault (C++ exception, access fault, floating-point
//                          trap) and was abandoned; the engine is in whatever state the fault left.
// Setters, enable, reset and close do nothing for a null handle or a function the library lacks.

#include <stdint.h>

#include "platform/win32_types.h"

// What the bridge exports. Windows builds list the exports in ve32thk.def instead.
#if defined(_WIN32)
#define VE32THK_EXPORT extern "C"
#else
#define VE32THK_EXPORT extern "C" __attribute__((visibility("default")))
#endif
// The forwarding functions keep ve32's standard calling convention.
#define VE32THK_API VE32THK_EXPORT
#define VE32THK_CALL WINAPI

#define VE32THK_OK 0
#define VE32THK_NOT_CALLED 1
#define VE32THK_EXCEPTION 4

VE32THK_API int VE32THK_CALL veOpen(void** handleOut, int sampleRate, unsigned int flags);
VE32THK_API int VE32THK_CALL veProcess16(void* handle, const int16_t* in, int16_t* out,
                                         unsigned int frames);
VE32THK_API int VE32THK_CALL veProcess8(void* handle, const uint8_t* in, uint8_t* out,
                                        unsigned int frames);
VE32THK_API void VE32THK_CALL veSetSpread(void* handle, float decibels);
VE32THK_API void VE32THK_CALL veSetCenter(void* handle, float decibels);
VE32THK_API void VE32THK_CALL veEnable(void* handle, int enable);
VE32THK_API void VE32THK_CALL veReset(void* handle);
VE32THK_API void VE32THK_CALL veClose(void* handle);

VE32THK_API int VE32THK_CALL m2sOpen(void** handleOut, int sampleRate, unsigned int flags);
VE32THK_API int VE32THK_CALL m2sProcess16(void* handle, const int16_t* in, int16_t* out,
                                          unsigned int frames);
VE32THK_API int VE32THK_CALL m2sProcess8(void* handle, const uint8_t* in, uint8_t* out,
                                         unsigned int frames);
VE32THK_API void VE32THK_CALL m2sEnable(void* handle, int enable);
VE32THK_API void VE32THK_CALL m2sReset(void* handle);
VE32THK_API void VE32THK_CALL m2sClose(void* handle);

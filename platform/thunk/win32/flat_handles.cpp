// 32-bit flat handles on 32-bit Windows, where a flat address is 32 bits wide: the handle is the
// address itself, as the original platform hands it to the 16-bit side.
#include "platform/thunk/flat_handles.h"

#include <cstdint>

static_assert(sizeof(LPVOID) == sizeof(DWORD), "flat addresses are 32 bits wide here");

extern "C" DWORD WINAPI FlatHandleFromPointer(LPVOID address) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(address));
}

extern "C" LPVOID WINAPI PointerFromFlatHandle(DWORD handle) {
    return reinterpret_cast<LPVOID>(static_cast<uintptr_t>(handle));
}

extern "C" void WINAPI ReleaseFlatHandle(DWORD) {}

# Cross-compiles for 32-bit Windows with the mingw-w64 toolchain of the host:
#   cmake -S . -B build-windows-i686 --toolchain cmake/toolchains/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VE_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VE_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${VE_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${VE_MINGW_TRIPLET}-objdump)
set(CMAKE_DLLTOOL ${VE_MINGW_TRIPLET}-dlltool)

# Headers and libraries come from the target's root only; programs run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

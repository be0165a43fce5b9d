# Cross-compiling the shell for 64-bit Windows with Debian's mingw-w64 (the POSIX thread flavour:
# GCC 12's win32 flavour has no std::thread, std::mutex or std::call_once).
#   cmake -S shell -B build/shell-windows/release -DCMAKE_TOOLCHAIN_FILE=shell/windows/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZTV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZTV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZTV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZTV_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target's root only (zlib from libz-mingw-w64-dev); the
# programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${ZTV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

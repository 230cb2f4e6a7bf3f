# Cross-compiling for Windows with mingw-w64 (i686).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LUMORA_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# Common part of the mingw-w64 toolchain files. The including file sets
# CMAKE_SYSTEM_PROCESSOR and LUMORA_TRIPLE first. The -posix variants carry
# std::thread and std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${LUMORA_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMORA_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${LUMORA_TRIPLE}-windres)
set(CMAKE_AR           ${LUMORA_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB       ${LUMORA_TRIPLE}-gcc-ranlib-posix)

# Static libraries built by scripts/deps-mingw.sh live in a cache outside the checkout.
if(NOT LUMORA_DEPS_PREFIX)
  if(DEFINED ENV{LUMORA_DEPS_PREFIX})
    set(LUMORA_DEPS_PREFIX "$ENV{LUMORA_DEPS_PREFIX}")
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${LUMORA_TRIPLE} ${LUMORA_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

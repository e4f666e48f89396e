# Cross build of the Windows console executable with the mingw-w64 compiler
# (64-bit, posix thread model). Everything is linked statically, so the .exe
# needs no DLL beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GRIDINTERP_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${GRIDINTERP_MINGW_TRIPLE}-g++-posix ${GRIDINTERP_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${GRIDINTERP_MINGW_TRIPLE}-windres)

# The target's headers and libraries sit beside the compiler's bin folder.
get_filename_component(_gridinterp_mingw_bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
get_filename_component(_gridinterp_mingw_root "${_gridinterp_mingw_bin}/../${GRIDINTERP_MINGW_TRIPLE}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH "${_gridinterp_mingw_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

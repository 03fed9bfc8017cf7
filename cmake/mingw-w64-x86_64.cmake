# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads),
# against the libraries that scripts/install-windows-deps.sh builds into its
# cache. Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVIK_MINGW_CACHE "$ENV{ORVIK_MINGW_CACHE}" CACHE PATH
    "Where install-windows-deps.sh put the Windows libraries")
if(NOT ORVIK_MINGW_CACHE)
  set(ORVIK_MINGW_CACHE /var/cache/orvik-mingw CACHE PATH "" FORCE)
endif()
# try_compile runs this file again in a fresh project: hand the value on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVIK_MINGW_CACHE)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ORVIK_MINGW_CACHE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the cache's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} ${ORVIK_MINGW_CACHE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained executable: the C and C++ runtimes and winpthreads are
# linked in, so no DLL has to travel with it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ORVIK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${ORVIK_WINE})
endif()

# {fmt} is used header-only on Windows.
set(fmt_DIR ${CMAKE_CURRENT_LIST_DIR}/windows-packages/fmt CACHE PATH "")

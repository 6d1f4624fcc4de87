# Cross-compiling the client for 64-bit Windows with Debian's mingw-w64 (the
# POSIX thread model, which std::jthread and std::mutex need) against the Qt,
# libcurl and cpp-httplib that scripts/windows-toolchain built into its cache
# folder.
#
# TSUKIKAGE_WINDOWS_PREFIX (a CMake or environment variable) names that
# folder; without it the folder is asked of scripts/windows-toolchain, which
# must have completed it. The test programs run under Wine (tests/windows/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(NOT TSUKIKAGE_WINDOWS_PREFIX AND DEFINED ENV{TSUKIKAGE_WINDOWS_PREFIX})
  set(TSUKIKAGE_WINDOWS_PREFIX "$ENV{TSUKIKAGE_WINDOWS_PREFIX}")
endif()
if(NOT TSUKIKAGE_WINDOWS_PREFIX)
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-toolchain" --print-prefix
    OUTPUT_VARIABLE _answer RESULT_VARIABLE _incomplete OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" _answer "${_answer}")
  list(GET _answer 0 _prefix)
  if(_incomplete)
    message(FATAL_ERROR "The Windows toolchain (${_prefix}) is not built: run scripts/windows-toolchain")
  endif()
  set(TSUKIKAGE_WINDOWS_PREFIX "${_prefix}")
endif()
set(TSUKIKAGE_WINDOWS_PREFIX "${TSUKIKAGE_WINDOWS_PREFIX}" CACHE PATH "scripts/windows-toolchain's folder")
# try_compile projects see it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TSUKIKAGE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} "${TSUKIKAGE_WINDOWS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${TSUKIKAGE_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${TSUKIKAGE_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's code generators (moc, rcc, uic) are the host's: Debian's Qt 6 of the
# same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

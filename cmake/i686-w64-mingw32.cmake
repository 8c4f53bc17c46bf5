# Cross build for 32-bit x86 Windows with the mingw-w64 toolchain
# (Debian package g++-mingw-w64-i686). Programs built here run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/windows-target.cmake)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Cross-builds the 64-bit Windows console program with mingw-w64; its tests run under Wine
# where Wine is installed.
set(PRECOMMA_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()

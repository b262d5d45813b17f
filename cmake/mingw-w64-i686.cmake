# Cross-builds the 32-bit Windows console program with mingw-w64.
set(PRECOMMA_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

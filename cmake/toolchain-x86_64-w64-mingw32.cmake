# Cross build for 64-bit Windows with the Debian mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

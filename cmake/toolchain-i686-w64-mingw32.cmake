# Cross build for 32-bit Windows with the Debian mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Floating point in SSE2 registers, as on x86-64, instead of the x87 stack with its
# 80-bit intermediates, so that results match the other builds bit for bit. Hosts
# call in with the stack aligned to 4 bytes only; functions that keep SSE values on
# the stack realign it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

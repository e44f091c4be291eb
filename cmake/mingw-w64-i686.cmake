# 32-bit Windows (the show's reference platform), cross-compiled with
# mingw-w64. Nothing 32-bit runs on this machine, so there is no emulator:
# the build is compiled and linked only. SSE2 arithmetic instead of the x87
# stack keeps float results (and so the audio) the same as on x86_64.
set(KORVO_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# 64-bit Windows, cross-compiled with mingw-w64. ctest and the test discovery
# run the .exe files through Wine (cmake/wine-emulator.sh).
set(KORVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-emulator.sh)

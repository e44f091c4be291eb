# The platform layer this build uses: platform/linux/ or platform/windows/.
# Each platform declares the services it implements with korvo_provides();
# the programs and tests that need a service are added only where it exists
# (korvo_has), so a platform without, say, a renderer backend still builds
# and tests everything else.
#
#   files     reading and replacing users' files (platform/file_io.h)
#   samples   GSM 6.10 codec and the sound bank (platform/platform_samples.h)
#   renderer  the renderer backend (renderer/renderer.h)
#   gpu_tests GPU tests drawing off-screen without a display
#   text      fonts, text textures and text outlines for the scene engine
#   audio     the live audio output
#   dialog    the setup dialog
#   image     PNG files of single frames
#   capture   video files of the show
#   loudness  the loudness meter of the song tools' mix checks
#   resampler sample-rate conversion of the song tools' sample files
#   soundfont the sound-bank builder (reads the system's SoundFont)
#   posix     tests of POSIX behaviour (signals, fork/exec, /proc, users)
#   midi      reading Standard MIDI Files (korvo-song import-midi)
#   watch     watching song files for edits (korvo-song play --watch)
if(WIN32)
  set(KORVO_PLATFORM windows)
  # The C library's M_PI & co. as on Linux; no min/max macros from <windows.h>.
  add_compile_definitions(_USE_MATH_DEFINES NOMINMAX)
else()
  set(KORVO_PLATFORM linux)
endif()

function(korvo_provides)
  set_property(GLOBAL APPEND PROPERTY KORVO_SERVICES ${ARGN})
endfunction()

# korvo_has(var service...): var is TRUE when the platform has every service.
function(korvo_has var)
  get_property(services GLOBAL PROPERTY KORVO_SERVICES)
  set(result TRUE)
  foreach(s IN LISTS ARGN)
    if(NOT s IN_LIST services)
      set(result FALSE)
    endif()
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

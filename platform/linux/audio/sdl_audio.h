// The Linux audio output: an SDL2 audio device (44,100 Hz, signed 16-bit,
// stereo) whose callback plays the loop buffer and advances the play cursor.
//
// openAudioOutput (platform/platform_audio.h) opens the default SDL audio
// device. Where none opens (a machine without a sound card) it falls back to
// SDL's "dummy" driver, which consumes at real-time pace through the same
// callback, and says so on stderr; if even that fails it returns a
// WallClockDevice, again with one line on stderr. raiseThreadPriority asks
// for real-time scheduling.
#pragma once

#include "platform/platform_audio.h"

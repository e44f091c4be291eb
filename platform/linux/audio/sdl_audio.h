// The Linux audio output: an SDL2 audio device (44,100 Hz, signed 16-bit,
// stereo) whose callback plays the loop buffer and advances the play cursor.
#pragma once

#include <memory>

#include "synth/output/audio_device.h"

namespace korvo {

// Opens the default SDL audio device on `loop`. Where none opens (a machine
// without a sound card) it falls back to SDL's "dummy" driver, which consumes
// at real-time pace through the same callback, and says so on stderr; if even
// that fails it returns a WallClockDevice, again with one line on stderr
// (starting with `program`).
std::unique_ptr<AudioDevice> openAudioOutput(LoopBuffer& loop, const char* program = "korvo");

// Asks for real-time scheduling for the calling thread; carries on quietly
// where the system does not allow it.
void raiseThreadPriority();

}  // namespace korvo

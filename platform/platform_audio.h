// The platform's audio output: opens the system's sound device on the loop
// buffer the music player renders into, or a device that only keeps time.
#pragma once

#include <memory>

#include "platform/audio_device.h"

namespace korvo {

// Opens the default audio output on `loop`. Where none opens it says so in
// one line on stderr (starting with `program`) and returns a device whose
// cursor follows the monotonic clock, so the music clock keeps running.
// `window` is the program's own window (a native handle: an HWND on
// Windows, where the output's cooperative level belongs to it); null for a
// program without one. Outputs that need no window ignore it.
std::unique_ptr<AudioDevice> openAudioOutput(LoopBuffer& loop, const char* program = "korvo",
                                             void* window = nullptr);

// Raises the calling thread to the highest priority the system allows;
// carries on quietly where it does not.
void raiseThreadPriority();

}  // namespace korvo

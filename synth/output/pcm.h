// The last step of the audio road, shared by the live output and the offline
// render: one block from the sequencer, converted to 16-bit stereo with the
// master gain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/sequencer.h"

namespace korvo {

// v = trunc(gain * x * 127) in double precision, clamped to -32768 ... 32767;
// a NaN sample becomes 0. At the initial gain of 254, 1.0 becomes 32,258.
void convertToPcm16(const float* in, std::int16_t* out, std::size_t samples, std::uint8_t gain);

// One pass of the render loop: renders as many of `available` frames as the
// current row still holds (at most the sequencer's largest block) into
// `block`, converts them into `pcm` with the master gain in force for them,
// then, when the row is complete, starts the next one. Returns the frames
// rendered (0 on the very first pass, which starts row 0).
int renderPcmBlock(Sequencer& sequencer, int available, float* block, std::int16_t* pcm);

}  // namespace korvo

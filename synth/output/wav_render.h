// The offline render: plays a song from row 0 for its stored length in rows
// through the same sequencer and 16-bit conversion as the live output, as
// fast as the machine allows, into a 44,100 Hz 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <string>

#include "synth/sequencer.h"

namespace korvo {

struct WavRenderResult {
    bool ok = false;
    std::string error;  // one line when !ok
    std::int64_t frames = 0;
    double seconds = 0.0;  // wall-clock time spent
};

WavRenderResult renderSongToWav(Sequencer& sequencer, const std::string& path);

// The 44-byte header of a PCM WAV file with `dataBytes` bytes of data.
void wavHeader(std::uint8_t header[44], std::uint32_t dataBytes, int channels = 2,
               int sampleRate = 44100, int bitsPerSample = 16);

}  // namespace korvo

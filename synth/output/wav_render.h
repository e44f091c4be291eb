// The offline render: plays a song from row 0 through the same sequencer and
// 16-bit conversion as the live output, as fast as the machine allows (on
// every processor: the sequencer's render threads), into a
// 44,100 Hz 16-bit stereo WAV file: the song's stored length in rows, or a
// span of it (rendered from the start, so the devices are in the state a real
// run has when the span begins).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_io.h"
#include "synth/sequencer.h"

namespace korvo {

struct WavRenderResult {
    bool ok = false;
    std::string error;  // one line when !ok
    std::int64_t frames = 0;
    double seconds = 0.0;  // wall-clock time spent
    bool stopped = false;  // `stop` ended the file early (with no frames: no file)
};

struct WavRenderOptions {
    std::int64_t fromFrame = 0;  // frames before it are rendered and dropped
    std::int64_t toFrame = -1;   // end of the span (exclusive); -1: the song's stored length
    // Asked after every block; true ends the file there, complete and valid.
    std::function<bool()> stop;
};

// Writes into `file` (opened by the caller, which checks the target before any
// work) and commits it; on failure the previous file at the target stays.
WavRenderResult renderSongToWav(Sequencer& sequencer, OutputFile& file,
                                const WavRenderOptions& options = {});
// The same into the file at `path`.
WavRenderResult renderSongToWav(Sequencer& sequencer, const std::string& path,
                                const WavRenderOptions& options = {});

// The 44-byte header of a PCM WAV file with `dataBytes` bytes of data.
void wavHeader(std::uint8_t header[44], std::uint32_t dataBytes, int channels = 2,
               int sampleRate = 44100, int bitsPerSample = 16);

}  // namespace korvo

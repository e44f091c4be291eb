// The offline music render behind --wav (see music_jobs.h).
#include "show/music_jobs.h"

#include <cstdio>
#include <vector>

#include "show/song_input.h"
#include "synth/output/wav_render.h"

namespace korvo {

int runWavJob(const Options& options)
{
    SongInput song = prepareSong(options.songPath, options.soundBankPath);
    std::fputs(song.messages.c_str(), stderr);
    if (!song.ok) return 2;
    WavRenderResult result = renderSongToWav(*song.sequencer, options.wavPath);
    if (!result.ok) {
        std::fprintf(stderr, "korvo: %s\n", result.error.c_str());
        return 1;
    }
    const double audio = static_cast<double>(result.frames) / 44100.0;
    const double factor = result.seconds > 0 ? audio / result.seconds : 0.0;
    std::fprintf(stderr, "korvo: wrote %s: %.1f s of music in %.2f s (%.1fx real time)\n",
                 options.wavPath.c_str(), audio, result.seconds, factor);
    return 0;
}

}  // namespace korvo

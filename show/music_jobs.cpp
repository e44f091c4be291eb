// The offline music render behind --wav (see music_jobs.h).
#include "show/music_jobs.h"

#include <cstdio>
#include <vector>

#include "show/song.h"
#include "synth/output/wav_render.h"
#include "synth/song_parser.h"

namespace korvo {

int runWavJob(const Options& options)
{
    std::vector<std::uint8_t> image;
    std::string error;
    if (!loadSongImage(options.songPath, image, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 2;
    }
    SongParseResult song = parseSong(image);
    if (!song.sequencer) {
        std::fprintf(stderr, "korvo: %s: %s\n",
                     options.songPath.empty() ? "the built-in song" : options.songPath.c_str(),
                     song.error.c_str());
        return 1;
    }
    for (const std::string& note : song.notes) std::fprintf(stderr, "korvo: %s\n", note.c_str());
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

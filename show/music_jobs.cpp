// The offline music render behind --wav (see music_jobs.h).
#include "show/music_jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "show/song.h"
#include "synth/output/wav_render.h"
#include "synth/song_parser.h"

namespace korvo {

namespace {

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read song image " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read song image " + path;
        return false;
    }
    return true;
}

}  // namespace

int runWavJob(const Options& options)
{
    std::vector<std::uint8_t> image;
    std::string error;
    if (options.songPath.empty()) {
        std::span<const std::uint8_t> song = builtInSong();
        if (song.empty()) {
            std::fputs("korvo: no song is built in; give a song image with --song IMAGE\n", stderr);
            return 1;
        }
        image.assign(song.begin(), song.end());
    } else if (!readFile(options.songPath, image, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }
    SongParseResult song = parseSong(image);
    if (!song.sequencer) {
        std::fprintf(stderr, "korvo: %s: %s\n", options.songPath.c_str(), song.error.c_str());
        return 1;
    }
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

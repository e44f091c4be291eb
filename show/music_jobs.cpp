// The offline music render behind --wav (see music_jobs.h).
#include "show/music_jobs.h"

#include <cstdio>
#include <vector>

#include "platform/file_io.h"
#include "show/bank_check.h"
#include "show/job_file_checks.h"
#include "show/job_song.h"
#include "synth/output/wav_render.h"

namespace korvo {

int runWavJob(const Options& options)
{
    if (int status = checkJobFiles(options, options.wavPath); status != 0) return status;
    BankCheck bank(options);
    SongInput song = prepareSong(options.songPath, options.soundBankPath, options.wavPath);
    std::fputs(song.messages.c_str(), stderr);
    if (!song.ok || bank.refused()) return 2;
    std::string error;
    OutputFile file;
    if (!file.open(options.wavPath, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }
    // --from and --to in frames, as --render places its music.
    WavRenderOptions span;
    span.fromFrame = std::int64_t(options.fromMs) * 441 / 10;
    if (options.toGiven) span.toFrame = std::int64_t(options.toMs) * 441 / 10;
    const Sequencer& s = *song.sequencer;
    const std::int64_t songFrames = std::int64_t(s.songLength() + 1) * s.samplesPerRow();
    if (!options.toGiven && span.fromFrame >= songFrames) {
        std::fprintf(stderr, "korvo: --from %u lies past the song's end (%lld ms)\n",
                     options.fromMs, static_cast<long long>(songFrames * 10 / 441));
        return 2;
    }
    // Ctrl-C ends the file early, complete and valid.
    InterruptScope interrupt;
    span.stop = [] { return InterruptScope::requested(); };
    WavRenderResult result = renderSongToWav(*song.sequencer, file, span);
    if (!result.ok) {
        std::fprintf(stderr, "korvo: %s\n", result.error.c_str());
        return 1;
    }
    const double audio = static_cast<double>(result.frames) / 44100.0;
    if (result.stopped && result.frames == 0) {
        std::fprintf(stderr, "korvo: interrupted before any music was written; %s is unchanged\n",
                     options.wavPath.c_str());
        return kInterruptedExitStatus;
    }
    if (result.stopped) {
        std::fprintf(stderr, "korvo: interrupted; wrote the first %.1f s of music to %s\n", audio,
                     options.wavPath.c_str());
        return kInterruptedExitStatus;
    }
    // The music before --from is rendered too (and dropped): the speed is
    // over all that was rendered, and the line says how much that was.
    const double rendered = static_cast<double>(span.fromFrame + result.frames) / 44100.0;
    const double factor = result.seconds > 0 ? rendered / result.seconds : 0.0;
    if (span.fromFrame == 0) {
        std::fprintf(stderr, "korvo: wrote %s: %.1f s of music in %.2f s (%.1fx real time)\n",
                     options.wavPath.c_str(), audio, result.seconds, factor);
    } else {
        const double from = static_cast<double>(span.fromFrame) / 44100.0;
        std::fprintf(stderr,
                     "korvo: wrote %s: %.1f s of music (%.1f to %.1f s) in %.2f s, %.1f s "
                     "rendered from the song's start (%.1fx real time)\n",
                     options.wavPath.c_str(), audio, from, from + audio, result.seconds, rendered,
                     factor);
    }
    return 0;
}

}  // namespace korvo

// The offline render of the show's song, as `korvo --wav` runs it (the
// sequencer and the 16-bit conversion, no file): wall-clock and processor
// time and the real-time factor, on one thread and on N (default: one per
// processor), and whether the two outputs are the same. --channels adds the
// processor time of each channel's device (timed around its render calls,
// so slightly inflated). --block F renders in blocks of at most F frames, as
// the live player does (about 130 at a time), and adds the longest and the
// 99th-percentile time of a block: what a pool of threads costs there.
// usage: song_render_bench [--seconds S] [--threads N] [--block F] [--channels]
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_samples.h"
#include "show/built_in_song/built_in_song.h"
#include "synth/output/pcm.h"
#include "synth/platform_sample_sources.h"
#include "synth/song_parser.h"

namespace {

using namespace korvo;

constexpr const char* kMeasures =
    "the offline render of the show's song (sequencer, devices, 16-bit conversion; no file): "
    "wall and processor time, real-time factor, on one thread and on several";

// Processor time of the whole process, summed over every thread.
double processSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor time of the calling thread only.
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A device that times another one's render calls on the calling thread.
class TimedDevice final : public Device {
public:
    // `seconds` is a reference into the caller's per-channel table, which must outlive the device.
    TimedDevice(std::unique_ptr<Device> inner, double& seconds)
        : inner_(std::move(inner)), seconds_(seconds)
    {
    }
    void nextRow() override { inner_->nextRow(); }
    bool drawsFromContext() const override { return inner_->drawsFromContext(); }
    // The thread clock measures whichever thread calls render, so calls made on worker threads are
    // charged correctly. The two clock reads inflate each figure slightly.
    bool render(float* buffer, int frames, float level) override
    {
        const double start = threadSeconds();
        const bool out = inner_->render(buffer, frames, level);
        seconds_ += threadSeconds() - start;
        return out;
    }

private:
    std::unique_ptr<Device> inner_;
    double& seconds_;
};

int usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: song_render_bench [--seconds S] [--threads N] [--block F] [--channels]   "
                 "(S of music from the start, 1 to 172, default the whole song; N threads, 1 to "
                 "64; F frames a block at most, 1 to 44100)\n");
    return out == stdout ? 0 : 2;
}

// Accepts only a whole decimal string within [low, high]. A trailing character, an empty string or
// an out-of-range value returns false.
bool parseNumber(const std::string& value, int low, int high, int& out)
{
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    return ec == std::errc() && end == value.data() + value.size() && out >= low && out <= high;
}

struct Run {
    double wall = 0.0, cpu = 0.0, music = 0.0;
    double callerCpu = 0.0;  // the part of `cpu` on the calling thread
    double longestBlock = 0.0, p99Block = 0.0;  // seconds, blocks with frames
    std::uint64_t hash = 14695981039346656037ull;  // of the 16-bit output
};

// Renders until the frame limit is reached or, without one, until the row counter passes the song
// length. It times the whole run and each block, and hashes the 16-bit output.
Run render(Sequencer& s, int seconds, int blockLimit)
{
    std::vector<double> blockSeconds;
    blockSeconds.reserve(1 << 20);
    Run run;
    // Either seconds × 44100 frames (for example, 10 s gives 441000) or -1, which means render to
    // the end of the song.
    const std::int64_t limit = seconds > 0 ? std::int64_t{44100} * seconds : -1;
    // Interleaved stereo, so the buffer needs two floats per frame.
    std::vector<float> block(2 * static_cast<std::size_t>(kMaxBlockFrames));
    std::vector<std::int16_t> pcm(block.size());
    std::int64_t frames = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    const double callerStart = threadSeconds();
    while (limit >= 0 ? frames < limit : s.rowCounter() <= s.songLength()) {
        // The last block is cut to what remains: with a limit of 441000, 440000 frames done and
        // blocks of 44100, it asks for 1000.
        const int want = limit >= 0 ? static_cast<int>(std::min<std::int64_t>(blockLimit,
                                                                               limit - frames))
                                    : blockLimit;
        const auto blockStart = std::chrono::steady_clock::now();
        const int got = renderPcmBlock(s, want, block.data(), pcm.data());
        // Blocks that produced no frames are left out of the statistics.
        if (got > 0)
            blockSeconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - blockStart)
                    .count());
        for (int i = 0; i < 2 * got; ++i)
            run.hash = (run.hash ^ static_cast<std::uint16_t>(pcm[i])) * 1099511628211ull;
        frames += got;
    }
    run.cpu = processSeconds() - cpuStart;
    run.callerCpu = threadSeconds() - callerStart;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.music = static_cast<double>(frames) / 44100.0;
    if (!blockSeconds.empty()) {
        std::sort(blockSeconds.begin(), blockSeconds.end());
        run.longestBlock = blockSeconds.back();
        // Index size × 99 / 100: with 1000 blocks this is element 990 of the sorted times.
        run.p99Block = blockSeconds[blockSeconds.size() * 99 / 100];
    }
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 0;
    // hardware_concurrency may report 0, so at least one thread is used.
    int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Blocks default to the largest size, and block statistics are printed only when a smaller
    // limit was given.
    int blockLimit = kMaxBlockFrames;
    bool perChannel = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            std::printf("song_render_bench: %s\n", kMeasures);
            return usage(stdout);
        }
        if (word == "--channels") {
            perChannel = true;
        } else if (word == "--seconds" && i + 1 < argc) {
            // Options that take a value require a following word. Otherwise they fall through to
            // the final else and print usage.
            if (!parseNumber(argv[++i], 1, 172, seconds)) {
                std::fprintf(stderr, "song_render_bench: S must be a whole number from 1 to 172\n");
                return usage(stderr);
            }
        } else if (word == "--block" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 1, kMaxBlockFrames, blockLimit)) {
                std::fprintf(stderr, "song_render_bench: F must be a whole number from 1 to 44100\n");
                return usage(stderr);
            }
        } else if (word == "--threads" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 1, 64, threads)) {
                std::fprintf(stderr, "song_render_bench: N must be a whole number from 1 to 64\n");
                return usage(stderr);
            }
        } else {
            return usage(stderr);
        }
    }
    std::printf("song_render_bench: %s\n", kMeasures);
    installPlatformSampleSources(KORVO_SOUNDBANK_PATH);

    Run runs[2];
    // A second pass with N threads runs only when N > 1, so that its output can be compared with
    // the single-thread pass.
    const int passes = threads > 1 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Every device wrapped, timed into its channel's slot (devices are
        // created in channel order).
        std::vector<double> channelSeconds(256, 0.0);
        // Pre-increment puts the first device created into slot 1, matching the channel loop
        // below, which starts at 1.
        int created = 0;
        DeviceFactory timed;
        for (int type = 1; type < kDeviceTypeCount; ++type)
            if (builtinDevices().supports(type))
                timed.set(type,
                          [&](const ChannelRecord& r, SynthContext& c) -> std::unique_ptr<Device> {
                              std::unique_ptr<Device> inner = builtinDevices().create(r, c);
                              // A device the built-in factory cannot create is passed through as
                              // null, without a wrapper.
                              if (!inner) return nullptr;
                              return std::make_unique<TimedDevice>(std::move(inner),
                                                                   channelSeconds[++created]);
                          });
        // The wrapping factory is used only with --channels, so normal runs carry no timing
        // overhead.
        SongParseResult song = parseSong(builtInSong(), perChannel ? timed : builtinDevices());
        if (!song.sequencer) {
            std::fprintf(stderr, "song_render_bench: %s\n", song.error.c_str());
            return 1;
        }
        Sequencer& s = *song.sequencer;
        const int n = pass == 0 ? 1 : threads;
        s.setRenderThreads(n);
        // `r` refers to the stored result in `runs`, so its hash remains available for the
        // comparison after the loop.
        const Run& r = runs[pass] = render(s, seconds, blockLimit);
        std::printf("%d thread%s: %.1f s of music: wall %.3f s, processor %.3f s, %.1fx real time\n",
                    n, n == 1 ? "" : "s", r.music, r.wall, r.cpu, r.music / r.wall);
        if (n > 1)
            std::printf("  processor time on the calling thread %.3f s, on the others %.3f s\n",
                        r.callerCpu, r.cpu - r.callerCpu);
        if (blockLimit < kMaxBlockFrames)
            std::printf("  blocks of at most %d frames (%.2f ms of music): longest %.3f ms, "
                        "99th percentile %.3f ms\n",
                        blockLimit, blockLimit / 44.1, 1e3 * r.longestBlock, 1e3 * r.p99Block);
        if (perChannel) {
            std::printf("processor time per channel:\n");
            // Each channel's share is taken of the whole process's processor time.
            for (int c = 1; c < s.channelCount(); ++c)
                std::printf("  %2d %-16s %7.3f s  %5.1f %%\n", c,
                            deviceType(s.channel(c).type).name, channelSeconds[c],
                            100.0 * channelSeconds[c] / r.cpu);
        }
    }
    if (passes == 2) {
        // Equal hashes mean the threaded render reproduced the single-thread output. A difference
        // makes the program exit with 1.
        const bool same = runs[0].hash == runs[1].hash;
        std::printf("output on %d threads %s the one-thread output (hash %016llx)\n", threads,
                    same ? "is identical to" : "DIFFERS from",
                    static_cast<unsigned long long>(runs[1].hash));
        if (!same) return 1;
    }
    return 0;
}

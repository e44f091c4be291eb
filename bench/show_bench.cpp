// The show's cost on this machine, headless: start-up (programs, title card,
// the seven scenes with their textures and meshes, GPU upload) and the time
// per frame at three sizes, split into scene drawing and post-processing, in
// wall time and in processor time (all threads, the rasteriser's included).
// usage: show_bench [FRAMES]   (default 12 frames per size)
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/text_backend.h"
#include "renderer/renderer.h"
#include "platform/text_backend.h"
#include "show/show_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time from `start` to now, in seconds, on the monotonic clock.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process so far, every thread included.
double processorSeconds()
{
    // CLOCK_PROCESS_CPUTIME_ID sums all threads, so the rasteriser's worker threads count too.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr const char* kMeasures =
    "start-up and the cost of a frame (scene drawing and post-processing) at 640x360, "
    "1280x720 and 1920x1080, headless";

// Returns 0 when help was asked for (stdout) and 2 for a usage error, which becomes the exit
// status.
int usage(std::FILE* out)
{
    std::fprintf(out, "usage: show_bench [FRAMES]   (FRAMES per size, 1 to 10000; default 12)\n");
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 12;
    if (argc > 2) return usage(stderr);
    if (argc == 2) {
        const std::string word = argv[1];
        if (word == "--help" || word == "-h") {
            std::printf("show_bench: %s\n", kMeasures);
            return usage(stdout);
        }
        // The word must be entirely digits and lie within 1..10000: "12x" fails the end check, and
        // "0" fails the range check.
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), frames);
        if (ec != std::errc() || end != word.data() + word.size() || frames < 1 || frames > 10000) {
            std::fprintf(stderr,
                         "show_bench: FRAMES must be a whole number from 1 to 10000, not '%s'\n",
                         word.c_str());
            return usage(stderr);
        }
    }
    std::printf("show_bench: %s; %d frames per size\n", kMeasures, frames);
    korvo::setTextBackend(korvo::linuxTextBackend());
    struct SizeCase {
        std::uint32_t w, h;
    };
    const SizeCase sizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};
    // Frames spread over the seven scenes.
    const std::uint32_t times[] = {12000, 34000, 56000, 79000, 101000, 124000, 150000};
    for (const SizeCase& size : sizes) {
        korvo::DisplaySettings settings;
        settings.width = size.w;
        settings.height = size.h;
        settings.windowStyle = korvo::Windowed;
        settings.headless = 1;
        // A fresh renderer for each size. The clocks start before create, so start-up includes
        // device creation.
        korvo::Renderer renderer;
        Clock::time_point start = Clock::now();
        const double startCpu = processorSeconds();
        if (!renderer.create(settings)) {
            std::fprintf(stderr, "show_bench: %s\n", renderer.failureReason().c_str());
            return 1;
        }
        std::vector<std::uint8_t> pixels(std::size_t(size.w) * size.h * 4);
        double scene = 0, chain = 0, startup = 0;
        double sceneCpu = 0, chainCpu = 0, startupCpu = 0;
        {
            korvo::ShowEngine engine(&renderer);
            engine.build();
            // The read-back waits for the GPU, so start-up includes the upload of everything
            // build() queued.
            renderer.readBackBuffer(pixels.data(), pixels.size());
            startup = secondsSince(start);
            startupCpu = processorSeconds() - startCpu;
            for (int i = 0; i < frames; ++i) {
                // Frame i uses a fixed time plus 100 ms per completed round of seven. For example,
                // i = 8 gives 34000 + 100 = 34100, so repeated scenes are drawn at different
                // times.
                std::uint32_t ms = times[i % 7] + std::uint32_t(i / 7) * 100;
                Clock::time_point t0 = Clock::now();
                const double c0 = processorSeconds();
                engine.drawScene(ms, float(ms));
                renderer.readBackBuffer(pixels.data(), pixels.size());  // waits for the GPU
                Clock::time_point t1 = Clock::now();
                const double c1 = processorSeconds();
                // Post-processing is timed from t1 through its own read-back, separately from the
                // scene drawing.
                engine.composeFrame(ms, float(ms));
                renderer.readBackBuffer(pixels.data(), pixels.size());
                scene += std::chrono::duration<double>(t1 - t0).count();
                chain += secondsSince(t1);
                sceneCpu += c1 - c0;
                chainCpu += processorSeconds() - c1;
            }
            // The engine lives in this inner block, so it is released and destroyed before the
            // renderer it uses.
            engine.releaseStates();
            engine.destroy();
        }
        renderer.destroy();
        // The average whole-frame time. For example, 1.2 s over 12 frames is 0.1 s, which is 10
        // fps.
        const double frame = (scene + chain) / frames;
        std::printf(
            "%4ux%-4u  start-up %.2f s  frame %.0f ms (%.1f fps): scene %.0f ms (%.0f%%), "
            "post %.0f ms (%.0f%%)\n",
            size.w, size.h, startup, frame * 1000, 1.0 / frame, scene / frames * 1000,
            100 * scene / (scene + chain), chain / frames * 1000, 100 * chain / (scene + chain));
        std::printf(
            "%4ux%-4u  processor: start-up %.2f s  frame %.0f ms: scene %.0f ms, post %.0f ms\n",
            size.w, size.h, startupCpu, (sceneCpu + chainCpu) / frames * 1000,
            sceneCpu / frames * 1000, chainCpu / frames * 1000);
        // Flushing shows each size's result before the next, slower size starts.
        std::fflush(stdout);
    }
    return 0;
}

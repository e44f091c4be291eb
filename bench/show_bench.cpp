// The show's cost on this machine, headless: start-up (programs, title card,
// the seven scenes with their textures and meshes, GPU upload) and the time
// per frame at three sizes, split into scene drawing and post-processing.
// usage: show_bench [FRAMES]   (default 12 frames per size)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/linux/text_backend.h"
#include "renderer/renderer.h"
#include "scene/text_backend.h"
#include "show/show_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 12;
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
        korvo::Renderer renderer;
        Clock::time_point start = Clock::now();
        if (!renderer.create(settings)) {
            std::fprintf(stderr, "show_bench: %s\n", renderer.failureReason().c_str());
            return 1;
        }
        std::vector<std::uint8_t> pixels(std::size_t(size.w) * size.h * 4);
        double scene = 0, chain = 0, startup = 0;
        {
            korvo::ShowEngine engine(&renderer);
            engine.build();
            renderer.readBackBuffer(pixels.data(), pixels.size());
            startup = secondsSince(start);
            for (int i = 0; i < frames; ++i) {
                std::uint32_t ms = times[i % 7] + std::uint32_t(i / 7) * 100;
                Clock::time_point t0 = Clock::now();
                engine.drawScene(ms, float(ms));
                renderer.readBackBuffer(pixels.data(), pixels.size());  // waits for the GPU
                Clock::time_point t1 = Clock::now();
                engine.composeFrame(ms, float(ms));
                renderer.readBackBuffer(pixels.data(), pixels.size());
                scene += std::chrono::duration<double>(t1 - t0).count();
                chain += secondsSince(t1);
            }
            engine.releaseStates();
            engine.destroy();
        }
        renderer.destroy();
        const double frame = (scene + chain) / frames;
        std::printf(
            "%4ux%-4u  start-up %.2f s  frame %.0f ms (%.1f fps): scene %.0f ms (%.0f%%), "
            "post %.0f ms (%.0f%%)\n",
            size.w, size.h, startup, frame * 1000, 1.0 / frame, scene / frames * 1000,
            100 * scene / (scene + chain), chain / frames * 1000, 100 * chain / (scene + chain));
        std::fflush(stdout);
    }
    return 0;
}

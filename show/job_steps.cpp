#include "show/job_steps.h"

#include <cstdio>

#include "platform/platform_text.h"
#include "platform/text_backend.h"
#include "show/bank_check.h"
#include "show/segment.h"

namespace korvo {

void installText()
{
    setTextBackend(platformTextBackend());
}

std::unique_ptr<Renderer> createHeadless(std::uint32_t width, std::uint32_t height)
{
    DisplaySettings settings;
    settings.width = width;
    settings.height = height;
    settings.windowStyle = Windowed;
    settings.headless = 1;
    auto renderer = std::make_unique<Renderer>();
    if (!renderer->create(settings)) {
        reportCreateFailure(*renderer);
        renderer->destroy();
        return nullptr;
    }
    return renderer;
}

void catchUp(ShowEngine& engine, std::uint32_t ms, std::uint32_t fps)
{
    const std::uint32_t period = 1000 / fps;
    if (ms < period) return;
    engine.replayTimeline(ms - period, period);
    engine.renderFrame(ms - period, static_cast<float>(ms - period));
}

void catchUpSpan(ShowEngine& engine, std::uint32_t fromMs, std::uint32_t fps, std::int64_t first)
{
    if (first == 0) {
        catchUp(engine, fromMs, fps);
        return;
    }
    const std::uint32_t period = 1000 / fps;
    if (fromMs >= period) {
        engine.replayTimeline(fromMs - period, period);
        engine.advanceTimeline(fromMs - period, static_cast<float>(fromMs - period));
    }
    for (std::int64_t k = 0; k + 1 < first; ++k) {
        const double t = spanFrameTime(fromMs, k, fps);
        engine.advanceTimeline(static_cast<std::uint32_t>(t), static_cast<float>(t));
    }
    const double t = spanFrameTime(fromMs, first - 1, fps);
    engine.renderFrame(static_cast<std::uint32_t>(t), static_cast<float>(t));
}

bool buildEngine(ShowEngine& engine, const Renderer& renderer)
{
    if (engine.build()) return true;
    std::fprintf(stderr,
                 "korvo: the GPU cannot create the show's render targets for %ux%u "
                 "(out of GPU memory); try a smaller --size\n",
                 renderer.width(), renderer.height());
    return false;
}

bool prepareJobSong(const Options& options, const std::string& output, SongInput& song)
{
    BankCheck bank(options);
    song = prepareSong(options.songPath, options.soundBankPath, output);
    std::fputs(song.messages.c_str(), stderr);
    return song.ok && !bank.refused();
}

}  // namespace korvo

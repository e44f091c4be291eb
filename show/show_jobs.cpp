#include "show/show_jobs.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/linux/capture/video_writer.h"
#include "platform/linux/dialog/gtk_setup_dialog.h"
#include "platform/png_writer.h"
#include "platform/linux/text_backend.h"
#include "renderer/renderer.h"
#include "runtime/file_io.h"
#include "scene/text_backend.h"
#include "show/job_files.h"
#include "show/progress_line.h"
#include "show/show_engine.h"
#include "show/song_input.h"
#include "synth/output/music.h"
#include "synth/output/pcm.h"

namespace korvo {

namespace {

// Fonts for the text textures and text meshes, installed once per process.
void installText()
{
    setTextBackend(linuxTextBackend());
}

// Renders a headless engine at width x height; null (with a message) when the
// device cannot be created.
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

// Brings the engine to the state a real run at `fps` has just before `ms`:
// the timeline's history (latched fades) over the frames before, then one
// drawn frame, which fills the position and normal targets and the camera
// state as a running show leaves them.
void catchUp(ShowEngine& engine, std::uint32_t ms, std::uint32_t fps)
{
    const std::uint32_t period = 1000 / fps;
    if (ms < period) return;
    engine.replayTimeline(ms - period, period);
    engine.renderFrame(ms - period, static_cast<float>(ms - period));
}

// Builds the engine; on failure says so in one line (the frames would
// otherwise all be black).
bool buildEngine(ShowEngine& engine, const Renderer& renderer)
{
    if (engine.build()) return true;
    std::fprintf(stderr,
                 "korvo: the GPU cannot create the show's render targets for %ux%u "
                 "(out of GPU memory); try a smaller --size\n",
                 renderer.width(), renderer.height());
    return false;
}

// The song of the job, checked before anything heavy starts; its messages
// (the refusal, or a compile's warnings) go to stderr.
bool prepareJobSong(const Options& options, SongInput& song)
{
    song = prepareSong(options.songPath, options.soundBankPath);
    std::fputs(song.messages.c_str(), stderr);
    return song.ok;
}

}  // namespace

bool displayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

int runShowJob(const Options& options)
{
    if (int status = checkJobFiles(options, {}); status != 0) return status;
    SongInput song;
    if (!prepareJobSong(options, song)) return 2;

    DisplaySettings settings;  // 1920 x 1080, full screen
    if (options.sizeGiven) {
        settings.width = options.width;
        settings.height = options.height;
    }
    if (options.windowStyle >= 0) settings.windowStyle = options.windowStyle;
    // A window without a size: the largest 16:9 one the desktop holds.
    if (!options.sizeGiven && options.windowStyle == Windowed) settings.fitDesktop = 1;
    const bool dialog = !options.noDialog && !options.sizeGiven && options.windowStyle < 0;
    if (dialog) {
        DisplayModeList modes = queryDisplayModes();
        GtkSetupDialogView view;
        SetupChoice choice{settings.width, settings.height, settings.windowStyle};
        if (!showSetupDialog(view, modes.modes, modes.desktopWidth, modes.desktopHeight, choice))
            return 0;  // "Cancel": no window, no message
        settings.width = choice.width;
        settings.height = choice.height;
        settings.windowStyle = choice.windowStyle;
    }

    Renderer renderer;
    if (!renderer.create(settings)) {
        reportCreateFailure(renderer);
        renderer.destroy();
        return 1;
    }
    installText();
    {
        ShowEngine engine(&renderer);
        if (!buildEngine(engine, renderer)) {
            engine.destroy();
            renderer.destroy();
            return 1;
        }
        startMusic(std::move(song.sequencer));  // checked above: it cannot be refused
        while (!renderer.quitRequested()) {
            MusicTime time = readMusicClock();
            const auto ms = static_cast<std::uint32_t>(time.ms);
            const auto timeMs = static_cast<float>(ms);
            if (static_cast<float>(timeMs / 1000.0) >= 172.0f) break;
            engine.renderFrame(ms, timeMs);
            renderer.present();
        }
        engine.releaseStates();
        stopMusic();
        engine.destroy();
    }
    renderer.destroy();
    return 0;
}

int runFrameJob(const Options& options)
{
    if (int status = checkJobFiles(options, options.pngPath); status != 0) return status;
    // The picture does not depend on the music, but --song is checked as
    // every job checks it.
    SongInput song;
    if (!prepareJobSong(options, song)) return 2;
    song = SongInput{};
    std::string error;
    OutputFile png;
    if (!png.open(options.pngPath, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }
    const std::uint32_t width = options.width;
    const std::uint32_t height = options.height;
    std::unique_ptr<Renderer> renderer = createHeadless(width, height);
    if (!renderer) return 1;
    installText();
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    {
        ShowEngine engine(renderer.get());
        if (!buildEngine(engine, *renderer)) {
            engine.destroy();
            renderer->destroy();
            return 1;
        }
        catchUp(engine, options.frameMs, 60);
        engine.renderFrame(options.frameMs, static_cast<float>(options.frameMs));
        renderer->readBackBuffer(pixels.data(), pixels.size());
        engine.releaseStates();
        engine.destroy();
    }
    renderer->destroy();
    if (!writePng(png, pixels.data(), width, height, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int runRenderJob(const Options& options)
{
    if (int status = checkJobFiles(options, options.renderPath); status != 0) return status;
    SongInput song;
    if (!prepareJobSong(options, song)) return 2;
    std::string error;

    const std::uint32_t width = options.width;
    const std::uint32_t height = options.height;
    const std::uint32_t fps = options.fps;
    // Frame k shows music time from + k * 1000 / fps, for every such time before `to`.
    const std::int64_t span = std::int64_t(options.toMs) - options.fromMs;
    const std::int64_t total = (span * fps + 999) / 1000;

    VideoSettings video;
    video.width = static_cast<int>(width);
    video.height = static_cast<int>(height);
    video.fps = static_cast<int>(fps);
    VideoWriter writer;
    if (!writer.open(options.renderPath, video, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<Renderer> renderer = createHeadless(width, height);
    if (!renderer) return 1;
    installText();

    // The music for the span: the song from its first frame, the part before
    // `from` rendered and dropped, so the devices are in the state a real run
    // has at that time.
    constexpr int kBlockFrames = 4096;
    std::vector<float> block(kBlockFrames * 2);
    std::vector<std::int16_t> pcm(kBlockFrames * 2);
    std::int64_t audioFrame = 0;  // next song frame the writer gets
    const std::int64_t audioStart = std::int64_t(options.fromMs) * 441 / 10;
    // Feeds song frames up to `until` (exclusive) to the writer.
    auto feedAudio = [&](std::int64_t until) {
        while (audioFrame < until) {
            int want = static_cast<int>(std::min<std::int64_t>(kBlockFrames, until - audioFrame));
            const int got = renderPcmBlock(*song.sequencer, want, block.data(), pcm.data());
            const std::int16_t* samples = pcm.data();
            if (got == 0) continue;  // a row boundary
            std::int64_t from = audioFrame, to = audioFrame + got;
            audioFrame = to;
            if (to <= audioStart) continue;
            std::int64_t skip = from < audioStart ? audioStart - from : 0;
            if (!writer.writeAudio(samples + skip * 2, static_cast<std::size_t>(to - from - skip)))
                return false;
        }
        return true;
    };

    // Ctrl-C ends the capture early with a valid, shorter file.
    InterruptScope interrupt;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    ProgressLine progress(stderr, {total, options.fromMs, options.toMs, fps});
    progress.preparing();
    std::int64_t done = 0;
    bool ok = true;
    bool built = false;
    {
        ShowEngine engine(renderer.get());
        built = buildEngine(engine, *renderer);
        if (built) {
            catchUp(engine, options.fromMs, fps);
            progress.start();
        }
        for (std::int64_t k = 0; built && k < total && !InterruptScope::requested(); ++k) {
            const double t = options.fromMs + double(k) * 1000.0 / fps;
            const auto ms = static_cast<std::uint32_t>(t);
            engine.renderFrame(ms, static_cast<float>(t));
            renderer->readBackBuffer(pixels.data(), pixels.size());
            const double nextT = options.fromMs + double(k + 1) * 1000.0 / fps;
            if (!writer.writeFrame(pixels.data(), std::size_t(width) * 4) ||
                !feedAudio(static_cast<std::int64_t>(nextT * 44.1))) {
                ok = false;
                break;
            }
            ++done;
            progress.update(done);
        }
        engine.releaseStates();
        engine.destroy();
    }
    renderer->destroy();
    if (!built) {
        writer.abort();
        return 1;
    }
    progress.finish(done, !ok                         ? CaptureEnd::Failed
                          : InterruptScope::requested() ? CaptureEnd::Interrupted
                                                        : CaptureEnd::Complete);
    if (ok && done == 0 && total > 0) {
        writer.abort();
        std::fprintf(stderr, "korvo: interrupted before the first frame; %s is unchanged\n",
                     options.renderPath.c_str());
        return kInterruptedExitStatus;
    }
    if (!ok) {
        error = writer.error();
        writer.abort();
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }
    if (!writer.finish(error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }
    if (done < total) {
        std::fprintf(stderr, "korvo: interrupted; wrote the first %lld frames to %s\n",
                     static_cast<long long>(done), options.renderPath.c_str());
        return kInterruptedExitStatus;
    }
    std::fprintf(stderr, "korvo: wrote %s\n", options.renderPath.c_str());
    return 0;
}

}  // namespace korvo

#include "show/show_jobs.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/platform_dialog.h"
#include "platform/png_writer.h"
#include "renderer/renderer.h"
#include "platform/file_io.h"
#include "show/job_file_checks.h"
#include "show/job_steps.h"
#include "show/live_control.h"
#include "show/show_engine.h"
#include "show/job_song.h"
#include "synth/output/music.h"

namespace korvo {

namespace {

// The live window's title: music time, row, scene and frame rate, set four
// times a second from a fixed buffer.
class LiveTitle {
public:
    explicit LiveTitle(Renderer& renderer) : renderer_(renderer), since_(Clock::now()) {}
    void frame(const MusicTime& time, int scene, bool paused, bool seeking)
    {
        ++frames_;
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - since_).count();
        if (seconds < 0.25) return;
        formatLiveTitle(text_, sizeof text_, time, scene, frames_ / seconds, paused, seeking);
        renderer_.setTitle(text_);
        frames_ = 0;
        since_ = now;
    }

private:
    using Clock = std::chrono::steady_clock;
    Renderer& renderer_;
    Clock::time_point since_;
    int frames_ = 0;
    char text_[160] = {};
};

}  // namespace

int runShowJob(const Options& options)
{
    if (int status = checkJobFiles(options, {}); status != 0) return status;
    SongInput song;
    if (!prepareJobSong(options, {}, song)) return 2;

    DisplaySettings settings;  // 1920 x 1080, full screen
    if (options.sizeGiven) {
        settings.width = options.width;
        settings.height = options.height;
    }
    if (options.windowStyle >= 0) settings.windowStyle = options.windowStyle;
    // A window without a size: the largest 16:9 one the desktop holds.
    if (!options.sizeGiven && options.windowStyle == Windowed) settings.fitDesktop = 1;
    // Only a window style or --no-dialog skips the dialog; --size preselects
    // its size there.
    const bool dialog = !options.noDialog && options.windowStyle < 0;
    if (dialog) {
        DisplayModeList modes = queryDisplayModes();
        std::unique_ptr<SetupDialogView> view = createSetupDialogView();
        SetupChoice choice{settings.width, settings.height, settings.windowStyle};
        if (!showSetupDialog(*view, modes.modes, modes.desktopWidth, modes.desktopHeight, choice,
                             options.sizeGiven))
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
        LiveControl control({options.fromMs, options.toMs, options.loop});
        // Checked above: it cannot be refused. A start past 0 begins as a seek.
        startMusic(std::move(song.sequencer), song.image, static_cast<std::int32_t>(options.fromMs),
                   renderer.nativeWindow());
        if (options.fromMs > 0) catchUp(engine, options.fromMs, 60);
        LiveTitle title(renderer);
        while (!renderer.quitRequested()) {
            MusicTime time = readMusicClock();
            LiveAction action = control.onTime(time);
            for (ControlKey key = renderer.takeKey();
                 action.command == LiveCommand::None && key != ControlKey::None;
                 key = renderer.takeKey())
                action = control.onKey(key, time);
            if (action.command == LiveCommand::End) break;
            if (action.command == LiveCommand::Pause || action.command == LiveCommand::Resume)
                pauseMusic(action.command == LiveCommand::Pause);
            if (action.command == LiveCommand::Seek) {
                // The picture's history becomes the one --frame gives there.
                seekMusic(static_cast<std::int32_t>(action.ms));
                engine.resetHistory();
                catchUp(engine, action.ms, 60);
                time = readMusicClock();
            }
            const auto ms = static_cast<std::uint32_t>(time.ms);
            const auto timeMs = static_cast<float>(ms);
            engine.renderFrame(ms, timeMs);
            renderer.present();
            title.frame(time, engine.lastScene(), control.paused(), musicSeeking());
        }
        engine.releaseStates();
        stopMusic();
        engine.destroy();
    }
    // A lost device ended the show (the renderer said so).
    const int status = renderer.failureReason().empty() ? 0 : 1;
    renderer.destroy();
    return status;
}

int runFrameJob(const Options& options)
{
    if (int status = checkJobFiles(options, options.pngPath); status != 0) return status;
    // The picture does not depend on the music, but --song is checked as
    // every job checks it.
    SongInput song;
    if (!prepareJobSong(options, options.pngPath, song)) return 2;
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
    std::fprintf(stderr, "korvo: wrote %s: %ux%u, the frame at %u ms\n", options.pngPath.c_str(),
                 width, height, options.frameMs);
    return 0;
}

}  // namespace korvo

#include "show/show_jobs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/linux/capture/segment_join.h"
#include "platform/linux/capture/video_writer.h"
#include "platform/platform_dialog.h"
#include "platform/platform_text.h"
#include "platform/png_writer.h"
#include "renderer/renderer.h"
#include "runtime/file_io.h"
#include "scene/text_backend.h"
#include "show/job_files.h"
#include "show/live_control.h"
#include "show/progress_line.h"
#include "show/segment.h"
#include "show/show_engine.h"
#include "show/song_input.h"
#include "show/span_music.h"
#include "synth/output/music.h"

namespace korvo {

namespace {

// Fonts for the text textures and text meshes, installed once per process.
void installText()
{
    setTextBackend(platformTextBackend());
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

// Brings the engine to the state a capture of the whole span at `fps` has
// just before its frame `first`: the catch-up the capture starts with, the
// timeline's history over the frames before `first` at their exact times,
// and frame first - 1 drawn (its targets are what frame `first` builds on).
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
        std::unique_ptr<SetupDialogView> view = createSetupDialogView();
        SetupChoice choice{settings.width, settings.height, settings.windowStyle};
        if (!showSetupDialog(*view, modes.modes, modes.desktopWidth, modes.desktopHeight, choice))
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
        startMusic(std::move(song.sequencer), song.image, static_cast<std::int32_t>(options.fromMs));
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
    // Frame k shows music time from + k * 1000 / fps, for every such time
    // before `to`; a segment renders its run of them, video only.
    const std::int64_t spanTotal = spanFrameCount(options.fromMs, options.toMs, fps);
    const SegmentRange range =
        options.segmentGiven ? segmentRange(spanTotal, options.segmentIndex, options.segmentCount)
                             : SegmentRange{0, spanTotal};
    const std::int64_t total = range.frames();
    const bool segment = options.segmentGiven;

    VideoSettings video;
    video.width = static_cast<int>(width);
    video.height = static_cast<int>(height);
    video.fps = static_cast<int>(fps);
    if (segment) {
        SegmentInfo info;
        info.width = video.width;
        info.height = video.height;
        info.fps = video.fps;
        info.fromMs = options.fromMs;
        info.toMs = options.toMs;
        info.index = options.segmentIndex;
        info.count = options.segmentCount;
        info.first = range.first;
        info.last = range.end - 1;
        info.song = songImageHash(song.image.data(), song.image.size());
        info.version = kVersion;
        video.audio = false;
        video.metadata = segmentMetadata(info);
    }
    VideoWriter writer;
    if (!writer.open(options.renderPath, video, error)) {
        std::fprintf(stderr, "korvo: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<Renderer> renderer = createHeadless(width, height);
    if (!renderer) return 1;
    installText();

    // The music for the span (a segment has none: the join adds it whole).
    song.sequencer->setRenderThreads(offlineRenderThreads());
    SpanMusic music(*song.sequencer, spanAudioStart(options.fromMs));
    auto feedAudio = [&](std::int64_t until) {
        return segment ||
               music.feedUntil(until, [&](const std::int16_t* samples, std::size_t frames) {
                   return writer.writeAudio(samples, frames);
               });
    };

    // Ctrl-C ends the capture early with a valid, shorter file.
    InterruptScope interrupt;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    // A segment's line shows its own frames and music times.
    const auto firstMs =
        static_cast<std::uint32_t>(spanFrameTime(options.fromMs, range.first, fps));
    const std::uint32_t endMs =
        range.end < spanTotal
            ? static_cast<std::uint32_t>(spanFrameTime(options.fromMs, range.end, fps))
            : options.toMs;
    ProgressLine progress(stderr, {total, firstMs, endMs, fps});
    progress.preparing();
    std::int64_t done = 0;
    bool ok = true;
    bool built = false;
    {
        ShowEngine engine(renderer.get());
        built = buildEngine(engine, *renderer);
        if (built) {
            catchUpSpan(engine, options.fromMs, fps, range.first);
            progress.start();
        }
        for (std::int64_t k = range.first; built && k < range.end && !InterruptScope::requested();
             ++k) {
            const double t = spanFrameTime(options.fromMs, k, fps);
            const auto ms = static_cast<std::uint32_t>(t);
            engine.renderFrame(ms, static_cast<float>(t));
            renderer->readBackBuffer(pixels.data(), pixels.size());
            if (!writer.writeFrame(pixels.data(), std::size_t(width) * 4) ||
                !feedAudio(spanAudioEnd(options.fromMs, k, fps))) {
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
    progress.finish(done, !ok                           ? CaptureEnd::Failed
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
    // A shorter segment would leave a hole in the join: whole or nothing.
    if (segment && done < total) {
        writer.abort();
        std::fprintf(stderr,
                     "korvo: interrupted; a segment is kept only whole, so %s is unchanged\n",
                     options.renderPath.c_str());
        return kInterruptedExitStatus;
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
    if (segment)
        std::fprintf(stderr, "korvo: wrote %s (segment %u/%u, frames %lld to %lld of %lld)\n",
                     options.renderPath.c_str(), options.segmentIndex, options.segmentCount,
                     static_cast<long long>(range.first), static_cast<long long>(range.end - 1),
                     static_cast<long long>(spanTotal));
    else
        std::fprintf(stderr, "korvo: wrote %s\n", options.renderPath.c_str());
    return 0;
}

}  // namespace korvo

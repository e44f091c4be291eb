// --render: a span of the show (or one segment of it) captured into an MP4
// video through the platform's video writer.
#include "show/show_jobs.h"

#include <cstdio>
#include <memory>

#include "platform/capture/segment_join.h"
#include "platform/capture/video_writer.h"
#include "renderer/renderer.h"
#include "platform/file_io.h"
#include "show/job_file_checks.h"
#include "show/job_steps.h"
#include "show/progress_line.h"
#include "show/segment.h"
#include "show/show_engine.h"
#include "show/job_song.h"
#include "show/span_music.h"

namespace korvo {

int runRenderJob(const Options& options)
{
    if (int status = checkJobFiles(options, options.renderPath); status != 0) return status;
    // The container follows the file's extension; one FFmpeg cannot fill is
    // refused before any work, as is a segment --join could not read.
    std::string muxer, why;
    if (!chooseVideoContainer(options.renderPath, muxer, why)) {
        std::fprintf(stderr, "korvo: --render %s: %s\n", options.renderPath.c_str(), why.c_str());
        return 2;
    }
    if (options.segmentGiven && muxer != "mp4") {
        std::fprintf(stderr,
                     "korvo: --render %s: a segment is an MP4 file for --join; name it .mp4\n",
                     options.renderPath.c_str());
        return 2;
    }
    SongInput song;
    if (!prepareJobSong(options, options.renderPath, song)) return 2;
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

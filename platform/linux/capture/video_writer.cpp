#include "platform/capture/video_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/capture/aac_encoder.h"
#include "platform/file_io.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace korvo {

namespace {

constexpr std::size_t kMaxQueuedFrames = 3;

}  // namespace

bool chooseVideoContainer(const std::string& path, std::string& muxer, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // "korvo", "clip." and ".hidden" have no extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        muxer = "mp4";
        return true;
    }
    const std::string extension = name.substr(dot);
    constexpr const char* kTry = "; name the video .mp4, .mkv or .mov (no extension: MP4)";
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
    if (format == nullptr) {
        error = "FFmpeg knows no video container for the extension " + extension + kTry;
        return false;
    }
    if (avformat_query_codec(format, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) != 1 ||
        avformat_query_codec(format, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) != 1) {
        error = "the extension " + extension + " names FFmpeg's " + format->name +
                " format, which cannot hold H.264 video with AAC audio" + kTry;
        return false;
    }
    muxer = format->name;
    return true;
}

struct VideoWriter::State {
    VideoSettings settings;
    std::string path, tempPath;
    OutputFile output;  // reserves the temporary file FFmpeg writes by name

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AacStream audio;  // open when the capture has sound
    SwsContext* scaler = nullptr;
    AVFrame* videoFrame = nullptr;
    AVPacket* packet = nullptr;

    std::int64_t videoPts = 0;

    // Worker queue.
    struct Job {
        enum Kind { Video, Audio, Finish } kind;
        std::vector<std::uint8_t> pixels;
        std::vector<std::int16_t> samples;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    // Buffers of finished jobs, reused by the next ones.
    std::vector<std::vector<std::uint8_t>> pixelPool;
    std::vector<std::vector<std::int16_t>> samplePool;
    std::size_t queuedFrames = 0;
    bool failed = false;
    bool finished = false;
    std::string error;
    std::thread worker;
    std::int64_t framesDone = 0;

    ~State() { release(); }

    void fail(const std::string& message)
    {
        std::lock_guard lock(mutex);
        if (!failed) error = message;
        failed = true;
        changed.notify_all();
    }

    bool drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                fail("encoding failed: " + avError(r));
                return false;
            }
            if (packet->duration == 0 && codec == video) packet->duration = 1;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) {
                fail("cannot write '" + path + "': " + avError(r));
                return false;
            }
        }
    }

    bool encodeVideo(const std::vector<std::uint8_t>& pixels)
    {
        if (av_frame_make_writable(videoFrame) < 0) {
            fail("out of memory for a video frame");
            return false;
        }
        const std::uint8_t* src[1] = {pixels.data()};
        int srcStride[1] = {settings.width * 4};
        sws_scale(scaler, src, srcStride, 0, settings.height, videoFrame->data,
                  videoFrame->linesize);
        videoFrame->pts = videoPts++;
        int r = avcodec_send_frame(video, videoFrame);
        if (r < 0) {
            fail("video encoding failed: " + avError(r));
            return false;
        }
        return drain(video, videoStream);
    }

    bool encodeAudio(const std::vector<std::int16_t>& samples, bool last)
    {
        std::string why;
        if (audio.write(samples.data(), samples.size() / 2, last, why)) return true;
        fail(why);
        return false;
    }

    bool finishFile()
    {
        if (audio.isOpen() && !encodeAudio({}, true)) return false;
        avcodec_send_frame(video, nullptr);
        if (!drain(video, videoStream)) return false;
        if (audio.isOpen()) {
            std::string why;
            if (!audio.flush(why)) {
                fail(why);
                return false;
            }
        }
        int r = av_write_trailer(format);
        if (r < 0) {
            fail("cannot finish '" + path + "': " + avError(r));
            return false;
        }
        r = avio_closep(&format->pb);
        if (r < 0) {
            fail("cannot write '" + path + "': " + avError(r));
            return false;
        }
        std::string why;
        if (!output.commit(why)) {
            fail(why);
            return false;
        }
        return true;
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !jobs.empty(); });
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            bool ok = !failed;
            if (ok) {
                switch (job.kind) {
                    case Job::Video:
                        ok = encodeVideo(job.pixels);
                        break;
                    case Job::Audio:
                        ok = encodeAudio(job.samples, false);
                        break;
                    case Job::Finish:
                        ok = finishFile();
                        break;
                }
            }
            std::lock_guard lock(mutex);
            if (job.kind == Job::Video) {
                --queuedFrames;
                if (ok) ++framesDone;
                pixelPool.push_back(std::move(job.pixels));
            }
            if (job.kind == Job::Audio) samplePool.push_back(std::move(job.samples));
            if (job.kind == Job::Finish) {
                finished = true;
                changed.notify_all();
                return;
            }
            changed.notify_all();
        }
    }

    void release()
    {
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                failed = true;
                if (error.empty()) error = "capture aborted";
                jobs.push_back({Job::Finish, {}, {}});
                changed.notify_all();
            }
            worker.join();
        }
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        if (!finished || failed) output.discard();
        avcodec_free_context(&video);
        audio.close();
        av_frame_free(&videoFrame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        scaler = nullptr;
    }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter()
{
    abort();
}

bool VideoWriter::open(const std::string& path, const VideoSettings& settings, std::string& error)
{
    abort();
    // Encoder statistics and notices would garble the progress line.
    av_log_set_level(AV_LOG_ERROR);
    auto s = std::make_unique<State>();
    s->settings = settings;
    s->path = path;
    auto failOpen = [&](const std::string& message) {
        error = message;
        return false;
    };
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0)
        return failOpen("video size must be positive and even");
    if (settings.fps <= 0) return failOpen("frame rate must be positive");
    // An output that cannot be written is refused before any frame is made.
    if (!s->output.open(path, error)) return false;
    s->tempPath = s->output.temporaryPath();

    std::string muxer;
    if (!chooseVideoContainer(path, muxer, error)) return false;
    if (avformat_alloc_output_context2(&s->format, nullptr, muxer.c_str(), s->tempPath.c_str()) < 0)
        return failOpen("cannot create the " + muxer + " muxer");

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (h264 == nullptr) return failOpen("the H.264 encoder (libx264) is not available");

    s->video = avcodec_alloc_context3(h264);
    s->video->width = settings.width;
    s->video->height = settings.height;
    s->video->time_base = AVRational{1, settings.fps};
    s->video->framerate = AVRational{settings.fps, 1};
    s->video->pix_fmt = AV_PIX_FMT_YUV420P;
    s->video->gop_size = settings.fps * 2;
    // Every GOP closed: a segment's frames decode without its neighbours', so
    // segments join without re-encoding.
    s->video->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    s->video->color_primaries = AVCOL_PRI_BT709;
    s->video->color_trc = AVCOL_TRC_BT709;
    s->video->colorspace = AVCOL_SPC_BT709;
    s->video->color_range = AVCOL_RANGE_MPEG;
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER)
        s->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(s->video->priv_data, "preset", settings.preset.c_str(), 0);
    av_opt_set(s->video->priv_data, "crf", std::to_string(settings.crf).c_str(), 0);
    if (int r = avcodec_open2(s->video, h264, nullptr); r < 0)
        return failOpen("cannot open the H.264 encoder: " + avError(r));

    s->videoStream = avformat_new_stream(s->format, nullptr);
    if (s->videoStream == nullptr) return failOpen("cannot create the MP4 streams");
    avcodec_parameters_from_context(s->videoStream->codecpar, s->video);
    s->videoStream->time_base = s->video->time_base;
    s->videoStream->avg_frame_rate = s->video->framerate;
    if (settings.audio) {
        if (!s->audio.open(s->format, settings.sampleRate, path, error)) return false;
    }
    for (const auto& [key, value] : settings.metadata)
        av_dict_set(&s->format->metadata, key.c_str(), value.c_str(), 0);

    s->scaler =
        sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGBA, settings.width,
                       settings.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (s->scaler == nullptr) return failOpen("cannot create the colour converter");
    // Full-range RGB in, limited-range BT.709 YUV out, matching the stream tags.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(s->scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    s->videoFrame = av_frame_alloc();
    s->videoFrame->format = AV_PIX_FMT_YUV420P;
    s->videoFrame->width = settings.width;
    s->videoFrame->height = settings.height;
    s->packet = av_packet_alloc();
    if (av_frame_get_buffer(s->videoFrame, 0) < 0 || s->packet == nullptr)
        return failOpen("out of memory for the encoders");

    if (int r = avio_open(&s->format->pb, s->tempPath.c_str(), AVIO_FLAG_WRITE); r < 0)
        return failOpen("cannot write '" + path + "': " + avError(r));
    AVDictionary* options = nullptr;
    // MP4 and QuickTime: the index first, for playing while downloading, and
    // metadata tags under their own keys (the plain atoms hold only a few).
    if (hasMovFlags(s->format))
        av_dict_set(&options, "movflags",
                    settings.metadata.empty() ? "+faststart" : "+faststart+use_metadata_tags", 0);
    int r = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (r < 0) return failOpen("cannot write '" + path + "': " + avError(r));

    s->worker = std::thread([state = s.get()] { state->run(); });
    state_ = std::move(s);
    return true;
}

bool VideoWriter::writeFrame(const std::uint8_t* rgba, std::size_t stride)
{
    if (!state_) return false;
    State& s = *state_;
    const std::size_t rowBytes = static_cast<std::size_t>(s.settings.width) * 4;
    std::vector<std::uint8_t> pixels;
    {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&] { return s.failed || s.queuedFrames < kMaxQueuedFrames; });
        if (s.failed) return false;
        if (!s.pixelPool.empty()) {
            pixels = std::move(s.pixelPool.back());
            s.pixelPool.pop_back();
        }
    }
    pixels.resize(rowBytes * static_cast<std::size_t>(s.settings.height));
    for (int y = 0; y < s.settings.height; ++y)
        std::copy_n(rgba + stride * static_cast<std::size_t>(y), rowBytes,
                    pixels.data() + rowBytes * static_cast<std::size_t>(y));
    std::lock_guard lock(s.mutex);
    ++s.queuedFrames;
    s.jobs.push_back({State::Job::Video, std::move(pixels), {}});
    s.changed.notify_all();
    return true;
}

bool VideoWriter::writeAudio(const std::int16_t* samples, std::size_t frames)
{
    if (!state_) return false;
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.failed) return false;
    if (!s.audio.isOpen()) {
        s.failed = true;
        s.error = "the capture has no audio stream";
        return false;
    }
    std::vector<std::int16_t> copy;
    if (!s.samplePool.empty()) {
        copy = std::move(s.samplePool.back());
        s.samplePool.pop_back();
    }
    copy.assign(samples, samples + frames * 2);
    s.jobs.push_back({State::Job::Audio, {}, std::move(copy)});
    s.changed.notify_all();
    return true;
}

bool VideoWriter::finish(std::string& error)
{
    if (!state_) {
        error = "no capture is open";
        return false;
    }
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.jobs.push_back({State::Job::Finish, {}, {}});
        s.changed.notify_all();
    }
    s.worker.join();
    bool ok = !s.failed;
    error = s.error;
    state_.reset();
    return ok;
}

void VideoWriter::abort()
{
    state_.reset();
}

std::string VideoWriter::error() const
{
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

std::int64_t VideoWriter::framesWritten() const
{
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->framesDone;
}

}  // namespace korvo

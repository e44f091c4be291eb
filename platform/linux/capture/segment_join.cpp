#include "platform/capture/segment_join.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/linux/capture/aac_encoder.h"
#include "platform/capture/video_writer.h"
#include "platform/file_io.h"

extern "C" {
#include <libavutil/sha.h>
}

namespace korvo {

namespace {

constexpr const char* kTagSize = "korvo_size";
constexpr const char* kTagFps = "korvo_fps";
constexpr const char* kTagSpan = "korvo_span";
constexpr const char* kTagSegment = "korvo_segment";
constexpr const char* kTagFrames = "korvo_frames";
constexpr const char* kTagSong = "korvo_song";
constexpr const char* kTagVersion = "korvo_version";

// A whole, non-negative decimal number.
bool parseWhole(const std::string& text, std::int64_t& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out >= 0;
}

bool parseWhole(const char* text, std::int64_t& out)
{
    return text != nullptr && parseWhole(std::string(text), out);
}

// Parses "A<separator>B" of two whole numbers.
bool parsePair(const char* text, char separator, std::int64_t& a, std::int64_t& b)
{
    if (text == nullptr) return false;
    const std::string s = text;
    const auto at = s.find(separator);
    return at != std::string::npos && parseWhole(s.substr(0, at), a) &&
           parseWhole(s.substr(at + 1), b);
}

const char* tag(const AVFormatContext* format, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
    return entry != nullptr ? entry->value : nullptr;
}

// The one H.264 stream of an opened segment; -1 when there is none.
int videoStreamOf(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            format->streams[i]->codecpar->codec_id == AV_CODEC_ID_H264)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> segmentMetadata(const SegmentInfo& info)
{
    return {
        {kTagSize, std::to_string(info.width) + "x" + std::to_string(info.height)},
        {kTagFps, std::to_string(info.fps)},
        {kTagSpan, std::to_string(info.fromMs) + "-" + std::to_string(info.toMs)},
        {kTagSegment, std::to_string(info.index) + "/" + std::to_string(info.count)},
        {kTagFrames, std::to_string(info.first) + "-" + std::to_string(info.last)},
        {kTagSong, info.song},
        {kTagVersion, info.version},
    };
}

bool readSegmentInfo(const std::string& path, SegmentInfo& info, std::string& error)
{
    info = SegmentInfo{};
    info.path = path;
    std::string kind;
    if (isSpecialFile(path, kind)) {
        error = "it is " + kind + ", not a file";
        return false;
    }
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    if (int r = avformat_open_input(&format, path.c_str(), nullptr, nullptr); r < 0) {
        error =
            r == AVERROR(ENOENT) ? "no such file" : "not a readable MP4 video (" + avError(r) + ")";
        return false;
    }
    struct Closer {
        AVFormatContext*& format;
        ~Closer() { avformat_close_input(&format); }
    } closer{format};
    if (format->iformat == nullptr ||
        std::string(format->iformat->name).find("mp4") == std::string::npos) {
        error = "not an MP4 file";
        return false;
    }
    std::int64_t width = 0, height = 0, fps = 0, from = 0, to = 0;
    if (tag(format, kTagSong) == nullptr || tag(format, kTagVersion) == nullptr ||
        !parsePair(tag(format, kTagSize), 'x', width, height) ||
        !parseWhole(tag(format, kTagFps), fps) ||
        !parsePair(tag(format, kTagSpan), '-', from, to) ||
        !parsePair(tag(format, kTagSegment), '/', info.index, info.count) ||
        !parsePair(tag(format, kTagFrames), '-', info.first, info.last)) {
        error =
            "not a korvo segment (no segment metadata; make segments with korvo --render "
            "--segment K/N)";
        return false;
    }
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || fps <= 0 || fps > 1000 ||
        from >= to || to > 0xffffffffLL || info.count <= 0 || info.index >= info.count ||
        info.first > info.last) {
        error = "its segment metadata is inconsistent";
        return false;
    }
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.fps = static_cast<int>(fps);
    info.fromMs = static_cast<std::uint32_t>(from);
    info.toMs = static_cast<std::uint32_t>(to);
    info.song = tag(format, kTagSong);
    info.version = tag(format, kTagVersion);

    const int vi = videoStreamOf(format);
    if (vi < 0 || format->nb_streams != 1) {
        error = "it does not hold exactly one H.264 video stream";
        return false;
    }
    const AVCodecParameters* par = format->streams[vi]->codecpar;
    if (par->width != info.width || par->height != info.height) {
        error = "its video is " + std::to_string(par->width) + "x" + std::to_string(par->height) +
                ", not the " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " its metadata says";
        return false;
    }
    // Every frame the metadata promises must be in the file, whole. The
    // sample table says where each frame lies and how long it is; a file cut
    // short loses the end of its last frames, which the demuxer still hands
    // out, shortened and marked corrupt, or not at all.
    const std::int64_t expected = info.last - info.first + 1;
    auto truncated = [&](const std::string& why) {
        error = "truncated: " + why;
        return false;
    };
    AVStream* stream = format->streams[vi];
    const int entries = avformat_index_get_entries_count(stream);
    if (entries != expected)
        return truncated("its index lists " + std::to_string(entries) + " of its " +
                         std::to_string(expected) + " frames");
    const std::int64_t fileSize = avio_size(format->pb);
    std::int64_t indexedBytes = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        const std::int64_t end = entry->pos + entry->size;
        if (fileSize >= 0 && end > fileSize)
            return truncated("the file ends " + std::to_string(end - fileSize) +
                             (end - fileSize == 1 ? " byte" : " bytes") +
                             " before the end of its frame " + std::to_string(i + 1) + " of " +
                             std::to_string(expected));
        indexedBytes += entry->size;
    }
    AVPacket* packet = av_packet_alloc();
    int r = 0;
    std::int64_t readBytes = 0;
    bool corrupt = false;
    while ((r = av_read_frame(format, packet)) >= 0) {
        if (packet->stream_index == vi) {
            ++info.packets;
            readBytes += packet->size;
            corrupt = corrupt || (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (r != AVERROR_EOF || info.packets != expected)
        return truncated("it holds " + std::to_string(info.packets) + " of its " +
                         std::to_string(expected) + " frames");
    if (corrupt || readBytes != indexedBytes)
        return truncated("its frames hold " + std::to_string(readBytes) + " of the " +
                         std::to_string(indexedBytes) + " bytes its index lists");
    return true;
}

std::string songImageHash(const std::uint8_t* bytes, std::size_t size)
{
    AVSHA* sha = av_sha_alloc();
    std::uint8_t digest[32] = {};
    if (sha != nullptr) {
        av_sha_init(sha, 256);
        av_sha_update(sha, bytes, size);
        av_sha_final(sha, digest);
        av_free(sha);
    }
    std::string hex;
    char two[3];
    for (std::uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

struct SegmentJoiner::State {
    std::string path;
    OutputFile output;
    std::vector<SegmentInfo> segments;
    AVFormatContext* out = nullptr;
    AVStream* videoStream = nullptr;
    AacStream audio;
    AVPacket* packet = nullptr;

    // The segment being copied.
    std::size_t current = 0;
    AVFormatContext* in = nullptr;
    int inVideo = -1;
    AVRational inBase{1, 1};
    std::int64_t offset = 0;  // the segment's first frame, in its time base

    std::string error;
    bool failed = false;
    bool finished = false;

    ~State()
    {
        if (in != nullptr) avformat_close_input(&in);
        if (out != nullptr) {
            if (out->pb != nullptr) avio_closep(&out->pb);
            avformat_free_context(out);
        }
        if (!finished) output.discard();
        audio.close();
        av_packet_free(&packet);
    }

    bool fail(const std::string& message)
    {
        if (!failed) error = message;
        failed = true;
        return false;
    }

    bool openSegment(std::size_t i)
    {
        if (in != nullptr) avformat_close_input(&in);
        const SegmentInfo& s = segments[i];
        if (int r = avformat_open_input(&in, s.path.c_str(), nullptr, nullptr); r < 0)
            return fail("cannot read " + s.path + ": " + avError(r));
        inVideo = videoStreamOf(in);
        if (inVideo < 0) return fail(s.path + ": it has no H.264 video stream");
        const AVCodecParameters* first = videoStream->codecpar;
        const AVCodecParameters* par = in->streams[inVideo]->codecpar;
        // Packets copied from one stream into another must decode with the
        // same parameter sets.
        if (par->extradata_size != first->extradata_size ||
            (par->extradata_size > 0 &&
             std::memcmp(par->extradata, first->extradata, std::size_t(par->extradata_size)) != 0))
            return fail(s.path + ": its H.264 stream was encoded with other settings than " +
                        segments[0].path + "'s");
        inBase = in->streams[inVideo]->time_base;
        offset = av_rescale_q(s.first, AVRational{1, s.fps}, inBase);
        return true;
    }
};

SegmentJoiner::SegmentJoiner() = default;
SegmentJoiner::~SegmentJoiner() = default;

bool SegmentJoiner::open(const std::string& path, const std::vector<SegmentInfo>& segments,
                         std::string& error)
{
    state_.reset();
    av_log_set_level(AV_LOG_ERROR);
    auto s = std::make_unique<State>();
    s->path = path;
    s->segments = segments;
    auto failOpen = [&](const std::string& message) {
        error = message;
        return false;
    };
    if (segments.empty()) return failOpen("no segments to join");
    if (!s->output.open(path, error)) return false;
    std::string muxer;
    if (!chooseVideoContainer(path, muxer, error)) return false;
    if (avformat_alloc_output_context2(&s->out, nullptr, muxer.c_str(),
                                       s->output.temporaryPath().c_str()) < 0)
        return failOpen("cannot create the " + muxer + " muxer");

    // The video stream takes the first segment's parameters.
    AVFormatContext* first = nullptr;
    if (int r = avformat_open_input(&first, segments[0].path.c_str(), nullptr, nullptr); r < 0)
        return failOpen("cannot read " + segments[0].path + ": " + avError(r));
    const int vi = videoStreamOf(first);
    s->videoStream = vi >= 0 ? avformat_new_stream(s->out, nullptr) : nullptr;
    if (s->videoStream != nullptr) {
        avcodec_parameters_copy(s->videoStream->codecpar, first->streams[vi]->codecpar);
        s->videoStream->codecpar->codec_tag = 0;
        s->videoStream->time_base = AVRational{1, segments[0].fps};
        s->videoStream->avg_frame_rate = AVRational{segments[0].fps, 1};
    }
    avformat_close_input(&first);
    if (s->videoStream == nullptr) return failOpen("cannot create the joined video stream");

    if (!s->audio.open(s->out, 44100, path, error)) return false;
    s->packet = av_packet_alloc();
    if (s->packet == nullptr) return failOpen("out of memory for the join");

    if (int r = avio_open(&s->out->pb, s->output.temporaryPath().c_str(), AVIO_FLAG_WRITE); r < 0)
        return failOpen("cannot write '" + path + "': " + avError(r));
    AVDictionary* options = nullptr;
    if (hasMovFlags(s->out)) av_dict_set(&options, "movflags", "+faststart", 0);
    int r = avformat_write_header(s->out, &options);
    av_dict_free(&options);
    if (r < 0) return failOpen("cannot write '" + path + "': " + avError(r));
    if (!s->openSegment(0)) return failOpen(s->error);
    state_ = std::move(s);
    return true;
}

bool SegmentJoiner::nextVideoPacket(double& seconds)
{
    if (!state_ || state_->failed) return false;
    State& s = *state_;
    for (;;) {
        const int r = av_read_frame(s.in, s.packet);
        if (r == AVERROR_EOF) {
            if (s.current + 1 >= s.segments.size()) return false;
            if (!s.openSegment(++s.current)) return false;
            continue;
        }
        if (r < 0) return s.fail("cannot read " + s.segments[s.current].path + ": " + avError(r));
        // A segment cut short after it was checked.
        if ((s.packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
            return s.fail(s.segments[s.current].path + ": truncated: a frame is cut short");
        if (s.packet->stream_index != s.inVideo) {
            av_packet_unref(s.packet);
            continue;
        }
        // Rebased to the segment's first frame index in the span.
        if (s.packet->pts != AV_NOPTS_VALUE) s.packet->pts += s.offset;
        if (s.packet->dts != AV_NOPTS_VALUE) s.packet->dts += s.offset;
        const std::int64_t t = s.packet->dts != AV_NOPTS_VALUE ? s.packet->dts : s.packet->pts;
        seconds = std::max(0.0, double(t) * av_q2d(s.inBase));
        return true;
    }
}

bool SegmentJoiner::writeVideoPacket()
{
    if (!state_ || state_->failed) return false;
    State& s = *state_;
    av_packet_rescale_ts(s.packet, s.inBase, s.videoStream->time_base);
    s.packet->stream_index = s.videoStream->index;
    s.packet->pos = -1;
    if (int r = av_interleaved_write_frame(s.out, s.packet); r < 0)
        return s.fail("cannot write '" + s.path + "': " + avError(r));
    return true;
}

bool SegmentJoiner::writeAudio(const std::int16_t* samples, std::size_t frames)
{
    if (!state_ || state_->failed) return false;
    State& s = *state_;
    std::string why;
    return s.audio.write(samples, frames, false, why) || s.fail(why);
}

bool SegmentJoiner::finish(std::string& error)
{
    if (!state_) {
        error = "no join is open";
        return false;
    }
    State& s = *state_;
    std::string why;
    bool ok = !s.failed;
    if (ok && !(s.audio.write(nullptr, 0, true, why) && s.audio.flush(why))) ok = s.fail(why);
    if (ok) {
        if (int r = av_write_trailer(s.out); r < 0)
            ok = s.fail("cannot finish '" + s.path + "': " + avError(r));
    }
    if (ok) {
        if (int r = avio_closep(&s.out->pb); r < 0)
            ok = s.fail("cannot write '" + s.path + "': " + avError(r));
    }
    if (ok) {
        std::string why;
        if (s.output.commit(why))
            s.finished = true;
        else
            ok = s.fail(why);
    }
    error = s.error;
    state_.reset();
    return ok;
}

bool SegmentJoiner::failed() const
{
    return state_ && state_->failed;
}

const std::string& SegmentJoiner::error() const
{
    static const std::string none;
    return state_ ? state_->error : none;
}

}  // namespace korvo

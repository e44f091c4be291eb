#include "platform/linux/capture/aac_encoder.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace korvo {

bool hasMovFlags(const AVFormatContext* format)
{
    const AVClass* options = format->oformat->priv_class;
    return options != nullptr &&
           av_opt_find(&options, "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

AVCodecContext* openAacEncoder(int sampleRate, const AVFormatContext* format, std::string& error)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) {
        error = "the AAC encoder is not available";
        return nullptr;
    }
    AVCodecContext* audio = avcodec_alloc_context3(aac);
    if (audio == nullptr) {
        error = "out of memory for the AAC encoder";
        return nullptr;
    }
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = sampleRate;
    audio->time_base = AVRational{1, sampleRate};
    audio->bit_rate = 192000;
    av_channel_layout_default(&audio->ch_layout, 2);
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(audio, aac, nullptr); r < 0) {
        error = "cannot open the AAC encoder: " + avError(r);
        avcodec_free_context(&audio);
        return nullptr;
    }
    return audio;
}

AVFrame* allocAudioFrame(const AVCodecContext* encoder)
{
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = encoder->sample_rate;
    frame->nb_samples = encoder->frame_size;
    av_channel_layout_default(&frame->ch_layout, 2);
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    return frame;
}

void fillAudioFrame(AVFrame* frame, const std::int16_t* samples, int frames, std::int64_t pts)
{
    frame->nb_samples = frames;
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < frames; ++i) {
        left[i] = samples[2 * i] / 32768.0f;
        right[i] = samples[2 * i + 1] / 32768.0f;
    }
    frame->pts = pts;
}

}  // namespace

bool AacStream::open(AVFormatContext* format, int sampleRate, const std::string& path,
                     std::string& error)
{
    close();
    format_ = format;
    path_ = path;
    encoder_ = openAacEncoder(sampleRate, format, error);
    if (encoder_ == nullptr) return false;
    stream_ = avformat_new_stream(format, nullptr);
    if (stream_ == nullptr) {
        error = "cannot create the MP4 streams";
        return false;
    }
    avcodec_parameters_from_context(stream_->codecpar, encoder_);
    stream_->time_base = encoder_->time_base;
    frame_ = allocAudioFrame(encoder_);
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) {
        error = "out of memory for the AAC encoder";
        return false;
    }
    return true;
}

void AacStream::close()
{
    avcodec_free_context(&encoder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    stream_ = nullptr;
    format_ = nullptr;
    pts_ = 0;
    pending_.clear();
}

bool AacStream::drain(std::string& error)
{
    for (;;) {
        int r = avcodec_receive_packet(encoder_, packet_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = "audio encoding failed: " + avError(r);
            return false;
        }
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        r = av_interleaved_write_frame(format_, packet_);
        if (r < 0) {
            error = "cannot write '" + path_ + "': " + avError(r);
            return false;
        }
    }
}

bool AacStream::encodeFrame(const std::int16_t* samples, int frames, std::string& error)
{
    if (av_frame_make_writable(frame_) < 0) {
        error = "out of memory for an audio frame";
        return false;
    }
    fillAudioFrame(frame_, samples, frames, pts_);
    pts_ += frames;
    if (int r = avcodec_send_frame(encoder_, frame_); r < 0) {
        error = "audio encoding failed: " + avError(r);
        return false;
    }
    return drain(error);
}

bool AacStream::write(const std::int16_t* samples, std::size_t frames, bool last,
                      std::string& error)
{
    if (frames > 0) pending_.insert(pending_.end(), samples, samples + frames * 2);
    const std::size_t frameSize = static_cast<std::size_t>(encoder_->frame_size);
    std::size_t offset = 0;
    while (pending_.size() - offset >= frameSize * 2) {
        if (!encodeFrame(pending_.data() + offset, static_cast<int>(frameSize), error))
            return false;
        offset += frameSize * 2;
    }
    // The encoder takes one shorter frame at the very end.
    if (last && pending_.size() > offset) {
        if (!encodeFrame(pending_.data() + offset, static_cast<int>((pending_.size() - offset) / 2),
                         error))
            return false;
        offset = pending_.size();
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

bool AacStream::flush(std::string& error)
{
    avcodec_send_frame(encoder_, nullptr);
    return drain(error);
}

}  // namespace korvo

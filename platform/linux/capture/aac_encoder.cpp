#include "platform/linux/capture/aac_encoder.h"

namespace korvo {

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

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

}  // namespace korvo

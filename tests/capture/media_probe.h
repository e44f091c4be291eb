// Reads a captured MP4 back with the same libraries a player uses: stream
// codecs and tags, the video packets with their end time, every decoded video
// frame as RGB24 (BT.709) and the decoded left audio channel (none for a
// file with video only).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace korvo {

// Everything probe() gathers. ok is false when the file could not be opened or has no video
// stream, and the other fields then keep their defaults.
struct Probe {
    bool ok = false;
    AVCodecID videoCodec = AV_CODEC_ID_NONE, audioCodec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    int videoPackets = 0;
    double videoSeconds = 0;                        // last video frame's end time
    std::vector<std::vector<std::uint8_t>> frames;  // decoded RGB24
    std::vector<float> audio;                       // decoded left channel
};

// Reads a capture back with the same libraries a player uses.
inline Probe probe(const std::string& path)
{
    Probe p;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return p;
    // Reads ahead to fill in stream parameters before the best streams are chosen.
    avformat_find_stream_info(format, nullptr);
    int vi = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int ai = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (vi < 0) {
        avformat_close_input(&format);
        return p;
    }
    AVStream* vs = format->streams[vi];
    // The audio stream is optional: without one, audioCodec stays NONE, adec stays null and audio
    // stays empty.
    AVStream* as = ai >= 0 ? format->streams[ai] : nullptr;
    p.videoCodec = vs->codecpar->codec_id;
    if (as != nullptr) p.audioCodec = as->codecpar->codec_id;
    p.width = vs->codecpar->width;
    p.height = vs->codecpar->height;
    p.primaries = vs->codecpar->color_primaries;

    AVCodecContext* vdec = avcodec_alloc_context3(avcodec_find_decoder(p.videoCodec));
    avcodec_parameters_to_context(vdec, vs->codecpar);
    avcodec_open2(vdec, vdec->codec, nullptr);
    AVCodecContext* adec = nullptr;
    if (as != nullptr) {
        adec = avcodec_alloc_context3(avcodec_find_decoder(p.audioCodec));
        avcodec_parameters_to_context(adec, as->codecpar);
        avcodec_open2(adec, adec->codec, nullptr);
    }
    SwsContext* toRgb = nullptr;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready into one reused AVFrame. It is called after each
    // packet sent and again after the flush.
    auto take = [&](AVCodecContext* dec, bool isVideo) {
        while (avcodec_receive_frame(dec, frame) == 0) {
            if (isVideo) {
                // The cached scaler is reused until a frame's size or pixel format changes. Point
                // sampling at the same size only converts the colour space.
                toRgb = sws_getCachedContext(
                    toRgb, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                // Both sides use BT.709 coefficients, with the source in limited range (0) and the
                // RGB in full range (1). Brightness 0, and contrast and saturation of 1 << 16,
                // leave the levels unchanged.
                sws_setColorspaceDetails(toRgb, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
                // Rows are packed tightly at width × 3 bytes, so a 1920 × 1080 frame takes
                // 6,220,800 bytes.
                std::vector<std::uint8_t> rgb(std::size_t(frame->width) * frame->height * 3);
                std::uint8_t* dst[1] = {rgb.data()};
                int stride[1] = {frame->width * 3};
                sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, dst, stride);
                p.frames.push_back(std::move(rgb));
            } else {
                // Reads data[0] as floats; with a planar float sample format that plane holds the
                // left channel alone.
                auto* left = reinterpret_cast<const float*>(frame->data[0]);
                p.audio.insert(p.audio.end(), left, left + frame->nb_samples);
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == vi) {
            ++p.videoPackets;
            // Packets can arrive out of presentation order, so the latest end time is kept rather
            // than the last packet's.
            double end = double(packet->pts + packet->duration) * av_q2d(vs->time_base);
            p.videoSeconds = std::max(p.videoSeconds, end);
            avcodec_send_packet(vdec, packet);
            take(vdec, true);
        } else if (adec != nullptr && packet->stream_index == ai) {
            avcodec_send_packet(adec, packet);
            take(adec, false);
        }
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, so frames it still buffers come out in the
    // final take.
    avcodec_send_packet(vdec, nullptr);
    take(vdec, true);
    if (adec != nullptr) {
        avcodec_send_packet(adec, nullptr);
        take(adec, false);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(toRgb);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avformat_close_input(&format);
    // ok only says that the file opened with a video stream; decoder calls that fail leave frames
    // or audio short without clearing it.
    p.ok = true;
    return p;
}

}  // namespace korvo

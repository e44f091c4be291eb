// Prints what a video file holds, for the scheduler test to compare two
// files: one line per stream (type, codec, size or rate and channels), then
// the video frames' presentation times in 1/fps units, in order, and the
// duration in ms. Exit status 1 when the file cannot be read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: media_layout FILE FPS\n");
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const int fps = std::atoi(argv[2]);
    AVFormatContext* format = nullptr;
    if (fps <= 0 || avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) {
        std::fprintf(stderr, "media_layout: cannot read %s\n", argv[1]);
        return 1;
    }
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO)
            std::printf("stream video %s %dx%d\n", avcodec_get_name(p->codec_id), p->width,
                        p->height);
        else
            std::printf("stream %s %s %d %d\n", av_get_media_type_string(p->codec_type),
                        avcodec_get_name(p->codec_id), p->sample_rate, p->ch_layout.nb_channels);
    }
    std::vector<long long> pts;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* s = format->streams[packet->stream_index];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            pts.push_back(av_rescale_q(packet->pts, s->time_base, AVRational{1, fps}));
        av_packet_unref(packet);
    }
    std::sort(pts.begin(), pts.end());
    std::printf("frames %zu:", pts.size());
    for (long long t : pts) std::printf(" %lld", t);
    std::printf("\nduration %lld ms\n", static_cast<long long>(format->duration / 1000));
    av_packet_free(&packet);
    avformat_close_input(&format);
    return 0;
}

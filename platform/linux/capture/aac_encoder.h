// The capture's AAC stream and container check, shared by the capture and the
// join of segments so both encode the music the same way: stereo, planar
// float, 192 kbit/s, fed 16-bit samples in the encoder's frame size with one
// shorter frame at the very end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace korvo {

// True when the container takes MP4's "movflags" (MP4, QuickTime and kin).
bool hasMovFlags(const AVFormatContext* format);

// FFmpeg's text for an error code.
std::string avError(int code);

// The music's AAC stream in an output file: interleaved 16-bit stereo samples
// go in in any amounts, encoded packets go into the file.
class AacStream {
public:
    AacStream() = default;
    ~AacStream() { close(); }
    AacStream(const AacStream&) = delete;
    AacStream& operator=(const AacStream&) = delete;

    // Opens the encoder at `sampleRate` and adds its stream to `format`
    // (global headers when the container wants them); `path` names the file
    // in messages. False with a one-line `error` on failure.
    bool open(AVFormatContext* format, int sampleRate, const std::string& path,
              std::string& error);
    bool isOpen() const { return encoder_ != nullptr; }
    // Frees the encoder; the stream stays in the file's context.
    void close();

    // Queues `frames` samples and encodes every whole encoder frame they
    // complete; with `last` also the shorter frame left over.
    bool write(const std::int16_t* samples, std::size_t frames, bool last, std::string& error);
    // Drains the encoder at the end of the file.
    bool flush(std::string& error);

private:
    bool encodeFrame(const std::int16_t* samples, int frames, std::string& error);
    bool drain(std::string& error);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::string path_;
    std::int64_t pts_ = 0;
    std::vector<std::int16_t> pending_;  // interleaved, not yet encoded
};

}  // namespace korvo

// The capture's AAC encoder and container check, shared by the capture and the join of segments
// so both encode the music the same way: stereo, planar float, 192 kbit/s,
// fed 16-bit samples in the encoder's frame size with one shorter frame at
// the very end.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace korvo {

// True when the container takes MP4's "movflags" (MP4, QuickTime and kin).
bool hasMovFlags(const AVFormatContext* format);

// FFmpeg's text for an error code.
std::string avError(int code);

// Opens the encoder for `format` (global headers when the container wants
// them). Null with a one-line `error` on failure.
AVCodecContext* openAacEncoder(int sampleRate, const AVFormatContext* format, std::string& error);

// A frame of the encoder's frame size; null when out of memory.
AVFrame* allocAudioFrame(const AVCodecContext* encoder);

// Converts `frames` interleaved 16-bit stereo samples into `frame` (at most
// its allocated size) and stamps it with `pts`.
void fillAudioFrame(AVFrame* frame, const std::int16_t* samples, int frames, std::int64_t pts);

}  // namespace korvo

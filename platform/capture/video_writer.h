// Writes the show's capture: RGBA frames (row 0 on top) and 16-bit stereo
// music into an MP4 (or the container the file's extension names) with H.264 video (yuv420p, BT.709
// tags, closed GOPs, so the first frame starts one) and AAC audio, or video alone. Encoding and
// muxing run on a worker thread so the caller can render the next frame meanwhile. The file is
// written under a temporary name and renamed into place only when `finish` succeeds, so a failed or
// aborted capture never leaves a file that looks complete. platform/linux/capture/ implements it
// with FFmpeg; a build without it has no video writer (show/capture_absent.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvo {

// The container a video file gets: FFmpeg's muxer for the extension of the
// file's name (".mkv" Matroska, ".mov" QuickTime, ".ts" MPEG-TS, ...), MP4 for
// a name without one. False with a one-line `error` when FFmpeg knows no
// muxer for the extension or its muxer cannot hold H.264 video and AAC audio.
bool chooseVideoContainer(const std::string& path, std::string& muxer, std::string& error);

struct VideoSettings {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int sampleRate = 44100;
    int crf = 20;                     // x264 constant rate factor
    std::string preset = "veryfast";  // x264 speed preset
    bool audio = true;                // false: a video stream only (writeAudio fails)
    // Container metadata (key, value), stored as MP4 metadata tags.
    std::vector<std::pair<std::string, std::string>> metadata;
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();  // aborts an unfinished file
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Opens the encoders and the temporary output file. On failure `error`
    // holds one line.
    bool open(const std::string& path, const VideoSettings& settings, std::string& error);

    // Queues one frame of width x height RGBA pixels, `stride` bytes per row.
    // Returns false once the writer has failed (see `error`).
    bool writeFrame(const std::uint8_t* rgba, std::size_t stride);

    // Queues interleaved stereo 16-bit samples (any number of frames).
    bool writeAudio(const std::int16_t* samples, std::size_t frames);

    // Flushes the encoders, writes the trailer and renames the file into
    // place. False with `error` set on any failure; the partial file is removed.
    bool finish(std::string& error);

    // Stops without producing a file.
    void abort();

    std::string error() const;
    std::int64_t framesWritten() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvo

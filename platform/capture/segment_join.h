// Segments of a capture and their join. A segment is an MP4 with one H.264
// stream (closed GOPs, the first frame an IDR) holding a contiguous run of
// a span's frames, and metadata tags saying what it is. The joiner copies the
// segments' packets into one MP4 without re-encoding, timestamps rebased to
// each segment's first frame index, beside one AAC stream its caller feeds.
// platform/linux/capture/ implements it with FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvo {

// What a segment is, as recorded in its metadata.
struct SegmentInfo {
    std::string path;  // where it was read from (not stored)
    int width = 0, height = 0, fps = 0;
    std::uint32_t fromMs = 0, toMs = 0;  // the whole span
    std::int64_t index = 0, count = 0;   // segment K of N
    std::int64_t first = 0, last = 0;    // frame indices, inclusive
    std::string song;                    // hash of the song image
    std::string version;                 // the program version that made it
    std::int64_t packets = 0;            // video packets actually in the file (when read)
};

// The metadata tags of a segment.
std::vector<std::pair<std::string, std::string>> segmentMetadata(const SegmentInfo& info);

// Reads a segment's tags and checks that its video stream holds every frame
// the tags promise, each whole (as long as its index says and within the
// file). False with the reason (without the path) in `error`: not a readable
// MP4, no segment tags, no H.264 stream, truncated.
bool readSegmentInfo(const std::string& path, SegmentInfo& info, std::string& error);

// The hex SHA-256 of a song image, as segments record it.
std::string songImageHash(const std::uint8_t* bytes, std::size_t size);

class SegmentJoiner {
public:
    SegmentJoiner();
    ~SegmentJoiner();  // removes an unfinished file
    SegmentJoiner(const SegmentJoiner&) = delete;
    SegmentJoiner& operator=(const SegmentJoiner&) = delete;

    // Opens the output (a temporary beside `path`) for the segments, given in
    // frame order and already checked to belong together. On failure `error`
    // holds one line.
    bool open(const std::string& path, const std::vector<SegmentInfo>& segments,
              std::string& error);

    // Copies the next video packet. Sets `seconds` to its decoding time from
    // the span's start (audio up to there should be written first) and
    // returns true; false at the end of the last segment or on failure
    // (see failed()).
    bool nextVideoPacket(double& seconds);
    // Writes the packet nextVideoPacket has just read.
    bool writeVideoPacket();

    // Encodes interleaved 16-bit stereo samples, in order.
    bool writeAudio(const std::int16_t* samples, std::size_t frames);

    // Flushes the audio, writes the trailer and renames the file into place.
    bool finish(std::string& error);

    bool failed() const;
    const std::string& error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvo

// The frames of a captured span and how they split into segments that
// separate processes (or machines) render and a join puts back together.
// Frame k of a span shows music time from + k * 1000 / fps, for every such
// time before `to`; segment K of N holds a contiguous run of frame indices,
// and the N runs cover every frame exactly once.
#pragma once

#include <cstdint>

namespace korvo {

// The frames of the span [fromMs, toMs) at `fps`: every k with
// fromMs + k * 1000 / fps < toMs.
std::int64_t spanFrameCount(std::uint32_t fromMs, std::uint32_t toMs, std::uint32_t fps);

// Music time of frame k of a span, in ms (not rounded).
inline double spanFrameTime(std::uint32_t fromMs, std::int64_t k, std::uint32_t fps)
{
    return fromMs + double(k) * 1000.0 / fps;
}

// The song frame (44,100 Hz) up to which the music runs once frame k has been
// shown: the start of frame k + 1. A capture's music ends at
// spanAudioEnd(from, total - 1, fps).
inline std::int64_t spanAudioEnd(std::uint32_t fromMs, std::int64_t k, std::uint32_t fps)
{
    return static_cast<std::int64_t>(spanFrameTime(fromMs, k + 1, fps) * 44.1);
}

// The song frame the music of a span starts at.
inline std::int64_t spanAudioStart(std::uint32_t fromMs)
{
    return std::int64_t(fromMs) * 441 / 10;
}

// Frame indices [first, end) of segment `index` of `count`.
struct SegmentRange {
    std::int64_t first = 0;
    std::int64_t end = 0;  // exclusive
    std::int64_t frames() const { return end - first; }
};

// Segment `index` (0-based) of `count` over `total` frames: the runs
// [total * K / N, total * (K + 1) / N), so sizes differ by at most one and
// every segment holds a frame when count <= total. Requires index < count.
SegmentRange segmentRange(std::int64_t total, std::int64_t index, std::int64_t count);

}  // namespace korvo

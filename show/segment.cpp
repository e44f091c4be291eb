#include "show/segment.h"

namespace korvo {

std::int64_t spanFrameCount(std::uint32_t fromMs, std::uint32_t toMs, std::uint32_t fps)
{
    if (toMs <= fromMs || fps == 0) return 0;
    const std::int64_t span = std::int64_t(toMs) - fromMs;
    return (span * fps + 999) / 1000;
}

SegmentRange segmentRange(std::int64_t total, std::int64_t index, std::int64_t count)
{
    // total * (index + 1) stays far inside 64 bits: a span holds at most
    // 172 s * 240 fps frames.
    return {total * index / count, total * (index + 1) / count};
}

}  // namespace korvo

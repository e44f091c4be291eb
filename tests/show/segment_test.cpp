#include "show/segment.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvo {
namespace {

TEST(Segment, SpanFrameCountIsEveryFrameTimeBeforeTheEnd)
{
    struct Case {
        std::uint32_t from, to, fps;
        std::int64_t frames;
    };
    const Case cases[] = {
        {0, 172000, 60, 10320}, {0, 172000, 30, 5160}, {1000, 3000, 30, 60}, {0, 1, 60, 1},
        {0, 16, 60, 1},         {0, 17, 60, 2},        {0, 1000, 7, 7},      {0, 1001, 7, 8},
        {5, 5, 30, 0},          {6, 5, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " @" +
                     std::to_string(c.fps));
        const std::int64_t n = spanFrameCount(c.from, c.to, c.fps);
        EXPECT_EQ(n, c.frames);
        // The definition: the last frame starts before `to`, the next would not.
        if (n > 0) {
            EXPECT_LT(spanFrameTime(c.from, n - 1, c.fps), double(c.to));
            EXPECT_GE(spanFrameTime(c.from, n, c.fps), double(c.to));
        }
    }
}

TEST(Segment, EveryFrameBelongsToExactlyOneSegment)
{
    for (std::int64_t total : {1, 2, 3, 7, 60, 61, 97}) {
        for (std::int64_t count = 1; count <= total + 3; ++count) {
            SCOPED_TRACE(std::to_string(total) + " frames in " + std::to_string(count));
            std::vector<int> owners(static_cast<std::size_t>(total), 0);
            std::int64_t expectedFirst = 0;
            for (std::int64_t k = 0; k < count; ++k) {
                const SegmentRange r = segmentRange(total, k, count);
                // Contiguous, in order, sizes within one of each other.
                EXPECT_EQ(r.first, expectedFirst);
                EXPECT_LE(r.first, r.end);
                EXPECT_GE(r.frames(), total / count);
                EXPECT_LE(r.frames(), total / count + 1);
                // Every segment has a frame when there are enough frames.
                if (count <= total) {
                    EXPECT_GT(r.frames(), 0);
                }
                for (std::int64_t f = r.first; f < r.end; ++f) ++owners[std::size_t(f)];
                expectedFirst = r.end;
            }
            EXPECT_EQ(expectedFirst, total);
            for (int owner : owners) EXPECT_EQ(owner, 1);
        }
    }
}

TEST(Segment, TheWholeShowAtSixtyFpsSplitsLikeTheRanges)
{
    const std::int64_t total = spanFrameCount(0, 172000, 60);
    EXPECT_EQ(segmentRange(total, 0, 4).first, 0);
    EXPECT_EQ(segmentRange(total, 0, 4).end, 2580);
    EXPECT_EQ(segmentRange(total, 3, 4).first, 7740);
    EXPECT_EQ(segmentRange(total, 3, 4).end, 10320);
    EXPECT_EQ(segmentRange(total, 2, 7).first, 2948);  // 10320 * 2 / 7 = 2948.57
    EXPECT_EQ(segmentRange(total, 2, 7).end, 4422);    // 10320 * 3 / 7 = 4422.86
}

TEST(Segment, AudioEndsWhereTheNextFrameStarts)
{
    EXPECT_EQ(spanAudioStart(1000), 44100);
    EXPECT_EQ(spanAudioStart(1), 44);
    // 1000 ms at 30 fps: frame 0 ends at 1033.33 ms, song frame 45570.
    EXPECT_EQ(spanAudioEnd(1000, 0, 30), 45570);
    EXPECT_EQ(spanAudioEnd(1000, 59, 30), 132300);  // 3000 ms
}

}  // namespace
}  // namespace korvo

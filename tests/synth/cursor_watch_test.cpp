// The play cursor watch, driven by a cursor sequence in monotonic time: a
// failed reading gives the last good cursor, the cursor wraps at the loop's
// end, and a device whose readings keep failing or whose cursor stands still
// while it plays is followed by the monotonic clock from the cursor's last
// move (held while paused) until it is restarted.
#include "synth/output/cursor_watch.h"

#include <gtest/gtest.h>

#include "platform/audio_device.h"

namespace korvo {
namespace {

struct Step {
    char op;     // r: reading, s: restart at `cursor`, p: pause, u: resume
    int ms;      // monotonic time
    int cursor;  // r: the device's reading (-1 failed); s: the cursor
    int expect;  // r: the cursor reported
    bool gone;   // r: the device is taken as gone after the step
    bool again;  // r: ... and its cursor has been seen moving since
};

void run(const char* name, std::initializer_list<Step> steps)
{
    CursorWatch watch;
    for (const Step& s : steps) {
        const std::int64_t now = std::int64_t(s.ms) * 1'000'000;
        if (s.op == 's') {
            watch.restart(s.cursor, now);
        } else if (s.op == 'p' || s.op == 'u') {
            watch.setPaused(s.op == 'p', now);
        } else {
            EXPECT_EQ(watch.reading(s.cursor, now), s.expect) << name << " at " << s.ms << " ms";
            EXPECT_EQ(watch.deviceGone(), s.gone) << name << " at " << s.ms << " ms";
            EXPECT_EQ(watch.movingAgain(), s.again) << name << " at " << s.ms << " ms";
        }
    }
}

TEST(CursorWatch, FailedReadingsKeepTheLastGoodCursorThenFollowTheClock)
{
    run("failures",
        {
            {'s', 0, 88000, 0, false, false},
            {'r', 1, 88100, 88100, false, false},
            {'r', 3, 50, 50, false, false},  // wrapped past the loop's end
            {'r', 5, -1, 50, false, false},  // the last good cursor, not 0
            {'r', 200, -1, 50, false, false},
            {'r', 210, 9000, 9000, false, false},  // a short failure: the device goes on
            {'r', 300, -1, 9000, false, false},
            {'r', 549, -1, 9000, false, false},
            // 250 ms of failures: gone, 340 ms after the cursor last moved.
            {'r', 550, -1, 9000 + 14994, true, false},
            {'r', 1000, -1, 9000 + 34839, true, false},
            // A reading again: the clock's cursor goes on until the device is
            // put back in step with it.
            {'r', 1550, 30000, 9000 + 59094, true, true},
            {'r', 2010, 30000, 180, true, true},  // 79,380 frames on: wrapped
            {'s', 2020, 400, 0, false, false},    // restored, playing from 400
            {'r', 2030, 400, 400, false, false},
            {'r', 2040, 841, 841, false, false},
        });
}

TEST(CursorWatch, AStandingCursorIsAGoneDeviceUnlessPaused)
{
    run("stall", {
                     {'s', 0, 0, 0, false, false},
                     {'r', 1000, 0, 0, false, false},  // not started yet
                     {'r', 1500, 100, 100, false, false},
                     {'r', 1899, 100, 100, false, false},
                     {'p', 1950, 0, 0, false, false},
                     {'r', 9000, 100, 100, false, false},  // paused: standing still is right
                     {'u', 9000, 0, 0, false, false},
                     {'r', 9500, 150, 150, false, false},
                     {'r', 9899, 150, 150, false, false},
                     // 400 ms playing without a move: gone, from where it last moved.
                     {'r', 9900, 150, 150 + 17640, true, false},
                     {'r', 9910, 150, 150 + 18081, true, false},
                     {'p', 10910, 0, 0, false, false},
                     {'r', 15000, 150, 62331, true, false},  // held at the pause
                     {'u', 15000, 0, 0, false, false},
                     {'r', 15010, 150, 62772, true, false},
                     {'r', 15020, 200, 63213, true, true},  // it moves again
                     {'s', 15030, 63654, 0, false, false},
                     {'r', 15030, 63654, 63654, false, false},
                 });
}

TEST(CursorWatch, ADeviceThatNeverStartsIsGoneAfterTheStartLimit)
{
    run("never", {
                     {'s', 0, 0, 0, false, false},
                     {'r', 1999, 0, 0, false, false},
                     {'r', 2000, 0, 0, true, false},  // 88,200 frames on: the loop's start again
                     {'r', 2500, 0, 22050, true, false},
                 });
}

}  // namespace
}  // namespace korvo

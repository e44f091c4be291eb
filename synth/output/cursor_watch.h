// The play cursor of a sound device that can fail or go away (a headset
// unplugged, a monitor with the sound on its cable switched off), turned into
// a cursor the music clock can always follow.
//
// A failed reading gives the last good cursor. When readings keep failing for
// kFailureLimitNanos, or the cursor of a playing device stands still for
// kStallLimitNanos after it has moved (kStartLimitNanos before its first
// move, which a sound server may delay), the device is taken as gone: from
// then on the cursor moves on from where it last moved at 44,100 frames per
// second of the monotonic clock (and holds while paused), so the music clock
// and the show still run to their end on time. The limits stay under the
// clock's 500 ms re-anchoring once the cursor moves, so the clock does not
// fall back to the standing cursor first.
//
// A gone device whose cursor moves again says so (movingAgain()); the device
// then puts its cursor where the clock's is and calls restart().
//
// Not thread-safe: the device calls it under its own lock.
#pragma once

#include <cstdint>

namespace korvo {

class CursorWatch {
public:
    static constexpr std::int64_t kFailureLimitNanos = 250'000'000;
    static constexpr std::int64_t kStallLimitNanos = 400'000'000;
    static constexpr std::int64_t kStartLimitNanos = 2'000'000'000;

    // The device plays (again) from loop frame `cursor` at monotonic time
    // `now`; it is no longer taken as gone.
    void restart(int cursor, std::int64_t now);
    // Paused, the cursor is expected to stand still; resumed, it moves again.
    void setPaused(bool paused, std::int64_t now);
    // One reading of the device's cursor at `now` (-1: the reading failed);
    // returns the loop frame (0 ... 88,199) to report.
    int reading(int cursor, std::int64_t now);
    // Where the cursor is at `now` by the monotonic clock, counted from its
    // last move (held while paused).
    int estimate(std::int64_t now) const;
    bool deviceGone() const { return gone_; }
    // Gone, and a reading since has shown the device's cursor moving.
    bool movingAgain() const { return gone_ && movingAgain_; }

private:
    int anchorCursor_ = 0;            // the cursor at its last move
    std::int64_t anchorNanos_ = 0;    // when it moved (or played, or resumed)
    std::int64_t failingSince_ = -1;  // the first of the failed readings in a row
    bool moved_ = false;              // it has moved since it played or resumed
    bool paused_ = false;
    bool gone_ = false;
    int goneReading_ = -1;  // the device's reading when it was taken as gone
    bool movingAgain_ = false;
};

}  // namespace korvo

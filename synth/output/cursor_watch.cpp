// Last good cursor and the wall-clock fallback (see cursor_watch.h).
#include "synth/output/cursor_watch.h"

#include "platform/audio_device.h"

namespace korvo {

void CursorWatch::restart(int cursor, std::int64_t now)
{
    anchorCursor_ = cursor;
    anchorNanos_ = now;
    failingSince_ = -1;
    moved_ = false;
    gone_ = false;
    movingAgain_ = false;
}

void CursorWatch::setPaused(bool paused, std::int64_t now)
{
    if (paused == paused_) return;
    if (paused && gone_) anchorCursor_ = estimate(now);  // and holds there
    anchorNanos_ = now;  // the pause counts neither as a stall nor as time played
    failingSince_ = -1;
    moved_ = false;
    paused_ = paused;
}

int CursorWatch::estimate(std::int64_t now) const
{
    if (paused_ || now <= anchorNanos_) return anchorCursor_;
    const std::int64_t frames = (now - anchorNanos_) * 441 / 10'000'000;
    return static_cast<int>((anchorCursor_ + frames) % kLoopFrames);
}

int CursorWatch::reading(int cursor, std::int64_t now)
{
    if (gone_) {
        if (cursor >= 0 && cursor != goneReading_) movingAgain_ = true;
        return estimate(now);
    }
    if (cursor < 0) {
        if (failingSince_ < 0) failingSince_ = now;
        if (now - failingSince_ < kFailureLimitNanos) return anchorCursor_;
    } else {
        failingSince_ = -1;
        if (cursor != anchorCursor_) {
            anchorCursor_ = cursor;
            anchorNanos_ = now;
            moved_ = true;
            return cursor;
        }
        const std::int64_t limit = moved_ ? kStallLimitNanos : kStartLimitNanos;
        if (paused_ || now - anchorNanos_ < limit) return cursor;
    }
    gone_ = true;
    goneReading_ = cursor;
    movingAgain_ = false;
    return estimate(now);
}

}  // namespace korvo

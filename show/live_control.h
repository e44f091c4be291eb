// What the live show does with its keys and its span, apart from the window
// and the music so it can be tested alone: Space pauses and resumes,
// Left/Right move 16 rows (four beats) back or forward, Page Up/Page Down
// one scene (128 rows), Home goes back to the start; reaching the end of the
// span ends the show, or goes back to its start when it loops. Moves land on
// the first millisecond of their row and stay inside the span. Also the
// window title's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/renderer.h"
#include "synth/output/music_player.h"

namespace korvo {

struct LiveSpan {
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 172000;
    bool loop = false;
};

enum class LiveCommand { None, Pause, Resume, Seek, End };

struct LiveAction {
    LiveCommand command = LiveCommand::None;
    std::uint32_t ms = 0;  // Seek: where to
    bool operator==(const LiveAction&) const = default;
};

constexpr int kRowsPerStep = 16;
constexpr int kRowsPerScene = 128;

// The first whole millisecond at which a clock at `rowsPerMinute` reads
// `row` (MusicTime::rows rounded down); 0 for a row below 0.
std::uint32_t firstMsOfRow(std::int64_t row, int rowsPerMinute);

class LiveControl {
public:
    explicit LiveControl(const LiveSpan& span) : span_(span) {}

    // A key pressed when the clock read `now`.
    LiveAction onKey(ControlKey key, const MusicTime& now);
    // Each frame: End or a Seek back to the start once `now` reaches the end.
    LiveAction onTime(const MusicTime& now) const;

    bool paused() const { return paused_; }
    const LiveSpan& span() const { return span_; }

private:
    // A move to `ms`: kept inside the span; past its end it is the end.
    LiveAction moveTo(std::int64_t ms) const;
    LiveAction atEnd() const;

    LiveSpan span_;
    bool paused_ = false;
};

// The window title while playing: the show's title, then the music time
// (m:ss.mmm), the row, the scene (play-order number, "-" for none) and the
// frame rate, and "paused" or "seeking" when so. Writes at most `size`
// bytes, always terminated; allocates nothing.
void formatLiveTitle(char* out, std::size_t size, const MusicTime& time, int scene, double fps,
                     bool paused, bool seeking);

}  // namespace korvo

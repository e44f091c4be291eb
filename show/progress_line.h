// The capture's progress line on stderr: "preparing..." while the engine is
// built, then percent, music time reached, frames, the recent frame rate and
// the time left, and one final line. On a terminal the line is redrawn in
// place, fitted to the terminal's width; otherwise a plain line is printed
// each 5 % (at least 10 s apart) and at least once a minute.
//
// Updates format into a buffer the line owns, so the frame loop allocates
// nothing. The clock and the terminal are injectable for tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>

namespace korvo {

// What a capture renders: `total` frames, frame k at music time
// fromMs + k * 1000 / fps, every such time before toMs.
struct CaptureSpan {
    std::int64_t total = 0;
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 0;
    std::uint32_t fps = 60;
};

// How a capture ended, for the final line.
enum class CaptureEnd { Complete, Interrupted, Failed };

// Where the line goes, and how it reads time and width.
struct ProgressOutput {
    std::FILE* stream = nullptr;
    bool terminal = false;            // redraw in place instead of printing lines
    std::function<int()> columns;     // the terminal's width; 0 when unknown
    std::function<double()> seconds;  // a monotonic clock

    // The real thing for `stream`: a terminal when it is a tty, its width
    // from TIOCGWINSZ (asked at each redraw, so a resize is followed), the
    // steady clock.
    static ProgressOutput forStream(std::FILE* stream);
};

// The line texts. Each formats into `buffer` and returns the text in it.
// `columns` > 0 limits the text to columns - 1 characters (so a terminal
// never wraps it) by dropping the least important fields; 0 is no limit.
//
// "capturing   37.4%  music 1:04.4 / 2:52.0  frame 1932/5160  3.4 fps  ETA 15:49"
// Dropped in this order: "capturing", frame, fps, music, ETA; the percent
// stays. `rate` is frames per second; fps and ETA are left out while it is
// not known (<= 0).
std::string_view formatProgressLine(const CaptureSpan& span, std::int64_t done, double rate,
                                    int columns, std::span<char> buffer);
// "preparing...  music 0:00.0 / 2:52.0  frame 0/5160"
std::string_view formatPreparingLine(const CaptureSpan& span, int columns, std::span<char> buffer);
// "captured 5160 frames  music 0:00.0 to 2:52.0  in 25:22  3.4 fps" (or
// "interrupted: 1932 of 5160 frames written ..." or "stopped at frame 1932
// of 5160 ..."); `seconds` is the whole job, `frameSeconds` the part after
// preparing, whose average rate is shown.
std::string_view formatFinalLine(const CaptureSpan& span, std::int64_t done, CaptureEnd end,
                                 double seconds, double frameSeconds, int columns,
                                 std::span<char> buffer);

// The frame rate over the last half minute or so: a ring of (time, frames)
// samples taken at least kSampleSeconds apart; the rate is measured from the
// oldest sample kept, so the start-up and slower or faster stretches long
// past no longer count.
class RecentRate {
public:
    static constexpr double kSampleSeconds = 2.0;
    static constexpr int kSamples = 16;

    void reset(double now, std::int64_t done);
    void add(double now, std::int64_t done);
    // Frames per second from the oldest sample to (now, done); 0 when no time has passed.
    double rate(double now, std::int64_t done) const;

private:
    struct Sample {
        double time;
        std::int64_t done;
    };
    std::array<Sample, kSamples> samples_{};
    int oldest_ = 0;
    int count_ = 0;
};

class ProgressLine {
public:
    static constexpr double kRedrawSeconds = 0.25;     // terminal redraws at most this often
    static constexpr double kLineGapSeconds = 10.0;    // plain lines at least this far apart
    static constexpr double kHeartbeatSeconds = 60.0;  // and a plain line at least this often
    static constexpr int kLineStepPermille = 50;       // a plain line each 5 %

    ProgressLine(ProgressOutput output, CaptureSpan span);
    ProgressLine(std::FILE* stream, CaptureSpan span)
        : ProgressLine(ProgressOutput::forStream(stream), span)
    {
    }
    // A line still drawn without a final line is erased, never left half-drawn.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void preparing();  // shows "preparing..." until the frames start
    // The frames start: their time counts from here, the rate from the first
    // frame done (which also pays for the driver's compiles on first draws).
    void start();
    void update(std::int64_t done);  // after each frame; cheap, allocates nothing
    // The final line, once; later calls do nothing.
    void finish(std::int64_t done, CaptureEnd end);

private:
    int limit() const;  // the columns a redrawn line may use; 0 for plain lines
    void draw(std::string_view text, int padTo);
    void printLine(std::string_view text);

    ProgressOutput output_;
    CaptureSpan span_;
    double jobStart_;
    double frameStart_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool drawnFrames_ = false;  // terminal mode: a frame line has been drawn
    double lastPrint_ = 0;
    std::int64_t lastStep_ = 0;  // plain mode: the 5 % step of the last line
    int drawnLength_ = 0;        // terminal mode: characters of the line on screen
    RecentRate rate_;
    std::array<char, 512> buffer_{};
};

}  // namespace korvo

// Music output and the music clock: a render thread keeps the two-second loop
// buffer of an AudioDevice filled with the sequencer's output, writing each
// block into the part the device has just played (so it is heard one loop
// later), and the clock turns the frames written plus the play cursor, less
// what the device still holds, into milliseconds of audible music, smoothed
// by the monotonic clock and re-anchored when the two drift apart by more
// than 500 ms.
//
// Threads: the render thread owns the sequencer; the caller's thread reads the
// clock and stops the music. They share only the atomics below.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "synth/output/audio_device.h"
#include "synth/sequencer.h"

namespace korvo {

struct MusicTime {
    std::int32_t ms = 0;  // audible music time, never negative
    float rows = 0.0f;    // the same time in rows at the current tempo
};

// The audio side of the clock, in milliseconds: the song frame audible now is
// the frames written (counted from one loop below zero) plus what the device
// has taken since the last write (left out while a block is being written,
// when the two disagree), minus what the device has taken but still holds.
// trunc(frame / 44.1), the divisor in single precision; 0 or less means
// nothing is audible yet.
std::int32_t audibleMs(std::int32_t framesWritten, int framesFree, bool busy, int queuedFrames);

// The smooth clock runs this far behind the time since the render thread
// started: the loop buffer's two seconds plus the device's queue.
double clockOffsetMs(int queuedFrames);

class MusicPlayer {
public:
    using Clock = std::function<std::int64_t()>;  // monotonic nanoseconds

    explicit MusicPlayer(Clock clock = monotonicNanos);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    LoopBuffer& loopBuffer() { return loop_; }

    // Takes the sequencer and the device (already open on loopBuffer()) and
    // starts the render thread; `onThreadStart` runs first on that thread
    // (the platform raises its priority there). Without a sequencer nothing
    // is started and the clock runs on the monotonic clock alone.
    void start(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
               std::function<void()> onThreadStart = {});
    // Asks the render thread to stop and returns once it has stopped the
    // device. Does nothing when nothing runs.
    void stop();
    bool running() const { return thread_.joinable(); }

    MusicTime readClock();

    // start() without the thread: sets up the output state for tests that
    // drive renderPass() themselves. False (and clock-only mode) without a
    // sequencer or device.
    bool prepare(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device);

    // The frames the device has played since the last write: (cursor -
    // writePos) mod 88,200, or 0 when that exceeds 44,100 (the cursor is
    // behind the write position).
    int framesFree() const;
    // One pass of the render thread, without its 3 ms sleep (tests drive it).
    void renderPass();

    int writePos() const { return writePos_.load(); }
    std::int32_t framesWritten() const { return framesWritten_.load(); }

private:
    void renderThread(std::function<void()> onThreadStart);

    Clock clock_;
    LoopBuffer loop_;
    std::unique_ptr<Sequencer> sequencer_;
    std::unique_ptr<AudioDevice> device_;
    std::unique_ptr<float[]> block_;
    std::unique_ptr<std::int16_t[]> pcm_;
    std::thread thread_;

    // Shared between the render thread and the clock's thread.
    std::atomic<int> writePos_{0};
    std::atomic<std::int32_t> framesWritten_{-kLoopFrames};
    std::atomic<bool> busy_{false};
    std::atomic<int> stopState_{0};  // 0 run, 1 stop requested, -1 stopped
    std::atomic<int> tempo_{0};
    std::atomic<int> rowsPerBeat_{0};
    std::atomic<bool> playFailed_{false};

    // The clock's own state (caller's thread only).
    std::int64_t clockOrigin_ = 0;
    double elapsedSeconds_ = 0.0;
    std::int32_t driftMs_ = 0;
    int queued_ = 0;       // the device's queuedFrames()
    bool failed_ = false;  // no song: the clock runs on the monotonic clock
};

}  // namespace korvo

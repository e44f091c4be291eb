// Music output and the music clock: a render thread keeps the two-second loop
// buffer of an AudioDevice filled with the sequencer's output, writing each
// block into the part the device has just played (so it is heard one loop
// later), and the clock turns the frames written plus the play cursor, less
// what the device still holds, into milliseconds of audible music, smoothed
// by the monotonic clock and re-anchored when the two drift apart by more
// than 500 ms.
//
// The music can pause (the device stops taking frames and the clock holds)
// and seek: the output goes silent and the clock holds at the target while a
// seek thread renders a fresh sequencer silently from the song's start up to
// the target and the two seconds after it; the render thread then swaps it
// in, writes those two seconds just ahead of the play cursor and goes on.
// The music is deterministic, so a seek sounds exactly as a run from the start.
//
// Threads: the render thread owns the sequencer; the caller's thread reads the
// clock, pauses, seeks and stops the music; the seek thread prepares seeks.
// The render thread never blocks or allocates: it takes a prepared seek only
// when the hand-over slot's lock is free, and hands the sequencer it replaces
// back through the slot for the seek thread to free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio_device.h"
#include "synth/sequencer.h"

namespace korvo {

struct MusicTime {
    std::int32_t ms = 0;  // audible music time, never negative
    float rows = 0.0f;    // the same time in rows at the current tempo
    int rowsPerMinute = 0;  // the current tempo times rows per beat; 0 without a song
};

// Frames of silence a seek leaves ahead of the play cursor before its music:
// more than the device takes at once, so the block in progress is not cut.
constexpr int kSeekLeadFrames = 4096;

// The song frame a music time starts at: ms * 44.1, rounded down.
std::int64_t songFrameAt(std::int32_t ms);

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
    // A fresh sequencer of the song playing, at its start (null: none).
    using SequencerFactory = std::function<std::unique_ptr<Sequencer>()>;

    explicit MusicPlayer(Clock clock = monotonicNanos);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    LoopBuffer& loopBuffer() { return loop_; }

    // Takes the sequencer and the device (already open on loopBuffer()) and
    // starts the render thread; `onThreadStart` runs first on that thread
    // (the platform raises its priority there). Without a sequencer nothing
    // is started and the clock runs on the monotonic clock alone. With a
    // factory the seek thread starts too, and seek() is possible.
    void start(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
               std::function<void()> onThreadStart = {}, SequencerFactory factory = {});
    // Asks the render and seek threads to stop and returns once the device
    // has stopped. Does nothing when nothing runs.
    void stop();
    bool running() const { return thread_.joinable(); }

    // Caller's thread only, as are setPaused and seek.
    MusicTime readClock();

    // Pauses (true) or resumes (false) the sound and the clock together:
    // while paused the device plays nothing and the clock holds at the time
    // it read when paused (or the target of a seek made since).
    void setPaused(bool paused);
    bool paused() const { return paused_; }

    // Moves the music to `ms`: silence at once, the clock holds at `ms` until
    // the music from there is heard. A later seek replaces an unfinished
    // one. False (nothing changes) without a song or factory.
    bool seek(std::int32_t ms);
    // A seek is asked for and not yet playing.
    bool seeking() const;

    // start() without the render thread: sets up the output state for tests
    // that drive renderPass() themselves (the seek thread runs when a
    // factory is given). False (and clock-only mode) without a sequencer or
    // device.
    bool prepare(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
                 SequencerFactory factory = {});

    // The frames the device has played since the last write: (cursor -
    // writePos) mod 88,200, or 0 when that exceeds 44,100 (the cursor is
    // behind the write position).
    int framesFree() const;
    // One pass of the render thread, without its 3 ms sleep (tests drive it).
    void renderPass();

    // The seek thread has a seek ready for the render thread to take.
    bool seekPrepared();

    int writePos() const { return writePos_.load(); }
    std::int32_t framesWritten() const { return framesWritten_.load(); }

private:
    // A seek the seek thread has prepared, handed to the render thread.
    struct PreparedSeek {
        bool ready = false;
        int generation = 0;
        std::int32_t ms = 0;
        std::unique_ptr<Sequencer> sequencer;  // after ready: the one it replaced
        std::unique_ptr<std::int16_t[]> pcm;   // the first frames after the target
        int frames = 0;
    };

    void renderThread(std::function<void()> onThreadStart);
    void seekThread();
    // Renders `frames` frames of `sequencer` into `pcm` (null: dropped);
    // false when seek `generation` was replaced or the player stops.
    bool renderAhead(Sequencer& sequencer, std::int64_t frames, std::int16_t* pcm, float* block,
                     std::int16_t* scratch, int generation) const;
    // Render thread: swaps in the prepared seek `generation` when it is ready.
    bool takeSeek(int generation);
    void startSeekThread();
    void stopSeekThread();
    MusicTime timeAt(std::int32_t ms) const;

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
    std::atomic<bool> pauseWanted_{false};
    std::atomic<int> seekAsked_{0};    // the latest seek's generation
    std::atomic<int> seekPlaying_{0};  // the generation the render thread plays
    std::atomic<std::int32_t> baseMs_{0};  // music time of the playing run's frame 0

    // The render thread's own state.
    int silencedFor_ = 0;  // the seek the loop buffer was cleared for

    // The seek thread and its hand-over slot.
    SequencerFactory factory_;
    std::thread seekThread_;
    std::mutex requestMutex_;
    std::condition_variable requestSignal_;
    std::int32_t requestMs_ = 0;  // under requestMutex_
    std::atomic<bool> quit_{false};
    std::mutex slotMutex_;
    PreparedSeek slot_;  // under slotMutex_

    // The clock's own state (caller's thread only).
    std::int64_t clockOrigin_ = 0;
    double elapsedSeconds_ = 0.0;
    std::int32_t driftMs_ = 0;
    double runOffsetMs_ = 0.0;  // the playing run's latency when the clock first saw it
    int clockRun_ = 0;          // the seek generation the smooth clock follows
    std::int32_t clockBaseMs_ = 0;
    int asked_ = 0;             // seeks asked for
    bool paused_ = false;
    MusicTime held_;            // the time while paused or seeking
    int queued_ = 0;       // the device's queuedFrames()
    bool failed_ = false;  // no song: the clock runs on the monotonic clock
};

}  // namespace korvo

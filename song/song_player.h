// The song tool's player: renders a song a short way (kLeadFrames) ahead of an
// audio device's play cursor into the buffer the device plays (written through
// AudioDevice::write, as the music player does), so a new version of the song
// is heard a fraction of a second after it is handed over.
//
// The render thread owns the sequencer playing. Everything slow (parsing,
// positioning a new sequencer at a row by rendering the rows before it) runs
// on the caller's thread; the render thread only swaps prepared sequencers in
// at row boundaries: a new version at the row it was prepared for, and in
// loop mode a standby at the loop's first row when the song ends. It
// allocates and frees nothing: what it swaps out the caller's thread frees.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio_device.h"
#include "synth/sequencer.h"

namespace korvo::song {

// Frames rendered ahead of the cursor: 150 ms.
constexpr int kLeadFrames = 6615;

// Renders `sequencer` from where it is to the start of `row` (the moment row
// `row` begins), discarding the sound. A sequencer already past it is left.
void positionAtRow(Sequencer& sequencer, int row);

class SongPlayer {
public:
    using Parse = std::function<std::unique_ptr<Sequencer>()>;

    SongPlayer();
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    LoopBuffer& loopBuffer() { return loop_; }

    // Sets up playing `sequencer` from `fromRow` on `device` (open on
    // loopBuffer()); with `loop` the song starts again at `fromRow` when it
    // ends, else it plays to its last row and finishes.
    void prepare(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
                 int fromRow, bool loop);
    // prepare() and the render thread. False when the device does not play.
    bool start(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
               int fromRow, bool loop);
    void stop();

    // Plays the song `parse` makes from the row playing now, positioning it
    // on this thread; returns the row it took over at. Keeps trying with a
    // larger margin when the song moves past the row first. -1 when `parse`
    // gives nothing.
    int replace(const Parse& parse);
    // Work of the caller's thread: frees what the render thread swapped out
    // and, in loop mode, prepares the standby for the next loop from `parse`.
    void maintain(const Parse& parse);

    // The row audible now (-1 before the first), and whether the song has
    // ended and been heard to its end.
    int audibleRow() const;
    bool finished() const;
    std::int64_t framesWritten() const { return framesWritten_.load(); }
    // The frame (counted from the first one written, which is loop-buffer
    // frame 0) at which `row` last started among the recent rows, or -1.
    std::int64_t rowStartFrame(int row) const;

    // One pass of the render thread (tests drive it with their own device).
    void renderPass();

private:
    struct Pending {
        std::unique_ptr<Sequencer> sequencer;
        int row = -1;
    };
    void rowStarted(int row);
    void renderThread();
    int startedRow() const { return startedRow_.load(); }

    LoopBuffer loop_;
    std::unique_ptr<AudioDevice> device_;
    std::unique_ptr<Sequencer> sequencer_;  // the render thread's
    std::unique_ptr<float[]> block_;
    std::unique_ptr<std::int16_t[]> pcm_;
    std::thread thread_;
    int fromRow_ = 0;
    bool loop_mode_ = false;
    int writePos_ = 0;

    // Handed between the threads under mutex_ (the render thread only tries
    // the lock, so it never waits).
    std::mutex mutex_;
    Pending next_;                            // a new version, from next_.row
    Pending standby_;                         // the next loop, at fromRow_
    std::unique_ptr<Sequencer> retired_[2];   // swapped out, for the caller to free

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};          // the last row is written
    std::atomic<std::int64_t> endFrame_{0};
    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<int> ahead_{0};               // frames written the device has not taken
    std::atomic<int> startedRow_{-1};
    // Row starts for audibleRow(): frame << 20 | row, newest at rowHead_.
    static constexpr int kRowMarks = 256;
    std::unique_ptr<std::atomic<std::uint64_t>[]> rowMarks_;
    std::atomic<int> rowHead_{0};
};

}  // namespace korvo::song

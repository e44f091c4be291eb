// What the music output plays through: a looping buffer of 88,200 16-bit
// stereo frames (two seconds) standing in for the sound hardware's buffer,
// and the device that plays it, looping, and reports its play cursor. The
// render thread writes each block into the part the cursor has just played.
//
// The buffer's samples are relaxed atomics: the device's thread reads ahead
// of the cursor while the render thread writes behind it, and a device that
// laps the writer must not make that a data race.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace korvo {

constexpr int kLoopFrames = 88200;

class LoopBuffer {
public:
    LoopBuffer();
    void clear();
    // Copies `frames` interleaved stereo frames from `pcm` starting at loop
    // frame `frame`, wrapping past the end to the start.
    void write(int frame, const std::int16_t* pcm, int frames);
    // Copies `frames` frames starting at loop frame `frame` into `out`, wrapping.
    void read(int frame, std::int16_t* out, int frames) const;

private:
    std::unique_ptr<std::atomic<std::int16_t>[]> samples_;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Starts playing the loop buffer from frame 0, looping. False on failure.
    virtual bool play() = 0;
    // The loop frame (0 ... 88,199) the device plays next.
    virtual int playCursor() const = 0;
    // Stops playing; returns once the device no longer reads the buffer.
    virtual void stop() = 0;
    // Paused: the device plays silence and its cursor stands still; resumed,
    // it goes on from the same cursor. Any thread.
    virtual void setPaused(bool paused) = 0;
    virtual const char* name() const = 0;
    // Frames the play cursor has passed that are still on their way to the
    // speaker (the device's own buffer), known once the device is open.
    virtual int queuedFrames() const { return 0; }
    // Writes `frames` interleaved stereo frames at loop frame `frame`,
    // wrapping, into the buffer the device plays. Devices that play the
    // shared loop buffer take the default; a device with a looping buffer of
    // its own (a sound card's secondary buffer) writes there instead.
    virtual void write(LoopBuffer& loop, int frame, const std::int16_t* pcm, int frames)
    {
        loop.write(frame, pcm, frames);
    }
    // Silences the whole buffer the device plays, as write() reaches it: the
    // next frames the device takes are silence until new ones are written.
    virtual void silence(LoopBuffer& loop) { loop.clear(); }
};

// A device without sound: its cursor follows the monotonic clock at 44,100
// frames per second, so the music clock keeps running where no audio output
// can be opened.
class WallClockDevice : public AudioDevice {
public:
    bool play() override;
    int playCursor() const override;
    void stop() override;
    void setPaused(bool paused) override;
    const char* name() const override { return "wall clock (no sound)"; }

private:
    mutable std::mutex mutex_;  // the cursor's inputs change together
    bool playing_ = false;
    std::int64_t startNanos_ = 0;
    std::int64_t pausedAt_ = -1;  // the monotonic time of the pause; -1 running
};

// Nanoseconds of the process's monotonic clock.
std::int64_t monotonicNanos();

}  // namespace korvo

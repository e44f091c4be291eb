// The Windows audio output: DirectSound 8 at priority level, the primary
// buffer set to 44,100 Hz 16-bit stereo, and a two-second looping secondary
// buffer that is itself the loop the render thread writes into (each block
// locked, copied and unlocked just behind the play cursor).
//
// A copy of what was written is kept beside the buffer: a lost buffer
// (DSERR_BUFFERLOST) is restored, refilled from it and played on from where
// the clock says it should be. The play cursor goes through a CursorWatch:
// a failed reading gives the last good cursor, and an output that has gone
// away (a headset unplugged) is followed by the monotonic clock, so the show
// still ends on time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform_audio.h"
#include "platform/audio_device.h"
#include "synth/output/cursor_watch.h"

struct HWND__;
struct IDirectSound8;
struct IDirectSoundBuffer;

namespace korvo {

class DirectSoundDevice final : public AudioDevice {
public:
    DirectSoundDevice();
    ~DirectSoundDevice() override;
    DirectSoundDevice(const DirectSoundDevice&) = delete;
    DirectSoundDevice& operator=(const DirectSoundDevice&) = delete;

    // Creates the device on the default output, sets the cooperative level
    // for `window` (the program's own top-level window; none: the desktop
    // window, for a program without one), creates the primary buffer and
    // sets its format, creates the secondary buffer and clears it. False with
    // the failing step and its result in `error`.
    bool open(std::string& error, HWND__* window = nullptr);

    bool play() override;
    int playCursor() const override;
    void stop() override;
    // Stops the secondary buffer where it is; resuming plays on from there.
    void setPaused(bool paused) override;
    const char* name() const override { return "DirectSound"; }
    void write(LoopBuffer& loop, int frame, const std::int16_t* pcm, int frames) override;
    void silence(LoopBuffer& loop) override;

    // Copies `frames` frames at loop frame `frame` (wrapping) out of the
    // secondary buffer; false when it cannot be locked.
    bool read(int frame, std::int16_t* out, int frames) const;
    // The window the cooperative level was set for.
    HWND__* cooperativeWindow() const { return window_; }

private:
    // Copies `frames` frames of `pcm` into the secondary buffer at `frame`;
    // the buffer's Lock result.
    long copyIn(int frame, const std::int16_t* pcm, int frames) const;
    // Restores a lost buffer, refills it from the copy and plays it on from
    // the watch's cursor; false when it cannot (tried at most every 100 ms).
    bool restore(std::int64_t now) const;

    IDirectSound8* sound_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
    HWND__* window_ = nullptr;
    bool finerTimer_ = false;  // timeBeginPeriod(1) in force while playing

    // Under mutex_: the render thread writes and reads the cursor, the
    // clock's thread reads it too.
    mutable std::mutex mutex_;
    std::unique_ptr<std::int16_t[]> copy_;  // what the buffer should hold
    mutable CursorWatch watch_;
    bool playing_ = false;
    bool paused_ = false;
    mutable std::int64_t lastRestore_ = -1;
};

// openAudioOutput (platform/platform_audio.h) opens DirectSound on the
// default output for the given window (an HWND), or says why not and returns
// a WallClockDevice. `loop` is not played by DirectSound (the secondary
// buffer is the loop). raiseThreadPriority sets time-critical priority.

}  // namespace korvo

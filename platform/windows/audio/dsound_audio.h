// The Windows audio output: DirectSound 8 at priority level, the primary
// buffer set to 44,100 Hz 16-bit stereo, and a two-second looping secondary
// buffer that is itself the loop the render thread writes into (each block
// locked, copied and unlocked just behind the play cursor).
#pragma once

#include <memory>
#include <string>

#include "platform/platform_audio.h"
#include "synth/output/audio_device.h"

struct IDirectSound8;
struct IDirectSoundBuffer;

namespace korvo {

class DirectSoundDevice final : public AudioDevice {
public:
    DirectSoundDevice() = default;
    ~DirectSoundDevice() override;
    DirectSoundDevice(const DirectSoundDevice&) = delete;
    DirectSoundDevice& operator=(const DirectSoundDevice&) = delete;

    // Creates the device on the default output, sets the cooperative level
    // for the foreground window (the desktop when no window is in front),
    // creates the primary buffer and sets its format, creates the secondary
    // buffer and clears it. False with the failing step and its result in
    // `error`.
    bool open(std::string& error);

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

private:
    IDirectSound8* sound_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
    bool finerTimer_ = false;  // timeBeginPeriod(1) in force while playing
};

// openAudioOutput (platform/platform_audio.h) opens DirectSound on the
// default output, or says why not and returns a WallClockDevice. `loop` is
// not played by DirectSound (the secondary buffer is the loop).
// raiseThreadPriority sets time-critical priority.

}  // namespace korvo

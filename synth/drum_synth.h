// DrumSynth (type 1): kick, snare and hi-hat synthesis without voice columns.
// The kick is a sine swept by a decay-curve pitch envelope, the snare a mix of
// a swept sine and noise, the hat a noise burst; each part is fired by a
// trigger byte of the row whose value is the hit's loudness, and the device
// resets the trigger after firing it.
#pragma once

#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"

namespace korvo {

// P0/P1 kick sweep start term and settled frequency, P2/P3 kick pitch-curve
// time and shape, P4/P5 kick amplitude time and shape, P6 snare tone
// frequency, P7 snare tone share, P8-P11 snare pitch and amplitude curves,
// P12/P13 hat amplitude time and shape; then the triggers T0 kick, T1 snare,
// T2 hat. A time byte of 0 makes that curve last one frame. Frequencies count
// in units of 21.5 Hz of table frequency; the phase steps at half of it, as in
// every oscillator, so a unit sounds as 10.75 Hz.
class DrumSynth final : public PatternDevice {
public:
    DrumSynth(const ChannelRecord& record, SynthContext& context);
    bool render(float* buffer, int frames, float level) override;

    struct Part {
        float amplitude = 0.0f;
        float phase = 0.0f;  // cycles (kick, snare)
        float pitchPosition = 0.0f, pitchRate = 0.0f;
        float position = 0.0f, rate = 0.0f;  // amplitude curve
        float share = 0.0f;                  // snare tone share
    };
    const Part& kick() const { return kick_; }
    const Part& snare() const { return snare_; }
    const Part& hat() const { return hat_; }

private:
    SynthContext& context_;
    Part kick_, snare_, hat_;
};

std::unique_ptr<Device> makeDrumSynth(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

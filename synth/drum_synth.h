// DrumSynth (type 1): kick, snare and hi-hat synthesis without voice columns.
// The kick is a sine swept by a decay-curve pitch envelope, the snare a mix of
// a swept sine and noise, the hat a noise burst; each part is fired by a
// trigger byte of the row whose value is the hit's loudness, and the device
// resets the trigger after firing it.
#pragma once

#include <memory>

#include "synth/device.h"
#include "synth/drum_synth_parameters.h"
#include "synth/dsp.h"

namespace korvo {

// Kick, snare and hat; the parameters (curves, then the three triggers) are
// described in synth/drum_synth_parameters.h.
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

// MonoSynth (type 3): a one-voice, two-oscillator synthesizer with a
// state-variable filter and a one-shot filter envelope. It has no amplitude
// envelope: a new note rises over 60 frames while the previous one fades out
// over 600 frames on a second record, and a note off fades the note out.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/mono_synth_parameters.h"

namespace korvo {

// Two wavetable oscillators into a state-variable filter; the parameters and
// the row's note byte after them are described in
// synth/mono_synth_parameters.h.
class MonoSynth final : public PatternDevice {
public:
    explicit MonoSynth(const ChannelRecord& record);
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    // One sounding note: its own copy of the parameters and its state.
    struct Record {
        std::uint8_t params[MonoSynthParameter::Count] = {};
        float inc1 = 0.0f, inc2 = 0.0f, phase1 = 0.0f, phase2 = 0.0f;
        float envelopePosition = 0.0f, envelopeRate = 0.0f;
        float level1 = 0.0f, level2 = 0.0f, cutoff = 0.0f, q = 0.0f, depth = 0.0f;
        std::int32_t attack = 0;  // 0 ... 60
        std::int32_t fade = 0;    // 0 ... 600
        bool active = false;
        Svf svf;

        // Adds this record's next frame to `frame` (left, right).
        void addFrame(float* frame, float level);
    };
    const Record& current() const { return current_; }
    const Record& fading() const { return fading_; }

    static constexpr int kAttackFrames = 60;
    static constexpr int kFadeFrames = 600;

protected:
    void onRow(const std::uint8_t* row) override;

private:
    Record current_, fading_;
    std::uint8_t pending_ = 255;
};

std::unique_ptr<Device> makeMonoSynth(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

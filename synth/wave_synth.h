// WaveSynth (type 7) and BlitSynth (type 17): two-oscillator polyphonic
// synthesizers with a linear attack / decay / hold / release amplitude shape
// and a state-variable filter swept by a one-shot decay-curve envelope.
// WaveSynth reads its oscillators from the wavetables; BlitSynth uses two
// band-limited ramp oscillators (`BlitOsc`) mixed at equal level.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/wave_synth_parameters.h"

namespace korvo {

// Band-limited oscillator: a closed-form sum of N cosine harmonics with
// rolloff 0.5 per period (the impulse train of the waveform's derivative),
// mean removed and turned into a ramp by a leaky integrator. The frequency is
// latched once per cycle.
class BlitOsc {
public:
    float next(float increment);

    int harmonics() const { return harmonicCount_; }
    float phase() const { return phase_; }

private:
    void recompute(float increment);

    float phase_ = 0.0f;      // cycles
    float increment_ = 0.0f;  // latched increment; 0 until the first call
    float period_ = 0.0f;
    int harmonicCount_ = 0;
    float r_ = 0.0f, rN_ = 0.0f;
    float previousSum_ = 0.0f, previousOutput_ = 0.0f;
};

// Where each of the shared parameters lies in a device's row (-1: absent).
struct TwoOscLayout {
    int pitch, wave1, wave2, level1, level2, detune, attack, decay, sustain, hold, release,
        filterMode, cutoff, resonance, envelopeTime, envelopeShape, envelopeDepth;
};

struct TwoOscVoice {
    float inc1 = 0.0f, inc2 = 0.0f;  // cycles per frame
    float ph1 = 0.0f, ph2 = 0.0f;    // cycles
    float envelopePhase = 0.0f;      // filter envelope, 0 ... 1 and beyond
    std::int32_t attackCount = 0, decayCount = 0, holdCount = 0;
    float amplitude = 0.0f;
    std::int32_t releaseCountdown = 0;  // 0: not releasing
    bool sounding = false;
    Svf svf;
    BlitOsc blit1, blit2;
};

// The common device of both types; `blit` selects the oscillators.
class TwoOscSynth : public PatternDevice, private VoiceControl {
public:
    TwoOscSynth(const ChannelRecord& record, const TwoOscLayout& layout, bool blit);

    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    int voiceCount() const { return 2 * notes_.count; }
    const TwoOscVoice& voice(int i) const { return voices_[i]; }
    bool active(int i) const { return dispatch_.active[i]; }

protected:
    void onRow(const std::uint8_t* row) override;

private:
    void voiceNoteOn(int voice, std::uint8_t note) override;
    void voiceNoteOff(int voice) override;
    // Renders one voice; returns when it ends (mid-block) or the block does.
    void renderVoice(TwoOscVoice& voice, float* out, int frames, float level);
    std::uint8_t p(int index) const { return index < 0 ? 0 : params_[index]; }

    const TwoOscLayout& layout_;
    const bool blit_;
    NoteColumns notes_;
    ActivityDispatch dispatch_;
    TwoOscVoice voices_[kMaxVoices];
};

// Two wavetable oscillators; parameters in synth/wave_synth_parameters.h.
class WaveSynth final : public TwoOscSynth {
public:
    explicit WaveSynth(const ChannelRecord& record);
};

// Two band-limited saws; parameters in synth/wave_synth_parameters.h.
class BlitSynth final : public TwoOscSynth {
public:
    explicit BlitSynth(const ChannelRecord& record);
};

std::unique_ptr<Device> makeWaveSynth(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeBlitSynth(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

// The monophonic synthesizer (see mono_synth.h).
#include "synth/mono_synth.h"

#include <algorithm>
#include <cmath>

#include "runtime/portable_math.h"

namespace korvo {

namespace {

using P = MonoSynthParameter;

}  // namespace

MonoSynth::MonoSynth(const ChannelRecord& record) : PatternDevice(record)
{
    params_[P::Wave1] = 2;  // saw
}

void MonoSynth::onRow(const std::uint8_t* row)
{
    // The note byte follows the parameters.
    const std::uint8_t note = row[P::Count];
    if (note != 0) pending_ = note;
}

void MonoSynth::Record::addFrame(float* frame, float level)
{
    float s = (tableOsc(params[P::Wave2], phase2) * level2 +
               tableOsc(params[P::Wave1], phase1) * level1) *
              0.5f * level;
    if (fade != 0) {
        s *= static_cast<float>(fade) / kFadeFrames;
        --fade;
    }
    if (attack < kAttackFrames) {
        s *= static_cast<float>(attack) / kAttackFrames;
        ++attack;
    }
    int mode = params[P::Filter];
    if (mode != 0) {
        float offset =
            envelopePosition <= 1.0f ? decayCurve(65535, envelopePosition) * depth : 0.0f;
        svf.set(std::min(cutoff + offset, 22050.0f), q);
    }
    float y = svf.process(s, mode);
    frame[0] += y;
    frame[1] += y;
    envelopePosition += envelopeRate;
    phase1 += inc1;
    phase2 += inc2;
}

bool MonoSynth::render(float* out, int frames, float level)
{
    if (pending_ == 255) {
        fading_ = current_;
        fading_.fade = kFadeFrames;
        current_.active = false;
        pending_ = 0;
    } else if (pending_ != 0) {
        fading_ = current_;
        fading_.fade = kFadeFrames;
        float f = noteFrequency(pending_);
        float f2 = f * pmath::pow(1.0594631f, (params_[P::Detune] - 128) / 128.0f);
        current_.inc1 = f * 0.5f / 44100.0f;
        current_.inc2 = f2 * 0.5f / 44100.0f;
        current_.phase1 = current_.phase2 = 0.0f;
        current_.envelopePosition = 0.0f;
        current_.attack = 0;
        current_.fade = 0;
        current_.active = true;
        current_.svf.reset();
        pending_ = 0;
    }
    // The current note follows the parameters; the fading one keeps its copy.
    std::copy(params_, params_ + P::Count, current_.params);
    current_.level1 = params_[P::Level1] / 255.0f;
    current_.level2 = params_[P::Level2] / 255.0f;
    current_.cutoff = params_[P::Cutoff] * 86.47059f;
    current_.q = params_[P::Resonance] / 256.0f;
    current_.envelopeRate = curveRate(params_[P::EnvelopeTime]);
    current_.depth = params_[P::EnvelopeDepth] * 100.0f;

    for (int i = 0; i < frames; ++i) {
        float* frame = out + 2 * i;
        frame[0] = frame[1] = 0.0f;
        if (fading_.active && fading_.fade != 0) fading_.addFrame(frame, level);
        if (current_.active) current_.addFrame(frame, level);
    }
    return true;
}

std::unique_ptr<Device> makeMonoSynth(const ChannelRecord& record, SynthContext&)
{
    return std::make_unique<MonoSynth>(record);
}

}  // namespace korvo

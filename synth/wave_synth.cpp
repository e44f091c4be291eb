// WaveSynth, BlitSynth and the band-limited oscillator (see wave_synth.h).
#include "synth/wave_synth.h"

#include <algorithm>
#include <cmath>

#include "runtime/portable_math.h"

namespace korvo {

namespace {

using WP = WaveSynthParameter;
using BP = BlitSynthParameter;
// Maps each shared role to its byte in WaveSynth's row, so TwoOscSynth can read either device's
// bytes through p().
constexpr TwoOscLayout kWaveSynthLayout = {.pitch = WP::Fine,
                                           .wave1 = WP::Wave1,
                                           .wave2 = WP::Wave2,
                                           .level1 = WP::Level1,
                                           .level2 = WP::Level2,
                                           .detune = WP::Detune,
                                           .attack = WP::Attack,
                                           .decay = WP::Decay,
                                           .sustain = WP::Sustain,
                                           .hold = WP::Hold,
                                           .release = WP::Release,
                                           .filterMode = WP::Filter,
                                           .cutoff = WP::Cutoff,
                                           .resonance = WP::Resonance,
                                           .envelopeTime = WP::EnvelopeTime,
                                           .envelopeShape = WP::EnvelopeShape,
                                           .envelopeDepth = WP::EnvelopeDepth};
// BlitSynth has no wave and level bytes.
constexpr TwoOscLayout kBlitSynthLayout = {.pitch = BP::Fine,
                                           .wave1 = -1,
                                           .wave2 = -1,
                                           .level1 = -1,
                                           .level2 = -1,
                                           .detune = BP::Detune,
                                           .attack = BP::Attack,
                                           .decay = BP::Decay,
                                           .sustain = BP::Sustain,
                                           .hold = BP::Hold,
                                           .release = BP::Release,
                                           .filterMode = BP::Filter,
                                           .cutoff = BP::Cutoff,
                                           .resonance = BP::Resonance,
                                           .envelopeTime = BP::EnvelopeTime,
                                           .envelopeShape = BP::EnvelopeShape,
                                           .envelopeDepth = BP::EnvelopeDepth};

// The ratio of one equal-tempered semitone, 2 to the power 1/12, so pow(kSemitone, x) shifts pitch
// by x semitones.
constexpr float kSemitone = 1.0594631f;
constexpr float kBlitRolloff = 0.5f;
// Leaky integrator pole: -(1 - t) / (1 + t) with t = atan(0.00031415926).
const float kIntegratorPole = [] {
    float t = pmath::atan(0.00031415926f);
    return -(1.0f - t) / (1.0f + t);
}();

}  // namespace

// For an increment of 0.01 cycles per frame this gives a period of 100 frames and 51 harmonics
// (floor(50) + 1). It also gives r = 0.5^0.02 ≈ 0.986 and rN = r^51 ≈ 0.49.
void BlitOsc::recompute(float increment)
{
    increment_ = increment;
    period_ = 1.0f / increment;
    harmonicCount_ = static_cast<int>(std::floor(period_ * 0.5f)) + 1;
    r_ = pmath::pow(kBlitRolloff, 2.0f / period_);
    rN_ = pmath::pow(r_, static_cast<float>(harmonicCount_));
}

float BlitOsc::next(float increment)
{
    // A new increment is latched only at a cycle boundary, or on the first call while increment_
    // is still 0. In between, the harmonics keep the old period while the phase already advances
    // by the new increment.
    if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
        recompute(increment);
    } else if (increment_ == 0.0f) {
        recompute(increment);
    }
    const float n = static_cast<float>(harmonicCount_);
    float d = phase_ * 6.2831855f;
    float cosD = pmath::cos(d);
    // The fraction is the closed form of the sum of r^k cos(k d) for k from 0 to N - 1. Scaling it
    // by 1/period and then subtracting increment_, which equals 1/period, removes the k = 0 term,
    // the pulse train's mean.
    float g = (1.0f - rN_ * pmath::cos(n * d) - r_ * (cosD - rN_ * pmath::cos((n - 1.0f) * d))) /
                  ((r_ * r_ - 2.0f * r_ * cosD + 1.0f) * period_) -
              increment_;
    phase_ += increment;
    // This is a trapezoidal step: the mean of this and the previous pulse sample, minus the pole
    // times the last output, integrates the pulses into a ramp.
    float y = (previousSum_ + g) * 0.5f - kIntegratorPole * previousOutput_;
    previousSum_ = g;
    previousOutput_ = y;
    return y;
}

TwoOscSynth::TwoOscSynth(const ChannelRecord& record, const TwoOscLayout& layout, bool blit)
    : PatternDevice(record), layout_(layout), blit_(blit)
{
    notes_.count = record.voiceColumns;
}

void TwoOscSynth::onRow(const std::uint8_t* row)
{
    notes_.collect(row + record().parameterCount);
    dispatch_.dispatch(notes_, *this);
}

void TwoOscSynth::voiceNoteOn(int index, std::uint8_t note)
{
    TwoOscVoice& v = voices_[index];
    // Half of noteFrequency(note), turned into cycles per frame at 44,100 frames per second.
    v.inc1 = noteFrequency(note) * 0.5f / 44100.0f;
    // A detune byte of 128 leaves oscillator 2 at inc1; 0 puts it a semitone below, and 255 just
    // under a semitone above.
    v.inc2 = v.inc1 * pmath::pow(kSemitone, (p(layout_.detune) - 128) / 128.0f);
    v.ph1 = v.ph2 = 0.0f;
    v.envelopePhase = 0.0f;
    v.attackCount = v.decayCount = v.holdCount = 0;
    v.amplitude = 0.0f;
    v.releaseCountdown = 0;
    v.sounding = true;
    v.svf.reset();
}

void TwoOscSynth::voiceNoteOff(int index)
{
    TwoOscVoice& v = voices_[index];
    // A note-off during a release does not restart it. The release byte counts 441-frame steps, so
    // 100 gives 44,100 frames.
    if (v.releaseCountdown == 0) v.releaseCountdown = p(layout_.release) * 441;
}

void TwoOscSynth::renderVoice(TwoOscVoice& v, float* out, int frames, float level)
{
    const TwoOscLayout& L = layout_;
    const int wave1 = p(L.wave1), wave2 = p(L.wave2);
    const float level1 = p(L.level1) / 255.0f, level2 = p(L.level2) / 255.0f;
    // Fine counts tenths of a semitone from 128: 138 raises both oscillators a semitone, and 118
    // lowers them one.
    const float pitch = pmath::pow(kSemitone, (p(L.pitch) - 128) / 10.0f);
    const int attack = p(L.attack) * 441, decay = p(L.decay) * 441;
    const float sustain = p(L.sustain) / 256.0f;
    const int hold = p(L.hold) * 4410, release = p(L.release) * 441;
    const int mode = p(L.filterMode);
    const float cutoff = p(L.cutoff) * 86.47059f;
    const float q = p(L.resonance) / 256.0f;
    const std::uint32_t shape = p(L.envelopeShape) * 255u;
    const float depth = p(L.envelopeDepth) * 100.0f;
    const float envelopeRate = curveRate(p(L.envelopeTime));

    for (int i = 0; i < frames; ++i) {
        float s;
        if (blit_)
            s = level * ((v.blit1.next(v.inc1 * pitch) + v.blit2.next(v.inc2 * pitch)) * 0.5f);
        else
            s = level *
                ((tableOsc(wave1, v.ph1) * level1 + tableOsc(wave2, v.ph2) * level2) * 0.5f);
        if (mode != 0) {
            // Once envelopePhase passes 1, the one-shot filter envelope adds nothing and the
            // cutoff rests at its base.
            float offset =
                v.envelopePhase <= 1.0f ? decayCurve(shape, v.envelopePhase) * depth : 0.0f;
            v.svf.set(cutoff + offset, q);
        }
        float y = v.svf.process(s, mode);

        float output;
        if (v.releaseCountdown > 0) {
            // The last release frame ends the voice without writing that frame. The rest of the
            // block stays as it was, and the phases stop advancing.
            if (v.releaseCountdown == 1) {
                v.releaseCountdown = 0;
                v.sounding = false;
                return;
            }
            // A release length changed to 0 mid-release keeps the level.
            float fade = release > 0 ? static_cast<float>(v.releaseCountdown) / release : 1.0f;
            output = y * v.amplitude * fade;
            --v.releaseCountdown;
        } else {
            // Attack ramps the amplitude from 0 toward 1 one frame at a time; an attack of 0 goes
            // straight to decay.
            if (v.attackCount < attack) {
                v.amplitude = static_cast<float>(v.attackCount) / attack;
                ++v.attackCount;
            } else {
                v.amplitude = sustain;
                if (v.decayCount < decay) {
                    // Decay falls linearly from 1 to sustain. With sustain 0.5 and decay 441,
                    // frame 0 gives 1.0 and frame 220 gives about 0.75.
                    v.amplitude +=
                        (1.0f - static_cast<float>(v.decayCount) / decay) * (1.0f - v.amplitude);
                    ++v.decayCount;
                } else if (v.holdCount > hold) {
                    v.releaseCountdown = release;
                } else {
                    ++v.holdCount;
                }
            }
            output = v.amplitude * y;
        }
        // Interleaved stereo: the same mono sample is added to both channels.
        out[2 * i] += output;
        out[2 * i + 1] += output;

        v.envelopePhase += envelopeRate;
        v.ph1 += v.inc1 * pitch;
        v.ph2 += v.inc2 * pitch;
        if (v.ph1 > 1.0f) v.ph1 -= 1.0f;
        if (v.ph2 > 1.0f) v.ph2 -= 1.0f;
    }
}

bool TwoOscSynth::render(float* buffer, int frames, float level)
{
    // Cleared first because renderVoice only adds into the buffer.
    std::fill(buffer, buffer + 2 * frames, 0.0f);
    bool any = false;
    for (int i = 0; i < 2 * notes_.count; ++i) {
        if (dispatch_.active[i]) {
            renderVoice(voices_[i], buffer, frames, level);
            any = true;
        }
        // After rendering, the flag takes the voice's sounding state, so a voice that ended in
        // this block is skipped from the next one. The return value reports whether any voice was
        // rendered.
        dispatch_.active[i] = voices_[i].sounding;
    }
    return any;
}

WaveSynth::WaveSynth(const ChannelRecord& record) : TwoOscSynth(record, kWaveSynthLayout, false) {}

BlitSynth::BlitSynth(const ChannelRecord& record) : TwoOscSynth(record, kBlitSynthLayout, true) {}

std::unique_ptr<Device> makeWaveSynth(const ChannelRecord& record, SynthContext&)
{
    return std::make_unique<WaveSynth>(record);
}

std::unique_ptr<Device> makeBlitSynth(const ChannelRecord& record, SynthContext&)
{
    return std::make_unique<BlitSynth>(record);
}

}  // namespace korvo

// SuperSynth voices, rows and the optimised voice renderer (see super_synth.h).
//
// The renderer computes exactly what the plain per-frame description does,
// reordered into passes over chunks of frames so the work runs as straight
// array arithmetic: the envelopes, LFO and cutoffs first (they do not depend
// on the audio); the filter designs of the chunk together, and only where the
// cutoff changes (one design serves both channels: their designs are
// identical); each oscillator's waveform copy by copy over the chunk's
// phases, four frames at a time; the mixes and the sums over the copies four
// frames at a time; then the filters frame by frame. The sines (oscillators
// and LFO) use a polynomial instead of the library call; oscillators that
// cannot be heard are not evaluated. Only the sines differ from the library's
// results, by float rounding; the tests compare the renderer with a plain
// reference version.
#include "synth/super_synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvo {

namespace {

// Four doubles per vector: the waveforms are evaluated four frames at a time
// (one AVX register, or two SSE2 ones). The helpers pass vectors by
// reference, so no vector crosses a call in a register whose layout depends
// on the instruction set the caller was built for.
using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
constexpr int kLanes = 4;

#define KORVO_INLINE __attribute__((always_inline)) inline
// An AVX2 copy chosen at load time. ThreadSanitizer cannot run the loader's
// selection function (it runs before the sanitizer starts), and Windows
// executables have no such loader hook, so those builds keep one plain copy.
#if defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define KORVO_TARGET_CLONES
#else
#define KORVO_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#endif

KORVO_INLINE void load4(const double* p, v4d& v)
{
    std::memcpy(&v, p, sizeof v);
}
KORVO_INLINE void store4(float* p, const v4d& v)
{
    v4f f = __builtin_convertvector(v, v4f);
    std::memcpy(p, &f, sizeof f);
}

// Round to nearest by the 1.5 * 2^52 trick; exact for |x| < 2^51 (a phase
// would need days at the highest note to get there).
KORVO_INLINE void roundNearest(const v4d& x, v4d& out)
{
    const double magic = 6755399441055744.0;
    out = (x + magic) - magic;
}
KORVO_INLINE void floorOf(const v4d& x, v4d& out)
{
    v4d r;
    roundNearest(x, r);
    out = r > x ? r - 1.0 : r;
}

// sin(theta): the angle is reduced to [-pi, pi], folded onto [-pi/2, pi/2]
// and given to an odd polynomial (Taylor to degree 13; error below 1e-7,
// under float resolution).
KORVO_INLINE void sineOfAngle(const v4d& theta, v4d& out)
{
    const double kTwoPi = 6.283185307179586, kInvTwoPi = 0.15915494309189535;
    const double kPi = 3.141592653589793, kHalfPi = kPi / 2;
    v4d turns;
    roundNearest(theta * kInvTwoPi, turns);
    v4d r = theta - turns * kTwoPi;
    r = r > kHalfPi ? kPi - r : r;  // sin(r) = sin(pi - r)
    r = r < -kHalfPi ? -kPi - r : r;
    v4d r2 = r * r;
    v4d p = r2 * (-1.0 / 6227020800.0) + 1.0 / 39916800.0;
    p = p * -r2 + 1.0 / 362880.0;
    p = p * -r2 + 1.0 / 5040.0;
    p = p * -r2 + 1.0 / 120.0;
    p = p * -r2 + 1.0 / 6.0;
    out = r - r * r2 * p;
}

// sin(x * 3.14 * 2) for phases in cycles.
KORVO_INLINE void sineOfPhase(const v4d& x, v4d& out)
{
    sineOfAngle(x * 3.14 * 2.0, out);
}

// sin(angle[j]) for the LFO, j < n, four at a time: n is a multiple of 4.
KORVO_TARGET_CLONES void evaluateSines(const float* angle, float* out, int n)
{
    for (int j = 0; j < n; j += kLanes) {
        v4f a;
        std::memcpy(&a, angle + j, sizeof a);
        const v4d theta = __builtin_convertvector(a, v4d);
        v4d y;
        sineOfAngle(theta, y);
        store4(out + j, y);
    }
}

// Evaluates oscillator waveform `wave` (0 ... 5, not the noise 4) at
// phase[0 ... n - 1], four at a time: n is a multiple of 4.
// Built for AVX2 too where the processor has it; the results are the same.
KORVO_TARGET_CLONES void evaluateWave(int wave, const double* phase, float* out, int n)
{
    v4d x, y, whole;
    switch (wave) {
        case 1:
            for (int j = 0; j < n; j += kLanes) {
                load4(phase + j, x);
                sineOfPhase(x, y);
                store4(out + j, y);
            }
            break;
        case 2:
            for (int j = 0; j < n; j += kLanes) {
                load4(phase + j, x);
                floorOf(x, whole);
                store4(out + j, x - whole - 0.5);
            }
            break;
        case 3:
            for (int j = 0; j < n; j += kLanes) {
                const v4d one = {1.0, 1.0, 1.0, 1.0};
                load4(phase + j, x);
                floorOf(x, whole);
                store4(out + j, x - whole < 0.5 ? one : -one);
            }
            break;
        case 5:
            for (int j = 0; j < n; j += kLanes) {
                // fmod(x, 2): x - 2 trunc(x / 2), exact.
                load4(phase + j, x);
                v4d half = x * 0.5, below;
                floorOf(half, whole);
                floorOf(-half, below);
                whole = x >= 0.0 ? whole : -below;
                v4d a = x - whole * 2.0;
                store4(out + j, ((a > 1.0 ? 2.0 - a : a) - 0.5) * 2.0);
            }
            break;
        default:
            std::fill(out, out + n, 0.0f);
            break;
    }
}

// Frames per chunk of the voice renderer.
constexpr int kChunk = 64;

// The phases of N unison copies over `count` frames: each frame's phase into
// `to`, then the frame's step added (the frame's increment plus the copy's
// detune, in float, as the plain loop forms it). N chains of additions run
// side by side. With `steady` increments (no glide in the chunk) each copy's
// step is formed once: the same float sum every frame.
template <int N>
KORVO_INLINE void advancePhases(double* phase, const float* detune, const float* increment,
                                int count, bool steady, double (*to)[kChunk])
{
    double p[N];
    for (int n = 0; n < N; ++n) p[n] = phase[n];
    if (steady) {
        double step[N];
        for (int n = 0; n < N; ++n) step[n] = increment[0] + detune[n];
        for (int i = 0; i < count; ++i)
            for (int n = 0; n < N; ++n) {
                to[n][i] = p[n];
                p[n] += step[n];
            }
    } else {
        for (int i = 0; i < count; ++i)
            for (int n = 0; n < N; ++n) {
                to[n][i] = p[n];
                p[n] += increment[i] + detune[n];
            }
    }
    for (int n = 0; n < N; ++n) phase[n] = p[n];
}

#undef KORVO_INLINE
#undef KORVO_TARGET_CLONES

}  // namespace

void SuperSynthVoice::updateFromParameters(const std::uint8_t* p)
{
    using P = SuperSynthParameter;
    // A unison count of 0 would divide by zero; the voice has 32 phase sets.
    unison = std::clamp<int>(p[P::Unison], 1, kMaxUnison);
    // The three oscillators' wave, level and transpose bytes follow each other.
    constexpr int kOscStride = P::Osc2Wave - P::Osc1Wave;
    static_assert(P::Osc3Wave - P::Osc2Wave == kOscStride &&
                  P::Osc1Level - P::Osc1Wave == 1 && P::Osc1Transpose - P::Osc1Wave == 2);
    for (int k = 0; k < 3; ++k) {
        const int wave = P::Osc1Wave + kOscStride * k;
        // Waveforms past the oscillator entries of the table are silent.
        waveform[k] = p[wave] <= 5 ? p[wave] : 0;
        oscLevel[k] = p[P::Osc1Level + kOscStride * k] / 255.0f;
        transpose[k] = p[P::Osc1Transpose + kOscStride * k] - 128;
    }
    detune = p[P::Detune] / 255.0f * 0.0002f;
    // Filter types past the biquad designs pass the signal through.
    filterType = p[P::Filter] <= 6 ? p[P::Filter] : 0;
    float c = p[P::Cutoff] / 255.0f;
    baseCutoff = c * c * 22050.0f;
    q = p[P::Resonance] / 255.0f * 10.0f;
    amplitude.attack = p[P::Attack] * 441;
    amplitude.decay = p[P::Decay] * 441;
    amplitude.sustain = p[P::Sustain] / 255.0f;
    amplitude.hold = p[P::Hold] * 4410;
    amplitude.release = p[P::Release] * 441;
    filter.attack = p[P::FilterAttack] * 441;
    filter.decay = p[P::FilterDecay] * 441;
    filter.sustain = p[P::FilterSustain] / 255.0f;
    filter.hold = p[P::FilterHold] * 4410;
    filter.release = p[P::FilterRelease] * 441;
    envelopeDepth = p[P::FilterDepth] / 255.0f * 44100.0f - 22050.0f;
    lfoRate = p[P::LfoRate] / 255.0f / 44100.0f * 32.0f;
    lfoDepth = p[P::LfoDepth] / 255.0f * 44100.0f - 22050.0f;
    glideFrames = p[P::Glide] * 510;
    blend = p[P::Stereo] / 255.0f;
}

void SuperSynthVoice::noteOn(std::uint8_t note)
{
    float target[3];
    for (int k = 0; k < 3; ++k)
        target[k] = noteFrequency(noteIndex(note, transpose[k])) * 0.5f / 44100.0f;
    if (glideFrames != 0 && !amplitude.isFinished()) {
        glideCountdown = glideFrames;
        for (int k = 0; k < 3; ++k)
            glideDelta[k] = (static_cast<double>(target[k]) - increment[k]) / glideFrames;
        done = false;
        amplitude.holdOnLegato();
        filter.holdOnLegato();
        return;
    }
    left.reset();
    right.reset();
    for (int k = 0; k < 3; ++k) {
        increment[k] = target[k];
        glideDelta[k] = 0.0;
    }
    done = false;
    glideCountdown = 0;
    amplitude.restart();
    filter.restart();
}

void SuperSynthVoice::noteOff()
{
    amplitude.triggerRelease();
    filter.triggerRelease();
}

void renderSuperSynthVoice(SuperSynthVoice& v, float* out, int frames, float level,
                           SynthContext& context)
{
    if (v.done || v.amplitude.isFinished()) {
        v.lfoPhase += static_cast<float>(frames) * v.lfoRate;
        v.done = true;
        return;
    }
    const int u = v.unison;
    const bool odd = (u & 1) != 0;
    const bool noise = v.waveform[0] == 4 || v.waveform[1] == 4 || v.waveform[2] == 4;

    // Per-copy detune and stereo weights, as the per-frame loop forms them.
    float detuneOf[kMaxUnison], weightL[kMaxUnison], weightR[kMaxUnison];
    {
        float wL = v.blend * 0.5f, wR = 1.0f - wL;
        for (int j = 0; j < u; ++j) {
            if (odd && j == u - 1) wL = wR = 0.5f;
            detuneOf[j] = v.detune * static_cast<float>(j) / static_cast<float>(u);
            weightL[j] = wL;
            weightR[j] = wR;
            wR = 1.0f - wR;
            wL = 1.0f - wL;
        }
    }
    WaveArgs args;
    args.context = &context;
    // Oscillators that cannot be heard (level 0 or the silent waveform) are
    // not evaluated: they would add exactly 0.
    int heard[3], heardCount = 0;
    bool isHeard[3];
    for (int k = 0; k < 3; ++k) {
        isHeard[k] = v.oscLevel[k] != 0.0f && v.waveform[k] != 0;
        if (isHeard[k]) heard[heardCount++] = k;
    }
    // The envelopes, the LFO and so the cutoffs, and the glide of the
    // increments, depend on nothing else, so a chunk of frames has them
    // first; then the chunk's filter designs, four at a time; then the
    // oscillators copy by copy over the chunk; then the filters frame by frame.
    alignas(16) float lfoOf[kChunk];  // the LFO's phases, then its sines
    float ampOf[kChunk], cutoffOf[kChunk], incrementOf[3][kChunk];
    float designCutoff[kChunk], b0[kChunk], b1[kChunk], b2[kChunk], a1[kChunk], a2[kChunk];
    bool redesign[kChunk];
    alignas(16) float sumLOf[kChunk], sumROf[kChunk];
    alignas(16) double phaseOf[kMaxUnison][kChunk];
    alignas(16) float wave[3][kMaxUnison][kChunk];
    for (int first = 0; first < frames; first += kChunk) {
        const int count = std::min(kChunk, frames - first);
        const int padded = (count + kLanes - 1) & ~(kLanes - 1);
        const bool steady = v.glideCountdown == 0;  // no glide: the increments stay
        for (int i = 0; i < count; ++i) {
            lfoOf[i] = v.lfoPhase;
            v.lfoPhase += v.lfoRate;
        }
        for (int i = count; i < padded; ++i) lfoOf[i] = 0.0f;
        evaluateSines(lfoOf, lfoOf, padded);
        for (int i = 0; i < count; ++i) {
            const float lfo = (lfoOf[i] + 1.0f) * 0.5f;
            ampOf[i] = v.amplitude.step();
            const float fenv = v.filter.step();
            cutoffOf[i] =
                limitSuperSynthCutoff(v.envelopeDepth * fenv + v.baseCutoff + v.lfoDepth * lfo);
            // The frame advances the phases by the increments it starts with.
            for (int k = 0; k < 3; ++k) incrementOf[k][i] = v.increment[k];
            if (v.glideCountdown > 0) {
                --v.glideCountdown;
                for (int k = 0; k < 3; ++k)
                    v.increment[k] = static_cast<float>(v.increment[k] + v.glideDelta[k]);
            }
        }

        if (v.filterType != 0) {
            // The same inputs give the same design: redesign only on change.
            int designs = 0;
            for (int i = 0; i < count; ++i) {
                redesign[i] = cutoffOf[i] != v.designedCutoff || v.q != v.designedQ ||
                              v.filterType != v.designedType;
                if (!redesign[i]) continue;
                designCutoff[designs++] = cutoffOf[i];
                v.designedCutoff = cutoffOf[i];
                v.designedQ = v.q;
                v.designedType = v.filterType;
            }
            designBiquads(v.filterType, v.q, designCutoff, designs, {b0, b1, b2, a1, a2});
        }

        if (noise) {
            // The noise waveform draws from the shared generator: keep the
            // draw order of the plain loop (frame by frame, copy by copy,
            // oscillator 1 to 3).
            for (int i = 0; i < count; ++i) {
                float sumL = 0.0f, sumR = 0.0f;
                for (int j = 0; j < u; ++j) {
                    float s = (waveFunction(v.waveform[0], v.phase[0][j], args) * v.oscLevel[0] +
                               waveFunction(v.waveform[1], v.phase[1][j], args) * v.oscLevel[1] +
                               waveFunction(v.waveform[2], v.phase[2][j], args) * v.oscLevel[2]) /
                              3.0f;
                    sumR += weightR[j] * s;
                    sumL += weightL[j] * s;
                }
                sumLOf[i] = sumL;
                sumROf[i] = sumR;
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < u; ++j)
                        v.phase[k][j] += incrementOf[k][i] + detuneOf[j];
            }
        } else {
            // Each oscillator's phases copy by copy over the chunk (a phase
            // step is the frame's increment plus the copy's detune, in float,
            // as the plain loop forms it), then its waveform over them.
            for (int k = 0; k < 3; ++k) {
                // Two copies at a time: two independent chains of additions.
                int j = 0;
                for (; j + 2 <= u; j += 2)
                    advancePhases<2>(v.phase[k] + j, detuneOf + j, incrementOf[k], count, steady,
                                     phaseOf + j);
                if (j < u)
                    advancePhases<1>(v.phase[k] + j, detuneOf + j, incrementOf[k], count, steady,
                                     phaseOf + j);
                if (!isHeard[k]) continue;
                for (j = 0; j < u; ++j) {
                    for (int i = count; i < padded; ++i) phaseOf[j][i] = 0.0;
                    evaluateWave(v.waveform[k], phaseOf[j], wave[k][j], padded);
                }
            }
            // Each copy's mix of the oscillators, then the two sums over the
            // copies in copy order: the plain loop's additions per frame,
            // four frames at a time.
            for (int i = 0; i < padded; i += kLanes) {
                v4f sumL = {}, sumR = {};
                for (int j = 0; j < u; ++j) {
                    v4f mix = {};
                    for (int h = 0; h < heardCount; ++h) {
                        v4f wh;
                        std::memcpy(&wh, &wave[heard[h]][j][i], sizeof wh);
                        mix += wh * v.oscLevel[heard[h]];
                    }
                    mix /= 3.0f;
                    sumR += weightR[j] * mix;
                    sumL += weightL[j] * mix;
                }
                std::memcpy(sumLOf + i, &sumL, sizeof sumL);
                std::memcpy(sumROf + i, &sumR, sizeof sumR);
            }
        }

        int design = 0;
        for (int i = 0; i < count; ++i) {
            const float amp = ampOf[i];
            const float inL = sumLOf[i] / static_cast<float>(u) * amp;
            const float inR = sumROf[i] / static_cast<float>(u) * amp;
            float left = inL, right = inR;
            if (v.filterType != 0) {
                if (redesign[i]) {
                    // One design serves both channels.
                    v.left.b0 = v.right.b0 = b0[design];
                    v.left.b1 = v.right.b1 = b1[design];
                    v.left.b2 = v.right.b2 = b2[design];
                    v.left.a1 = v.right.a1 = a1[design];
                    v.left.a2 = v.right.a2 = a2[design];
                    ++design;
                }
                left = v.left.process(inL);
                right = v.right.process(inR);
            }
            out[2 * (first + i)] += level * left;
            out[2 * (first + i) + 1] += level * right;
        }
    }
}

SuperSynth::SuperSynth(const ChannelRecord& record, SynthContext& context)
    : PatternDevice(record), context_(context), renderer_(renderSuperSynthVoice)
{
    notes_.count = record.voiceColumns;
    for (int i = 0; i < 2 * notes_.count; ++i)
        for (int j = 0; j < kMaxUnison; ++j)
            for (int k = 0; k < 3; ++k) voices_[i].phase[k][j] = context.rand01();
}

void SuperSynth::onRow(const std::uint8_t* row)
{
    notes_.collect(row + record().parameterCount);
    for (int i = 0; i < 2 * notes_.count; ++i) voices_[i].updateFromParameters(params_);
    dispatch_.dispatch(notes_, *this, params_[SuperSynthParameter::Glide] != 0);
}

bool SuperSynth::render(float* buffer, int frames, float level)
{
    std::fill(buffer, buffer + 2 * frames, 0.0f);
    for (int i = 0; i < 2 * notes_.count; ++i)
        renderer_(voices_[i], buffer, frames, level, context_);
    return notes_.count > 0;
}

bool SuperSynth::drawsFromContext() const
{
    for (int i = 0; i < 2 * notes_.count; ++i) {
        const SuperSynthVoice& v = voices_[i];
        if (v.waveform[0] == 4 || v.waveform[1] == 4 || v.waveform[2] == 4) return true;
    }
    return false;
}

std::unique_ptr<Device> makeSuperSynth(const ChannelRecord& record, SynthContext& context)
{
    return std::make_unique<SuperSynth>(record, context);
}

}  // namespace korvo

// The delay, modulation and reverb effects (see delay_effects.h). State
// updates add 1e-24 so that decaying tails never reach denormal magnitudes.
#include "synth/delay_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/portable_math.h"
#include "synth/effect_level.h"

namespace korvo {

namespace {

// (position + 1) % length for a position >= 0, without a division per sample.
inline int nextPosition(int position, int length)
{
    // Only a position already at or past `length` needs the modulo, as when a delay byte has
    // shrunk the line. For example, position 99 in a line now 50 long gives 100 % 50 = 0.
    const int next = position + 1;
    return next < length ? next : next % length;
}

// Steps a line position (0 ... length - 1) by one per frame over `frames`
// frames: body(position, frame, run) for each run of frames up to a wrap or
// the end, so the runs index the line directly. Returns the next position.
template <class Body>
int forEachRun(int position, int length, int frames, Body body)
{
    // Each run is capped by both the frames left and the room before the line's end, so `body`
    // never indexes past `length - 1`. The position must already lie in 0 ... `length - 1`. For
    // example, position 1000, length 1116 and 256 frames give runs of 116 and 140, and the
    // function returns 140.
    for (int f = 0; f < frames;) {
        const int run = std::min(frames - f, length - position);
        body(position, f, run);
        f += run;
        position += run;
        if (position == length) position = 0;
    }
    return position;
}

}  // namespace

// Each left byte is followed by its right one.
static_assert(StereoDelayParameter::DryRight == StereoDelayParameter::DryLeft + 1 &&
              StereoDelayParameter::WetRight == StereoDelayParameter::WetLeft + 1 &&
              StereoDelayParameter::DelayRight == StereoDelayParameter::DelayLeft + 1 &&
              StereoDelayParameter::FeedbackRight == StereoDelayParameter::FeedbackLeft + 1);

// Each channel passes through every frame before the other starts, using only its own line. The
// line is read at `pos` before it is written there, so the delay equals the line length. A delay
// byte of 0 (length 1) returns the previous frame's write. `level` is not used.
bool StereoDelay::render(float* buffer, int frames, float)
{
    using P = StereoDelayParameter;
    for (int ch = 0; ch < 2; ++ch) {
        DelayLine& line = lines_[ch];
        float dry = params_[P::DryLeft + ch] / 255.0f;
        float wet = params_[P::WetLeft + ch] / 255.0f;
        float feedback = params_[P::FeedbackLeft + ch] / 255.0f;
        // A delay byte of 255 gives 86,700 frames, which fits within the 88,200-float line.
        int length = params_[P::DelayLeft + ch] * 340;
        if (length == 0) length = 1;
        for (int i = 0; i < frames; ++i) {
            float& sample = buffer[2 * i + ch];
            float x = sample;
            float d = line.data[line.pos];
            // What the line stores is the input plus the fed-back delayed sample, so the echoes
            // repeat at `feedback` times the previous level.
            line.data[line.pos] = x + feedback * d + kDenormalGuard;
            sample = x * dry + d * wet + kDenormalGuard;
            // After the delay byte drops, `pos` may lie beyond the new length; `nextPosition`
            // folds it back into range.
            line.pos = nextPosition(line.pos, length);
        }
    }
    return true;
}

bool Flanger::render(float* buffer, int frames, float level)
{
    using P = FlangerParameter;
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    // The rate byte / 25.5 gives 0 ... 10 Hz, and 2π / 44100 turns that into radians per frame.
    // For example, byte 51 gives 2 Hz, about 0.000285 rad per frame.
    const float w = params_[P::Rate] / 25.5f * 2.0f * 3.14159f / 44100.0f;
    const float depth = params_[P::Depth];
    const int mode = params_[P::Mode];
    float* data = line_.data.data();
    for (int i = 0; i < frames; ++i) {
        float& left = buffer[2 * i];
        float& right = buffer[2 * i + 1];
        float phase = static_cast<float>(static_cast<std::int32_t>(counter_)) * w;
        // sin + 1.1 lies in 0.1 ... 2.1, so the delay `b` runs from 0.1 × depth to 2.1 × depth
        // frames (at most 535.5 at depth 255). `f` is its fraction for interpolation.
        float b = (pmath::sin(phase) + 1.1f) * depth;
        float f = b - static_cast<float>(static_cast<int>(b));
        float pos = static_cast<float>(line_.pos);
        // Adding 88200 keeps the index positive before the modulo, because `pos` − `b` − 1 is
        // never below −537.5. `c` and `d` are the samples `b` and `b` + 1 frames back, blended by
        // `f`.
        float c = data[static_cast<int>(pos - b + 88200.0f) % kDelayLineLength];
        float d = data[static_cast<int>(pos - b - 1.0f + 88200.0f) % kDelayLineLength];
        float wet = c * (1.0f - f) + d * f + kDenormalGuard;
        // Only the left input enters the line, and only after both taps have been read.
        data[line_.pos] = left;
        line_.pos = nextPosition(line_.pos, kDelayLineLength);
        ++counter_;
        switch (mode) {
            case 0:
                left = right = wet;
                break;
            case 1:
                left += wet, right += wet;
                break;
            case 2:
                left -= wet, right -= wet;
                break;
            case 3:
                left = wet - left, right = wet - right;
                break;
            case 4:
                left = level * (wet / level * left / level);
                right = level * (wet / level * right / level);
                break;
            default:
                break;  // the line still records the input
        }
    }
    return true;
}

// Each comb's line is exactly its `kLengths` entry long, so the comb's position wraps at that
// length.
CombReverb::CombReverb(const ChannelRecord& record) : PatternDevice(record)
{
    for (int length : kLengths) lines_.emplace_back(length);
}

bool CombReverb::render(float* buffer, int frames, float)
{
    using P = CombReverbParameter;
    // The room byte maps comb feedback onto 0.73 ... 0.98, for example 0.855 at byte 128.
    const float g = params_[P::Room] / 255.0f * 0.25f + 0.73f;
    const float a = params_[P::CombMix] / 255.0f;
    const float dry = params_[P::Dry] / 255.0f;
    const float wet = params_[P::Wet] / 255.0f;
    // Left and right call each comb in turn, two calls per frame. A read therefore returns the
    // write made `kLengths[j]` calls earlier, which is half that many frames. For an even length
    // that write came from the same channel; for an odd one it came from the other channel. `a`
    // crossfades between the input and the delayed sample.
    auto comb = [&](int j, float x) {
        DelayLine& line = lines_[j];
        float y = line.data[line.pos];
        float u = x + kDenormalGuard;
        line.data[line.pos] = u + g * y + kDenormalGuard;
        line.pos = nextPosition(line.pos, kLengths[j]);
        return u * (1.0f - a) + y * a + kDenormalGuard;
    };
    for (int i = 0; i < frames; ++i) {
        float& left = buffer[2 * i];
        float& right = buffer[2 * i + 1];
        for (float* sample : {&left, &right}) {
            // A quiet NaN (of either sign) is taken as silence.
            std::uint32_t bits;
            std::memcpy(&bits, sample, sizeof bits);
            if ((bits & 0x7FC00000u) == 0x7FC00000u) *sample = 0.0f;
        }
        float sumL = 0.0f, sumR = 0.0f;
        // The calls alternate left, right within each comb j, and the interleaving above depends
        // on this order.
        for (int j = 0; j < 8; ++j) {
            sumL += comb(j, left);
            sumR += comb(j, right);
        }
        left = left * dry + wet * (sumL + kDenormalGuard);
        right = wet * (sumR + kDenormalGuard) + right * dry;
    }
    return true;
}

// Each of the twelve filters gets two zeroed lines of its own length, one per channel.
Reverb::Reverb(const ChannelRecord& record) : PatternDevice(record)
{
    for (int k = 0; k < 12; ++k) {
        lines_[2 * k].assign(static_cast<std::size_t>(kLengths[k]), 0.0f);
        lines_[2 * k + 1].assign(static_cast<std::size_t>(kLengths[k]), 0.0f);
    }
}

bool Reverb::render(float* buffer, int frames, float level)
{
    using P = ReverbParameter;
    // This early return for zero level comes before the divisions by `level` below. The reverb
    // works on unit-scale input and scales its output back by `level`.
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    const float dry = params_[P::Dry] / 255.0f;
    const float wetRoot = params_[P::Wet] / 255.0f;
    // Squaring the wet byte makes it less sensitive at low settings. For example, byte 128 gives
    // about 0.502² ≈ 0.252.
    const float wet = wetRoot * wetRoot;
    const float damp = params_[P::Damping] / 255.0f;
    const float allpassFeedback = params_[P::Allpass] / 255.0f;
    const float room = params_[P::Room] / 255.0f;
    // The combs and then the all-passes run one line at a time over a chunk
    // of frames (no line feeds an earlier one), their state in registers;
    // the combs' outputs are summed per frame in comb order.
    constexpr int kChunk = 256;
    float in[2][kChunk], acc[2][kChunk];
    // Chunks of 256 frames keep `in` and `acc` on the stack; the last chunk may be shorter.
    for (int first = 0; first < frames; first += kChunk) {
        const int n = std::min(kChunk, frames - first);
        float* frame = buffer + 2 * first;
        for (int ch = 0; ch < 2; ++ch)
            for (int f = 0; f < n; ++f) {
                in[ch][f] = frame[2 * f + ch] / level;
                acc[ch][f] = 0.0f;
            }
        // Each comb reads its oldest sample and low-passes it into `store_` (`damp` weights the
        // old state). It writes the input plus room × filtered value back, and adds the unfiltered
        // delayed sample to `acc`.
        for (int j = 0; j < 8; ++j) {
            float* lineL = lines_[2 * j].data();
            float* lineR = lines_[2 * j + 1].data();
            float storeL = store_[2 * j], storeR = store_[2 * j + 1];
            pos_[j] = forEachRun(pos_[j], kLengths[j], n, [&](int p, int f, int run) {
                float* l = lineL + p;
                float* r = lineR + p;
                const float* inL = in[0] + f;
                const float* inR = in[1] + f;
                float* accL = acc[0] + f;
                float* accR = acc[1] + f;
                for (int m = 0; m < run; ++m) {
                    const float outL = l[m], outR = r[m];
                    storeL = storeL * damp + outL * (1.0f - damp);
                    storeR = storeR * damp + outR * (1.0f - damp);
                    l[m] = inL[m] + storeL * room + kDenormalGuard;
                    r[m] = inR[m] + storeR * room + kDenormalGuard;
                    accL[m] += outL;
                    accR[m] += outR;
                }
            });
            // Writing the damping state back lets the low-pass continue across chunks and blocks.
            store_[2 * j] = storeL;
            store_[2 * j + 1] = storeR;
        }
        // The all-passes run in series. Each writes `acc` + feedback × delayed into its line and
        // replaces `acc` with delayed − `acc`, so the next all-pass takes this one's output.
        for (int k = 8; k < 12; ++k) {
            float* lineL = lines_[2 * k].data();
            float* lineR = lines_[2 * k + 1].data();
            pos_[k] = forEachRun(pos_[k], kLengths[k], n, [&](int p, int f, int run) {
                float* l = lineL + p;
                float* r = lineR + p;
                float* accL = acc[0] + f;
                float* accR = acc[1] + f;
                for (int m = 0; m < run; ++m) {
                    const float bL = l[m], bR = r[m];
                    l[m] = accL[m] + bL * allpassFeedback + kDenormalGuard;
                    r[m] = accR[m] + bR * allpassFeedback + kDenormalGuard;
                    accL[m] = bL - accL[m];
                    accR[m] = bR - accR[m];
                }
            });
        }
        for (int f = 0; f < n; ++f) {
            // The unit-scale dry input and the wet sum are mixed, then scaled back by `level`.
            frame[2 * f] = (in[0][f] * dry + acc[0][f] * wet) * level + kDenormalGuard;
            frame[2 * f + 1] = (in[1][f] * dry + acc[1][f] * wet) * level + kDenormalGuard;
        }
    }
    return true;
}

bool Chorus::render(float* buffer, int frames, float)
{
    using P = ChorusParameter;
    const float dryLevel = params_[P::Dry] / 255.0f;
    const float wetLevel = params_[P::Wet] / 255.0f;
    const float base = params_[P::Delay] / 255.0f;
    const float depth = params_[P::Depth] / 255.0f;
    const float feedback = params_[P::Feedback] / 255.0f;
    // The rate byte gives at most 10 / 44100 radians per frame, for example 0.0000445 at byte 51.
    const float rate = params_[P::Rate] / 255.0f / 44100.0f * 10.0f;
    // The phase byte offsets the right channel's LFO by up to about π/2 (1.564 at byte 255). Byte
    // 0 gives a small negative offset of about −0.0031.
    const float offset = (params_[P::Phase] - 1) / 255.0f * 3.14f * 0.5f;
    // With 0 voices, no line runs and the per-sample sum below writes zeros, silencing the
    // channel.
    const int voices = params_[P::Voices] < kVoices ? params_[P::Voices] : kVoices;
    // The LFO of each line, sin(phase + channel offset), advances by a fixed
    // angle per frame: after one exact evaluation per block it is carried by
    // rotation (double precision; it stays within 1e-9 of the direct value
    // over a block, far below float resolution).
    double sine[kVoices][2], cosine[kVoices][2];
    double stepSin, stepCos;
    pmath::sincos(static_cast<double>(rate), stepSin, stepCos);
    for (int j = 0; j < voices; ++j)
        for (int ch = 0; ch < 2; ++ch) {
            // Each frame adds `rate` to the phase before it is used, so the first sine of the
            // block is taken at `phase` + `rate`.
            double angle = (phase_[j][ch] + rate) + (ch == 1 ? offset : 0.0f);
            pmath::sincos(angle, sine[j][ch], cosine[j][ch]);
        }
    // Each line depends only on its channel's input and its own state, so the
    // lines run one at a time over a chunk of frames, their state in
    // registers; then each sample is the sum of the voices' outputs in voice
    // order, as one pass over the samples would form it.
    constexpr int kChunk = 256;
    float voiceOut[kVoices][kChunk];
    for (int first = 0; first < frames; first += kChunk) {
        const int n = std::min(kChunk, frames - first);
        float* in = buffer + 2 * first;
        for (int ch = 0; ch < 2; ++ch) {
            for (int j = 0; j < voices; ++j) {
                DelayLine& line = lines_[j][ch];
                float* data = line.data.data();
                int pos = line.pos;
                double phase = phase_[j][ch], sn = sine[j][ch], cs = cosine[j][ch];
                // `o` is the voice's base delay in frames, and each voice sits 141.12 frames
                // shorter than the one before. For example, delay byte 255 gives 14,112 frames for
                // voice 0, and byte 0 gives −705.6 for voice 5.
                const float o = (base - j / 100.0f) * 14112.0f;
                float* c = voiceOut[j];
                for (int f = 0; f < n; ++f) {
                    const float x = in[2 * f + ch];
                    phase += rate;
                    // The extremes trace the stated range: 14112 + 1 + 14112 = 28,225, and −705.6
                    // + 1 − 705.6 = −1,410.2.
                    const float t = o + 1.0f + o * depth * static_cast<float>(sn);
                    // The rotation applies sin(a + s) = sin a cos s + cos a sin s. The temporary
                    // keeps the old sine, which the cosine update still needs.
                    const double rotated = sn * stepCos + cs * stepSin;
                    cs = cs * stepCos - sn * stepSin;
                    sn = rotated;
                    // `floor`, unlike truncation, keeps the fraction t − ti within 0 ... 1 when
                    // `t` is negative.
                    const int ti = static_cast<int>(std::floor(t));
                    // t lies within (-1500, 28300): one correction brings the index into the line.
                    int at = pos - ti;
                    at += at < 0 ? kDelayLineLength : at >= kDelayLineLength ? -kDelayLineLength : 0;
                    const int next = nextPosition(at, kDelayLineLength);
                    const float a = data[at];
                    const float b = data[next];
                    const float y = a + (b - a) * (t - static_cast<float>(ti));
                    c[f] = y * wetLevel + x * dryLevel;
                    // Feedback recirculates the voice's full mix (wet and dry) into the line, on
                    // top of the input.
                    data[pos] = c[f] * feedback + x;
                    pos = nextPosition(pos, kDelayLineLength);
                }
                line.pos = pos;
                phase_[j][ch] = phase;
                sine[j][ch] = sn;
                cosine[j][ch] = cs;
            }
            // The sum overwrites this channel's samples only after every voice has read them. The
            // other channel's samples stay as they were for its own pass.
            for (int f = 0; f < n; ++f) {
                float sum = 0.0f;
                for (int j = 0; j < voices; ++j) sum += voiceOut[j][f];
                in[2 * f + ch] = sum;
            }
        }
    }
    return true;
}

bool DampedComb::render(float* buffer, int frames, float level)
{
    using P = DampedCombParameter;
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    // The length runs from 1 frame (byte 0) to 2,041 frames (byte 255), always within the
    // two-second line.
    const int length = params_[P::Length] * 8 + 1;
    const float feedback = params_[P::Feedback] / 255.0f;
    const float damp = params_[P::Damping] / 255.0f;
    for (int ch = 0; ch < 2; ++ch) {
        DelayLine& line = lines_[ch];
        float& lp = lowpass_[ch];
        for (int i = 0; i < frames; ++i) {
            float& sample = buffer[2 * i + ch];
            float u = sample / level;
            float y = line.data[line.pos];
            // Damping 0 passes the delayed sample straight through, while damping 1 freezes the
            // loop's low-pass state.
            lp = (1.0f - damp) * y + damp * lp;
            line.data[line.pos] = feedback * lp + u + kDenormalGuard;
            line.pos = nextPosition(line.pos, length);
            // The output is only the delayed signal, with no dry path.
            sample = level * y;
        }
    }
    return true;
}

// These factories do not use the context.
std::unique_ptr<Device> makeStereoDelay(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<StereoDelay>(r);
}
std::unique_ptr<Device> makeFlanger(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Flanger>(r);
}
std::unique_ptr<Device> makeCombReverb(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<CombReverb>(r);
}
std::unique_ptr<Device> makeReverb(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Reverb>(r);
}
std::unique_ptr<Device> makeChorus(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Chorus>(r);
}
std::unique_ptr<Device> makeDampedComb(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<DampedComb>(r);
}

}  // namespace korvo

// The granular engine and its two sample sources (see grain_samplers.h).
#include "synth/grain_samplers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "runtime/byte_order.h"

namespace korvo {

namespace {

// A quartic time curve from 1 frame (P = 0) to 10 seconds (P = 255).
inline std::uint32_t quarticFrames(std::uint8_t p)
{
    float x = p / 255.0f;
    return static_cast<std::uint32_t>(x * x * x * x * 440999.0f + 1.0f);
}

// floor(x) for positions (well inside the int range): truncation, one less
// for negative fractions. Cheaper than std::floor without SSE4.1.
inline int floorToIndex(float x)
{
    const int t = static_cast<int>(x);
    return t - (x < static_cast<float>(t) ? 1 : 0);
}

constexpr int kChunk = 256;  // frames a voice renders at a time (stack buffers)

}  // namespace

GrainEngine::GrainEngine(const ChannelRecord& record, SynthContext& context, bool bank)
    : PatternDevice(record), context_(context), bank_(bank)
{
    notes_.count = record.voiceColumns;
}

void GrainEngine::onRow(const std::uint8_t* row)
{
    notes_.collect(row + record().parameterCount);
    for (int i = 0; i < 2 * notes_.count; ++i) updateFromParameters(voices_[i]);
    dispatch_.dispatch(notes_, *this);
}

// The first six bytes lie alike in both types, and each type's two envelopes
// are five bytes apart in the order attack, decay, sustain, hold, release.
static_assert([] {
    for (int i = 0; i <= GrainSamplerParameter::PanSpread; ++i)
        if (std::string_view(kGrainSamplerParameters[i].name) !=
            kBankGrainSamplerParameters[i].name)
            return false;
    return true;
}());
static_assert(GrainSamplerParameter::Release == GrainSamplerParameter::GrainAttack + 9 &&
              GrainSamplerParameter::Attack == GrainSamplerParameter::GrainAttack + 5 &&
              GrainSamplerParameter::GrainRelease == GrainSamplerParameter::GrainAttack + 4);
static_assert(BankGrainSamplerParameter::Release == BankGrainSamplerParameter::GrainAttack + 9 &&
              BankGrainSamplerParameter::Attack == BankGrainSamplerParameter::GrainAttack + 5 &&
              BankGrainSamplerParameter::GrainRelease ==
                  BankGrainSamplerParameter::GrainAttack + 4);

void GrainEngine::updateFromParameters(GrainVoice& v)
{
    using P = GrainSamplerParameter;
    using B = BankGrainSamplerParameter;
    const std::uint8_t* p = params_;
    const int count = static_cast<int>(sample_.count);
    v.interval = static_cast<std::int32_t>(p[P::Interval] / 255.0f * 88199.0f + 1.0f);
    v.centre =
        static_cast<std::int32_t>(p[P::Position] / 255.0f * static_cast<float>(count - 3) + 1.0f);
    v.spread = p[P::Spread] / 255.0f * 44100.0f;
    v.volumeCentre = p[P::Volume] / 255.0f;
    v.volumeSpread = p[P::VolumeSpread] / 255.0f;
    v.panSpread = p[P::PanSpread] / 255.0f;
    // The song type has no rate-spread byte: its envelopes start one byte earlier.
    if (bank_) v.rateSpread = p[B::RateSpread] / 255.0f * 0.1f;
    int e = bank_ ? int{B::GrainAttack} : int{P::GrainAttack};
    for (Adsr5* env : {&v.grainEnvelope, &v.voiceEnvelope}) {
        env->attack = quarticFrames(p[e]);
        env->decay = quarticFrames(p[e + 1]);
        env->sustain = p[e + 2] / 255.0f;
        env->hold = quarticFrames(p[e + 3]);
        env->release = quarticFrames(p[e + 4]);
        e += 5;
    }
}

void GrainEngine::voiceNoteOn(int index, std::uint8_t note)
{
    GrainVoice& v = voices_[index];
    // The bank type plays the sample at its own speed 11 semitones below its
    // root note (the note is counted five octaves up); the song type at C4.
    int entry = bank_ ? noteIndex(note, 60 - rootNote_) : note;
    v.rate = noteFrequency(entry) / noteFrequency(kSampleRootNote);
    v.age = 0;
    v.spawnCountdown = 0;
    v.idle = false;
}

void GrainEngine::voiceNoteOff(int index)
{
    GrainVoice& v = voices_[index];
    const Adsr5& g = v.grainEnvelope;
    v.age = std::max(v.age, g.attack + g.decay + g.hold);
}

void GrainEngine::spawnGrain(GrainVoice& v)
{
    int slot = -1;
    for (int w = 0; w < kGrainsPerVoice / 64; ++w)
        if (~v.activeMask[w] != 0) {
            slot = 64 * w + std::countr_one(v.activeMask[w]);
            break;
        }
    if (slot < 0) return;  // all 128 grains sound
    v.activeMask[slot / 64] |= std::uint64_t{1} << (slot % 64);
    Grain* grain = &v.grains[slot];
    const float count = static_cast<float>(sample_.count);
    grain->active = true;
    grain->position = std::clamp(
        context_.rand01() * v.spread + static_cast<float>(v.centre) - v.spread * 0.5f, 1.0f, count);
    if (forwardOnly_)
        grain->direction = 1;
    else
        grain->direction = (context_.random() & 1) != 0 ? -1 : 1;
    grain->volume = std::clamp(context_.rand01() * v.volumeSpread + v.volumeCentre - v.volumeSpread,
                               0.0f, 1.0f);
    grain->rate = bank_ ? (context_.rand01() - 0.5f) * v.rateSpread + v.rate : v.rate;
    grain->pan = context_.rand01() * v.panSpread + 0.5f - v.panSpread * 0.5f;
    grain->gainLeft = std::sqrt(1.0f - grain->pan);
    grain->gainRight = std::sqrt(grain->pan);
    grain->age = 0;
}

namespace {

// Walks one grain `count` frames from `position`: stores per frame the two
// samples it reads and the interpolation fraction, then steps the position
// by the rate and applies the loop rule. Returns the frames walked: `count`,
// or fewer when the grain ends by leaving the sample, which sets `ended` (it
// still sounds on the frame it leaves). Instantiated per sample type (bank or song) and loop
// mode (0 none, 1 forward, 2 ping-pong) so the frame loop has no dispatch.
struct LoopBounds {
    int count;                        // samples
    std::int32_t loopStart, loopEnd;  // bank type
};

template <bool Bank, int Mode>
int walkGrain(const std::int16_t* data, const LoopBounds& b, float& grainPosition,
              std::int8_t& grainDirection, float rate, int count, std::int16_t* left,
              std::int16_t* right, float* fraction, bool& ended)
{
    ended = false;
    // Local copies: the stores below could otherwise alias them.
    float position = grainPosition;
    std::int8_t direction = grainDirection;
    float step = rate * static_cast<float>(direction);
    const float last = static_cast<float>(b.count - 1);
    int i = floorToIndex(position);
    int j = 0;
    while (j < count) {
        left[j] = data[i];
        right[j] = data[i + 1];
        fraction[j] = position - static_cast<float>(i);
        ++j;
        position += step;
        i = floorToIndex(position);
        if constexpr (Bank) {
            if constexpr (Mode == 1) {
                if (i <= b.loopStart && direction == -1) {
                    position = static_cast<float>(b.loopEnd);
                    i = floorToIndex(position);
                } else if (i >= b.loopEnd) {
                    position = static_cast<float>(b.loopStart);
                    i = floorToIndex(position);
                }
            } else if constexpr (Mode == 2) {
                if (i <= b.loopStart) {
                    position = static_cast<float>(b.loopStart);
                    i = floorToIndex(position);
                    direction = 1;
                    step = rate * static_cast<float>(direction);
                } else if (i >= b.loopEnd) {
                    position = static_cast<float>(b.loopEnd);
                    i = floorToIndex(position);
                    direction = -1;
                    step = rate * static_cast<float>(direction);
                }
            } else if (i <= 0 || i >= b.count - 1) {
                // Ends at the first sample or the last; a fast grain may step
                // past the first, which ends it too.
                ended = true;
                break;
            }
        } else {
            if constexpr (Mode == 1) {
                if (position <= 0.0f) {
                    position = last;
                    i = floorToIndex(position);
                } else if (position >= last) {
                    position = 0.0f;
                    i = 0;
                }
            } else if constexpr (Mode == 2) {
                if (position <= 0.0f) {
                    position = last;
                    i = floorToIndex(position);
                    direction = -1;
                    step = rate * static_cast<float>(direction);
                } else if (position >= last) {
                    position = 0.0f;
                    i = 0;
                    direction = 1;
                    step = rate * static_cast<float>(direction);
                }
            } else if (position <= 0.0f || position >= last) {
                ended = true;
                break;
            }
        }
    }
    grainPosition = position;
    grainDirection = direction;
    return j;
}

using WalkFunction = int (*)(const std::int16_t*, const LoopBounds&, float&, std::int8_t&, float,
                             int, std::int16_t*, std::int16_t*, float*, bool&);

WalkFunction walkFunction(bool bank, int loopMode)
{
    static constexpr WalkFunction kTable[2][3] = {
        {walkGrain<false, 0>, walkGrain<false, 1>, walkGrain<false, 2>},
        {walkGrain<true, 0>, walkGrain<true, 1>, walkGrain<true, 2>},
    };
    return kTable[bank ? 1 : 0][loopMode == 1 || loopMode == 2 ? loopMode : 0];
}

}  // namespace

// A voice renders in chunks of frames, and within a chunk grain by grain:
// for each frame the grains' values are still added in ascending slot order
// starting from 0, exactly as a frame-by-frame loop over the pool would, so
// the result is the same to the bit. Grains start only at the countdown's
// frames, which split the chunk into ranges with a fixed set of grains;
// while the pool is full, starts are refused, so a range runs on to the
// first frame a slot frees.
void GrainEngine::renderVoice(GrainVoice& v, float* out, int frames, float level)
{
    if (v.idle) return;
    float sumL[kChunk], sumR[kChunk], envelope[kChunk];
    bool dead[kChunk];
    for (int start = 0; start < frames; start += kChunk) {
        const int n = std::min(kChunk, frames - start);
        for (int f = 0; f < n; ++f) {
            bool alive = true;
            envelope[f] = v.voiceEnvelope.levelAt(v.age + static_cast<std::uint32_t>(f), alive);
            dead[f] = !alive;
            sumL[f] = sumR[f] = 0.0f;
        }
        int f = 0;
        while (f < n) {
            // Grains sound up to the next frame the voice envelope reports
            // dead, that frame included; then they all stop.
            int stop = f;
            while (stop < n && !dead[stop]) ++stop;
            const bool ends = stop < n;
            if (ends) ++stop;
            while (f < stop) {
                if (v.spawnCountdown == 0) {
                    v.spawnCountdown = v.interval;
                    spawnGrain(v);
                }
                int rangeEnd = std::min(stop, f + v.spawnCountdown);
                if (rangeEnd < stop)
                    rangeEnd = std::max(rangeEnd, std::min(stop, poolFullUntil(v, f)));
                renderGrains(v, sumL, sumR, f, rangeEnd);
                // Starts due within the range were refused (the pool was
                // full); each restarted the countdown.
                int next = f + v.spawnCountdown;
                if (next < rangeEnd)
                    next += (rangeEnd - next + v.interval - 1) / v.interval * v.interval;
                v.spawnCountdown = next - rangeEnd;
                f = rangeEnd;
            }
            if (ends) {
                v.idle = true;
                for (Grain& g : v.grains) g.active = false;
                for (std::uint64_t& w : v.activeMask) w = 0;
            }
        }
        float* o = out + 2 * start;
        for (int j = 0; j < n; ++j) {
            o[2 * j] += sumL[j] * level * envelope[j];
            o[2 * j + 1] += sumR[j] * level * envelope[j];
        }
        v.age += static_cast<std::uint32_t>(n);
    }
}

int GrainEngine::poolFullUntil(const GrainVoice& v, int f) const
{
    for (std::uint64_t w : v.activeMask)
        if (~w != 0) return f;
    // Only the grain envelope ends grains in the looping modes; without a
    // loop a grain may also end by leaving the sample, any frame.
    if (loopMode_ != 1 && loopMode_ != 2) return f;
    const Adsr5& env = v.grainEnvelope;
    const std::uint32_t end = env.attack + env.decay + env.hold + env.release;
    std::uint32_t soonest = UINT32_MAX;
    for (const Grain& g : v.grains) {
        const std::uint32_t age = static_cast<std::uint32_t>(g.age);
        soonest = std::min(soonest, end > age ? end - age : 0);
    }
    // The grain still sounds (at level 0) on the frame its envelope ends.
    return static_cast<int>(std::min<std::uint32_t>(soonest, kChunk) + 1) + f;
}

void GrainEngine::renderGrains(GrainVoice& v, float* __restrict sumL, float* __restrict sumR,
                               int begin, int end)
{
    const std::int16_t* data = sample_.data.data();
    const Adsr5& env = v.grainEnvelope;
    const std::uint32_t decayEnd = env.attack + env.decay;
    const std::uint32_t holdEnd = decayEnd + env.hold;
    const std::uint32_t releaseEnd = holdEnd + env.release;
    // One grain's two samples and interpolation fraction per frame.
    std::int16_t left[kChunk], right[kChunk];
    float fraction[kChunk];
    const WalkFunction walk = walkFunction(bank_, loopMode_);
    const LoopBounds bounds{static_cast<int>(sample_.count), loopStart_, loopEnd_};
    for (int w = 0; w < kGrainsPerVoice / 64; ++w) {
        for (std::uint64_t bits = v.activeMask[w]; bits != 0; bits &= bits - 1) {
            const int slot = 64 * w + std::countr_zero(bits);
            Grain& g = v.grains[slot];
            int f = begin;
            while (f < end && g.active) {
                // The grain envelope's stage at the grain's age, as the level
                // c0 + (c1 - age' / d) * c2 with age' counted from the stage
                // start; each stage gives exactly Adsr5::levelAt's value.
                const std::uint32_t age = static_cast<std::uint32_t>(g.age);
                std::uint32_t stageStart = 0, stageEnd = 0;
                float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, d = 1.0f;
                bool constant = false, last = false;
                if (age < env.attack) {
                    stageEnd = env.attack;
                    c2 = -1.0f;
                    d = static_cast<float>(env.attack);
                } else if (age < decayEnd) {
                    stageStart = env.attack;
                    stageEnd = decayEnd;
                    c0 = env.sustain;
                    c1 = 1.0f;
                    c2 = 1.0f - env.sustain;
                    d = static_cast<float>(env.decay);
                } else if (age < holdEnd) {
                    stageEnd = holdEnd;
                    c0 = env.sustain;
                    constant = true;
                } else if (age < releaseEnd) {
                    stageStart = holdEnd;
                    stageEnd = releaseEnd;
                    c1 = 1.0f;
                    c2 = env.sustain;
                    d = static_cast<float>(env.release);
                } else {
                    // Past the release: one more frame at level 0, then it ends.
                    stageEnd = age + 1;
                    constant = true;
                    last = true;
                }
                int count = static_cast<int>(
                    std::min<std::uint32_t>(static_cast<std::uint32_t>(end - f), stageEnd - age));

                float position = g.position;
                std::int8_t direction = g.direction;
                bool ended = false;
                count = walk(data, bounds, position, direction, g.rate, count, left, right,
                             fraction, ended);
                last = last || ended;
                g.position = position;
                g.direction = direction;

                const float volume = g.volume, gainL = g.gainLeft, gainR = g.gainRight;
                float* sl = sumL + f;
                float* sr = sumR + f;
                if (constant) {
                    for (int j = 0; j < count; ++j) {
                        float a = left[j] * volume / 32766.0f;
                        float b = right[j] * volume / 32766.0f;
                        float value = (a + (b - a) * fraction[j]) * c0;
                        sl[j] += gainL * value;
                        sr[j] += gainR * value;
                    }
                } else {
                    const int rel = static_cast<int>(age - stageStart);
                    for (int j = 0; j < count; ++j) {
                        float a = left[j] * volume / 32766.0f;
                        float b = right[j] * volume / 32766.0f;
                        float level = c0 + (c1 - static_cast<float>(rel + j) / d) * c2;
                        float value = (a + (b - a) * fraction[j]) * level;
                        sl[j] += gainL * value;
                        sr[j] += gainR * value;
                    }
                }
                g.age += count;
                f += count;
                if (last) {
                    g.active = false;
                    v.activeMask[w] &= ~(std::uint64_t{1} << (slot % 64));
                }
            }
        }
    }
}

bool GrainEngine::render(float* buffer, int frames, float level)
{
    std::fill(buffer, buffer + 2 * frames, 0.0f);
    if (sample_.empty()) return false;
    for (int i = 0; i < 2 * notes_.count; ++i) renderVoice(voices_[i], buffer, frames, level);
    return notes_.count > 0;
}

BankGrainSampler::BankGrainSampler(const ChannelRecord& record, SynthContext& context)
    : GrainEngine(record, context, true)
{
    const BankSampleRef& ref = record.bankSample;
    loopMode_ = ref.loopMode();
    forwardOnly_ = ref.grainsForwardOnly();
    rootNote_ = ref.rootNote;
    if (!loadBankSample(ref.bankOffset)) return;
    // Loop points outside the sample would send grains past its ends: keep
    // them inside it (a grain may read up to the padding after the end).
    const std::int32_t count = static_cast<std::int32_t>(sample_.count);
    loopStart_ = std::clamp(ref.loopStart, 0, count);
    loopEnd_ = std::clamp(ref.loopEnd, 0, count);
}

bool BankGrainSampler::loadBankSample(std::int32_t offset)
{
    SoundBank* bank = sampleSources().bank;
    if (bank == nullptr || !bank->readSample(offset, sample_)) {
        sample_ = PaddedSample();
        return false;
    }
    if (sample_.count > static_cast<std::uint32_t>(kMaxSampleCount)) {
        synthWarning(
            "sound bank %s: the sample at offset %d is too long (%u samples); that "
            "instrument stays silent",
            bank->path().c_str(), offset, sample_.count);
        sample_ = PaddedSample();
        return false;
    }
    return true;
}

GrainSampler::GrainSampler(const ChannelRecord& record, SynthContext& context)
    : GrainEngine(record, context, false)
{
    const EmbeddedSample& s = record.embeddedSample;
    loopMode_ = s.loopMode;
    const std::int32_t count = s.sampleCount;
    if (count <= 0) return;
    if (count > kMaxSampleCount) {
        synthWarning(
            "channel %d: the GrainSampler sample is too long (%d samples); it stays silent",
            record.channel, count);
        return;
    }
    if (s.compressed) {
        // Decoded into S + 10,000 zeroed samples; S stays the played length
        // whatever the decoder produced.
        sample_.data.assign(static_cast<std::size_t>(count) + 10000, 0);
        sample_.count = static_cast<std::uint32_t>(count);
        if (s.waveFormat.size() < WaveFormat::kStoredSize) return;
        char what[64];
        std::snprintf(what, sizeof what, "the GrainSampler sample of channel %d", record.channel);
        decodeGsm(WaveFormat::read(s.waveFormat.data()), s.data.data(), s.data.size(),
                  sample_.data.data(), static_cast<std::size_t>(count) * 2 + 20000, what);
        return;
    }
    sample_.resize(static_cast<std::uint32_t>(count));
    std::size_t bytes = std::min(s.data.size(), static_cast<std::size_t>(count) * 2);
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        sample_.data[i / 2] = static_cast<std::int16_t>(loadLe16(&s.data[i]));
}

std::unique_ptr<Device> makeBankGrainSampler(const ChannelRecord& record, SynthContext& context)
{
    return std::make_unique<BankGrainSampler>(record, context);
}

std::unique_ptr<Device> makeGrainSampler(const ChannelRecord& record, SynthContext& context)
{
    return std::make_unique<GrainSampler>(record, context);
}

}  // namespace korvo

// The granular engine and its two sample sources (see grain_samplers.h).
#include "synth/grain_samplers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvo {

namespace {

// A quartic time curve from 1 frame (P = 0) to 10 seconds (P = 255).
inline std::uint32_t quarticFrames(std::uint8_t p)
{
    float x = p / 255.0f;
    return static_cast<std::uint32_t>(x * x * x * x * 440999.0f + 1.0f);
}

inline int floorToIndex(float x)
{
    return static_cast<int>(std::floor(x));
}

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

void GrainEngine::updateFromParameters(GrainVoice& v)
{
    const std::uint8_t* p = params_;
    const int count = static_cast<int>(sample_.count);
    v.interval = static_cast<std::int32_t>(p[0] / 255.0f * 88199.0f + 1.0f);
    v.centre = static_cast<std::int32_t>(p[1] / 255.0f * static_cast<float>(count - 3) + 1.0f);
    v.spread = p[2] / 255.0f * 44100.0f;
    v.volumeCentre = p[3] / 255.0f;
    v.volumeSpread = p[4] / 255.0f;
    v.panSpread = p[5] / 255.0f;
    // The song type has no rate-spread byte: its envelopes start one byte earlier.
    int e = 6;
    if (bank_) v.rateSpread = p[e++] / 255.0f * 0.1f;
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
    v.rate = noteFrequency(entry) / noteFrequency(0x41);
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
    Grain* grain = nullptr;
    for (Grain& candidate : v.grains)
        if (!candidate.active) {
            grain = &candidate;
            break;
        }
    if (grain == nullptr) return;  // all 128 grains sound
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

void GrainEngine::advanceGrain(Grain& g)
{
    g.position += g.rate * static_cast<float>(g.direction);
    const int count = static_cast<int>(sample_.count);
    if (bank_) {
        int i = floorToIndex(g.position);
        if (loopMode_ == 1) {
            if (i <= loopStart_ && g.direction == -1)
                g.position = static_cast<float>(loopEnd_);
            else if (i >= loopEnd_)
                g.position = static_cast<float>(loopStart_);
        } else if (loopMode_ == 2) {
            if (i <= loopStart_) {
                g.position = static_cast<float>(loopStart_);
                g.direction = 1;
            } else if (i >= loopEnd_) {
                g.position = static_cast<float>(loopEnd_);
                g.direction = -1;
            }
        } else if (i <= 0 || i >= count - 1) {
            // Ends at the first sample or the last; a fast grain may step
            // past the first, which ends it too.
            g.active = false;
        }
        return;
    }
    const float last = static_cast<float>(count - 1);
    if (loopMode_ == 1) {
        if (g.position <= 0.0f)
            g.position = last;
        else if (g.position >= last)
            g.position = 0.0f;
    } else if (loopMode_ == 2) {
        if (g.position <= 0.0f) {
            g.position = last;
            g.direction = -1;
        } else if (g.position >= last) {
            g.position = 0.0f;
            g.direction = 1;
        }
    } else if (g.position <= 0.0f || g.position >= last) {
        g.active = false;
    }
}

void GrainEngine::renderVoice(GrainVoice& v, float* out, int frames, float level)
{
    if (v.idle) return;
    const std::int16_t* data = sample_.data.data();
    for (int f = 0; f < frames; ++f) {
        if (v.spawnCountdown == 0) {
            v.spawnCountdown = v.interval;
            spawnGrain(v);
        }
        float sumL = 0.0f, sumR = 0.0f;
        for (Grain& g : v.grains) {
            if (!g.active) continue;
            int i = floorToIndex(g.position);
            float a = data[i] * g.volume / 32766.0f;
            float b = data[i + 1] * g.volume / 32766.0f;
            float value = (a + (b - a) * (g.position - static_cast<float>(i))) *
                          v.grainEnvelope.levelAt(static_cast<std::uint32_t>(g.age), g.active);
            ++g.age;
            sumL += g.gainLeft * value;
            sumR += g.gainRight * value;
            advanceGrain(g);
        }
        bool alive = true;
        float e = v.voiceEnvelope.levelAt(v.age, alive);
        if (!alive) {
            v.idle = true;
            for (Grain& g : v.grains) g.active = false;
        }
        out[2 * f] += sumL * level * e;
        out[2 * f + 1] += sumR * level * e;
        ++v.age;
        --v.spawnCountdown;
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
        sample_.data[i / 2] = static_cast<std::int16_t>(s.data[i] | s.data[i + 1] << 8);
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

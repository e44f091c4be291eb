// The granular engine against a straightforward reference: the engine renders
// grain by grain over ranges of frames; the reference below steps every frame
// through the whole 128-grain pool, the plain way. Both must produce the same
// audio to the bit, draw the same random numbers and leave the same grain
// state, over several seconds of every loop mode of both sample types, full
// pools, note-offs and voices that end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "synth/grain_samplers.h"
#include "tests/synth/device_rig.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {

// The frame-by-frame reference, working on the engine's own state.
struct GrainEngineTestAccess {
    static void spawn(GrainEngine& e, GrainVoice& v)
    {
        Grain* grain = nullptr;
        for (Grain& candidate : v.grains)
            if (!candidate.active) {
                grain = &candidate;
                break;
            }
        if (grain == nullptr) return;
        SynthContext& c = e.context_;
        const float count = static_cast<float>(e.sample_.count);
        grain->active = true;
        grain->position = std::clamp(
            c.rand01() * v.spread + static_cast<float>(v.centre) - v.spread * 0.5f, 1.0f, count);
        if (e.forwardOnly_)
            grain->direction = 1;
        else
            grain->direction = (c.random() & 1) != 0 ? -1 : 1;
        grain->volume =
            std::clamp(c.rand01() * v.volumeSpread + v.volumeCentre - v.volumeSpread, 0.0f, 1.0f);
        grain->rate = e.bank_ ? (c.rand01() - 0.5f) * v.rateSpread + v.rate : v.rate;
        grain->pan = c.rand01() * v.panSpread + 0.5f - v.panSpread * 0.5f;
        grain->gainLeft = std::sqrt(1.0f - grain->pan);
        grain->gainRight = std::sqrt(grain->pan);
        grain->age = 0;
    }

    static void advance(const GrainEngine& e, Grain& g)
    {
        g.position += g.rate * static_cast<float>(g.direction);
        const int count = static_cast<int>(e.sample_.count);
        if (e.bank_) {
            int i = static_cast<int>(std::floor(g.position));
            if (e.loopMode_ == 1) {
                if (i <= e.loopStart_ && g.direction == -1)
                    g.position = static_cast<float>(e.loopEnd_);
                else if (i >= e.loopEnd_)
                    g.position = static_cast<float>(e.loopStart_);
            } else if (e.loopMode_ == 2) {
                if (i <= e.loopStart_) {
                    g.position = static_cast<float>(e.loopStart_);
                    g.direction = 1;
                } else if (i >= e.loopEnd_) {
                    g.position = static_cast<float>(e.loopEnd_);
                    g.direction = -1;
                }
            } else if (i <= 0 || i >= count - 1) {
                g.active = false;
            }
            return;
        }
        const float last = static_cast<float>(count - 1);
        if (e.loopMode_ == 1) {
            if (g.position <= 0.0f)
                g.position = last;
            else if (g.position >= last)
                g.position = 0.0f;
        } else if (e.loopMode_ == 2) {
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

    static void renderVoice(GrainEngine& e, GrainVoice& v, float* out, int frames, float level)
    {
        if (v.idle) return;
        const std::int16_t* data = e.sample_.data.data();
        for (int f = 0; f < frames; ++f) {
            if (v.spawnCountdown == 0) {
                v.spawnCountdown = v.interval;
                spawn(e, v);
            }
            float sumL = 0.0f, sumR = 0.0f;
            for (Grain& g : v.grains) {
                if (!g.active) continue;
                int i = static_cast<int>(std::floor(g.position));
                float a = data[i] * g.volume / 32766.0f;
                float b = data[i + 1] * g.volume / 32766.0f;
                float value = (a + (b - a) * (g.position - static_cast<float>(i))) *
                              v.grainEnvelope.levelAt(static_cast<std::uint32_t>(g.age), g.active);
                ++g.age;
                sumL += g.gainLeft * value;
                sumR += g.gainRight * value;
                advance(e, g);
            }
            bool alive = true;
            float env = v.voiceEnvelope.levelAt(v.age, alive);
            if (!alive) {
                v.idle = true;
                for (Grain& g : v.grains) g.active = false;
            }
            out[2 * f] += sumL * level * env;
            out[2 * f + 1] += sumR * level * env;
            ++v.age;
            --v.spawnCountdown;
        }
    }

    static void render(GrainEngine& e, float* buffer, int frames, float level)
    {
        std::fill(buffer, buffer + 2 * frames, 0.0f);
        if (e.sample_.empty()) return;
        for (int i = 0; i < e.voiceCount(); ++i)
            renderVoice(e, e.voices_[i], buffer, frames, level);
    }

    static GrainVoice& voice(GrainEngine& e, int i) { return e.voices_[i]; }
};

namespace {

using testing::OneSampleBank;
using testing::recordOf;
using testing::Rig;
using testing::SourcesScope;

// A sample with some movement: two sines and a slow ramp, full 16-bit range.
std::int16_t sampleValue(int i)
{
    return static_cast<std::int16_t>(20000.0 * std::sin(i * 0.05) + 9000.0 * std::sin(i * 0.31) +
                                     (i % 700) * 5 - 1750);
}

struct Case {
    const char* name;
    bool bank;
    int loopMode;             // 0 none, 1 forward, 2 ping-pong, 3 (unknown: none)
    bool forwardOnly;         // bank type
    std::vector<int> params;  // the song type's bytes; the bank type gets a rate spread
    std::vector<std::vector<int>> notes;  // per row, two columns
    int rowFrames;
};

// Two columns, so four voices: chords that change, note-offs, and rows without notes.
const std::vector<std::vector<int>> kNotes = {
    {0x41, 0x48}, {}, {0x45}, {255}, {0x51, 0x38}, {}, {0x61}, {255, 255}, {}, {0x31, 0x71},
};

// Interval (0: every frame, 1: every 346 frames), centre, spread, volume,
// volume spread, pan spread, grain A D S H R, voice A D S H R. Tens of grains
// per voice, full pools, and full pools whose grains end and are replaced.
// clang-format off
const Case kCases[] = {
    {"song, no loop", false, 0, false,
     {1, 128, 30, 200, 80, 200, 60, 40, 180, 90, 70, 20, 30, 200, 120, 60}, kNotes, 9000},
    {"song, forward loop", false, 1, false,
     {1, 200, 34, 220, 60, 254, 40, 30, 200, 90, 60, 10, 10, 230, 110, 70}, kNotes, 11000},
    {"song, ping-pong", false, 2, false,
     {1, 60, 30, 180, 100, 120, 70, 50, 150, 90, 80, 30, 40, 180, 130, 80}, kNotes, 10000},
    {"song, unknown mode plays unlooped", false, 3, false,
     {1, 128, 34, 254, 0, 0, 30, 0, 254, 90, 30, 0, 0, 254, 120, 40}, kNotes, 8000},
    {"song, full pool, voice ends", false, 1, false,
     {0, 128, 34, 200, 80, 200, 80, 40, 180, 130, 90, 5, 5, 200, 60, 50}, kNotes, 12000},
    {"song, full pool turning over", false, 1, false,
     {0, 128, 34, 200, 80, 200, 20, 20, 200, 30, 30, 5, 5, 200, 150, 50}, kNotes, 12000},
    {"song, full pool of grains every 346 frames", false, 2, false,
     {1, 128, 34, 200, 80, 200, 30, 30, 200, 150, 60, 5, 5, 200, 200, 50}, kNotes, 12000},
    {"bank, no loop", true, 0, false,
     {1, 128, 30, 200, 80, 200, 60, 40, 180, 90, 70, 20, 30, 200, 120, 60}, kNotes, 9000},
    {"bank, forward loop", true, 1, false,
     {1, 100, 34, 220, 60, 254, 40, 30, 200, 90, 60, 10, 10, 230, 110, 70}, kNotes, 10000},
    {"bank, ping-pong", true, 2, false,
     {1, 60, 30, 180, 100, 120, 70, 50, 150, 90, 80, 30, 40, 180, 130, 80}, kNotes, 10000},
    {"bank, forward grains, forward loop", true, 1, true,
     {1, 180, 20, 200, 50, 200, 50, 60, 200, 90, 70, 10, 10, 220, 110, 60}, kNotes, 10000},
    {"bank, forward grains, full pool", true, 2, true,
     {0, 128, 34, 200, 80, 200, 80, 40, 180, 140, 90, 5, 5, 200, 60, 50}, kNotes, 12000},
    {"bank, full pool turning over, ping-pong", true, 2, false,
     {0, 128, 34, 200, 80, 200, 20, 20, 200, 30, 30, 5, 5, 200, 150, 50}, kNotes, 12000},
    {"bank, full pool turning over, no loop", true, 0, true,
     {0, 220, 30, 200, 80, 200, 20, 20, 200, 30, 30, 5, 5, 200, 150, 50}, kNotes, 12000},
};
// clang-format on

constexpr int kSampleCount = 6000;

ChannelRecord recordFor(const Case& c, std::vector<std::uint8_t>& pcm)
{
    std::vector<int> params = c.params;
    if (c.bank) params.insert(params.begin() + BankGrainSamplerParameter::RateSpread, 40);
    // The interval changes half-way through: grain starts keep their countdown.
    std::vector<std::vector<int>> paramRows(c.notes.size());
    paramRows[0] = params;
    paramRows[5] = {params[GrainSamplerParameter::Interval] + 1};
    ChannelRecord r = recordOf(c.bank ? 23 : 21, 2, paramRows, c.notes);
    if (c.bank) {
        r.bankSample.flags = static_cast<std::uint8_t>(c.loopMode | (c.forwardOnly ? 4 : 0));
        r.bankSample.rootNote = 60;
        r.bankSample.bankOffset = 8;
        r.bankSample.loopStart = 1500;
        r.bankSample.loopEnd = 4200;
        return r;
    }
    pcm.clear();
    for (int i = 0; i < kSampleCount; ++i) {
        auto v = static_cast<std::uint16_t>(sampleValue(i));
        pcm.insert(pcm.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
    r.embeddedSample.sampleCount = kSampleCount;
    r.embeddedSample.loopMode = static_cast<std::uint8_t>(c.loopMode);
    r.embeddedSample.data = pcm;
    return r;
}

// What a comparison went through, so the cases are known to cover it.
struct Coverage {
    int maxActive = 0;        // grains of one voice
    bool voiceEnded = false;  // a voice envelope ended within a block
};

template <class D>
void compareWithReference(const Case& c, Coverage& seen)
{
    std::vector<std::uint8_t> pcm;
    Rig<D> engine(recordFor(c, pcm));
    Rig<D> reference(recordFor(c, pcm));
    ASSERT_FALSE(engine->sample().empty());
    // Blocks of uneven sizes, some longer than the engine's chunk.
    const int blocks[] = {1, 37, 256, 300, 1024, 5, 700, 2000, 63};
    std::vector<float> a, b;
    int block = 0, maxActive = 0;
    bool voiceEnded = false;
    seen = {};
    for (std::size_t row = 0; row < c.notes.size(); ++row) {
        engine->nextRow();
        reference->nextRow();
        for (int done = 0; done < c.rowFrames;) {
            int n = std::min(blocks[block++ % std::size(blocks)], c.rowFrames - done);
            bool wasIdle[kMaxVoices];
            for (int v = 0; v < engine->voiceCount(); ++v) wasIdle[v] = engine->voice(v).idle;
            a.assign(2 * n, 0.0f);
            b.assign(2 * n, 0.0f);
            engine->render(a.data(), n, 0.8f);
            GrainEngineTestAccess::render(*reference.device, b.data(), n, 0.8f);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                << "row " << row << ", frames " << done << " ... " << done + n;
            done += n;
            for (int v = 0; v < engine->voiceCount(); ++v) {
                voiceEnded = voiceEnded || (!wasIdle[v] && engine->voice(v).idle);
                int active = 0;
                for (const Grain& g : engine->voice(v).grains) active += g.active;
                maxActive = std::max(maxActive, active);
            }
        }
    }
    EXPECT_EQ(engine.context.randomState(), reference.context.randomState());
    for (int v = 0; v < engine->voiceCount(); ++v) {
        const GrainVoice& x = engine->voice(v);
        const GrainVoice& y = GrainEngineTestAccess::voice(*reference.device, v);
        EXPECT_EQ(x.idle, y.idle);
        EXPECT_EQ(x.age, y.age);
        EXPECT_EQ(x.spawnCountdown, y.spawnCountdown);
        for (int k = 0; k < kGrainsPerVoice; ++k) {
            ASSERT_EQ(x.grains[k].active, y.grains[k].active) << "voice " << v << " grain " << k;
            // The mask matches the grains' flags.
            ASSERT_EQ((x.activeMask[k / 64] >> (k % 64) & 1) != 0, x.grains[k].active);
            if (!x.grains[k].active) continue;
            EXPECT_EQ(x.grains[k].position, y.grains[k].position);
            EXPECT_EQ(x.grains[k].direction, y.grains[k].direction);
            EXPECT_EQ(x.grains[k].age, y.grains[k].age);
        }
    }
    seen.maxActive = maxActive;
    seen.voiceEnded = voiceEnded;
}

TEST(GrainEngine, MatchesTheFrameByFrameReference)
{
    std::vector<std::int16_t> values(kSampleCount);
    for (int i = 0; i < kSampleCount; ++i) values[i] = sampleValue(i);
    OneSampleBank bank(values);
    SourcesScope scope({nullptr, bank.bank()});
    int fullPools = 0, voiceEnds = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Coverage seen;
        if (c.bank)
            compareWithReference<BankGrainSampler>(c, seen);
        else
            compareWithReference<GrainSampler>(c, seen);
        EXPECT_GE(seen.maxActive, 10);  // many grains sum in every case
        fullPools += seen.maxActive == kGrainsPerVoice;
        voiceEnds += seen.voiceEnded;
    }
    EXPECT_GE(fullPools, 6);
    EXPECT_GE(voiceEnds, 6);
}

}  // namespace
}  // namespace korvo

// The sample instruments: the granular engine (grain starts, the pool limit,
// envelopes, loop rules, note mapping), its two sample sources, and the drum
// sampler's slots, voice choice and commands. A fake GSM codec stands in for
// the platform's so the tests see exactly what the devices ask of it.
#include <gtest/gtest.h>


#include "synth/drum_sampler.h"
#include "synth/grain_samplers.h"
#include "tests/synth/device_rig.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {
namespace {

using testing::allFinite;
using testing::OneSampleBank;
using testing::recordOf;
using testing::Rig;
using testing::SourcesScope;

// Decodes every whole 65-byte block into 320 samples of a ramp 1, 2, 3, ...
// (cut at the capacity) and records the capacity it was given.
class FakeCodec : public GsmCodec {
public:
    std::size_t lastCapacity = 0;
    int calls = 0;
    std::size_t decode(const WaveFormat&, const std::uint8_t*, std::size_t length,
                       std::int16_t* destination, std::size_t capacityBytes) override
    {
        ++calls;
        lastCapacity = capacityBytes;
        std::size_t n = std::min(length / 65 * 320, capacityBytes / 2);
        for (std::size_t i = 0; i < n; ++i) destination[i] = static_cast<std::int16_t>(i + 1);
        return n * 2;
    }
    std::vector<std::uint8_t> encode(const std::int16_t*, std::size_t, std::uint32_t,
                                     WaveFormat&) override
    {
        return {};
    }
};

std::vector<std::uint8_t> formatBytes(WaveFormat f)
{
    std::vector<std::uint8_t> b(WaveFormat::kStoredSize);
    f.write(b.data());
    return b;
}

using P = GrainSamplerParameter;

// GrainSampler parameters: grains every `interval`, at sample
// 1, full volume, centred, long grain and voice envelopes (attack 1 frame).
std::vector<int> grainPatch(int interval)
{
    std::vector<int> p(P::Count, 0);
    p[P::Interval] = interval;
    p[P::Volume] = 254;
    p[P::GrainAttack] = 0;  // 1 frame
    p[P::GrainDecay] = 0;   // 1 frame
    p[P::GrainSustain] = 254;
    p[P::GrainHold] = 200;  // seconds
    p[P::GrainRelease] = 10;
    p[P::Attack] = 0;
    p[P::Decay] = 0;
    p[P::Sustain] = 254;
    p[P::Hold] = 200;
    p[P::Release] = 10;
    return p;
}

// A raw 16-bit sample stored in the song: a constant value, or a ramp.
ChannelRecord grainRecord(std::vector<int> params, std::vector<std::vector<int>> notes, int count,
                          int loopMode, std::vector<std::uint8_t>& pcm, std::int16_t value = 1000)
{
    ChannelRecord r = recordOf(21, 1, {params}, notes);
    pcm.assign(2 * static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        pcm[2 * i] = static_cast<std::uint8_t>(value);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    r.embeddedSample.sampleCount = count;
    r.embeddedSample.loopMode = static_cast<std::uint8_t>(loopMode);
    r.embeddedSample.data = pcm;
    return r;
}

int activeGrains(const GrainVoice& v)
{
    int n = 0;
    for (const Grain& g : v.grains) n += g.active;
    return n;
}

TEST(GrainSampler, RawSampleIsPadded)
{
    std::vector<std::uint8_t> pcm;
    Rig<GrainSampler> rig(grainRecord(grainPatch(0), {{0x41}}, 5, 0, pcm, -300));
    EXPECT_EQ(rig->sample().count, 5u);
    EXPECT_EQ(rig->sample().data, (std::vector<std::int16_t>{-300, -300, -300, -300, -300, 0, 0}));
}

TEST(GrainSampler, GrainStartsAtSampleOneWithAnAttackOfOneFrame)
{
    // Spread 0 and centre 0: every grain starts at sample 1. An attack of one
    // frame gives the grain's first frame level 0 (age 0 / 1).
    std::vector<std::uint8_t> pcm;
    Rig<GrainSampler> rig(grainRecord(grainPatch(254), {{0x41}}, 1000, 1, pcm));
    rig->nextRow();
    const GrainVoice& v = rig->voice(1);  // toggle: the first note goes to voice 1
    std::vector<float> out = rig.render(1);
    const Grain& g = v.grains[0];
    ASSERT_TRUE(g.active);
    EXPECT_FLOAT_EQ(v.rate, 1.0f);  // note 0x41 plays at the sample's speed
    // One step from sample 1: to 2, or backwards to 0, where the forward
    // loop wraps it to the last sample.
    EXPECT_EQ(g.position, g.direction == 1 ? 2.0f : 999.0f);
    EXPECT_EQ(out[0], 0.0f);
    out = rig.render(1);
    EXPECT_NE(out[0], 0.0f);
}

TEST(GrainSampler, PoolOf128GrainsRefusesTheNext)
{
    // A grain every frame (interval 1) and grains that last seconds: after
    // 128 frames the pool is full; later starts are refused without drawing
    // random numbers, and the countdown still restarts.
    std::vector<std::uint8_t> pcm;
    Rig<GrainSampler> rig(grainRecord(grainPatch(0), {{0x41}}, 44100, 1, pcm));
    rig->nextRow();
    rig.render(128);
    EXPECT_EQ(activeGrains(rig->voice(1)), 128);
    std::uint32_t state = rig.context.randomState();
    rig.render(100);
    EXPECT_EQ(activeGrains(rig->voice(1)), 128);
    EXPECT_EQ(rig.context.randomState(), state);
    EXPECT_EQ(rig->voice(1).spawnCountdown, 0);  // set to 1, counted down this frame

    // Each start drew four numbers: position, direction, volume, pan.
    SynthContext expected;
    for (int i = 0; i < 128 * 4; ++i) expected.random();
    EXPECT_EQ(state, expected.randomState());
}

TEST(GrainSampler, NoteOffAndVoiceEnd)
{
    std::vector<int> p = grainPatch(100);
    p[P::GrainHold] = 2;  // q(2) frames
    p[P::Hold] = 1;       // 1 frame
    p[P::Release] = 20;   // q(20) frames
    std::vector<std::uint8_t> pcm;
    Rig<GrainSampler> rig(grainRecord(p, {{0x41}, {255}}, 2000, 1, pcm));
    rig.record.rowCount = 2;
    rig->nextRow();
    rig.render(3);
    const GrainVoice& v = rig->voice(1);
    const std::uint32_t releasePoint =
        v.grainEnvelope.attack + v.grainEnvelope.decay + v.grainEnvelope.hold;
    rig->nextRow();  // note off: the voice age jumps to the grain envelope's release point
    EXPECT_EQ(v.age, releasePoint);
    // The voice envelope ends: idle, every grain stopped, nothing passed on... of this voice.
    rig.render(200000);
    EXPECT_TRUE(v.idle);
    EXPECT_EQ(activeGrains(v), 0);
    std::vector<float> out = rig.render(100);
    for (float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(GrainSampler, LoopRulesKeepGrainsInsideTheSample)
{
    // Fast grains (a high note) over a short sample in every loop mode, in
    // both directions: all reads stay inside the padded data, output finite.
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        std::vector<int> p = grainPatch(0);
        p[P::Position] = 128;
        p[P::Spread] = 254;
        std::vector<std::uint8_t> pcm;
        Rig<GrainSampler> rig(grainRecord(p, {{0x9C}}, 50, mode, pcm));
        rig->nextRow();
        std::vector<float> out = rig.render(5000);
        EXPECT_TRUE(allFinite(out));
        for (const Grain& g : rig->voice(1).grains)
            if (g.active) {
                ASSERT_GE(g.position, 0.0f);
                ASSERT_LE(g.position, 50.0f);
            }
    }
}

TEST(GrainSampler, CompressedSampleDecodesIntoSPlus10000)
{
    FakeCodec codec;
    SourcesScope scope({&codec, nullptr});
    std::vector<std::uint8_t> gsm(65 * 3, 0x11);
    ChannelRecord r = recordOf(21, 1, {grainPatch(10)}, {{0x41}});
    std::vector<std::uint8_t> format = formatBytes(gsm610Format(44100));
    r.embeddedSample.waveFormat = format;
    r.embeddedSample.compressed = true;
    r.embeddedSample.sampleCount = 900;  // the codec produces 960: S is kept
    r.embeddedSample.data = gsm;
    Rig<GrainSampler> rig(std::move(r));
    EXPECT_EQ(codec.calls, 1);
    EXPECT_EQ(codec.lastCapacity, 900u * 2 + 20000);
    EXPECT_EQ(rig->sample().count, 900u);
    EXPECT_GE(rig->sample().data.size(), 10900u);
    EXPECT_EQ(rig->sample().data[959], 960);

    // A format that is not mono GSM 6.10 leaves the sample silent, with a warning.
    ChannelRecord bad = recordOf(21, 1, {grainPatch(10)}, {{0x41}});
    WaveFormat stereo = gsm610Format(44100);
    stereo.channels = 2;
    std::vector<std::uint8_t> stereoBytes = formatBytes(stereo);
    bad.embeddedSample.waveFormat = stereoBytes;
    bad.embeddedSample.compressed = true;
    bad.embeddedSample.sampleCount = 900;
    bad.embeddedSample.data = gsm;
    ::testing::internal::CaptureStderr();
    Rig<GrainSampler> silent(std::move(bad));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not mono GSM 6.10"), std::string::npos) << err;
    EXPECT_EQ(codec.calls, 1);
    silent->nextRow();
    for (float x : silent.render(500)) ASSERT_EQ(x, 0.0f);
}

// A bank with one sample of `count` values 1000 at offset 8.
OneSampleBank bankOf1000s(int count)
{
    return OneSampleBank(std::vector<std::int16_t>(static_cast<std::size_t>(count), 1000));
}

// BankGrainSampler parameters: the song type's with a rate spread of 0.
std::vector<int> bankPatch(int interval)
{
    std::vector<int> p = grainPatch(interval);
    p.insert(p.begin() + BankGrainSamplerParameter::RateSpread, 0);
    return p;
}

ChannelRecord bankRecord(std::vector<int> params, std::vector<std::vector<int>> notes, int flags,
                         int root, std::int32_t offset, int loopStart, int loopEnd)
{
    ChannelRecord r = recordOf(23, 1, {params}, notes);
    r.bankSample.flags = static_cast<std::uint8_t>(flags);
    r.bankSample.rootNote = static_cast<std::int8_t>(root);
    r.bankSample.bankOffset = offset;
    r.bankSample.loopStart = loopStart;
    r.bankSample.loopEnd = loopEnd;
    return r;
}

TEST(BankGrainSampler, LoopRulesWithForwardGrains)
{
    // Sample of 100, loop 20 ... 60, grains forward only (flag 4), rate 1
    // (root 60 makes note 0x41 play at the sample's speed), one grain from
    // sample 1.
    OneSampleBank fixture = bankOf1000s(100);
    SourcesScope scope({nullptr, fixture.bank()});
    struct Case {
        int mode, frames;
        float position;
        int direction;
        bool active;
    };
    const Case cases[] = {
        {1, 58, 59.0f, 1, true},   // forward loop: runs into the loop from before it
        {1, 59, 20.0f, 1, true},   // reached 60: back to the loop start
        {1, 100, 21.0f, 1, true},  // and again at frame 99
        {2, 1, 20.0f, 1, true},    // ping-pong: below the loop start, held at it
        {2, 41, 60.0f, -1, true},  // turns at the end
        {2, 42, 59.0f, -1, true}, {2, 81, 20.0f, 1, true},  // and at the start
        {2, 82, 21.0f, 1, true},  {0, 97, 98.0f, 1, true},
        {0, 98, 99.0f, 1, false},  // no loop: ends at the last sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", frame " << c.frames);
        Rig<BankGrainSampler> rig(bankRecord(bankPatch(254), {{0x41}}, 4 | c.mode, 60, 8, 20, 60));
        ASSERT_EQ(rig->sample().count, 100u);
        rig->nextRow();
        rig.render(c.frames);
        const Grain& g = rig->voice(1).grains[0];
        EXPECT_FLOAT_EQ(rig->voice(1).rate, 1.0f);
        EXPECT_EQ(g.active, c.active);
        if (c.active) {
            EXPECT_FLOAT_EQ(g.position, c.position);
            EXPECT_EQ(g.direction, c.direction);
        }
    }
}

TEST(BankGrainSampler, NoteIndexIsLimitedToTheTable)
{
    OneSampleBank fixture = bankOf1000s(100);
    SourcesScope scope({nullptr, fixture.bank()});
    struct Case {
        int note, root, entry;
    };
    const Case cases[] = {
        {0x41, 60, 0x41},   // 12 * (4 + 5) + 1 - 60 = 49: C4
        {0x41, 71, 0x32},   // 11 semitones lower
        {0x01, 127, 0},     // below the table: entry 0
        {0xFC, -128, 254},  // past its end: entry 254
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        Rig<BankGrainSampler> rig(bankRecord(bankPatch(254), {{c.note}}, 1, c.root, 8, 0, 99));
        rig->nextRow();
        EXPECT_FLOAT_EQ(rig->voice(1).rate, noteFrequency(c.entry) / noteFrequency(0x41));
    }
}

TEST(BankGrainSampler, BadLoopPointsStayInsideTheSample)
{
    OneSampleBank fixture = bankOf1000s(100);
    SourcesScope scope({nullptr, fixture.bank()});
    for (int mode : {1, 2}) {
        for (auto [start, end] :
             {std::pair{-500, 5000}, std::pair{5000, -500}, std::pair{90, 10}}) {
            std::vector<int> p = bankPatch(0);
            p[BankGrainSamplerParameter::Spread] = 254;
            p[BankGrainSamplerParameter::Position] = 128;
            Rig<BankGrainSampler> rig(bankRecord(p, {{0x71}}, mode, 60, 8, start, end));
            rig->nextRow();
            EXPECT_TRUE(allFinite(rig.render(3000)));  // the sanitizer build checks the reads
        }
    }
}

TEST(BankGrainSampler, MissingBankIsSilentAndPassesNothing)
{
    for (bool haveBank : {false, true}) {
        SCOPED_TRACE(haveBank);
        OneSampleBank fixture = bankOf1000s(100);
        SoundBank missing("/nonexistent/korvo.bank");
        SourcesScope scope({nullptr, haveBank ? &missing : nullptr});
        ::testing::internal::CaptureStderr();
        Rig<BankGrainSampler> rig(bankRecord(bankPatch(10), {{0x41}}, 1, 60, 8, 0, 99));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), haveBank ? 1 : 0) << err;
        rig->nextRow();
        bool result = true;
        std::vector<float> out = rig.render(200, {}, 1.0f, &result);
        EXPECT_FALSE(result);
        for (float x : out) ASSERT_EQ(x, 0.0f);
    }
    // An offset past the bank's end is refused the same way.
    OneSampleBank fixture = bankOf1000s(100);
    SourcesScope scope({nullptr, fixture.bank()});
    ::testing::internal::CaptureStderr();
    Rig<BankGrainSampler> rig(bankRecord(bankPatch(10), {{0x41}}, 1, 60, 5000, 0, 99));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig->sample().empty());
}

// DrumSampler: slots decoded by the fake codec (a ramp 1, 2, 3 ...).
ChannelRecord drumRecord(int voices, std::vector<std::vector<int>> columns,
                         std::vector<std::uint8_t>& gsm, std::vector<std::uint8_t>& format,
                         std::uint32_t rate = 44100, int slot = 2, int count = 640)
{
    ChannelRecord r = recordOf(18, voices, {}, columns);
    gsm.assign(65 * 2, 0x22);
    format = formatBytes(gsm610Format(rate));
    DrumSlotData d;
    d.slot = static_cast<std::uint8_t>(slot);
    d.sampleCount = count;
    d.waveFormat = format;
    d.data = gsm;
    r.drumSlots.push_back(d);
    return r;
}

TEST(DrumSampler, SlotsKeepWhatTheDecoderProduced)
{
    FakeCodec codec;
    SourcesScope scope({&codec, nullptr});
    std::vector<std::uint8_t> gsm, format;
    Rig<DrumSampler> rig(drumRecord(1, {}, gsm, format, 44100, 2, 1000));
    EXPECT_EQ(codec.lastCapacity, 2000u);
    EXPECT_EQ(rig->slot(2).sample.count, 640u);  // two blocks decoded, not the 1000 declared
    EXPECT_EQ(rig->slot(2).sample.data[639], 640);
    EXPECT_EQ(rig->slot(2).sample.data[640], 0);  // padding
    EXPECT_TRUE(rig->slot(0).sample.empty());
}

TEST(DrumSampler, PlaysSlotWithVolumeAndRate)
{
    FakeCodec codec;
    SourcesScope scope({&codec, nullptr});
    struct Case {
        const char* what;
        std::vector<int> entry;  // note, slot, volume, command, value
        std::uint32_t rate;
        float frame10;  // output at frame 10 in units of 1/32767
        int firstSound;
    };
    const Case cases[] = {
        {"plain, volume 0 means 128", {0x41, 2, 0, 0, 0}, 44100, 11.0f, 0},
        {"half volume", {0x41, 2, 64, 0, 0}, 44100, 5.5f, 0},
        {"slot at 22050 Hz plays at half speed", {0x41, 2, 128, 0, 0}, 22050, 6.0f, 0},
        {"octave up", {0x51, 2, 128, 0, 0}, 44100, 21.0f, 0},
        {"command 237, value 2: 510 frames later", {0x41, 2, 128, 237, 2}, 44100, 0.0f, 510},
        {"command 9, value 128: from half the sample",
         {0x41, 2, 128, 9, 128},
         44100,
         332.0f,
         0},  // position 128 * 640 / 255 = 321, ramp value 322 + 10
        {"command 255 is no command", {0x41, 2, 128, 255, 2}, 44100, 11.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> gsm, format;
        Rig<DrumSampler> rig(drumRecord(1, {c.entry}, gsm, format, c.rate));
        rig->nextRow();
        std::vector<float> out = rig.render(600);
        EXPECT_NEAR(out[20] * 32767.0f, c.frame10, 1e-3f);
        int first = -1;
        for (int i = 0; i < 600 && first < 0; ++i)
            if (out[2 * i] != 0.0f) first = i;
        // The ramp starts at 1, so the first sample is audible unless delayed
        // (frame 0 of an undelayed note reads sample 0 = 1).
        EXPECT_EQ(first, c.firstSound);
        EXPECT_EQ(out[20], out[21]);
    }
}

TEST(DrumSampler, StartAtTheLastSampleEndsAfterOneFrame)
{
    FakeCodec codec;
    SourcesScope scope({&codec, nullptr});
    std::vector<std::uint8_t> gsm, format;
    Rig<DrumSampler> rig(drumRecord(1, {{0x41, 2, 128, 9, 255}}, gsm, format));
    rig->nextRow();
    EXPECT_EQ(rig->voice(0).position, 640.0f);
    bool result = false;
    rig.render(10, {}, 1.0f, &result);
    EXPECT_TRUE(result);
    EXPECT_FALSE(rig->voice(0).playing);
    EXPECT_FALSE(rig->flagged(0));
}

TEST(DrumSampler, VoiceChoiceAndStop)
{
    FakeCodec codec;
    SourcesScope scope({&codec, nullptr});
    std::vector<std::uint8_t> gsm, format;
    // Row 0: note on A. Row 1: A busy, so B. Row 2: A still busy: B again
    // (A plays on). Row 3: 255 stops both at once. Row 4: invalid slot.
    Rig<DrumSampler> rig(drumRecord(1,
                                    {{0x41, 2, 0, 0, 0},
                                     {0x45, 2, 0, 0, 0},
                                     {0x48, 2, 0, 0, 0},
                                     {255, 0, 0, 0, 0},
                                     {0x41, 12, 0, 0, 0}},
                                    gsm, format));
    rig->nextRow();
    rig.render(10);
    EXPECT_TRUE(rig->voice(0).playing);
    rig->nextRow();
    EXPECT_TRUE(rig->voice(1).playing);
    EXPECT_FLOAT_EQ(rig->voice(1).rate, noteFrequency(0x45) / noteFrequency(0x41));
    rig.render(10);
    rig->nextRow();
    EXPECT_FLOAT_EQ(rig->voice(1).rate, noteFrequency(0x48) / noteFrequency(0x41));
    EXPECT_FLOAT_EQ(rig->voice(0).rate, 1.0f);
    EXPECT_TRUE(rig->voice(0).playing);
    rig.render(10);
    rig->nextRow();
    EXPECT_FALSE(rig->voice(0).playing);
    EXPECT_FALSE(rig->voice(1).playing);
    bool result = true;
    std::vector<float> out = rig.render(10, {}, 1.0f, &result);
    EXPECT_FALSE(result);
    rig->nextRow();  // slot 12 does not exist: the voice stops, reports nothing
    out = rig.render(10, {}, 1.0f, &result);
    EXPECT_FALSE(result);
    for (float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(DrumSampler, NoCodecLeavesSlotsSilent)
{
    SourcesScope scope({nullptr, nullptr});
    std::vector<std::uint8_t> gsm, format;
    ::testing::internal::CaptureStderr();
    Rig<DrumSampler> rig(drumRecord(1, {{0x41, 2, 0, 0, 0}}, gsm, format));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no GSM 6.10 decoder"), std::string::npos) << err;
    rig->nextRow();
    bool result = true;
    rig.render(10, {}, 1.0f, &result);
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace korvo

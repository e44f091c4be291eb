// The granular sample instruments: BankGrainSampler (type 23) plays a 16-bit
// sample read from the sound bank, GrainSampler (type 21) one stored in the
// song (raw or GSM 6.10). Every voice keeps a pool of 128 grains; at a fixed
// interval it starts a grain at a randomised position, direction, volume, pan
// and rate; each grain reads the sample with linear interpolation under its
// own envelope, and the voice's sum is shaped by a voice envelope.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/grain_samplers_parameters.h"
#include "synth/sample_sources.h"

namespace korvo {

constexpr int kGrainsPerVoice = 128;

struct Grain {
    bool active = false;
    float position = 0.0f;      // samples
    std::int8_t direction = 1;  // +1 or -1
    float pan = 0.0f, volume = 0.0f, rate = 0.0f;
    std::int32_t age = 0;
    float gainLeft = 0.0f, gainRight = 0.0f;  // sqrt(1 - pan), sqrt(pan)
};

struct GrainVoice {
    bool idle = true;
    // Parameter copies, converted at every row.
    std::int32_t interval = 1;  // frames between grain starts
    std::int32_t centre = 1;    // samples
    float spread = 0.0f;        // samples
    float volumeCentre = 0.0f, volumeSpread = 0.0f, panSpread = 0.0f, rateSpread = 0.0f;
    Adsr5 grainEnvelope, voiceEnvelope;

    float rate = 0.0f;  // pitch ratio of the current note
    std::int32_t spawnCountdown = 0;
    std::uint32_t age = 0;  // frames since note on
    Grain grains[kGrainsPerVoice];
    // Bit k set while grains[k] is active: rendering visits only the
    // sounding grains, in ascending slot order.
    std::uint64_t activeMask[kGrainsPerVoice / 64] = {};
};

// The engine both types share; their parameter bytes are listed in
// synth/grain_samplers_parameters.h.
class GrainEngine : public PatternDevice, private VoiceControl {
public:
    GrainEngine(const ChannelRecord& record, SynthContext& context, bool bank);

    bool render(float* buffer, int frames, float level) override;

    int voiceCount() const { return 2 * notes_.count; }
    const GrainVoice& voice(int i) const { return voices_[i]; }
    const PaddedSample& sample() const { return sample_; }

protected:
    void onRow(const std::uint8_t* row) override;

    // Filled by the type's constructor.
    PaddedSample sample_;
    int loopMode_ = 0;  // 0 none, 1 forward, 2 ping-pong
    bool forwardOnly_ = false;
    std::int32_t loopStart_ = 0, loopEnd_ = 0;  // samples, bank type only
    int rootNote_ = 0;                          // bank type only

private:
    void voiceNoteOn(int voice, std::uint8_t note) override;
    void voiceNoteOff(int voice) override;
    bool voiceIdle(int voice) override { return voices_[voice].idle; }

    void updateFromParameters(GrainVoice& voice);
    void renderVoice(GrainVoice& voice, float* out, int frames, float level);
    // Adds frames [begin, end) of every active grain to sumL/sumR (indexed
    // by frame); no grain starts within the range.
    void renderGrains(GrainVoice& voice, float* __restrict sumL, float* __restrict sumR, int begin,
                      int end);
    void spawnGrain(GrainVoice& voice);
    // With every grain active at frame `f`, grain starts are refused and
    // change nothing but the countdown until the first frame a grain's slot
    // frees: that frame. Otherwise `f`.
    int poolFullUntil(const GrainVoice& voice, int f) const;

    // The reference tests render voices frame by frame beside the engine.
    friend struct GrainEngineTestAccess;

    SynthContext& context_;
    const bool bank_;
    NoteColumns notes_;
    ToggleDispatch dispatch_;
    GrainVoice voices_[kMaxVoices];
};

// The sample comes from the sound bank at the record's byte offset, with the
// record's loop points, root note and flags. Without a bank (or with a
// sample the bank refuses) the device is silent and passes nothing on.
class BankGrainSampler final : public GrainEngine {
public:
    BankGrainSampler(const ChannelRecord& record, SynthContext& context);
    // Reads the sample at `offset`; false leaves the sample empty.
    bool loadBankSample(std::int32_t offset);
};

// The sample is stored in the song: raw 16-bit PCM, or GSM 6.10 decoded at
// construction into S + 10,000 samples of which the first S are played.
class GrainSampler final : public GrainEngine {
public:
    GrainSampler(const ChannelRecord& record, SynthContext& context);
};

std::unique_ptr<Device> makeBankGrainSampler(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeGrainSampler(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

// DrumSampler (type 18): a tracker-style one-shot sample player with ten
// GSM 6.10 sample slots stored in the song. Each voice column carries a note,
// a slot, a volume and an optional command (9: start offset, 237: delayed
// start); a new note lets the previous one play on to its end on the other
// voice of the column, and note 255 stops both at once.
#pragma once

#include <cstdint>
#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/sample_sources.h"

namespace korvo {

class DrumSampler final : public PatternDevice {
public:
    DrumSampler(const ChannelRecord& record, SynthContext& context);

    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    struct Slot {
        PaddedSample sample;  // count = decoded length / 2
        std::uint32_t sampleRate = 0;
    };
    struct Entry {
        std::uint8_t note = 0, slot = 0, volume = 0, command = 0, value = 0;
    };
    struct Voice {
        bool playing = false;
        std::int32_t delay = 0;
        std::uint8_t slot = 0, volume = 0, command = 0, value = 0;
        float position = 0.0f, rate = 0.0f, gain = 0.0f;
    };

    static constexpr int kVoices = 20;

    const Slot& slot(int i) const { return slots_[i]; }
    const Voice& voice(int i) const { return voices_[i]; }
    bool flagged(int i) const { return flags_[i]; }

protected:
    void onRow(const std::uint8_t* row) override;

private:
    // Starts a voice for a note entry (1 ... 254).
    void start(Voice& voice, const Entry& entry);
    // Renders one voice; false when its slot has no sample (the voice stops).
    bool renderVoice(Voice& voice, float* out, int frames, float level);

    int columns_ = 0;
    Slot slots_[kMaxDrumSlots];
    Voice voices_[kVoices];
    bool flags_[kVoices] = {};
};

std::unique_ptr<Device> makeDrumSampler(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

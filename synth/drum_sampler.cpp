// The drum sampler (see drum_sampler.h).
#include "synth/drum_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvo {

DrumSampler::DrumSampler(const ChannelRecord& record, SynthContext&) : PatternDevice(record)
{
    columns_ = record.voiceColumns;
    for (const DrumSlotData& d : record.drumSlots) {
        if (d.slot >= kMaxDrumSlots || d.sampleCount <= 0 ||
            d.waveFormat.size() < WaveFormat::kStoredSize)
            continue;
        char what[64];
        std::snprintf(what, sizeof what, "DrumSampler slot %d of channel %d", d.slot,
                      record.channel);
        if (d.sampleCount > kMaxSampleCount) {
            synthWarning("%s is too long (%d samples); it stays silent", what, d.sampleCount);
            continue;
        }
        WaveFormat format = WaveFormat::read(d.waveFormat.data());
        Slot& slot = slots_[d.slot];
        slot.sampleRate = format.samplesPerSecond;
        // Decoded into S zeroed samples; the slot keeps what the decoder produced.
        std::vector<std::int16_t> decoded(static_cast<std::size_t>(d.sampleCount), 0);
        std::size_t bytes = decodeGsm(format, d.data.data(), d.data.size(), decoded.data(),
                                      decoded.size() * 2, what);
        std::uint32_t count = static_cast<std::uint32_t>(bytes / 2);
        slot.sample.resize(count);
        std::copy(decoded.begin(), decoded.begin() + count, slot.sample.data.begin());
    }
}

void DrumSampler::onRow(const std::uint8_t* row)
{
    for (int c = 0; c < columns_; ++c) {
        // Every row replaces the column entry: nothing is sticky.
        const std::uint8_t* bytes = row + 5 * c;
        const Entry e{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
        int a = 2 * c, b = a + 1;
        if (e.note == 255) {
            if (flags_[a]) voices_[a].playing = false;
            if (flags_[b]) voices_[b].playing = false;
        } else if (e.note != 0) {
            int chosen = flags_[a] ? b : a;  // A busy: B; otherwise A (B plays on)
            start(voices_[chosen], e);
            flags_[chosen] = true;
        }
    }
}

void DrumSampler::start(Voice& v, const Entry& e)
{
    v.position = 0.0f;
    v.volume = e.volume;
    v.command = e.command;
    v.value = e.value;
    v.delay = 0;
    v.slot = e.slot;
    if (v.volume == 0) v.volume = 128;
    const Slot* slot = e.slot < kMaxDrumSlots ? &slots_[e.slot] : nullptr;
    // An empty command column holds 255 in both bytes; value 255 with
    // command 9 starts at the end of the sample.
    if (v.command != 255 || v.value != 255) {
        if (v.command == kDrumCommandStartOffset) {
            // A fraction value / 255 of the sample (value 255: its end).
            std::uint32_t count = slot != nullptr ? slot->sample.count : 0;
            v.position = static_cast<float>(v.value * count / 255);
        } else if (v.command == kDrumCommandDelay) {
            v.delay = v.value * 255;
        }
    }
    float sampleRate = slot != nullptr ? static_cast<float>(slot->sampleRate) : 0.0f;
    v.rate = noteFrequency(e.note) / noteFrequency(kSampleRootNote) * sampleRate / 44100.0f;
    v.gain = v.volume / 128.0f;
    v.playing = true;
}

bool DrumSampler::renderVoice(Voice& v, float* out, int frames, float level)
{
    if (v.slot >= kMaxDrumSlots || slots_[v.slot].sample.empty()) {
        v.playing = false;
        return false;
    }
    const PaddedSample& sample = slots_[v.slot].sample;
    const int n = static_cast<int>(sample.count);
    const std::int16_t* data = sample.data.data();
    for (int f = 0; f < frames; ++f) {
        if (v.delay > 0) {
            --v.delay;
            continue;
        }
        int i = static_cast<int>(std::floor(v.position));
        int j = std::min(i + 1, n - 1);
        float a = data[i] * level / 32767.0f;
        float b = data[j] * level / 32767.0f;
        float value = (a + (b - a) * (v.position - static_cast<float>(i))) * v.gain;
        out[2 * f] += value;
        out[2 * f + 1] += value;
        v.position += v.rate;
        if (v.position > static_cast<float>(n)) {
            v.playing = false;
            break;
        }
    }
    return true;
}

bool DrumSampler::render(float* buffer, int frames, float level)
{
    std::fill(buffer, buffer + 2 * frames, 0.0f);
    bool any = false;
    for (int i = 0; i < 2 * columns_; ++i) {
        if (voices_[i].playing && flags_[i]) any |= renderVoice(voices_[i], buffer, frames, level);
        flags_[i] = voices_[i].playing;
    }
    return any;
}

std::unique_ptr<Device> makeDrumSampler(const ChannelRecord& record, SynthContext& context)
{
    return std::make_unique<DrumSampler>(record, context);
}

}  // namespace korvo

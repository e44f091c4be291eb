// The filter and waveshaping effects: memoryless or filter-only processors of
// the signal routed into their channel, rendered by the mixer only in blocks
// that received signal. Clipper (type 2), FilterEffect (4), Saturator (6),
// Equalizer (9) and Wavefolder (15); their parameter bytes are listed in
// synth/filter_effects_parameters.h.
#pragma once

#include <memory>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/filter_effects_parameters.h"

namespace korvo {

// Symmetric hard clip after a drive.
class Clipper final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }
};

// A state-variable filter per channel; the coefficients are set only by rows
// that carry the cutoff or the resonance.
class FilterEffect final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }
    const Svf& left() const { return left_; }

protected:
    void onRow(const std::uint8_t* row) override;

private:
    Svf left_, right_;
};

// Soft knee compression and gain.
class Saturator final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }
};

// Three bands (low shelf around 0-510 Hz, middle, high), each cut towards its
// filtered part or boosted by up to twenty times the band. One set of filters
// runs over the interleaved samples, so left and right share filter state.
class Equalizer final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

protected:
    void onRow(const std::uint8_t* row) override;

private:
    Svf bands_[3];
};

// Folds the driven signal back at a threshold.
class Wavefolder final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }
};

std::unique_ptr<Device> makeClipper(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeFilterEffect(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeSaturator(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeEqualizer(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeWavefolder(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

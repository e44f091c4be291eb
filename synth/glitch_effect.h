// GlitchEffect (type 19): a rhythmic manipulator of the signal routed into its
// channel with four modes: 1 trance gate, 2 loop-repeat of captured audio,
// 3 bit-crusher with sample-and-hold, 4 time-stretch in crossfaded segments.
// A row's mode byte selects a mode at the next render and restarts its frame
// counter, so a mode change starts exactly at its row. Other modes pass the
// signal.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/glitch_effect_parameters.h"

namespace korvo {

// Its parameter bytes are listed in synth/glitch_effect_parameters.h.
class GlitchEffect final : public PatternDevice {
public:
    explicit GlitchEffect(const ChannelRecord& record);
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    int mode() const { return mode_; }

    static constexpr int kCaptureFrames = 132300;  // only the first 88,200 are written

private:
    void gate(float* buffer, int frames);
    void repeat(float* buffer, int frames);
    void crush(float* buffer, int frames, float level);
    void stretch(float* buffer, int frames);

    std::uint8_t mode_ = 0;
    std::uint32_t counter_ = 0;
    std::vector<float> capture_;  // stereo frames
    float readA_ = 0.0f, readB_ = 0.0f, accumulator_ = 0.0f;
    std::int32_t crossfade_ = 0;
    float held_[2] = {};
};

std::unique_ptr<Device> makeGlitchEffect(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

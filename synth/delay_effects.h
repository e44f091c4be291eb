// The effects with memory: delay, modulation and reverb. Each owns circular
// delay lines of two seconds (88,200 floats), zeroed at construction, and
// processes the signal routed into its channel in place. StereoDelay (type 5),
// CombReverb (16) and Reverb (22) are rendered in every block so their tails
// ring out; Flanger (8), Chorus (24) and DampedComb (25) only in blocks with
// input. Their parameter bytes are listed in synth/delay_effects_parameters.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/delay_effects_parameters.h"
#include "synth/device.h"
#include "synth/dsp.h"

namespace korvo {

constexpr int kDelayLineLength = 88200;

// A zeroed circular line with its write position. Lines of variable delay
// hold two seconds; the reverbs' fixed-length lines hold just their length.
struct DelayLine {
    explicit DelayLine(int length = kDelayLineLength) : data(static_cast<std::size_t>(length)) {}
    std::vector<float> data;
    std::int32_t pos = 0;
};

// Per channel: dry and wet levels, a delay and feedback.
class StereoDelay final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

private:
    DelayLine lines_[2];
};

// A modulated delay on the left input, mixed into both channels by mode.
class Flanger final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

private:
    DelayLine line_;
    std::uint32_t counter_ = 0;
};

// Eight feedback combs that both channels feed in turn (each line advances
// twice per frame).
class CombReverb final : public PatternDevice {
public:
    explicit CombReverb(const ChannelRecord& record);
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    static constexpr int kLengths[8] = {1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379};

private:
    std::vector<DelayLine> lines_;
};

// Eight damped feedback combs in parallel, then four all-passes in series, per
// channel with the same lengths.
class Reverb final : public PatternDevice {
public:
    explicit Reverb(const ChannelRecord& record);
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    // Combs 0 ... 7, then all-passes 0 ... 3.
    static constexpr int kLengths[12] = {1557, 1617, 1491, 1422, 1277, 1356,
                                         1188, 1116, 225,  557,  441,  341};
    std::int32_t position(int filter) const { return pos_[filter]; }

private:
    // Filter k owns lines 2k (left) and 2k + 1 (right) and one position.
    std::vector<float> lines_[24];
    float store_[16] = {};  // comb damping state per line
    std::int32_t pos_[12] = {};
};

// Up to six modulated delay voices per channel with feedback.
class Chorus final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

    static constexpr int kVoices = 6;

private:
    DelayLine lines_[kVoices][2];
    double phase_[kVoices][2] = {};
};

// A feedback comb with a one-pole low-pass in its loop, per channel.
class DampedComb final : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override;
    bool drawsFromContext() const override { return false; }

private:
    DelayLine lines_[2];
    float lowpass_[2] = {};
};

std::unique_ptr<Device> makeStereoDelay(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeFlanger(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeCombReverb(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeReverb(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeChorus(const ChannelRecord& record, SynthContext& context);
std::unique_ptr<Device> makeDampedComb(const ChannelRecord& record, SynthContext& context);

}  // namespace korvo

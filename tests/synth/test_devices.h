// Small devices for tests of the parser and the mixer, registered under real
// type numbers in a test factory: a constant source (an instrument), a gain
// effect, and a counter that logs every call.
#pragma once

#include <string>
#include <vector>

#include "synth/device.h"
#include "synth/device_factory.h"

namespace korvo::testing {

// Emits P0 / 100 on the left and P1 / 100 on the right (after the 255 rule);
// returns P2 == 0 (so a row with P2 = 1 makes it return false).
class ConstantSource : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override
    {
        for (int i = 0; i < frames; ++i) {
            buffer[2 * i] = params_[0] / 100.0f * level;
            buffer[2 * i + 1] = params_[1] / 100.0f * level;
        }
        ++renders;
        return params_[2] == 0;
    }
    int renders = 0;
};

// Multiplies its input by P0 / 10 (P0 = 0 means 1).
class GainEffect : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float) override
    {
        const float g = params_[0] == 0 ? 1.0f : params_[0] / 10.0f;
        for (int i = 0; i < 2 * frames; ++i) buffer[i] *= g;
        ++renders;
        return true;
    }
    int renders = 0;
};

// Writes the number of rows it has consumed into every frame; logs calls.
class CounterDevice : public PatternDevice {
public:
    CounterDevice(const ChannelRecord& record, std::vector<std::string>* log)
        : PatternDevice(record), log_(log)
    {
    }
    void nextRow() override
    {
        PatternDevice::nextRow();
        if (log_) log_->push_back("row " + std::to_string(record().channel));
    }
    bool render(float* buffer, int frames, float) override
    {
        for (int i = 0; i < 2 * frames; ++i) buffer[i] = static_cast<float>(rowsConsumed());
        if (log_) log_->push_back("render " + std::to_string(record().channel));
        return true;
    }

private:
    std::vector<std::string>* log_;
};

// Type numbers the tests use: instruments 1 (DrumSynth) and 20 (SuperSynth)
// as constant sources, 2 (Clipper) as the gain effect, 5 (StereoDelay) as an
// always-on gain effect, 3 (MonoSynth) as the counter.
inline DeviceFactory testFactory(std::vector<std::string>* log = nullptr)
{
    DeviceFactory f;
    auto constant = [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<ConstantSource>(r);
    };
    auto gain = [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<GainEffect>(r);
    };
    f.set(1, constant);
    f.set(20, constant);
    f.set(2, gain);
    f.set(5, gain);
    f.set(3, [log](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<CounterDevice>(r, log);
    });
    return f;
}

}  // namespace korvo::testing

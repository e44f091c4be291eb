// A device built straight from a channel record, for the device tests: the
// record (which the device reads its rows from) and a synthesizer context
// live beside the device. Rows are written row-major; parameter bytes left
// out are 255 (keep), note columns left out are 0.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "synth/device.h"
#include "synth/dsp.h"
#include "synth/song_format.h"

namespace korvo::testing {

inline ChannelRecord recordOf(int type, int voices,
                              const std::vector<std::vector<int>>& parameterRows,
                              const std::vector<std::vector<int>>& columnRows = {})
{
    const DeviceTypeInfo& info = deviceType(type);
    ChannelRecord r;
    r.type = static_cast<std::uint8_t>(type);
    r.voiceColumns = voices;
    r.rowBytes = info.rowBytes(voices);
    r.parameterCount = info.parameterCount();
    r.columnBytes = info.columnBytes();
    r.lastRow = 65535;
    std::size_t count = std::max(parameterRows.size(), columnRows.size());
    r.rowCount = static_cast<int>(count);
    r.rows.assign(count * r.rowBytes, 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* row = r.rows.data() + i * r.rowBytes;
        for (int j = 0; j < r.parameterCount; ++j) row[j] = 255;
        if (i < parameterRows.size())
            for (std::size_t j = 0; j < parameterRows[i].size(); ++j)
                row[j] = static_cast<std::uint8_t>(parameterRows[i][j]);
        if (i < columnRows.size())
            for (std::size_t j = 0; j < columnRows[i].size(); ++j)
                row[r.parameterCount + j] = static_cast<std::uint8_t>(columnRows[i][j]);
    }
    return r;
}

template <class D>
struct Rig {
    ChannelRecord record;
    SynthContext context;
    std::unique_ptr<D> device;

    explicit Rig(ChannelRecord r) : record(std::move(r))
    {
        if constexpr (std::is_constructible_v<D, const ChannelRecord&, SynthContext&>)
            device = std::make_unique<D>(record, context);
        else
            device = std::make_unique<D>(record);
    }
    D* operator->() { return device.get(); }

    // Renders `frames` frames of `input` (interleaved; empty for silence).
    std::vector<float> render(int frames, std::vector<float> input = {}, float level = 1.0f,
                              bool* result = nullptr)
    {
        input.resize(2 * static_cast<std::size_t>(frames), 0.0f);
        bool r = device->render(input.data(), frames, level);
        if (result) *result = r;
        return input;
    }
};

// Interleaved stereo with the same value on both channels.
inline std::vector<float> mono(const std::vector<float>& samples)
{
    std::vector<float> out;
    for (float s : samples) out.insert(out.end(), {s, s});
    return out;
}

inline std::vector<float> impulse(int frames, float value = 1.0f)
{
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 0.0f);
    out[0] = out[1] = value;
    return out;
}

inline bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace korvo::testing

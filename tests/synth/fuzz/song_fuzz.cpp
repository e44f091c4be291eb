// libFuzzer target for the song parser: parses arbitrary bytes and, when the
// image is accepted, renders a few rows through the sequencer, the devices
// and the 16-bit conversion. Device types this build does not implement yet
// are stood in for by a probe device, so the parser and the mixer are fuzzed
// over every type; implemented types use their real device.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "synth/output/pcm.h"
#include "synth/song_parser.h"

namespace {

using namespace korvo;

// Consumes rows generically; an instrument writes its parameters as a level,
// an effect scales its input.
class ProbeDevice : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float level) override
    {
        const float a = params_[0] / 255.0f * level;
        const bool instrument = deviceType(record().type).role == DeviceRole::Instrument;
        for (int i = 0; i < 2 * frames; ++i) buffer[i] = instrument ? a : buffer[i] * a;
        return params_[0] != 1;
    }
};

DeviceFactory fuzzFactory()
{
    DeviceFactory f;
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (!deviceType(type).exists()) continue;
        if (builtinDevices().supports(type))
            f.set(type, [](const ChannelRecord& r, SynthContext& c) {
                return builtinDevices().create(r, c);
            });
        else
            f.set(type, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
                return std::make_unique<ProbeDevice>(r);
            });
    }
    return f;
}

constexpr int kBlock = 512;
constexpr int kMaxFrames = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const DeviceFactory factory = fuzzFactory();
    SongParseResult song = parseSong({data, size}, factory, kBlock);
    if (!song.sequencer) {
        // A refusal is one line.
        if (song.error.empty() || song.error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    static float block[2 * kBlock];
    static std::int16_t pcm[2 * kBlock];
    Sequencer& s = *song.sequencer;
    int frames = 0;
    while (s.rowCounter() <= 3 && frames < kMaxFrames) {
        frames += renderPcmBlock(s, kBlock, block, pcm);
    }
    return 0;
}

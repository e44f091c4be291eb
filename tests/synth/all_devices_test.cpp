// Every device type in one song, through the parser, the sequencer and the
// mixer: each channel sounds, nothing non-finite reaches a buffer, and two
// renders are bit-identical to the output they are pinned to. Then every type
// alone under random pattern rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/platform_samples.h"
#include "synth/song_parser.h"
#include "synth/song_writer.h"
#include "tests/synth/all_devices_song.h"
#include "tests/synth/device_rig.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {
namespace {

using testing::OneSampleBank;
using testing::SourcesScope;
using testing::allDevicesSong;
using testing::bytesOf;
using testing::channel;
using testing::kRows;
using testing::toneBank;

struct Render {
    std::vector<float> out;
    std::vector<double> channelEnergy;  // per channel, over the whole render
    bool finite = true;
};

Render renderSong(const std::vector<std::uint8_t>& image)
{
    Render r;
    SongParseResult song = parseSong(image);
    EXPECT_TRUE(song.sequencer) << song.error;
    if (!song.sequencer) return r;
    Sequencer& seq = *song.sequencer;
    r.channelEnergy.assign(seq.channelCount(), 0.0);
    std::vector<float> block(2 * kMaxBlockFrames);
    while (seq.rowCounter() <= kRows) {
        int n = seq.blockFrames(997);  // blocks that do not line up with the rows
        if (n > 0) {
            seq.renderBlock(block.data(), n);
            r.out.insert(r.out.end(), block.begin(), block.begin() + 2 * n);
            for (int c = 0; c < seq.channelCount(); ++c)
                for (int i = 0; i < 2 * n; ++i) {
                    float x = seq.channel(c).buffer[i];
                    if (!std::isfinite(x)) r.finite = false;
                    r.channelEnergy[c] += static_cast<double>(x) * x;
                }
        }
        seq.finishBlock(n);
    }
    return r;
}

TEST(AllDevices, EveryTypeInOneSongRendersDeterministically)
{
    OneSampleBank bank = toneBank();
    SourcesScope scope({&platformGsmCodec(), bank.bank()});

    std::vector<std::uint8_t> image = allDevicesSong(platformGsmCodec());
    SongParseResult parsed = parseSong(image);
    ASSERT_TRUE(parsed.sequencer) << parsed.error;
    bool seen[kDeviceTypeCount] = {};
    for (int c = 1; c < parsed.sequencer->channelCount(); ++c)
        seen[parsed.sequencer->channel(c).type] = true;
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (deviceType(type).exists()) {
            EXPECT_TRUE(seen[type]) << "type " << type << " missing";
        }
    }

    Render first = renderSong(image);
    Render second = renderSong(image);

    EXPECT_TRUE(first.finite);
    ASSERT_EQ(first.out.size(), second.out.size());
    EXPECT_GT(first.out.size(), 2u * 44100);
    EXPECT_EQ(std::memcmp(first.out.data(), second.out.data(), first.out.size() * sizeof(float)),
              0);
    // The output is pinned: a change to any device or the mixer that changes
    // one bit of it shows here.
    std::uint64_t hash = 14695981039346656037ull;
    for (float x : first.out) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 0x6a9f4f2ef12363f5ull) << std::hex << "hash 0x" << hash;
    for (std::size_t c = 1; c < first.channelEnergy.size(); ++c)
        EXPECT_GT(first.channelEnergy[c], 1e-3)
            << "channel " << c << " (type " << int(parsed.sequencer->channel(c).type)
            << ") is silent";
    EXPECT_GT(first.channelEnergy[0], 1.0);
}

// Every type alone, with rows of random bytes (random notes in the voice
// columns) and a noisy input: whatever the parameters, the output stays finite.
TEST(AllDevices, RandomRowsNeverProduceNonFiniteSamples)
{
    OneSampleBank bank = toneBank();
    SourcesScope scope({&platformGsmCodec(), bank.bank()});
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 214013u + 2531011u;
        return static_cast<int>((seed >> 16) & 0xFF);
    };
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (!deviceType(type).exists()) continue;
        SCOPED_TRACE(deviceType(type).name);
        const int voices = 2;
        const int rows = 150;
        std::vector<std::vector<int>> params(rows), columns(rows);
        const int f = deviceType(type).parameterCount(), k = deviceType(type).columnBytes();
        for (int r = 0; r < rows; ++r) {
            for (int j = 0; j < f; ++j) params[r].push_back(next() % 3 == 0 ? 255 : next());
            for (int j = 0; j < k * voices; ++j) columns[r].push_back(next() % 4 == 0 ? next() : 0);
        }
        ChannelRecord record = testing::recordOf(type, voices, params, columns);
        // Sample sources for the sample types.
        std::int32_t count = 0;
        WaveFormat format;
        std::vector<std::uint8_t> gsm = testing::gsmSample(platformGsmCodec(), false, count, format);
        std::vector<std::uint8_t> formatBytes = bytesOf(format);
        record.embeddedSample = {formatBytes, 2, true, count, gsm};
        record.drumSlots.push_back({1, count, formatBytes, gsm});
        record.bankSample = {1, 60, OneSampleBank::kOffset, 100, 29000};
        SynthContext context;
        std::unique_ptr<Device> device = builtinDevices().create(record, context);
        ASSERT_TRUE(device);
        std::vector<float> buffer(2 * 512);
        for (int r = 0; r < rows; ++r) {
            device->nextRow();
            for (std::size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = std::sin(0.01f * (r * 1024 + i)) * 0.8f + (next() - 128) / 512.0f;
            device->render(buffer.data(), 512, 1.0f);
            for (float x : buffer) ASSERT_TRUE(std::isfinite(x)) << "row " << r;
        }
    }
}

}  // namespace
}  // namespace korvo

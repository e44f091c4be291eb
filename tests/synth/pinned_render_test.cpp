// The rendered WAV bytes of two songs, pinned by a 64-bit hash: the first
// seconds of the show's song and the whole every-device song. The suite runs
// on every platform and compiler the program is built with, so their audio
// cannot drift apart. GSM samples go through a fixed test codec instead of
// the platform's, so that the hashes cover the synthesizer alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "show/built_in_song/built_in_song.h"
#include "synth/output/wav_render.h"
#include "synth/song_parser.h"
#include "tests/synth/all_devices_song.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {
namespace {

using testing::SourcesScope;

// A stand-in for a GSM 6.10 codec with the same framing: every 65-byte block
// decodes to 320 samples made from its bytes, and encoding keeps one byte of
// every fourth sample. Not a real codec, but the same bytes on every platform.
class FixedGsmCodec final : public GsmCodec {
public:
    std::size_t decode(const WaveFormat& format, const std::uint8_t* data, std::size_t length,
                       std::int16_t* destination, std::size_t capacityBytes) override
    {
        if (!isMonoGsm610(format)) return 0;
        const std::size_t capacity = capacityBytes / 2;
        std::size_t written = 0;
        for (std::size_t block = 0; block + kGsm610BlockBytes <= length; block += kGsm610BlockBytes)
            for (int k = 0; k < kGsm610BlockSamples && written < capacity; ++k)
                destination[written++] = static_cast<std::int16_t>(
                    static_cast<std::int8_t>(data[block + k / 5]) * 200 + (k % 5) * 37);
        return written * 2;
    }
    std::vector<std::uint8_t> encode(const std::int16_t* samples, std::size_t count,
                                     std::uint32_t sampleRate, WaveFormat& format) override
    {
        format = gsm610Format(sampleRate);
        const std::size_t blocks = (count + kGsm610BlockSamples - 1) / kGsm610BlockSamples;
        std::vector<std::uint8_t> data(blocks * kGsm610BlockBytes, 0);
        for (std::size_t b = 0; b < blocks; ++b)
            for (int j = 0; j < kGsm610BlockBytes; ++j) {
                const std::size_t i = b * kGsm610BlockSamples + static_cast<std::size_t>(j) * 5;
                if (i < count)
                    data[b * kGsm610BlockBytes + j] = static_cast<std::uint8_t>(samples[i] >> 8);
            }
        return data;
    }
};

// FNV-1a, 64 bits.
std::uint64_t hashOf(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Renders `image` through the offline WAV writer (frames [0, toFrame), or the
// song's length for -1) and returns the file's bytes.
std::vector<std::uint8_t> renderedWav(const std::vector<std::uint8_t>& image, std::int64_t toFrame)
{
    SongParseResult song = parseSong(image);
    EXPECT_NE(song.sequencer, nullptr) << song.error;
    if (song.sequencer == nullptr) return {};
    // Named after the test and this process: the two tests run side by side, and
    // on Windows one cannot replace a file the other still has open.
    const std::string path = ::testing::TempDir() + "korvo_pinned_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "_" + std::to_string(::getpid()) + ".wav";
    WavRenderOptions options;
    options.toFrame = toFrame;
    const WavRenderResult result = renderSongToWav(*song.sequencer, path, options);
    EXPECT_TRUE(result.ok) << result.error;
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(readRegularFile(path, 1u << 30, "render", bytes, error)) << error;
    std::remove(path.c_str());
    return bytes;
}

TEST(PinnedRender, TheShowSongsFirstSecondsHaveTheirBytes)
{
    FixedGsmCodec codec;
    SoundBank bank(KORVO_SOUNDBANK_PATH);
    SourcesScope scope({&codec, &bank});
    const std::span<const std::uint8_t> song = builtInSong();
    const std::vector<std::uint8_t> wav =
        renderedWav(std::vector<std::uint8_t>(song.begin(), song.end()), 44100 * 8);
    ASSERT_EQ(wav.size(), 44u + 44100 * 8 * 4);
    EXPECT_EQ(hashOf(wav), 0x8b5d0933d63ee2acull);
}

TEST(PinnedRender, TheEveryDeviceSongHasItsBytes)
{
    FixedGsmCodec codec;
    testing::OneSampleBank bank = testing::toneBank();
    SourcesScope scope({&codec, bank.bank()});
    const std::vector<std::uint8_t> wav = renderedWav(testing::allDevicesSong(codec), -1);
    ASSERT_GT(wav.size(), 44u + 44100 * 4);
    EXPECT_EQ(hashOf(wav), 0x4afbd180fd96ec9bull);
}

}  // namespace
}  // namespace korvo

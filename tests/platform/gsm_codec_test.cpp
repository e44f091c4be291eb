// The platform's GSM 6.10 codec (libgsm on Linux, the Audio Compression
// Manager on Windows), through its interface: it decodes the shared reference
// to the same samples, honours the capacity and whole blocks, refuses other
// formats, and its encoder keeps the signal.
#include "platform/gsm_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

#include "platform/platform_samples.h"
#include "tests/platform/gsm_reference.h"

namespace korvo {
namespace {

namespace ref = testing::gsm_reference;

// The reference is what libgsm decodes; every platform's codec is held to it.
TEST(PlatformGsmCodec, DecodesTheSharedReferenceExactly)
{
    struct Case {
        const char* what;
        std::uint32_t rate;
        const std::uint8_t* gsm;
        std::size_t gsmBytes;
        const std::int16_t* pcm;
        std::size_t samples;
    };
    const Case cases[] = {
        {"song block", ref::kSongBlockRate, ref::kSongBlockGsm, std::size(ref::kSongBlockGsm),
         ref::kSongBlockPcm, std::size(ref::kSongBlockPcm)},
        {"voice", ref::kVoiceRate, ref::kVoiceGsm, std::size(ref::kVoiceGsm), ref::kVoicePcm,
         std::size(ref::kVoicePcm)},
    };
    GsmCodec& codec = platformGsmCodec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> out(c.samples, 12345);
        ASSERT_EQ(codec.decode(gsm610Format(c.rate), c.gsm, c.gsmBytes, out.data(), out.size() * 2),
                  c.samples * 2);
        for (std::size_t i = 0; i < c.samples; ++i) ASSERT_EQ(out[i], c.pcm[i]) << "sample " << i;
    }
}

TEST(PlatformGsmCodec, DecodesWholeBlocksWithinTheCapacity)
{
    const WaveFormat format = gsm610Format(ref::kVoiceRate);
    struct Case {
        const char* what;
        std::size_t length, capacityBytes, produced;
    };
    const Case cases[] = {
        {"capacity inside the second block", 195, 1000, 1000},
        {"odd capacity rounds down to whole samples", 195, 1001, 1000},
        {"trailing partial block ignored", 195 - 10, 4000, 1280},
        {"less than one block", 64, 4000, 0},
        {"no capacity", 195, 0, 0},
        {"no data", 0, 4000, 0},
    };
    GsmCodec& codec = platformGsmCodec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> out(2000, 777);
        EXPECT_EQ(codec.decode(format, ref::kVoiceGsm, c.length, out.data(), c.capacityBytes),
                  c.produced);
        std::size_t samples = c.produced / 2;
        for (std::size_t i = 0; i < samples; ++i) ASSERT_EQ(out[i], ref::kVoicePcm[i]) << i;
        for (std::size_t i = samples; i < out.size(); ++i) ASSERT_EQ(out[i], 777) << i;
    }
}

TEST(PlatformGsmCodec, RefusesFormatsOtherThanMonoGsm)
{
    GsmCodec& codec = platformGsmCodec();
    std::vector<std::uint8_t> data(65 * 4, 0x55);
    std::vector<std::int16_t> out(1280, 9);
    WaveFormat stereo = gsm610Format(44100);
    stereo.channels = 2;
    WaveFormat pcm = gsm610Format(44100);
    pcm.formatTag = 1;
    for (const WaveFormat& f : {stereo, pcm}) {
        EXPECT_EQ(codec.decode(f, data.data(), data.size(), out.data(), out.size() * 2), 0u);
        for (std::int16_t v : out) ASSERT_EQ(v, 9);
    }
}

double correlation(const std::int16_t* a, const std::int16_t* b, std::size_t n)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

TEST(PlatformGsmCodec, EncoderRoundTripKeepsTheSignal)
{
    GsmCodec& codec = platformGsmCodec();
    for (std::uint32_t rate : {44100u, 22050u, 8000u}) {
        SCOPED_TRACE(rate);
        const std::size_t n = 10000;  // not a whole number of blocks
        std::vector<std::int16_t> in(n);
        for (std::size_t i = 0; i < n; ++i) {
            double t = double(i) / rate;
            double env = 0.5 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t);
            in[i] = static_cast<std::int16_t>(20000 * env *
                                              (0.6 * std::sin(2 * std::numbers::pi * 220 * t) +
                                               0.3 * std::sin(2 * std::numbers::pi * 660 * t)));
        }
        WaveFormat format;
        std::vector<std::uint8_t> data = codec.encode(in.data(), n, rate, format);
        EXPECT_TRUE(isMonoGsm610(format));
        EXPECT_EQ(format.samplesPerSecond, rate);
        ASSERT_EQ(data.size(), 32u * kGsm610BlockBytes);  // ceil(10000 / 320) blocks

        std::vector<std::int16_t> out(32 * kGsm610BlockSamples, 12345);
        EXPECT_EQ(codec.decode(format, data.data(), data.size(), out.data(), out.size() * 2),
                  out.size() * 2);
        EXPECT_GE(correlation(in.data(), out.data(), n), 0.99);
    }
}

}  // namespace
}  // namespace korvo

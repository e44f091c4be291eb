// The GSM 6.10 codec service: the 20-byte wave-format record the song stores
// before compressed sample data, and the codec each platform supplies
// (platform/<system>/gsm_codec.*, reached through platform_samples.h). The
// synthesizer decodes with it, the song tools encode with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

// The 20-byte wave format stored in the song before compressed sample data:
// the 18-byte Windows wave-format record followed by the samples per block.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
    std::uint16_t samplesPerBlock = 0;

    static constexpr std::size_t kStoredSize = 20;
    static WaveFormat read(const std::uint8_t* bytes);  // kStoredSize little-endian bytes
    void write(std::uint8_t* bytes) const;
};

constexpr std::uint16_t kGsm610FormatTag = 49;
constexpr std::uint16_t kGsm610BlockBytes = 65;     // two frames of 32 + 33 bytes
constexpr std::uint16_t kGsm610BlockSamples = 320;  // two frames of 160 samples

// The most samples `bytes` of GSM 6.10 data can yield (a started block counts
// whole).
constexpr std::int64_t maxGsm610Samples(std::int64_t bytes)
{
    return (bytes + kGsm610BlockBytes - 1) / kGsm610BlockBytes * kGsm610BlockSamples;
}

// The wave format of mono GSM 6.10 at `sampleRate` frames per second.
WaveFormat gsm610Format(std::uint32_t sampleRate);
// True for mono GSM 6.10 with the 65-byte / 320-sample block framing and a
// nonzero sample rate: the only compressed format the song may use.
bool isMonoGsm610(const WaveFormat& format);
// A short description of a format for warnings: "tag 1, 2 channels, 44100 Hz".
std::string describeFormat(const WaveFormat& format);

// Decoder (and encoder, for the song tools) of GSM 6.10 in its WAV framing.
class GsmCodec {
public:
    virtual ~GsmCodec() = default;
    // Decodes `length` bytes of GSM 6.10 data in `format` into 16-bit mono PCM
    // at `destination`, writing at most `capacityBytes` bytes. Returns the
    // number of bytes produced: whole blocks only (a trailing partial block is
    // ignored), the last one cut at the capacity; 0 when `format` is not mono
    // GSM 6.10.
    virtual std::size_t decode(const WaveFormat& format, const std::uint8_t* data,
                               std::size_t length, std::int16_t* destination,
                               std::size_t capacityBytes) = 0;
    // Encodes `count` samples as GSM 6.10 blocks (the last block padded with
    // silence) and returns the data; `format` receives its wave format.
    virtual std::vector<std::uint8_t> encode(const std::int16_t* samples, std::size_t count,
                                             std::uint32_t sampleRate, WaveFormat& format) = 0;
};

}  // namespace korvo

// The song's wave-format records and the GSM 6.10 format checks
// (platform/gsm_codec.h).
#include "platform/gsm_codec.h"

#include <cstdio>

#include "runtime/byte_order.h"

namespace korvo {

WaveFormat WaveFormat::read(const std::uint8_t* bytes)
{
    WaveFormat f;
    f.formatTag = loadLe16(bytes);
    f.channels = loadLe16(bytes + 2);
    f.samplesPerSecond = loadLe32(bytes + 4);
    f.averageBytesPerSecond = loadLe32(bytes + 8);
    f.blockAlign = loadLe16(bytes + 12);
    f.bitsPerSample = loadLe16(bytes + 14);
    f.extraSize = loadLe16(bytes + 16);
    f.samplesPerBlock = loadLe16(bytes + 18);
    return f;
}

void WaveFormat::write(std::uint8_t* bytes) const
{
    storeLe16(bytes, formatTag);
    storeLe16(bytes + 2, channels);
    storeLe32(bytes + 4, samplesPerSecond);
    storeLe32(bytes + 8, averageBytesPerSecond);
    storeLe16(bytes + 12, blockAlign);
    storeLe16(bytes + 14, bitsPerSample);
    storeLe16(bytes + 16, extraSize);
    storeLe16(bytes + 18, samplesPerBlock);
}

WaveFormat gsm610Format(std::uint32_t sampleRate)
{
    WaveFormat f;
    f.formatTag = kGsm610FormatTag;
    f.channels = 1;
    f.samplesPerSecond = sampleRate;
    f.averageBytesPerSecond = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sampleRate) *
                                                         kGsm610BlockBytes / kGsm610BlockSamples);
    f.blockAlign = kGsm610BlockBytes;
    f.bitsPerSample = 0;
    f.extraSize = 2;  // the samples-per-block field
    f.samplesPerBlock = kGsm610BlockSamples;
    return f;
}

bool isMonoGsm610(const WaveFormat& f)
{
    return f.formatTag == kGsm610FormatTag && f.channels == 1 && f.samplesPerSecond != 0 &&
           f.blockAlign == kGsm610BlockBytes && f.samplesPerBlock == kGsm610BlockSamples;
}

std::string describeFormat(const WaveFormat& f)
{
    char text[160];
    std::snprintf(text, sizeof text, "tag %u, %u channel%s, %u Hz, block %u bytes / %u samples",
                  f.formatTag, f.channels, f.channels == 1 ? "" : "s", f.samplesPerSecond,
                  f.blockAlign, f.samplesPerBlock);
    return text;
}

}  // namespace korvo

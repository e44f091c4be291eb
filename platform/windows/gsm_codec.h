// GSM 6.10 in its WAV framing (format tag 49) on Windows, through the Audio
// Compression Manager: the decoder the sample instruments use for the song's
// compressed samples, and the encoder the song tools use to write them. The
// codec is the first installed ACM driver that offers mono GSM 6.10 at
// 44,100 frames per second.
#pragma once

#include "platform/gsm_codec.h"

namespace korvo {

class AcmGsmCodec final : public GsmCodec {
public:
    std::size_t decode(const WaveFormat& format, const std::uint8_t* data, std::size_t length,
                       std::int16_t* destination, std::size_t capacityBytes) override;
    std::vector<std::uint8_t> encode(const std::int16_t* samples, std::size_t count,
                                     std::uint32_t sampleRate, WaveFormat& format) override;

    // True when an installed ACM driver offers mono GSM 6.10.
    static bool available();
};

}  // namespace korvo

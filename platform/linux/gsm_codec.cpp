// libgsm in WAV49 mode packs each 65-byte block as two frames of 160 samples:
// the encoder writes 32 then 33 bytes, the decoder reads 33 then 32. Each
// encode or decode run gets its own libgsm state, since the two frames of a
// block share a nibble that the state carries between them.
#include "platform/linux/gsm_codec.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace korvo {

namespace {

constexpr std::size_t kFrameSamples = kGsm610BlockSamples / 2;

struct GsmDeleter {
    void operator()(gsm_state* state) const { gsm_destroy(state); }
};
using GsmHandle = std::unique_ptr<gsm_state, GsmDeleter>;

GsmHandle createWav49State()
{
    GsmHandle state(gsm_create());
    if (state) {
        int on = 1;
        gsm_option(state.get(), GSM_OPT_WAV49, &on);
    }
    return state;
}

}  // namespace

std::size_t LibGsmCodec::decode(const WaveFormat& format, const std::uint8_t* data,
                                std::size_t length, std::int16_t* destination,
                                std::size_t capacityBytes)
{
    if (!isMonoGsm610(format) || data == nullptr || destination == nullptr) return 0;
    GsmHandle state = createWav49State();
    if (!state) return 0;
    std::size_t capacity = capacityBytes / 2;  // in samples
    std::size_t produced = 0;
    gsm_byte block[kGsm610BlockBytes];
    gsm_signal pcm[kGsm610BlockSamples];
    for (std::size_t at = 0; at + kGsm610BlockBytes <= length && produced < capacity;
         at += kGsm610BlockBytes) {
        // libgsm takes non-const input; decode from a copy of the block.
        std::memcpy(block, data + at, kGsm610BlockBytes);
        if (gsm_decode(state.get(), block, pcm) != 0 ||
            gsm_decode(state.get(), block + 33, pcm + kFrameSamples) != 0)
            break;  // a corrupt frame ends the sample
        std::size_t take = std::min<std::size_t>(kGsm610BlockSamples, capacity - produced);
        std::memcpy(destination + produced, pcm, take * sizeof(std::int16_t));
        produced += take;
    }
    return produced * 2;
}

std::vector<std::uint8_t> LibGsmCodec::encode(const std::int16_t* samples, std::size_t count,
                                              std::uint32_t sampleRate, WaveFormat& format)
{
    format = gsm610Format(sampleRate);
    std::size_t blocks = (count + kGsm610BlockSamples - 1) / kGsm610BlockSamples;
    std::vector<std::uint8_t> out(blocks * kGsm610BlockBytes);
    GsmHandle state = createWav49State();
    if (!state) return {};
    gsm_signal pcm[kGsm610BlockSamples];
    for (std::size_t b = 0; b < blocks; ++b) {
        std::size_t first = b * kGsm610BlockSamples;
        std::size_t take = std::min<std::size_t>(kGsm610BlockSamples, count - first);
        std::memcpy(pcm, samples + first, take * sizeof(std::int16_t));
        std::fill(pcm + take, pcm + kGsm610BlockSamples, gsm_signal{0});
        gsm_byte* block = out.data() + b * kGsm610BlockBytes;
        gsm_encode(state.get(), pcm, block);
        gsm_encode(state.get(), pcm + kFrameSamples, block + 32);
    }
    return out;
}

}  // namespace korvo

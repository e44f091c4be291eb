// Float to 16-bit conversion and the shared render step (see pcm.h).
#include "synth/output/pcm.h"

namespace korvo {

void convertToPcm16(const float* in, std::int16_t* out, std::size_t samples, std::uint8_t gain)
{
    const double g = gain;
    for (std::size_t i = 0; i < samples; ++i) {
        const double v = g * static_cast<double>(in[i]) * 127.0;
        std::int16_t s;
        if (v >= 32767.0)
            s = 32767;
        else if (v <= -32768.0)
            s = -32768;
        else if (v == v)
            s = static_cast<std::int16_t>(v);  // truncates toward zero
        else
            s = 0;  // NaN
        out[i] = s;
    }
}

int renderPcmBlock(Sequencer& sequencer, int available, float* block, std::int16_t* pcm)
{
    const int frames = sequencer.blockFrames(available);
    if (frames > 0) {
        sequencer.renderBlock(block, frames);
        convertToPcm16(block, pcm, 2 * static_cast<std::size_t>(frames), sequencer.masterGain());
    }
    sequencer.finishBlock(frames);
    return frames;
}

}  // namespace korvo

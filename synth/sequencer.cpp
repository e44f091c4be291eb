// Row advance and block mixing (see sequencer.h).
#include "synth/sequencer.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define KORVO_HAVE_MXCSR 1
#endif

namespace korvo {

namespace {

// Treats denormal inputs and results as zero while the devices render, on
// every render path alike (live, offline, tests), so decaying tails cost no
// more than any other signal and every path gives the same bits. Where the
// processor has no such mode the devices' 1e-24 additions do the job.
class FlushDenormals {
public:
#ifdef KORVO_HAVE_MXCSR
    FlushDenormals() : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | 0x8040);
    }  // FTZ | DAZ
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#endif
};

}  // namespace

Sequencer::~Sequencer() = default;

void Sequencer::finishConstruction(int maxBlockFrames)
{
    maxBlockFrames_ = maxBlockFrames;
    const std::size_t perChannel = static_cast<std::size_t>(2 * maxBlockFrames) * 2;
    buffers_.reset(new float[perChannel * channels_.size()]());
    for (std::size_t c = 0; c < channels_.size(); ++c)
        channels_[c].buffer = buffers_.get() + c * perChannel;

    const int n = channelCount();
    routeStart_.assign(n + 1, 0);
    for (const Route& r : routes_) ++routeStart_[r.source + 1];
    for (int c = 0; c < n; ++c) routeStart_[c + 1] += routeStart_[c];
    routesBySource_.resize(routes_.size());
    std::vector<std::uint32_t> fill(routeStart_.begin(), routeStart_.end() - 1);
    for (const Route& r : routes_) routesBySource_[fill[r.source]++] = r;
}

void Sequencer::advanceRow()
{
    for (std::size_t c = 1; c < channels_.size(); ++c) channels_[c].device->nextRow();
    if (rowCounter_ < trackEntries_) {
        if (trackGain_[rowCounter_] != 255) masterGain_ = trackGain_[rowCounter_];
        if (trackRowsPerBeat_[rowCounter_] != 255) rowsPerBeat_ = trackRowsPerBeat_[rowCounter_];
        if (trackTempo_[rowCounter_] != 255) tempo_ = trackTempo_[rowCounter_];
        samplesPerRow_ = samplesPerRowFor(tempo_, rowsPerBeat_);
    }
    ++rowCounter_;
    framesLeftInRow_ = samplesPerRow_;
}

void Sequencer::renderBlock(float* out, int frames)
{
    frames = std::clamp(frames, 0, maxBlockFrames_);
    FlushDenormals flush;
    const std::size_t floats = static_cast<std::size_t>(frames) * 2;
    for (Channel& c : channels_) {
        std::memset(c.buffer, 0, floats * sizeof(float));
        c.hasSignal = false;
    }
    const int last = channelCount() - 1;  // the final order entry (the master bus) is not rendered
    for (int i = 0; i < last; ++i) {
        const int ch = order_[i];
        Channel& c = channels_[ch];
        bool run;
        switch (c.role) {
            case DeviceRole::Instrument:
                run = (c.firstRow <= rowCounter_ && rowCounter_ <= c.lastRow) || c.hasSignal;
                break;
            case DeviceRole::AlwaysOn:
                run = true;
                break;
            default:
                run = c.hasSignal;
                break;
        }
        if (!run || !c.device->render(c.buffer, frames, 1.0f)) continue;
        for (std::uint32_t r = routeStart_[ch]; r < routeStart_[ch + 1]; ++r) {
            const Route& route = routesBySource_[r];
            const float gain = static_cast<float>(route.level / 255.0);
            Channel& d = channels_[route.destination];
            const float* src = c.buffer;
            float* dst = d.buffer;
            for (std::size_t k = 0; k < floats; ++k) dst[k] += src[k] * gain;
            d.hasSignal = true;
        }
    }
    std::memcpy(out, channels_[0].buffer, floats * sizeof(float));
}

int Sequencer::blockFrames(int available) const
{
    return std::max(0, std::min({available, framesLeftInRow_, maxBlockFrames_}));
}

void Sequencer::finishBlock(int frames)
{
    framesLeftInRow_ -= frames;
    if (framesLeftInRow_ <= 0) advanceRow();
}

}  // namespace korvo

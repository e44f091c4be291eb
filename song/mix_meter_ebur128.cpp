// The mix checks' loudness meter on libebur128 (see mix_meter.h).
#include <ebur128.h>

#include <cmath>

#include "song/mix_meter.h"

namespace korvo::song {

struct MixMeter::State {
    // The meter is made for two channels at 44,100 Hz with both integrated and short-term
    // measurement; ebur128_init can return null, and then add does nothing and both readings give
    // -infinity.
    ebur128_state* meter = ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_S);
    ~State()
    {
        if (meter != nullptr) ebur128_destroy(&meter);
    }
};

MixMeter::MixMeter() : state_(std::make_unique<State>()) {}
MixMeter::~MixMeter() = default;

void MixMeter::add(const std::int16_t* pcm, std::size_t frames)
{
    if (state_->meter != nullptr) ebur128_add_frames_short(state_->meter, pcm, frames);
}

double MixMeter::integrated() const
{
    double value = -HUGE_VAL;
    // A missing meter or any failing library call yields -infinity, the same value the header
    // promises when nothing is loud enough to measure.
    if (state_->meter == nullptr ||
        ebur128_loudness_global(state_->meter, &value) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return value;
}

double MixMeter::shortTerm() const
{
    double value = -HUGE_VAL;
    if (state_->meter == nullptr ||
        ebur128_loudness_shortterm(state_->meter, &value) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return value;
}

}  // namespace korvo::song

// The mix checks' loudness meter on our own EBU R 128 meter (see mix_meter.h).
#include "song/loudness_meter.h"
#include "song/mix_meter.h"

namespace korvo::song {

struct MixMeter::State {
    LoudnessMeter meter{44100};
};

MixMeter::MixMeter() : state_(std::make_unique<State>()) {}
MixMeter::~MixMeter() = default;

void MixMeter::add(const std::int16_t* pcm, std::size_t frames)
{
    state_->meter.addFrames(pcm, frames);
}

double MixMeter::integrated() const { return state_->meter.integrated(); }
double MixMeter::shortTerm() const { return state_->meter.shortTerm(); }

}  // namespace korvo::song

// The drum synthesizer (see drum_synth.h).
#include "synth/drum_synth.h"

namespace korvo {

namespace {

constexpr float kStep = 21.5f;  // table Hz per frequency unit (sounding at half of it)

}  // namespace

DrumSynth::DrumSynth(const ChannelRecord& record, SynthContext& context)
    : PatternDevice(record), context_(context)
{
}

bool DrumSynth::render(float* out, int frames, float level)
{
    using P = DrumSynthParameter;
    const std::uint8_t* p = params_;
    if (p[P::Kick] != 0) {
        kick_.amplitude = p[P::Kick] / 255.0f;
        kick_.phase = kick_.pitchPosition = kick_.position = 0.0f;
        kick_.pitchRate = curveRate(p[P::KickPitchTime]);
        kick_.rate = curveRate(p[P::KickTime]);
        params_[P::Kick] = 0;
    }
    if (p[P::Snare] != 0) {
        snare_.amplitude = p[P::Snare] / 255.0f;
        snare_.phase = snare_.pitchPosition = snare_.position = 0.0f;
        snare_.share = p[P::SnareTone] / 256.0f;
        snare_.pitchRate = curveRate(p[P::SnarePitchTime]);
        snare_.rate = curveRate(p[P::SnareTime]);
        params_[P::Snare] = 0;
    }
    if (p[P::Hat] != 0) {
        hat_.amplitude = p[P::Hat] / 255.0f;
        hat_.position = 0.0f;
        hat_.rate = curveRate(p[P::HatTime]);
        params_[P::Hat] = 0;
    }
    const float kickStart = p[P::KickSweep] * kStep, kickSettled = p[P::KickPitch] * kStep,
                snareTone = p[P::SnarePitch] * kStep;
    bool running = false;
    float kickFrequency = 0.0f, snareFrequency = 0.0f;
    for (int i = 0; i < frames; ++i) {
        if (i % 8 == 0) {
            kickFrequency =
                kickSettled + (kickSettled - kickStart) *
                                  decayCurve(p[P::KickPitchShape] * 256u, kick_.pitchPosition);
            snareFrequency =
                snareTone * decayCurve(p[P::SnarePitchShape] * 256u, snare_.pitchPosition);
        }
        float k = 0.0f, h = 0.0f, s = 0.0f;
        if (kick_.position <= 1.0f) {
            k = kick_.amplitude * decayCurve(p[P::KickShape] * 256u, kick_.position) *
                tableOsc(0, kick_.phase);
            running = true;
        }
        if (hat_.position <= 1.0f) {
            h = hat_.amplitude * decayCurve(p[P::HatShape] * 256u, hat_.position) *
                (context_.nextNoise() - 0.5f) * 2.0f;
            running = true;
        }
        if (snare_.position <= 1.0f) {
            float noise = (context_.nextNoise() - 0.5f) * 2.0f;
            s = snare_.amplitude * decayCurve(p[P::SnareShape] * 256u, snare_.position) *
                ((1.0f - snare_.share) * noise + snare_.share * tableOsc(0, snare_.phase));
            running = true;
        }
        out[2 * i] = out[2 * i + 1] = (h + k + s) * level;

        kick_.pitchPosition += kick_.pitchRate;
        kick_.position += kick_.rate;
        kick_.phase += kickFrequency * 0.5f / 44100.0f;
        snare_.pitchPosition += snare_.pitchRate;
        snare_.position += snare_.rate;
        snare_.phase += snareFrequency * 0.5f / 44100.0f;
        hat_.position += hat_.rate;
    }
    return running;
}

std::unique_ptr<Device> makeDrumSynth(const ChannelRecord& record, SynthContext& context)
{
    return std::make_unique<DrumSynth>(record, context);
}

}  // namespace korvo

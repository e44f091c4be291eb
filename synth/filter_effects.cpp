// The filter and waveshaping effects (see filter_effects.h). Samples are
// processed as the interleaved sequence left, right, left, ... unless a
// device keeps separate state per channel.
#include "synth/filter_effects.h"

#include <cmath>

#include "synth/effect_level.h"

namespace korvo {

bool Clipper::render(float* buffer, int frames, float level)
{
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    float ceiling = params_[1] / 255.0f;
    float drive = params_[0] / 25.5f + 1.0f;
    for (int i = 0; i < 2 * frames; ++i) {
        float d = drive * (buffer[i] / level);
        d = std::min(d, ceiling);
        buffer[i] = level * std::max(d, -ceiling);
    }
    return true;
}

void FilterEffect::onRow(const std::uint8_t* row)
{
    if (row[1] == 255 && row[2] == 255) return;
    left_.set(params_[1] * 172.94118f, params_[2] / 255.0f);
    right_.f = left_.f;
    right_.damping = left_.damping;
}

bool FilterEffect::render(float* buffer, int frames, float)
{
    int mode = params_[0];
    for (int i = 0; i < frames; ++i) {
        buffer[2 * i] = left_.process(buffer[2 * i], mode);
        buffer[2 * i + 1] = right_.process(buffer[2 * i + 1], mode);
    }
    return true;
}

bool Saturator::render(float* buffer, int frames, float level)
{
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    float knee = params_[0] / 255.0f;
    float ratio = params_[1] == 0 ? 1.0f : static_cast<float>(params_[1]);
    float gain = params_[2] / 255.0f * 20.0f;
    for (int i = 0; i < 2 * frames; ++i) {
        float c = buffer[i] / level;
        float d = std::fabs(c);
        if (d > knee) d = knee + (d - knee) / ratio;
        buffer[i] = level * d * gain * (c < 0.0f ? -1.0f : 1.0f);
    }
    return true;
}

void Equalizer::onRow(const std::uint8_t* row)
{
    if (row[3] != 255 || row[4] != 255) bands_[0].set(params_[3] * 2.0f, params_[4] / 255.0f);
    if (row[5] != 255 || row[6] != 255)
        bands_[1].set(params_[5] / 255.0f * 44100.0f, params_[6] / 255.0f);
    if (row[7] != 255 || row[8] != 255)
        bands_[2].set(params_[7] / 255.0f * 44100.0f, params_[8] / 255.0f);
}

bool Equalizer::render(float* buffer, int frames, float)
{
    // Per band: the filter mode whose output a cut keeps, and the one a boost adds.
    static constexpr int kCutMode[3] = {2, 4, 1};    // high-pass, notch, low-pass
    static constexpr int kBoostMode[3] = {1, 3, 2};  // low-pass, band-pass, high-pass
    for (int i = 0; i < 2 * frames; ++i) {
        float x = buffer[i];
        for (int band = 0; band < 3; ++band) {
            int g = params_[band];
            if (g <= 128) {
                float f = bands_[band].process(x, kCutMode[band]);
                x = f + (x - f) * static_cast<float>(g) / 128.0f;
            } else {
                x = x + bands_[band].process(x, kBoostMode[band]) * static_cast<float>(g - 128) /
                            127.0f * 20.0f;
            }
        }
        buffer[i] = x;
    }
    return true;
}

bool Wavefolder::render(float* buffer, int frames, float level)
{
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    float t = params_[1] / 255.0f;
    float k = params_[2] / 255.0f;
    float drive = params_[0] / 2.55f + 1.0f;
    for (int i = 0; i < 2 * frames; ++i) {
        float e = (buffer[i] / level) * drive;
        if (t == 0.0f) {
            // The fold range is empty: everything folds onto 0.
            e = 0.0f;
        } else {
            if (e > t) {
                float m = k * std::fmod(k * (e - t), 2.0f * t);
                e = std::fabs(t - m);
            }
            if (e < -t) {
                float m = k * std::fmod(k * (-t - e), 2.0f * t);
                e = -std::fabs(t - m);
            }
        }
        buffer[i] = level * e;
    }
    return true;
}

std::unique_ptr<Device> makeClipper(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Clipper>(r);
}
std::unique_ptr<Device> makeFilterEffect(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<FilterEffect>(r);
}
std::unique_ptr<Device> makeSaturator(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Saturator>(r);
}
std::unique_ptr<Device> makeEqualizer(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Equalizer>(r);
}
std::unique_ptr<Device> makeWavefolder(const ChannelRecord& r, SynthContext&)
{
    return std::make_unique<Wavefolder>(r);
}

}  // namespace korvo

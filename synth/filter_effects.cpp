// The filter and waveshaping effects (see filter_effects.h). Samples are
// processed as the interleaved sequence left, right, left, ... unless a
// device keeps separate state per channel.
#include "synth/filter_effects.h"

#include <cmath>

#include "synth/effect_level.h"

namespace korvo {

// Each sample is divided by the render level, multiplied by the drive, clamped to plus or minus
// the ceiling and scaled back. Example: Drive 51 gives 51 / 25.5 + 1 = 3, Ceiling 128 gives about
// 0.502, so a nominal 0.25 becomes 0.75 and is clipped to 0.502.
bool Clipper::render(float* buffer, int frames, float level)
{
    using P = ClipperParameter;
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    // A Ceiling of 0 clamps every sample to 0, so the block renders silent.
    float ceiling = params_[P::Ceiling] / 255.0f;
    // Drive bytes 0 ... 255 map to a drive of 1 ... 11.
    float drive = params_[P::Drive] / 25.5f + 1.0f;
    for (int i = 0; i < 2 * frames; ++i) {
        float d = drive * (buffer[i] / level);
        d = std::min(d, ceiling);
        buffer[i] = level * std::max(d, -ceiling);
    }
    return true;
}

// A row recomputes the coefficients when it carries either byte (not 255), and both values are
// then taken from params_.
void FilterEffect::onRow(const std::uint8_t* row)
{
    using P = FilterEffectParameter;
    if (row[P::Cutoff] == 255 && row[P::Resonance] == 255) return;
    // 172.94118 is about 44100 / 255, so the cutoff byte spans 0 ... 44100 Hz. Example: byte 128
    // asks for about 22136 Hz.
    left_.set(params_[P::Cutoff] * 172.94118f, params_[P::Resonance] / 255.0f);
    // Copying the coefficients instead of calling set gives both channels one design and leaves
    // the right channel's filter state untouched.
    right_.f = left_.f;
    right_.damping = left_.damping;
}

// The filter is linear, so the level is not needed; modes outside 1 ... 4 pass the input through
// Svf::process unchanged.
bool FilterEffect::render(float* buffer, int frames, float)
{
    using P = FilterEffectParameter;
    int mode = params_[P::Mode];
    for (int i = 0; i < frames; ++i) {
        buffer[2 * i] = left_.process(buffer[2 * i], mode);
        buffer[2 * i + 1] = right_.process(buffer[2 * i + 1], mode);
    }
    return true;
}

// Magnitudes above the knee grow only by 1 / ratio, then the gain of up to 20 applies and the sign
// is restored. Example: knee 0.5, ratio 2, c = 0.9 gives d = 0.5 + 0.4 / 2 = 0.7, and Gain 51
// (gain 4) gives 2.8.
bool Saturator::render(float* buffer, int frames, float level)
{
    using P = SaturatorParameter;
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    float knee = params_[P::Knee] / 255.0f;
    float ratio = params_[P::Ratio] == 0 ? 1.0f : static_cast<float>(params_[P::Ratio]);
    float gain = params_[P::Gain] / 255.0f * 20.0f;
    for (int i = 0; i < 2 * frames; ++i) {
        float c = buffer[i] / level;
        float d = std::fabs(c);
        if (d > knee) d = knee + (d - knee) / ratio;
        buffer[i] = level * d * gain * (c < 0.0f ? -1.0f : 1.0f);
    }
    return true;
}

// Each band is redesigned only when the row carries its frequency or its resonance. The low band's
// frequency is byte times 2, so 0 ... 510 Hz; the middle and high bands span 0 ... 44100 Hz.
void Equalizer::onRow(const std::uint8_t* row)
{
    using P = EqualizerParameter;
    if (row[P::LowFrequency] != 255 || row[P::LowResonance] != 255)
        bands_[0].set(params_[P::LowFrequency] * 2.0f, params_[P::LowResonance] / 255.0f);
    if (row[P::MidFrequency] != 255 || row[P::MidResonance] != 255)
        bands_[1].set(params_[P::MidFrequency] / 255.0f * 44100.0f,
                      params_[P::MidResonance] / 255.0f);
    if (row[P::HighFrequency] != 255 || row[P::HighResonance] != 255)
        bands_[2].set(params_[P::HighFrequency] / 255.0f * 44100.0f,
                      params_[P::HighResonance] / 255.0f);
}

// render indexes the gains as LowGain + band, so the three gain bytes must be adjacent and in this
// order.
static_assert(EqualizerParameter::MidGain == EqualizerParameter::LowGain + 1 &&
              EqualizerParameter::HighGain == EqualizerParameter::LowGain + 2);

bool Equalizer::render(float* buffer, int frames, float)
{
    using P = EqualizerParameter;
    // Per band: the filter mode whose output a cut keeps, and the one a boost adds.
    static constexpr int kCutMode[3] = {2, 4, 1};    // high-pass, notch, low-pass
    // The bands run in series: the low band's output feeds the middle band. With a cut, g = 128
    // leaves x unchanged and g = 0 keeps only the filtered part, for example the high-pass for the
    // low band. With a boost, g = 255 adds 20 times the band's output.
    static constexpr int kBoostMode[3] = {1, 3, 2};  // low-pass, band-pass, high-pass
    for (int i = 0; i < 2 * frames; ++i) {
        float x = buffer[i];
        for (int band = 0; band < 3; ++band) {
            int g = params_[P::LowGain + band];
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

// After normalising and a drive of 1 ... 101, any excess over the threshold is scaled by k,
// wrapped modulo 2t, scaled again and reflected from t. Example: t = 0.5, k = 1, e = 0.8 gives m =
// 0.3 and e = 0.2. With k = 0, e becomes t, which is a hard clip.
bool Wavefolder::render(float* buffer, int frames, float level)
{
    using P = WavefolderParameter;
    if (silencedByZeroLevel(buffer, frames, level)) return true;
    float t = params_[P::Threshold] / 255.0f;
    float k = params_[P::Fold] / 255.0f;
    float drive = params_[P::Drive] / 2.55f + 1.0f;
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
            // After a positive fold e is at least 0, so this branch only reaches inputs below -t.
            if (e < -t) {
                float m = k * std::fmod(k * (-t - e), 2.0f * t);
                e = -std::fabs(t - m);
            }
        }
        buffer[i] = level * e;
    }
    return true;
}

// These effects draw nothing from the context, so every factory ignores it.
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

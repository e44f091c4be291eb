// The parameter bytes of the filter and waveshaping effects (see
// synth/filter_effects.h and synth/parameters.h).
#pragma once

#include "synth/parameters.h"

namespace korvo {

// Clipper (type 2): symmetric hard clip after a drive.
struct ClipperParameter {
    static constexpr int kType = 2;
    enum : int {
        Drive,  // 1 ... 11
        Ceiling,
        Count
    };
};

inline constexpr ParameterInfo kClipperParameters[] = {
    {ClipperParameter::Drive, "drive", ParameterKind::Byte},
    {ClipperParameter::Ceiling, "ceiling", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<ClipperParameter> =
    kClipperParameters;
static_assert(parameterTableFits<ClipperParameter>());

// FilterEffect (type 4): a state-variable filter per channel; the
// coefficients are set only by rows that carry the cutoff or the resonance.
struct FilterEffectParameter {
    static constexpr int kType = 4;
    enum : int {
        Mode,  // 0 bypass, 1 low, 2 high, 3 band, 4 notch
        Cutoff,
        Resonance,
        Count
    };
};

inline constexpr ParameterInfo kFilterEffectParameters[] = {
    {FilterEffectParameter::Mode, "mode", ParameterKind::SvfMode},
    {FilterEffectParameter::Cutoff, "cutoff", ParameterKind::Byte},
    {FilterEffectParameter::Resonance, "resonance", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<FilterEffectParameter> =
    kFilterEffectParameters;
static_assert(parameterTableFits<FilterEffectParameter>());

// Saturator (type 6): soft knee compression and gain.
struct SaturatorParameter {
    static constexpr int kType = 6;
    enum : int {
        Knee,
        Ratio,  // above the knee; 0 acts as 1
        Gain,   // up to 20
        Count
    };
};

inline constexpr ParameterInfo kSaturatorParameters[] = {
    {SaturatorParameter::Knee, "knee", ParameterKind::Byte},
    {SaturatorParameter::Ratio, "ratio", ParameterKind::Byte},
    {SaturatorParameter::Gain, "gain", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<SaturatorParameter> =
    kSaturatorParameters;
static_assert(parameterTableFits<SaturatorParameter>());

// Equalizer (type 9): three bands, each a gain (0 ... 128 cuts towards the
// band's filtered part, above boosts) and a filter's frequency and resonance.
struct EqualizerParameter {
    static constexpr int kType = 9;
    enum : int {
        LowGain,
        MidGain,
        HighGain,
        LowFrequency,
        LowResonance,
        MidFrequency,
        MidResonance,
        HighFrequency,
        HighResonance,
        Count
    };
};

inline constexpr ParameterInfo kEqualizerParameters[] = {
    {EqualizerParameter::LowGain, "low-gain", ParameterKind::Byte},
    {EqualizerParameter::MidGain, "mid-gain", ParameterKind::Byte},
    {EqualizerParameter::HighGain, "high-gain", ParameterKind::Byte},
    {EqualizerParameter::LowFrequency, "low-freq", ParameterKind::Byte},
    {EqualizerParameter::LowResonance, "low-res", ParameterKind::Byte},
    {EqualizerParameter::MidFrequency, "mid-freq", ParameterKind::Byte},
    {EqualizerParameter::MidResonance, "mid-res", ParameterKind::Byte},
    {EqualizerParameter::HighFrequency, "high-freq", ParameterKind::Byte},
    {EqualizerParameter::HighResonance, "high-res", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<EqualizerParameter> =
    kEqualizerParameters;
static_assert(parameterTableFits<EqualizerParameter>());

// Wavefolder (type 15): folds the driven signal back at a threshold.
struct WavefolderParameter {
    static constexpr int kType = 15;
    enum : int {
        Drive,
        Threshold,  // 0 folds everything to silence
        Fold,       // fold gain
        Count
    };
};

inline constexpr ParameterInfo kWavefolderParameters[] = {
    {WavefolderParameter::Drive, "drive", ParameterKind::Byte},
    {WavefolderParameter::Threshold, "threshold", ParameterKind::Byte},
    {WavefolderParameter::Fold, "fold", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<WavefolderParameter> =
    kWavefolderParameters;
static_assert(parameterTableFits<WavefolderParameter>());

}  // namespace korvo

// The parameter bytes of the filter and waveshaping effects (see
// synth/filter_effects.h and synth/parameters.h).
#pragma once

#include "synth/parameters.h"

namespace korvo {

// Clipper (type 2): symmetric hard clip after a drive.
struct ClipperParameter {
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
static_assert(parameterTableFits(kClipperParameters, 2));

// FilterEffect (type 4): a state-variable filter per channel; the
// coefficients are set only by rows that carry the cutoff or the resonance.
struct FilterEffectParameter {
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
static_assert(parameterTableFits(kFilterEffectParameters, 4));

// Saturator (type 6): soft knee compression and gain.
struct SaturatorParameter {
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
static_assert(parameterTableFits(kSaturatorParameters, 6));

// Equalizer (type 9): three bands, each a gain (0 ... 128 cuts towards the
// band's filtered part, above boosts) and a filter's frequency and resonance.
struct EqualizerParameter {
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
static_assert(parameterTableFits(kEqualizerParameters, 9));

// Wavefolder (type 15): folds the driven signal back at a threshold.
struct WavefolderParameter {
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
static_assert(parameterTableFits(kWavefolderParameters, 15));

}  // namespace korvo

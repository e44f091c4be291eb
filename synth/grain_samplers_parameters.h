// The parameter bytes of the granular samplers, GrainSampler (type 21) and
// BankGrainSampler (23); see synth/grain_samplers.h and synth/parameters.h.
// Both start alike; the bank type adds the rate spread before the two
// envelopes (the grains' and the voice's: attack, decay, sustain, hold,
// release).
#pragma once

#include "synth/parameters.h"

namespace korvo {

// Byte indices of the song type; updateFromParameters reads the first six through these even for
// the bank type, which stays valid because static_asserts in grain_samplers.cpp check that the
// names through PanSpread match in both tables and pin the envelope offsets.
struct GrainSamplerParameter {
    static constexpr int kType = 21;
    enum : int {
        // Frames between grain starts: byte/255 × 88,199 + 1, so 0 gives 1 frame and 255 gives
        // 88,200.
        Interval,  // between grains
        // Maps 0..255 onto sample 1 .. count − 2 as the voice's centre.
        Position,  // centre of the grains in the sample
        // byte/255 × 44,100 samples; a grain starts within half of that on either side of the
        // centre, clamped to the sample.
        Spread,    // of the position
        // byte/255; with VolumeSpread s a grain's volume lies between centre − s and centre,
        // clamped to 0..1.
        Volume,    // centre
        VolumeSpread,
        // A grain's pan is 0.5 shifted by up to half of byte/255 either way, giving gains sqrt(1 −
        // pan) and sqrt(pan).
        PanSpread,
        // Attack, decay, hold and release bytes follow a quartic curve from 1 frame (0) to 441,000
        // frames (255); the sustain byte is byte/255.
        GrainAttack,
        GrainDecay,
        GrainSustain,
        GrainHold,
        GrainRelease,
        // The voice envelope, converted the same way, starts five bytes after the grain envelope.
        Attack,
        Decay,
        Sustain,
        Hold,
        Release,
        Count
    };
};

inline constexpr ParameterInfo kGrainSamplerParameters[] = {
    {GrainSamplerParameter::Interval, "interval", ParameterKind::Byte},
    {GrainSamplerParameter::Position, "position", ParameterKind::Byte},
    {GrainSamplerParameter::Spread, "spread", ParameterKind::Byte},
    {GrainSamplerParameter::Volume, "volume", ParameterKind::Byte},
    {GrainSamplerParameter::VolumeSpread, "volume-spread", ParameterKind::Byte},
    {GrainSamplerParameter::PanSpread, "pan-spread", ParameterKind::Byte},
    {GrainSamplerParameter::GrainAttack, "grain-attack", ParameterKind::Byte},
    {GrainSamplerParameter::GrainDecay, "grain-decay", ParameterKind::Byte},
    {GrainSamplerParameter::GrainSustain, "grain-sustain", ParameterKind::Byte},
    {GrainSamplerParameter::GrainHold, "grain-hold", ParameterKind::Byte},
    {GrainSamplerParameter::GrainRelease, "grain-release", ParameterKind::Byte},
    {GrainSamplerParameter::Attack, "attack", ParameterKind::Byte},
    {GrainSamplerParameter::Decay, "decay", ParameterKind::Byte},
    {GrainSamplerParameter::Sustain, "sustain", ParameterKind::Byte},
    {GrainSamplerParameter::Hold, "hold", ParameterKind::Byte},
    {GrainSamplerParameter::Release, "release", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<GrainSamplerParameter> =
    kGrainSamplerParameters;
static_assert(parameterTableFits<GrainSamplerParameter>());

// Bank type: the same first six bytes, then RateSpread, which moves both envelopes one byte later.
struct BankGrainSamplerParameter {
    static constexpr int kType = 23;
    enum : int {
        Interval,
        Position,
        Spread,
        Volume,
        VolumeSpread,
        PanSpread,
        // byte/255 × 0.1; each grain's pitch ratio varies by up to half of that either way around
        // the note's ratio.
        RateSpread,
        GrainAttack,
        GrainDecay,
        GrainSustain,
        GrainHold,
        GrainRelease,
        Attack,
        Decay,
        Sustain,
        Hold,
        Release,
        Count
    };
};

inline constexpr ParameterInfo kBankGrainSamplerParameters[] = {
    {BankGrainSamplerParameter::Interval, "interval", ParameterKind::Byte},
    {BankGrainSamplerParameter::Position, "position", ParameterKind::Byte},
    {BankGrainSamplerParameter::Spread, "spread", ParameterKind::Byte},
    {BankGrainSamplerParameter::Volume, "volume", ParameterKind::Byte},
    {BankGrainSamplerParameter::VolumeSpread, "volume-spread", ParameterKind::Byte},
    {BankGrainSamplerParameter::PanSpread, "pan-spread", ParameterKind::Byte},
    {BankGrainSamplerParameter::RateSpread, "rate-spread", ParameterKind::Byte},
    {BankGrainSamplerParameter::GrainAttack, "grain-attack", ParameterKind::Byte},
    {BankGrainSamplerParameter::GrainDecay, "grain-decay", ParameterKind::Byte},
    {BankGrainSamplerParameter::GrainSustain, "grain-sustain", ParameterKind::Byte},
    {BankGrainSamplerParameter::GrainHold, "grain-hold", ParameterKind::Byte},
    {BankGrainSamplerParameter::GrainRelease, "grain-release", ParameterKind::Byte},
    {BankGrainSamplerParameter::Attack, "attack", ParameterKind::Byte},
    {BankGrainSamplerParameter::Decay, "decay", ParameterKind::Byte},
    {BankGrainSamplerParameter::Sustain, "sustain", ParameterKind::Byte},
    {BankGrainSamplerParameter::Hold, "hold", ParameterKind::Byte},
    {BankGrainSamplerParameter::Release, "release", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<BankGrainSamplerParameter> =
    kBankGrainSamplerParameters;
static_assert(parameterTableFits<BankGrainSamplerParameter>());

}  // namespace korvo

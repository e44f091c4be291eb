// The parameter bytes of SuperSynth (type 20); see synth/parameters.h. The
// unison count, three oscillators (wave, level, transpose), the unison
// detune, the biquad filter (type, cutoff, Q), the amplitude envelope and the
// filter envelope (attack, decay, sustain, hold, release; the filter's with
// its depth), the LFO (rate, depth), the glide time and the stereo blend.
#pragma once

#include "synth/parameters.h"

namespace korvo {

// Gives each SuperSynth parameter byte its position in a row and describes each byte to the shared
// parameter code. The unnamed enum numbers the bytes from 0, so Unison is byte 0 and Stereo is
// byte 28, and Count (29) is the number of bytes. kSuperSynthParameters pairs each position with
// its text name and its ParameterKind, in enum order. The parameterTable specialization publishes
// that array as a span keyed by this struct, and the static_assert has parameterTableFits check it
// when the header is compiled. kType ties this layout to device type 20.
struct SuperSynthParameter {
    static constexpr int kType = 20;
    enum : int {
        Unison,
        Osc1Wave,
        Osc1Level,
        Osc1Transpose,
        Osc2Wave,
        Osc2Level,
        Osc2Transpose,
        Osc3Wave,
        Osc3Level,
        Osc3Transpose,
        Detune,
        Filter,
        Cutoff,
        Resonance,
        Attack,
        Decay,
        Sustain,
        Hold,
        Release,
        FilterAttack,
        FilterDecay,
        FilterSustain,
        FilterHold,
        FilterRelease,
        FilterDepth,
        LfoRate,
        LfoDepth,
        Glide,
        Stereo,
        // Count is not a byte of its own: it equals the number of enumerators before it, 29, and
        // stays right only while new bytes are inserted above it.
        Count
    };
};

// There is one entry per enumerator before Count. The three wave bytes use the FunctionWave kind,
// where WaveSynth's use TableWave, and the transposes are Signed.
inline constexpr ParameterInfo kSuperSynthParameters[] = {
    {SuperSynthParameter::Unison, "unison", ParameterKind::Byte},
    {SuperSynthParameter::Osc1Wave, "osc1-wave", ParameterKind::FunctionWave},
    {SuperSynthParameter::Osc1Level, "osc1-level", ParameterKind::Byte},
    {SuperSynthParameter::Osc1Transpose, "osc1-transpose", ParameterKind::Signed},
    {SuperSynthParameter::Osc2Wave, "osc2-wave", ParameterKind::FunctionWave},
    {SuperSynthParameter::Osc2Level, "osc2-level", ParameterKind::Byte},
    {SuperSynthParameter::Osc2Transpose, "osc2-transpose", ParameterKind::Signed},
    {SuperSynthParameter::Osc3Wave, "osc3-wave", ParameterKind::FunctionWave},
    {SuperSynthParameter::Osc3Level, "osc3-level", ParameterKind::Byte},
    {SuperSynthParameter::Osc3Transpose, "osc3-transpose", ParameterKind::Signed},
    {SuperSynthParameter::Detune, "detune", ParameterKind::Byte},
    {SuperSynthParameter::Filter, "filter", ParameterKind::BiquadType},
    {SuperSynthParameter::Cutoff, "cutoff", ParameterKind::Byte},
    {SuperSynthParameter::Resonance, "resonance", ParameterKind::Byte},
    {SuperSynthParameter::Attack, "attack", ParameterKind::Byte},
    {SuperSynthParameter::Decay, "decay", ParameterKind::Byte},
    {SuperSynthParameter::Sustain, "sustain", ParameterKind::Byte},
    {SuperSynthParameter::Hold, "hold", ParameterKind::Byte},
    {SuperSynthParameter::Release, "release", ParameterKind::Byte},
    {SuperSynthParameter::FilterAttack, "fenv-attack", ParameterKind::Byte},
    {SuperSynthParameter::FilterDecay, "fenv-decay", ParameterKind::Byte},
    {SuperSynthParameter::FilterSustain, "fenv-sustain", ParameterKind::Byte},
    {SuperSynthParameter::FilterHold, "fenv-hold", ParameterKind::Byte},
    {SuperSynthParameter::FilterRelease, "fenv-release", ParameterKind::Byte},
    {SuperSynthParameter::FilterDepth, "fenv-depth", ParameterKind::Byte},
    {SuperSynthParameter::LfoRate, "lfo-rate", ParameterKind::Byte},
    {SuperSynthParameter::LfoDepth, "lfo-depth", ParameterKind::Byte},
    {SuperSynthParameter::Glide, "glide", ParameterKind::Byte},
    {SuperSynthParameter::Stereo, "stereo", ParameterKind::Byte},
};
// Specializing the variable template lets generic code find this table from the parameter struct
// alone.
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<SuperSynthParameter> =
    kSuperSynthParameters;
static_assert(parameterTableFits<SuperSynthParameter>());

}  // namespace korvo

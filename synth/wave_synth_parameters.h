// The parameter bytes of WaveSynth (type 7) and BlitSynth (type 17); see
// synth/parameters.h. Both play two oscillators through an amplitude envelope
// and a state-variable filter with its own envelope; BlitSynth's oscillators
// are band-limited saws, so it has no wave or level bytes.
#pragma once

#include "synth/parameters.h"

namespace korvo {

// Byte positions in a WaveSynth row, numbered from 0. Count (17) is the number of bytes, and kType
// ties this layout to device type 7.
struct WaveSynthParameter {
    static constexpr int kType = 7;
    enum : int {
        Fine,   // pitch in tenths of a semitone, 128 = none
        Wave1,  // wavetables
        Wave2,
        Level1,
        Level2,
        Detune,  // of oscillator 2
        Attack,
        Decay,
        Sustain,
        Hold,
        Release,
        Filter,  // state-variable filter mode
        Cutoff,
        Resonance,
        EnvelopeTime,  // the filter envelope
        EnvelopeShape,
        EnvelopeDepth,
        Count
    };
};

// One entry per enumerator, in enum order, giving each byte its text name and kind. The filter
// byte is an SvfMode and the wave bytes are TableWave.
inline constexpr ParameterInfo kWaveSynthParameters[] = {
    {WaveSynthParameter::Fine, "fine", ParameterKind::Signed},
    {WaveSynthParameter::Wave1, "wave1", ParameterKind::TableWave},
    {WaveSynthParameter::Wave2, "wave2", ParameterKind::TableWave},
    {WaveSynthParameter::Level1, "level1", ParameterKind::Byte},
    {WaveSynthParameter::Level2, "level2", ParameterKind::Byte},
    {WaveSynthParameter::Detune, "detune", ParameterKind::Signed},
    {WaveSynthParameter::Attack, "attack", ParameterKind::Byte},
    {WaveSynthParameter::Decay, "decay", ParameterKind::Byte},
    {WaveSynthParameter::Sustain, "sustain", ParameterKind::Byte},
    {WaveSynthParameter::Hold, "hold", ParameterKind::Byte},
    {WaveSynthParameter::Release, "release", ParameterKind::Byte},
    {WaveSynthParameter::Filter, "filter", ParameterKind::SvfMode},
    {WaveSynthParameter::Cutoff, "cutoff", ParameterKind::Byte},
    {WaveSynthParameter::Resonance, "resonance", ParameterKind::Byte},
    {WaveSynthParameter::EnvelopeTime, "env-time", ParameterKind::Byte},
    {WaveSynthParameter::EnvelopeShape, "env-shape", ParameterKind::Byte},
    {WaveSynthParameter::EnvelopeDepth, "env-depth", ParameterKind::Byte},
};
// Lets generic code find the table from the parameter struct; the static_assert below has
// parameterTableFits check it at compile time.
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<WaveSynthParameter> =
    kWaveSynthParameters;
static_assert(parameterTableFits<WaveSynthParameter>());

// Holds the same bytes in the same order without Wave1, Wave2, Level1 and Level2, so every later
// position moves. Detune is byte 1 here against byte 5 in WaveSynth, and Count is 13.
struct BlitSynthParameter {
    static constexpr int kType = 17;
    enum : int {
        // Same meaning as WaveSynth's Fine: tenths of a semitone counted from 128.
        Fine,
        // Shifts oscillator 2 by up to a semitone on either side of 128, as in WaveSynth.
        Detune,
        Attack,
        Decay,
        Sustain,
        Hold,
        Release,
        Filter,
        Cutoff,
        Resonance,
        EnvelopeTime,
        EnvelopeShape,
        EnvelopeDepth,
        Count
    };
};

// The names and kinds match WaveSynth's for every byte the two types share.
inline constexpr ParameterInfo kBlitSynthParameters[] = {
    {BlitSynthParameter::Fine, "fine", ParameterKind::Signed},
    {BlitSynthParameter::Detune, "detune", ParameterKind::Signed},
    {BlitSynthParameter::Attack, "attack", ParameterKind::Byte},
    {BlitSynthParameter::Decay, "decay", ParameterKind::Byte},
    {BlitSynthParameter::Sustain, "sustain", ParameterKind::Byte},
    {BlitSynthParameter::Hold, "hold", ParameterKind::Byte},
    {BlitSynthParameter::Release, "release", ParameterKind::Byte},
    {BlitSynthParameter::Filter, "filter", ParameterKind::SvfMode},
    {BlitSynthParameter::Cutoff, "cutoff", ParameterKind::Byte},
    {BlitSynthParameter::Resonance, "resonance", ParameterKind::Byte},
    {BlitSynthParameter::EnvelopeTime, "env-time", ParameterKind::Byte},
    {BlitSynthParameter::EnvelopeShape, "env-shape", ParameterKind::Byte},
    {BlitSynthParameter::EnvelopeDepth, "env-depth", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<BlitSynthParameter> =
    kBlitSynthParameters;
static_assert(parameterTableFits<BlitSynthParameter>());

}  // namespace korvo

// The parameter bytes of MonoSynth (type 3); see synth/parameters.h. Its row
// holds one note byte after them (0 none, 255 note off).
#pragma once

#include "synth/parameters.h"

namespace korvo {

struct MonoSynthParameter {
    static constexpr int kType = 3;
    enum : int {
        Wave1,  // wavetables of oscillators 1 and 2; Wave1 starts at saw
        Wave2,
        Level1,
        Level2,
        Detune,  // of oscillator 2
        Filter,  // state-variable filter mode
        Cutoff,
        Resonance,
        EnvelopeTime,  // the filter envelope's (0: over after one frame)
        EnvelopeDepth,
        Count
    };
};

inline constexpr ParameterInfo kMonoSynthParameters[] = {
    {MonoSynthParameter::Wave1, "wave1", ParameterKind::TableWave},
    {MonoSynthParameter::Wave2, "wave2", ParameterKind::TableWave},
    {MonoSynthParameter::Level1, "level1", ParameterKind::Byte},
    {MonoSynthParameter::Level2, "level2", ParameterKind::Byte},
    {MonoSynthParameter::Detune, "detune", ParameterKind::Signed},
    {MonoSynthParameter::Filter, "filter", ParameterKind::SvfMode},
    {MonoSynthParameter::Cutoff, "cutoff", ParameterKind::Byte},
    {MonoSynthParameter::Resonance, "resonance", ParameterKind::Byte},
    {MonoSynthParameter::EnvelopeTime, "env-time", ParameterKind::Byte},
    {MonoSynthParameter::EnvelopeDepth, "env-depth", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<MonoSynthParameter> =
    kMonoSynthParameters;
static_assert(parameterTableFits<MonoSynthParameter>(1));  // the note byte ends the block

}  // namespace korvo

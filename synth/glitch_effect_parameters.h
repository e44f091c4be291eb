// The parameter bytes of GlitchEffect (type 19); see synth/glitch_effect.h and
// synth/parameters.h. Zero periods (gate, repeat, crush-hold, stretch-segment)
// act as 1.
#pragma once

#include "synth/parameters.h"

namespace korvo {

struct GlitchEffectParameter {
    static constexpr int kType = 19;
    enum : int {
        Mode,            // a trigger: selects a mode at the next render
        Gate,            // gate half period, × 88 frames
        Repeat,          // repeat length, × 88 frames
        RepeatStyle,     // 0 loop, 1 ping-pong
        CrushBits,       // crusher quantum 2^value / 65536
        CrushHold,       // crusher hold, frames
        StretchSpeed,    // value / 254
        StretchSegment,  // × 8 frames
        Count
    };
};

inline constexpr ParameterInfo kGlitchEffectParameters[] = {
    {GlitchEffectParameter::Mode, "mode", ParameterKind::GlitchMode},
    {GlitchEffectParameter::Gate, "gate", ParameterKind::Byte},
    {GlitchEffectParameter::Repeat, "repeat", ParameterKind::Byte},
    {GlitchEffectParameter::RepeatStyle, "repeat-style", ParameterKind::RepeatStyle},
    {GlitchEffectParameter::CrushBits, "crush-bits", ParameterKind::Byte},
    {GlitchEffectParameter::CrushHold, "crush-hold", ParameterKind::Byte},
    {GlitchEffectParameter::StretchSpeed, "stretch-speed", ParameterKind::Byte},
    {GlitchEffectParameter::StretchSegment, "stretch-segment", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<GlitchEffectParameter> =
    kGlitchEffectParameters;
static_assert(parameterTableFits<GlitchEffectParameter>());

}  // namespace korvo

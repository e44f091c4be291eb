// The parameter bytes of DrumSynth (type 1); see synth/parameters.h. The
// kick's sweep (start term and settled frequency) with its pitch curve and
// amplitude curve (each a time and a shape), the snare's tone frequency and
// share with its pitch and amplitude curves, the hat's amplitude curve; then
// the three triggers, whose value is the hit's loudness (0: no hit). A time
// byte of 0 makes that curve last one frame. Frequencies count in units of
// 21.5 Hz of table frequency; the phase steps at half of it, as in every
// oscillator, so a unit sounds as 10.75 Hz.
#pragma once

#include "synth/parameters.h"

namespace korvo {

struct DrumSynthParameter {
    static constexpr int kType = 1;
    enum : int {
        KickSweep,
        KickPitch,
        KickPitchTime,
        KickPitchShape,
        KickTime,
        KickShape,
        SnarePitch,
        SnareTone,
        SnarePitchTime,
        SnarePitchShape,
        SnareTime,
        SnareShape,
        HatTime,
        HatShape,
        Kick,  // triggers
        Snare,
        Hat,
        Count
    };
};

inline constexpr ParameterInfo kDrumSynthParameters[] = {
    {DrumSynthParameter::KickSweep, "kick-sweep", ParameterKind::Byte},
    {DrumSynthParameter::KickPitch, "kick-pitch", ParameterKind::Byte},
    {DrumSynthParameter::KickPitchTime, "kick-pitch-time", ParameterKind::Byte},
    {DrumSynthParameter::KickPitchShape, "kick-pitch-shape", ParameterKind::Byte},
    {DrumSynthParameter::KickTime, "kick-time", ParameterKind::Byte},
    {DrumSynthParameter::KickShape, "kick-shape", ParameterKind::Byte},
    {DrumSynthParameter::SnarePitch, "snare-pitch", ParameterKind::Byte},
    {DrumSynthParameter::SnareTone, "snare-tone", ParameterKind::Byte},
    {DrumSynthParameter::SnarePitchTime, "snare-pitch-time", ParameterKind::Byte},
    {DrumSynthParameter::SnarePitchShape, "snare-pitch-shape", ParameterKind::Byte},
    {DrumSynthParameter::SnareTime, "snare-time", ParameterKind::Byte},
    {DrumSynthParameter::SnareShape, "snare-shape", ParameterKind::Byte},
    {DrumSynthParameter::HatTime, "hat-time", ParameterKind::Byte},
    {DrumSynthParameter::HatShape, "hat-shape", ParameterKind::Byte},
    {DrumSynthParameter::Kick, "kick", ParameterKind::Byte},
    {DrumSynthParameter::Snare, "snare", ParameterKind::Byte},
    {DrumSynthParameter::Hat, "hat", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<DrumSynthParameter> =
    kDrumSynthParameters;
static_assert(parameterTableFits<DrumSynthParameter>());

}  // namespace korvo

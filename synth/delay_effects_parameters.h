// The parameter bytes of the delay-line effects (see synth/delay_effects.h and
// synth/parameters.h).
#pragma once

#include "synth/parameters.h"

namespace korvo {

// StereoDelay (type 5): per channel dry and wet levels, a delay of
// the byte × 340 frames (0 acts as a one-frame line) and feedback.
struct StereoDelayParameter {
    static constexpr int kType = 5;
    enum : int {
        DryLeft,
        DryRight,
        WetLeft,
        WetRight,
        DelayLeft,
        DelayRight,
        Unused6,  // read by nothing
        Unused7,
        FeedbackLeft,
        FeedbackRight,
        Count
    };
};

inline constexpr ParameterInfo kStereoDelayParameters[] = {
    {StereoDelayParameter::DryLeft, "dry-left", ParameterKind::Byte},
    {StereoDelayParameter::DryRight, "dry-right", ParameterKind::Byte},
    {StereoDelayParameter::WetLeft, "wet-left", ParameterKind::Byte},
    {StereoDelayParameter::WetRight, "wet-right", ParameterKind::Byte},
    {StereoDelayParameter::DelayLeft, "delay-left", ParameterKind::Byte},
    {StereoDelayParameter::DelayRight, "delay-right", ParameterKind::Byte},
    {StereoDelayParameter::Unused6, "unused-6", ParameterKind::Byte},
    {StereoDelayParameter::Unused7, "unused-7", ParameterKind::Byte},
    {StereoDelayParameter::FeedbackLeft, "feedback-left", ParameterKind::Byte},
    {StereoDelayParameter::FeedbackRight, "feedback-right", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<StereoDelayParameter> =
    kStereoDelayParameters;
static_assert(parameterTableFits<StereoDelayParameter>());

// Flanger (type 8): a modulated delay on the left input, mixed into both
// channels by mode.
struct FlangerParameter {
    static constexpr int kType = 8;
    enum : int {
        Rate,   // LFO rate, 0 ... 10 Hz
        Depth,  // in frames
        Mode,  // 0 wet only, 1 add, 2 subtract, 3 wet minus dry, 4 ring modulation, others pass the
               // signal
        Count
    };
};

inline constexpr ParameterInfo kFlangerParameters[] = {
    {FlangerParameter::Rate, "rate", ParameterKind::Byte},
    {FlangerParameter::Depth, "depth", ParameterKind::Byte},
    {FlangerParameter::Mode, "mode", ParameterKind::FlangerMode},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<FlangerParameter> =
    kFlangerParameters;
static_assert(parameterTableFits<FlangerParameter>());

// CombReverb (type 16): eight feedback combs that both channels feed in turn.
struct CombReverbParameter {
    static constexpr int kType = 16;
    enum : int {
        Dry,
        Wet,
        Room,
        CombMix,
        Unused4,  // read by nothing
        Count
    };
};

inline constexpr ParameterInfo kCombReverbParameters[] = {
    {CombReverbParameter::Dry, "dry", ParameterKind::Byte},
    {CombReverbParameter::Wet, "wet", ParameterKind::Byte},
    {CombReverbParameter::Room, "room", ParameterKind::Byte},
    {CombReverbParameter::CombMix, "comb-mix", ParameterKind::Byte},
    {CombReverbParameter::Unused4, "unused-4", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<CombReverbParameter> =
    kCombReverbParameters;
static_assert(parameterTableFits<CombReverbParameter>());

// Reverb (type 22): eight damped combs in parallel, then four all-passes.
struct ReverbParameter {
    static constexpr int kType = 22;
    enum : int {
        Dry,
        Wet,  // squared
        Damping,
        Allpass,  // all-pass feedback
        Room,     // comb feedback
        Count
    };
};

inline constexpr ParameterInfo kReverbParameters[] = {
    {ReverbParameter::Dry, "dry", ParameterKind::Byte},
    {ReverbParameter::Wet, "wet", ParameterKind::Byte},
    {ReverbParameter::Damping, "damping", ParameterKind::Byte},
    {ReverbParameter::Allpass, "allpass", ParameterKind::Byte},
    {ReverbParameter::Room, "room", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<ReverbParameter> = kReverbParameters;
static_assert(parameterTableFits<ReverbParameter>());

// Chorus (type 24): up to six modulated delay voices per channel with feedback.
struct ChorusParameter {
    static constexpr int kType = 24;
    enum : int {
        Dry,
        Wet,
        Delay,  // base delay
        Depth,
        Feedback,
        Rate,    // LFO rate
        Phase,   // stereo phase
        Voices,  // 0 silences the channel; above 6 uses the six voices
        Count
    };
};

inline constexpr ParameterInfo kChorusParameters[] = {
    {ChorusParameter::Dry, "dry", ParameterKind::Byte},
    {ChorusParameter::Wet, "wet", ParameterKind::Byte},
    {ChorusParameter::Delay, "delay", ParameterKind::Byte},
    {ChorusParameter::Depth, "depth", ParameterKind::Byte},
    {ChorusParameter::Feedback, "feedback", ParameterKind::Byte},
    {ChorusParameter::Rate, "rate", ParameterKind::Byte},
    {ChorusParameter::Phase, "phase", ParameterKind::Byte},
    {ChorusParameter::Voices, "voices", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<ChorusParameter> = kChorusParameters;
static_assert(parameterTableFits<ChorusParameter>());

// DampedComb (type 25): a feedback comb with a one-pole low-pass in its loop.
struct DampedCombParameter {
    static constexpr int kType = 25;
    enum : int {
        Length,  // the byte × 8 + 1 frames
        Feedback,
        Damping,
        Count
    };
};

inline constexpr ParameterInfo kDampedCombParameters[] = {
    {DampedCombParameter::Length, "length", ParameterKind::Byte},
    {DampedCombParameter::Feedback, "feedback", ParameterKind::Byte},
    {DampedCombParameter::Damping, "damping", ParameterKind::Byte},
};
template <>
inline constexpr std::span<const ParameterInfo> parameterTable<DampedCombParameter> =
    kDampedCombParameters;
static_assert(parameterTableFits<DampedCombParameter>());

}  // namespace korvo

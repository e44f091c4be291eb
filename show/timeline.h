// The show's fixed sequence: seven scenes on the music clock, each faded in and
// out with its own reflection strength and tint, plus the corruption ramp of
// the last scene and the title-card overlay window. The table is data; the
// functions turn a music time into the values the frame loop and the
// post-processing chain read each frame.
#pragma once

#include <array>
#include <cstdint>

#include "scene/math/vector.h"

namespace korvo {

// Which scene program an entry is drawn with.
enum class SceneProgram { Material, Corruption };

struct TimelineEntry {
    std::uint32_t startMs;  // inclusive
    std::uint32_t endMs;    // exclusive
    int scene;              // play-order scene number, 1..7
    float fadeIn;           // part of the span, from its start, that fades in
    float fadeOut;          // part of the span, before its end, that fades out
    float reflectionAlpha;
    Vector4 tint;
    SceneProgram program;
};

extern const std::array<TimelineEntry, 7> kTimeline;

// Values that live for the whole run. The timeline writes blend, reflection
// alpha, tint and the corruption distance; the rest are constants of the chain.
struct FrameParameters {
    float blend = 1.0f;
    float reflectionAlpha = 0.3f;
    Vector4 tint{0.01f, 0.6f, 1.0f, 1.0f};
    float corruptionDistance = 1.0f;

    static constexpr Vector3 kCorruptionCentre{0.0f, 1.212f, 0.0f};
    static constexpr float kCorruptionDistortion = 1.0f;
    static constexpr float kCorruptionDistortionScale = 4.0f;
    static constexpr float kCorruptionVertexDisplacement = 0.04f;
    static constexpr float kCorruptionNormalMap = 0.0f;
    static constexpr float kReflectionStepSize = 1.0f;
    static constexpr float kReflectionFadeBias = 8.0f;
    static constexpr float kBlurBaseWidth = 1.0f;
    static constexpr float kSharpenStrength = 0.1f;
    static constexpr float kDesaturation = 0.6f;
    static constexpr float kInterlaceFrequency = 2000.0f;
    static constexpr float kInterlaceStrength = 0.3f;
    static constexpr float kNoiseStrength = 0.3f;
    static constexpr float kBrightness = 1.5f;
    static constexpr float kBendPower = 0.04f;
    static constexpr float kBendSpread = 0.01f;
};

struct ActiveEntry {
    const TimelineEntry* entry = nullptr;  // null: nothing is drawn this frame
    float progress = 0.0f;                 // 0..1 within the entry
};

// Picks the entry playing at `ms` and updates the blend factor; reflection
// alpha and tint are taken from an entry only during its fade-in and keep
// their values otherwise. With no entry active every value is kept.
ActiveEntry chooseActiveEntry(std::uint32_t ms, FrameParameters& parameters);

// Distance of the corruption front at `timeMs`: 0 until 142588 ms, 14 from
// 158117 ms, linear between. Stored in the parameters and returned.
float updateCorruption(float timeMs, FrameParameters& parameters);

struct OverlayState {
    bool shown = false;
    float blend = 0.0f;
};

// The title card is shown from 28235 through 33881 ms with short fades.
OverlayState overlayBlend(std::uint32_t ms, float timeMs);

// "fNoiseTime" of the film pass and "fBlurWidth" of blur level 1..3.
inline float filmNoiseTime(float timeMs)
{
    return timeMs / 100.0f;
}
inline float blurWidth(int level)
{
    return FrameParameters::kBlurBaseWidth / 100.0f * level;
}

}  // namespace korvo

#include "show/timeline.h"

#include "runtime/runtime.h"

namespace korvo {

namespace {
constexpr Vector4 kCoolTint{0.01f, 0.6f, 1.0f, 1.0f};
constexpr Vector4 kRedTint{1.0f, 0.0f, 0.0f, 1.0f};
}  // namespace

// Times are whole song rows at 85 BPM and 4 rows per beat (row * 60000 / 340).
const std::array<TimelineEntry, 7> kTimeline = {{
    // startMs  endMs  scene fadeIn fadeOut reflection tint program
    {0, 22588, 1, 0.3f, 0.1f, 1.0f, kCoolTint, SceneProgram::Material},
    {22588, 45176, 2, 0.1f, 0.1f, 0.5f, kCoolTint, SceneProgram::Material},
    {45176, 67764, 3, 0.1f, 0.1f, 0.3f, kCoolTint, SceneProgram::Material},
    {67764, 90352, 4, 0.1f, 0.1f, 1.0f, kCoolTint, SceneProgram::Material},
    {90352, 112941, 5, 0.1f, 0.1f, 0.5f, kCoolTint, SceneProgram::Material},
    {112941, 135529, 6, 0.1f, 0.1f, 1.0f, kCoolTint, SceneProgram::Material},
    {135529, 169411, 7, 0.1f, 0.3f, 1.0f, kRedTint, SceneProgram::Corruption},
}};

ActiveEntry chooseActiveEntry(std::uint32_t ms, FrameParameters& parameters)
{
    ActiveEntry active;
    // Every entry is tested; with this table at most one matches.
    for (const TimelineEntry& entry : kTimeline) {
        if (!(entry.startMs <= ms && ms < entry.endMs)) continue;
        active.entry = &entry;
        float p = static_cast<float>(ms - entry.startMs) /
                  static_cast<float>(entry.endMs - entry.startMs);
        active.progress = p;
        parameters.blend = 1.0f;
        if (p < entry.fadeIn) {
            parameters.blend = p / entry.fadeIn;
            parameters.reflectionAlpha = entry.reflectionAlpha;
            parameters.tint = entry.tint;
        }
        if (p > 1.0f - entry.fadeOut) parameters.blend = (1.0f - p) / entry.fadeOut;
    }
    return active;
}

float updateCorruption(float timeMs, FrameParameters& parameters)
{
    parameters.corruptionDistance = ramp(timeMs, 142588, 158117) * 14.0f;
    return parameters.corruptionDistance;
}

OverlayState overlayBlend(std::uint32_t ms, float timeMs)
{
    OverlayState state;
    // One unsigned comparison covers 28235 <= ms <= 33881.
    state.shown = ms - 28235u <= 5646u;
    if (!state.shown) return state;
    state.blend = 1.0f;
    if (ms < 28941) state.blend = ramp(timeMs, 28235, 28941);
    if (ms > 33705) state.blend = 1.0f - ramp(timeMs, 33705, 33882);
    return state;
}

}  // namespace korvo

#include "show/timeline.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Timeline, EntriesFollowEachOtherOnWholeRows)
{
    for (std::size_t i = 0; i < kTimeline.size(); ++i) {
        const TimelineEntry& e = kTimeline[i];
        EXPECT_EQ(e.scene, int(i) + 1);
        EXPECT_EQ(e.startMs, (i * 128) * 60000 / 340) << i;
        if (i + 1 < kTimeline.size()) {
            EXPECT_EQ(e.endMs, kTimeline[i + 1].startMs);
        }
    }
    EXPECT_EQ(kTimeline.back().endMs, 960u * 60000 / 340);
    EXPECT_EQ(kTimeline.back().program, SceneProgram::Corruption);
}

TEST(Timeline, EntrySelectionTable)
{
    struct Case {
        std::uint32_t ms;
        int scene;  // 0: none
        float progress, blend, alpha;
    };
    // Run in order over one FrameParameters, as the frame loop does.
    const Case cases[] = {
        {0, 1, 0.0f, 0.0f, 1.0f},
        {6776, 1, 6776.0f / 22588, 6776.0f / 22588 / 0.3f, 1.0f},
        {6777, 1, 6777.0f / 22588, 1.0f, 1.0f},
        {20329, 1, 20329.0f / 22588, 1.0f, 1.0f},
        {20330, 1, 20330.0f / 22588, (1.0f - 20330.0f / 22588) / 0.1f, 1.0f},
        {22588, 2, 0.0f, 0.0f, 0.5f},
        {45176, 3, 0.0f, 0.0f, 0.3f},
        {60000, 3, float(60000 - 45176) / 22588, 1.0f, 0.3f},
        {67764, 4, 0.0f, 0.0f, 1.0f},
        {136000, 7, float(136000 - 135529) / 33882, float(136000 - 135529) / 33882 / 0.1f, 1.0f},
        {169410, 7, float(169410 - 135529) / 33882, (1.0f - float(33881) / 33882) / 0.3f, 1.0f},
    };
    FrameParameters params;
    for (const Case& c : cases) {
        ActiveEntry a = chooseActiveEntry(c.ms, params);
        ASSERT_NE(a.entry, nullptr) << c.ms;
        EXPECT_EQ(a.entry->scene, c.scene) << c.ms;
        EXPECT_FLOAT_EQ(a.progress, c.progress) << c.ms;
        EXPECT_FLOAT_EQ(params.blend, c.blend) << c.ms;
        EXPECT_FLOAT_EQ(params.reflectionAlpha, c.alpha) << c.ms;
    }
    EXPECT_EQ(params.tint.x, 1.0f);  // scene 7's red, latched during its fade-in

    // After the last entry nothing is drawn and every value is kept.
    FrameParameters before = params;
    for (std::uint32_t ms : {169411u, 171999u, 4000000000u}) {
        EXPECT_EQ(chooseActiveEntry(ms, params).entry, nullptr);
        EXPECT_EQ(params.blend, before.blend);
        EXPECT_EQ(params.reflectionAlpha, before.reflectionAlpha);
        EXPECT_EQ(params.tint.x, before.tint.x);
    }
}

TEST(Timeline, AlphaAndTintLatchOnlyDuringFadeIn)
{
    FrameParameters params;
    EXPECT_EQ(params.reflectionAlpha, 0.3f);
    // Jumping into the middle of scene 2 (past its fade-in) keeps the initial alpha.
    chooseActiveEntry(30000, params);
    EXPECT_EQ(params.reflectionAlpha, 0.3f);
    EXPECT_EQ(params.blend, 1.0f);
    chooseActiveEntry(22600, params);
    EXPECT_EQ(params.reflectionAlpha, 0.5f);
}

TEST(Timeline, CorruptionRamp)
{
    FrameParameters params;
    EXPECT_EQ(params.corruptionDistance, 1.0f);
    struct Case {
        float timeMs, distance;
    };
    const Case cases[] = {
        {0, 0}, {142588, 0}, {(142588 + 158117) / 2.0f, 7}, {158117, 14}, {171000, 14}};
    for (const Case& c : cases) {
        EXPECT_NEAR(updateCorruption(c.timeMs, params), c.distance, 1e-3f) << c.timeMs;
        EXPECT_EQ(params.corruptionDistance, updateCorruption(c.timeMs, params));
    }
}

TEST(Timeline, OverlayWindow)
{
    struct Case {
        std::uint32_t ms;
        bool shown;
        float blend;
    };
    const Case cases[] = {
        {0, false, 0},
        {28234, false, 0},
        {28235, true, 0.0f},
        {28588, true, 353.0f / 706},
        {30000, true, 1.0f},
        {33705, true, 1.0f},
        {33881, true, 1.0f - 176.0f / 177},
        {33882, false, 0},
        {100000, false, 0},
    };
    for (const Case& c : cases) {
        OverlayState s = overlayBlend(c.ms, float(c.ms));
        EXPECT_EQ(s.shown, c.shown) << c.ms;
        if (c.shown) {
            EXPECT_FLOAT_EQ(s.blend, c.blend) << c.ms;
        }
    }
}

TEST(Timeline, TimeDrivenValues)
{
    EXPECT_FLOAT_EQ(filmNoiseTime(12345.0f), 123.45f);
    EXPECT_FLOAT_EQ(blurWidth(1), 0.01f);
    EXPECT_FLOAT_EQ(blurWidth(2), 0.02f);
    EXPECT_FLOAT_EQ(blurWidth(3), 0.03f);
}

}  // namespace
}  // namespace korvo

// The swap chain's decisions between frames: full screen entered and left
// as Alt+Enter and Alt+Tab ask, buffers resized after every change, and what
// a present's result means for the show.
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "renderer/swap_chain_policy.h"

namespace korvo {
namespace {

struct PlanCase {
    const char* name;
    SwapChainSituation situation;
    FullscreenStep step;
    bool restore, minimize, resize;
};

void PrintTo(const PlanCase& c, std::ostream* out)
{
    *out << c.name;
}

SwapChainSituation situation(bool want, bool is, bool active, bool minimized, bool stale)
{
    SwapChainSituation s;
    s.wantFullscreen = want;
    s.isFullscreen = is;
    s.active = active;
    s.minimized = minimized;
    s.buffersStale = stale;
    return s;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, StepsFollowTheChoiceAndTheForeground)
{
    const PlanCase& c = GetParam();
    const SwapChainPlan plan = planSwapChain(c.situation);
    EXPECT_EQ(plan.step, c.step);
    EXPECT_EQ(plan.restoreWindow, c.restore);
    EXPECT_EQ(plan.minimizeWindow, c.minimize);
    EXPECT_EQ(plan.resizeBuffers, c.resize);
}

constexpr FullscreenStep kNone = FullscreenStep::None, kEnter = FullscreenStep::Enter,
                         kLeave = FullscreenStep::Leave;

//                      want   is     active minim. stale      step    restore minim. resize
INSTANTIATE_TEST_SUITE_P(
    Situations, PlanTest,
    ::testing::Values(
        PlanCase{"window_unchanged", situation(false, false, true, false, false), kNone, false, false, false},
        PlanCase{"window_resized", situation(false, false, true, false, true), kNone, false, false, true},
        PlanCase{"window_in_background", situation(false, false, false, false, false), kNone, false, false, false},
        PlanCase{"alt_enter_from_window", situation(true, false, true, false, false), kEnter, false, false, true},
        PlanCase{"alt_enter_from_full_screen", situation(false, true, true, false, false), kLeave, false, false, true},
        PlanCase{"full_screen_steady", situation(true, true, true, false, false), kNone, false, false, false},
        PlanCase{"alt_tab_away", situation(true, true, false, false, false), kLeave, false, true, true},
        PlanCase{"alt_tab_away_system_left", situation(true, false, false, false, true), kNone, false, true, true},
        PlanCase{"waiting_minimised", situation(true, false, false, true, false), kNone, false, false, false},
        PlanCase{"back_from_taskbar", situation(true, false, true, true, true), kEnter, true, false, true},
        PlanCase{"back_not_minimised", situation(true, false, true, false, false), kEnter, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresentTest, ResultsAreJudgedAndFailuresCountedInARow)
{
    namespace r = present_result;
    int failures = 0;
    EXPECT_EQ(judgePresent(r::kOk, failures), PresentVerdict::Shown);
    EXPECT_EQ(judgePresent(0x087a0007, failures), PresentVerdict::Shown);  // another status code
    EXPECT_EQ(judgePresent(r::kOccluded, failures), PresentVerdict::Hidden);
    for (std::int32_t lost : {r::kDeviceRemoved, r::kDeviceReset, r::kDeviceHung, r::kDriverInternalError})
        EXPECT_EQ(judgePresent(lost, failures), PresentVerdict::DeviceLost) << lost;

    // Refused presents resize the buffers; a success in between starts the
    // count again; the limit in a row ends the show.
    failures = 0;
    for (int i = 1; i < kPresentFailureLimit; ++i)
        EXPECT_EQ(judgePresent(r::kInvalidCall, failures), PresentVerdict::ResizeBuffers) << i;
    EXPECT_EQ(judgePresent(r::kOk, failures), PresentVerdict::Shown);
    EXPECT_EQ(failures, 0);
    for (int i = 1; i < kPresentFailureLimit; ++i) judgePresent(r::kInvalidCall, failures);
    EXPECT_EQ(judgePresent(static_cast<std::int32_t>(0x8007000eu), failures), PresentVerdict::GiveUp);
}

}  // namespace
}  // namespace korvo

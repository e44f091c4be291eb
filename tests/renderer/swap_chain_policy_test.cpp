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

SwapChainSituation at(bool want, bool is, bool active, bool minimized, bool stale)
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
constexpr bool T = true, F = false;

// clang-format off
// name, at(want full screen, is full screen, active, minimised, buffers stale),
// step, restore, minimise, resize
INSTANTIATE_TEST_SUITE_P(
    Situations, PlanTest,
    ::testing::Values(
        PlanCase{"window_unchanged", at(F, F, T, F, F), kNone, F, F, F},
        PlanCase{"window_resized", at(F, F, T, F, T), kNone, F, F, T},
        PlanCase{"window_in_background", at(F, F, F, F, F), kNone, F, F, F},
        PlanCase{"alt_enter_from_window", at(T, F, T, F, F), kEnter, F, F, T},
        PlanCase{"alt_enter_from_full_screen", at(F, T, T, F, F), kLeave, F, F, T},
        PlanCase{"full_screen_steady", at(T, T, T, F, F), kNone, F, F, F},
        PlanCase{"alt_tab_away", at(T, T, F, F, F), kLeave, F, T, T},
        PlanCase{"alt_tab_away_system_left", at(T, F, F, F, T), kNone, F, T, T},
        PlanCase{"waiting_minimised", at(T, F, F, T, F), kNone, F, F, F},
        PlanCase{"back_from_taskbar", at(T, F, T, T, T), kEnter, T, F, T},
        PlanCase{"back_not_minimised", at(T, F, T, F, F), kEnter, F, F, T}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PresentTest, ResultsAreJudgedAndFailuresCountedInARow)
{
    namespace r = present_result;
    int failures = 0;
    EXPECT_EQ(judgePresent(r::kOk, failures), PresentVerdict::Shown);
    EXPECT_EQ(judgePresent(0x087a0007, failures), PresentVerdict::Shown);  // another status code
    EXPECT_EQ(judgePresent(r::kOccluded, failures), PresentVerdict::Hidden);
    for (std::int32_t lost :
         {r::kDeviceRemoved, r::kDeviceReset, r::kDeviceHung, r::kDriverInternalError})
        EXPECT_EQ(judgePresent(lost, failures), PresentVerdict::DeviceLost) << lost;

    // Refused presents resize the buffers; a success in between starts the
    // count again; the limit in a row ends the show.
    failures = 0;
    for (int i = 1; i < kPresentFailureLimit; ++i)
        EXPECT_EQ(judgePresent(r::kInvalidCall, failures), PresentVerdict::ResizeBuffers) << i;
    EXPECT_EQ(judgePresent(r::kOk, failures), PresentVerdict::Shown);
    EXPECT_EQ(failures, 0);
    for (int i = 1; i < kPresentFailureLimit; ++i) judgePresent(r::kInvalidCall, failures);
    EXPECT_EQ(judgePresent(static_cast<std::int32_t>(0x8007000eu), failures),
              PresentVerdict::GiveUp);
}

}  // namespace
}  // namespace korvo

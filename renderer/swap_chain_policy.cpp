// The swap chain's decisions between frames. See swap_chain_policy.h.
#include "renderer/swap_chain_policy.h"

namespace korvo {

SwapChainPlan planSwapChain(const SwapChainSituation& s)
{
    SwapChainPlan plan;
    if (s.isFullscreen && !s.wantFullscreen) {
        plan.step = FullscreenStep::Leave;
    } else if (s.wantFullscreen && !s.active) {
        // Another program took the foreground: the exclusive show gives the
        // screen back and waits minimised (the system may already have left
        // full screen itself).
        if (s.isFullscreen) plan.step = FullscreenStep::Leave;
        plan.minimizeWindow = !s.minimized;
    } else if (s.wantFullscreen && !s.isFullscreen) {
        // Active again (or Alt+Enter from a window): back into full screen.
        plan.step = FullscreenStep::Enter;
        plan.restoreWindow = s.minimized;
    }
    plan.resizeBuffers = s.buffersStale || plan.step != FullscreenStep::None;
    return plan;
}

PresentVerdict judgePresent(std::int32_t result, int& failures)
{
    namespace r = present_result;
    if (result == r::kOccluded) {
        failures = 0;
        return PresentVerdict::Hidden;
    }
    if (result == r::kDeviceRemoved || result == r::kDeviceReset || result == r::kDeviceHung ||
        result == r::kDriverInternalError)
        return PresentVerdict::DeviceLost;
    if (result >= 0) {  // S_OK and the other success codes
        failures = 0;
        return PresentVerdict::Shown;
    }
    if (++failures >= kPresentFailureLimit) return PresentVerdict::GiveUp;
    // A flip-model swap chain refuses presents until its buffers are resized
    // after a full-screen change; any other failure gets the same chance.
    return PresentVerdict::ResizeBuffers;
}

}  // namespace korvo

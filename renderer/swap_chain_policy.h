// The decisions the Direct3D 11 backend takes about its swap chain between
// frames, as plain functions: when to enter or leave exclusive full screen
// (the user's choice against what the system did, e.g. on Alt+Tab), when the
// buffers must be resized before the next present, and what a present's
// result means for the show. Kept free of Windows headers so that they are
// tested on every platform.
#pragma once

#include <cstdint>

namespace korvo {

// What the window and the swap chain look like at the start of a frame.
struct SwapChainSituation {
    bool wantFullscreen = false;  // the user's choice: the style, toggled by Alt+Enter
    bool isFullscreen = false;    // the swap chain is in full screen now
    bool active = true;           // the program has the foreground
    bool minimized = false;
    bool buffersStale = false;  // the window's size or full-screen state changed
};

enum class FullscreenStep : std::uint8_t { None, Enter, Leave };

struct SwapChainPlan {
    FullscreenStep step = FullscreenStep::None;
    bool restoreWindow = false;   // before entering: the window is minimised
    bool minimizeWindow = false;  // a full-screen show lost the foreground
    bool resizeBuffers = false;   // before the next present
};

SwapChainPlan planSwapChain(const SwapChainSituation& situation);

// The HRESULTs of a present the show tells apart (the values of dxgi.h,
// checked against it where it is included).
namespace present_result {
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kOccluded = 0x087a0001;  // DXGI_STATUS_OCCLUDED
constexpr std::int32_t kInvalidCall = static_cast<std::int32_t>(0x887a0001u);
constexpr std::int32_t kDeviceRemoved = static_cast<std::int32_t>(0x887a0005u);
constexpr std::int32_t kDeviceHung = static_cast<std::int32_t>(0x887a0006u);
constexpr std::int32_t kDeviceReset = static_cast<std::int32_t>(0x887a0007u);
constexpr std::int32_t kDriverInternalError = static_cast<std::int32_t>(0x887a0020u);
}  // namespace present_result

enum class PresentVerdict : std::uint8_t {
    Shown,          // carry on
    Hidden,         // nothing visible: sleep a little, test before presenting again
    ResizeBuffers,  // the buffers no longer fit the swap chain's state
    DeviceLost,     // the device is gone: end the show with its reason
    GiveUp,         // presents keep failing: end the show with the result
};

// Consecutive failed presents after which the show ends.
constexpr int kPresentFailureLimit = 30;

// Judges one present's result; `failures` counts the failed presents in a
// row (reset by any success).
PresentVerdict judgePresent(std::int32_t result, int& failures);

}  // namespace korvo

// The renderer's backend-free part: the queue of control keys the window
// reported, state and read-back checks before the backend's calls
// (renderer/backend.h), and the create-failure report.
#include "renderer/renderer.h"

#include <cstdio>

#include "renderer/backend.h"
#include "renderer/resources.h"

namespace korvo {

Renderer::~Renderer()
{
    destroy();
}

bool Renderer::startCreate(const DisplaySettings& settings)
{
    // Releasing first means create can be called again on a live renderer without keeping the
    // earlier window and device.
    destroy();
    failureReason_.clear();
    noDisplay_ = false;
    quitRequested_ = false;
    keyCount_ = 0;
    width_ = settings.width;
    height_ = settings.height;
    // Either side zero fails before any backend work. For example, 1920x0 returns false with the
    // reason set, with width_ and height_ already taken.
    if (width_ == 0 || height_ == 0) {
        failureReason_ = "the requested size is empty";
        return false;
    }
    return true;
}

void Renderer::queueKey(ControlKey key)
{
    // A full queue drops the new press and keeps the eight older ones, so a ninth press before any
    // takeKey is lost.
    if (keyCount_ < kMaxKeys) keys_[keyCount_++] = key;
}

ControlKey Renderer::takeKey()
{
    if (keyCount_ == 0) return ControlKey::None;
    const ControlKey key = keys_[0];
    // Shifts the rest down one place so keys_[0] always holds the oldest press.
    for (int i = 1; i < keyCount_; ++i) keys_[i - 1] = keys_[i];
    --keyCount_;
    return key;
}

void Renderer::setBlendState(const BlendState* state)
{
    if (!device_) return;
    // A null or not-yet-created state falls back to a default-built description, which has
    // blending disabled.
    backend::setBlend(*device_,
                      state && state->isCreated() ? state->description() : BlendDescription{});
}

void Renderer::setRasterState(const RasterState* state)
{
    if (!device_) return;
    backend::setRaster(*device_,
                       state && state->isCreated() ? state->description() : RasterDescription{});
}

bool Renderer::readBackBuffer(void* pixels, std::size_t bytes) const
{
    // The size must match exactly: 1920x1080 needs 1920*1080*4 = 8294400 bytes. Both sides are
    // widened to size_t before multiplying.
    if (!device_ || !pixels ||
        bytes != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)
        return false;
    return backend::readBackBuffer(*device_, width_, height_, pixels);
}

void reportCreateFailure(const Renderer& renderer)
{
    const std::string& reason = renderer.failureReason();
    // Without a display, only the reason is printed and no message box is attempted.
    if (renderer.noDisplay()) {
        std::fprintf(stderr, "korvo: %s\n", reason.c_str());
        return;
    }
    // An empty reason prints as "unknown reason", so the line never ends in empty parentheses.
    std::fprintf(stderr, "korvo: %s (%s)\n", kCreateFailureMessage,
                 reason.empty() ? "unknown reason" : reason.c_str());
    backend::showErrorBox(kCreateFailureCaption, kCreateFailureMessage);
}

}  // namespace korvo

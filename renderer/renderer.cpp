// The renderer's backend-free part: the queue of control keys the window
// reported, shared by every backend.
#include "renderer/renderer.h"

namespace korvo {

void Renderer::queueKey(ControlKey key)
{
    if (keyCount_ < kMaxKeys) keys_[keyCount_++] = key;
}

ControlKey Renderer::takeKey()
{
    if (keyCount_ == 0) return ControlKey::None;
    const ControlKey key = keys_[0];
    for (int i = 1; i < keyCount_; ++i) keys_[i - 1] = keys_[i];
    --keyCount_;
    return key;
}

}  // namespace korvo

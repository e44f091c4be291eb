// The loop buffer and the wall-clock device (see audio_device.h).
#include "platform/audio_device.h"

#include <chrono>

namespace korvo {

std::int64_t monotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// clear() zeroes each of the 2 * kLoopFrames samples (left and right of every frame), so the
// device starts on silence.
LoopBuffer::LoopBuffer() : samples_(new std::atomic<std::int16_t>[2 * kLoopFrames])
{
    clear();
}

void LoopBuffer::clear()
{
    for (int i = 0; i < 2 * kLoopFrames; ++i) samples_[i].store(0, std::memory_order_relaxed);
}

void LoopBuffer::write(int frame, const std::int16_t* pcm, int frames)
{
    // Indices count samples, two per frame, and wrap only on reaching the end exactly, so `frame`
    // must lie in 0 ... kLoopFrames - 1; two frames written at 88,199 fill samples
    // 176,398-176,399, then 0-1.
    int at = 2 * frame;
    for (int i = 0; i < 2 * frames; ++i) {
        samples_[at].store(pcm[i], std::memory_order_relaxed);
        if (++at == 2 * kLoopFrames) at = 0;
    }
}

void LoopBuffer::read(int frame, std::int16_t* out, int frames) const
{
    int at = 2 * frame;
    for (int i = 0; i < 2 * frames; ++i) {
        out[i] = samples_[at].load(std::memory_order_relaxed);
        if (++at == 2 * kLoopFrames) at = 0;
    }
}

bool WallClockDevice::play()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Playing again restarts the cursor at frame 0 and drops any pause.
    startNanos_ = monotonicNanos();
    pausedAt_ = -1;
    playing_ = true;
    return true;
}

void WallClockDevice::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
}

void WallClockDevice::setPaused(bool paused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = monotonicNanos();
    // A second pause keeps the first pause's time, and resuming while running changes nothing.
    if (paused && pausedAt_ < 0) {
        pausedAt_ = now;
    } else if (!paused && pausedAt_ >= 0) {
        startNanos_ += now - pausedAt_;  // the pause does not count
        pausedAt_ = -1;
    }
}

int WallClockDevice::playCursor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_) return 0;
    const std::int64_t now = pausedAt_ >= 0 ? pausedAt_ : monotonicNanos();
    // 441 / 10,000,000 is 44,100 frames per 1e9 ns; 2.5 s gives 110,250 frames, which the modulo
    // wraps to 22,050.
    const std::int64_t frames = (now - startNanos_) * 441 / 10000000;
    return static_cast<int>(frames % kLoopFrames);
}

}  // namespace korvo

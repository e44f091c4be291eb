// Render thread and music clock (see music_player.h).
#include "synth/output/music_player.h"

#include <chrono>
#include <cmath>

#include "synth/output/pcm.h"

namespace korvo {

namespace {
constexpr int kMaxFree = kLoopFrames / 2;  // a larger gap means the cursor is behind
constexpr int kClockOffsetMs = 2000;       // one loop of latency
constexpr int kDriftLimitMs = 500;
const double kFramesPerMs = static_cast<double>(44.1f);
}  // namespace

std::int32_t audibleMs(std::int32_t framesWritten, int framesFree, bool busy, int queuedFrames)
{
    const std::int64_t frame =
        std::int64_t(framesWritten) + (busy ? 0 : framesFree) - std::int64_t(queuedFrames);
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(frame) / kFramesPerMs));
}

double clockOffsetMs(int queuedFrames)
{
    // SDL2 reports the size of the block it asks for, not how much more the
    // driver and the sound server hold (ALSA's other period, a server's
    // buffer): that part of the delay is unknown here, so the clock can still
    // lead the sound by it.
    return kClockOffsetMs + queuedFrames / kFramesPerMs;
}

MusicPlayer::MusicPlayer(Clock clock) : clock_(std::move(clock))
{
    clockOrigin_ = clock_();
}

MusicPlayer::~MusicPlayer()
{
    stop();
}

void MusicPlayer::start(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
                        std::function<void()> onThreadStart)
{
    if (running()) return;
    if (!prepare(std::move(sequencer), std::move(device))) return;
    clockOrigin_ = clock_();  // the clock counts from the thread's creation
    // stopState is 0 before the thread exists, so a stop requested at once is never lost.
    thread_ = std::thread(&MusicPlayer::renderThread, this, std::move(onThreadStart));
}

bool MusicPlayer::prepare(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device)
{
    if (running()) return false;
    clockOrigin_ = clock_();
    elapsedSeconds_ = 0.0;
    driftMs_ = 0;
    if (!sequencer || !device) {
        failed_ = true;
        queued_ = 0;
        return false;
    }
    failed_ = false;
    sequencer_ = std::move(sequencer);
    device_ = std::move(device);
    queued_ = device_->queuedFrames();
    block_.reset(new float[2 * kMaxBlockFrames]());
    pcm_.reset(new std::int16_t[2 * kMaxBlockFrames]());
    tempo_ = sequencer_->tempo();
    rowsPerBeat_ = sequencer_->rowsPerBeat();
    writePos_ = 0;
    framesWritten_ = -kLoopFrames;
    stopState_ = 0;
    playFailed_ = false;
    loop_.clear();  // the device starts on silence
    return true;
}

void MusicPlayer::renderThread(std::function<void()> onThreadStart)
{
    if (onThreadStart) onThreadStart();
    if (!device_->play()) {
        playFailed_ = true;
        stopState_ = -1;
        return;
    }
    while (stopState_.load() == 0) {
        renderPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    device_->stop();
    stopState_ = -1;
}

int MusicPlayer::framesFree() const
{
    const unsigned cursor = static_cast<unsigned>(device_->playCursor());
    const unsigned free =
        (cursor - static_cast<unsigned>(writePos_.load()) + kLoopFrames) % kLoopFrames;
    return free > kMaxFree ? 0 : static_cast<int>(free);
}

void MusicPlayer::renderPass()
{
    const int frames = renderPcmBlock(*sequencer_, framesFree(), block_.get(), pcm_.get());
    if (frames > 0) {
        busy_ = true;
        const int at = writePos_.load();
        device_->write(loop_, at, pcm_.get(), frames);
        writePos_ = (at + frames) % kLoopFrames;
        framesWritten_ += frames;
        busy_ = false;
    }
    tempo_ = sequencer_->tempo();
    rowsPerBeat_ = sequencer_->rowsPerBeat();
}

void MusicPlayer::stop()
{
    if (!thread_.joinable()) return;
    int running = 0;
    stopState_.compare_exchange_strong(running, 1);  // a thread that already ended keeps -1
    while (stopState_.load() != -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread_.join();
}

MusicTime MusicPlayer::readClock()
{
    MusicTime time;
    const bool wallClockOnly = failed_ || playFailed_.load();
    std::int32_t audio = 0;
    if (!wallClockOnly) {
        const std::int32_t written = framesWritten_.load();
        const bool busy = busy_.load();
        audio = audibleMs(written, busy ? 0 : framesFree(), busy, queued_);
        if (audio <= 0) return time;
    }
    const std::int64_t now = clock_();
    elapsedSeconds_ += static_cast<double>(now - clockOrigin_) / 1e9;
    clockOrigin_ = now;
    double r = std::trunc(elapsedSeconds_ * 1000.0 - clockOffsetMs(queued_) + driftMs_);
    if (r < 0) r = 0;
    if (r > INT32_MAX) r = INT32_MAX;
    time.ms = static_cast<std::int32_t>(r);
    if (!wallClockOnly && std::abs(static_cast<std::int64_t>(time.ms) - audio) > kDriftLimitMs)
        driftMs_ += audio - time.ms;
    const std::uint32_t beats = static_cast<std::uint32_t>(time.ms) *
                                static_cast<std::uint32_t>(rowsPerBeat_.load()) *
                                static_cast<std::uint32_t>(tempo_.load());
    time.rows = static_cast<float>(beats / 60000.0);
    return time;
}

}  // namespace korvo

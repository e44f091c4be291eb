// Render thread and music clock (see music_player.h).
#include "synth/output/music_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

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

std::int64_t songFrameAt(std::int32_t ms)
{
    return std::int64_t(ms) * 441 / 10;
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
                        std::function<void()> onThreadStart, SequencerFactory factory)
{
    if (running()) return;
    if (!prepare(std::move(sequencer), std::move(device), std::move(factory))) return;
    clockOrigin_ = clock_();  // the clock counts from the thread's creation
    // stopState is 0 before the thread exists, so a stop requested at once is never lost.
    thread_ = std::thread(&MusicPlayer::renderThread, this, std::move(onThreadStart));
}

bool MusicPlayer::prepare(std::unique_ptr<Sequencer> sequencer, std::unique_ptr<AudioDevice> device,
                          SequencerFactory factory)
{
    if (running()) return false;
    stopSeekThread();
    clockOrigin_ = clock_();
    elapsedSeconds_ = 0.0;
    driftMs_ = 0;
    paused_ = false;
    held_ = MusicTime{};
    asked_ = 0;
    clockRun_ = 0;
    clockBaseMs_ = 0;
    seekAsked_ = 0;
    seekPlaying_ = 0;
    silencedFor_ = 0;
    baseMs_ = 0;
    if (!sequencer || !device) {
        failed_ = true;
        queued_ = 0;
        runOffsetMs_ = clockOffsetMs(0);
        return false;
    }
    failed_ = false;
    sequencer_ = std::move(sequencer);
    device_ = std::move(device);
    queued_ = device_->queuedFrames();
    runOffsetMs_ = clockOffsetMs(queued_);
    block_.reset(new float[2 * kMaxBlockFrames]());
    pcm_.reset(new std::int16_t[2 * kMaxBlockFrames]());
    tempo_ = sequencer_->tempo();
    rowsPerBeat_ = sequencer_->rowsPerBeat();
    writePos_ = 0;
    framesWritten_ = -kLoopFrames;
    stopState_ = 0;
    playFailed_ = false;
    device_->silence(loop_);  // the device starts on silence
    factory_ = std::move(factory);
    if (factory_) startSeekThread();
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
    if (pauseWanted_.load()) device_->setPaused(true);  // paused before the device started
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
    const int asked = seekAsked_.load(std::memory_order_acquire);
    if (asked != seekPlaying_.load(std::memory_order_relaxed)) {
        // A seek: silence from the next frames the device takes, and nothing
        // more written until the music from the target is ready.
        if (silencedFor_ != asked) {
            device_->silence(loop_);
            silencedFor_ = asked;
        }
        if (!takeSeek(asked)) return;
    }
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

bool MusicPlayer::takeSeek(int generation)
{
    std::unique_lock<std::mutex> lock(slotMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !slot_.ready || slot_.generation != generation) return false;
    if (!slot_.sequencer) {
        // The song could not be made again: the clock goes on from the
        // target without sound.
        playFailed_ = true;
    } else {
        // The prepared frames go just ahead of the cursor, behind a short
        // silence, and fill the loop up to the cursor; the render thread then
        // writes behind the cursor as before, heard right after them.
        const int cursor = device_->playCursor();
        const int at = (cursor + kSeekLeadFrames) % kLoopFrames;
        busy_ = true;
        device_->write(loop_, at, slot_.pcm.get(), slot_.frames);
        writePos_ = (at + slot_.frames) % kLoopFrames;
        framesWritten_ = slot_.frames - kLoopFrames;
        busy_ = false;
        std::swap(sequencer_, slot_.sequencer);  // the seek thread frees the old one
        tempo_ = sequencer_->tempo();
        rowsPerBeat_ = sequencer_->rowsPerBeat();
    }
    baseMs_ = slot_.ms;
    slot_.ready = false;
    seekPlaying_.store(generation, std::memory_order_release);
    return true;
}

bool MusicPlayer::renderAhead(Sequencer& sequencer, std::int64_t frames, std::int16_t* pcm,
                              float* block, std::int16_t* scratch, int generation) const
{
    std::int64_t done = 0;
    while (done < frames) {
        if (quit_.load() || seekAsked_.load() != generation) return false;
        const int want = static_cast<int>(std::min<std::int64_t>(kMaxBlockFrames, frames - done));
        std::int16_t* out = pcm != nullptr ? pcm + 2 * done : scratch;
        done += renderPcmBlock(sequencer, want, block, out);
    }
    return true;
}

void MusicPlayer::seekThread()
{
    // Every buffer is made once: a seek allocates only the sequencer.
    std::unique_ptr<float[]> block(new float[2 * kMaxBlockFrames]());
    std::unique_ptr<std::int16_t[]> scratch(new std::int16_t[2 * kMaxBlockFrames]());
    std::unique_ptr<std::int16_t[]> ahead(new std::int16_t[2 * kLoopFrames]());
    constexpr int kAheadFrames = kLoopFrames - kSeekLeadFrames;
    int served = 0;
    for (;;) {
        int generation = 0;
        std::int32_t ms = 0;
        {
            std::unique_lock<std::mutex> lock(requestMutex_);
            requestSignal_.wait(lock, [&] { return quit_.load() || seekAsked_.load() != served; });
            if (quit_.load()) return;
            generation = seekAsked_.load();
            ms = requestMs_;
        }
        served = generation;
        // The sequencer the last seek replaced, or a prepared seek no longer
        // wanted, is freed here rather than on the render thread.
        std::unique_ptr<Sequencer> old;
        {
            std::lock_guard<std::mutex> lock(slotMutex_);
            old = std::move(slot_.sequencer);
            slot_.ready = false;
        }
        old.reset();
        std::unique_ptr<Sequencer> sequencer = factory_();
        if (sequencer && (!renderAhead(*sequencer, songFrameAt(ms), nullptr, block.get(),
                                       scratch.get(), generation) ||
                          !renderAhead(*sequencer, kAheadFrames, ahead.get(), block.get(),
                                       scratch.get(), generation)))
            continue;  // replaced by a later seek, or stopping
        std::lock_guard<std::mutex> lock(slotMutex_);
        slot_.sequencer = std::move(sequencer);
        if (!slot_.pcm) slot_.pcm.reset(new std::int16_t[2 * kLoopFrames]());
        std::swap(slot_.pcm, ahead);
        slot_.frames = kAheadFrames;
        slot_.ms = ms;
        slot_.generation = generation;
        slot_.ready = true;
    }
}

void MusicPlayer::startSeekThread()
{
    quit_ = false;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        if (!slot_.pcm) slot_.pcm.reset(new std::int16_t[2 * kLoopFrames]());
        slot_.ready = false;
    }
    seekThread_ = std::thread(&MusicPlayer::seekThread, this);
}

void MusicPlayer::stopSeekThread()
{
    if (!seekThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        quit_ = true;
    }
    requestSignal_.notify_all();
    seekThread_.join();
}

MusicTime MusicPlayer::timeAt(std::int32_t ms) const
{
    MusicTime time;
    time.ms = ms;
    time.rowsPerMinute = rowsPerBeat_.load() * tempo_.load();
    const std::uint32_t beats =
        static_cast<std::uint32_t>(ms) * static_cast<std::uint32_t>(time.rowsPerMinute);
    time.rows = static_cast<float>(beats / 60000.0);
    return time;
}

bool MusicPlayer::seek(std::int32_t ms)
{
    if (failed_ || !factory_ || !seekThread_.joinable()) return false;
    if (ms < 0) ms = 0;
    held_ = timeAt(ms);
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        requestMs_ = ms;
        seekAsked_.store(++asked_, std::memory_order_release);
    }
    requestSignal_.notify_one();
    return true;
}

bool MusicPlayer::seekPrepared()
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return slot_.ready;
}

bool MusicPlayer::seeking() const
{
    return seekPlaying_.load(std::memory_order_acquire) != asked_;
}

void MusicPlayer::setPaused(bool paused)
{
    if (paused == paused_) return;
    if (paused) {
        held_ = readClock();
        paused_ = true;
    } else {
        paused_ = false;
        clockOrigin_ = clock_();  // the pause does not count
    }
    pauseWanted_ = paused;
    if (device_ && !failed_) device_->setPaused(paused);
}

void MusicPlayer::stop()
{
    stopSeekThread();
    if (!thread_.joinable()) return;
    int running = 0;
    stopState_.compare_exchange_strong(running, 1);  // a thread that already ended keeps -1
    while (stopState_.load() != -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread_.join();
}

MusicTime MusicPlayer::readClock()
{
    const std::int64_t now = clock_();
    elapsedSeconds_ += static_cast<double>(now - clockOrigin_) / 1e9;
    clockOrigin_ = now;
    if (paused_ || seeking()) return held_;
    const bool wallClockOnly = failed_ || playFailed_.load();
    if (clockRun_ != asked_) {
        // The first reading of the music a seek started: the smooth clock
        // starts again there, as far behind as the sound still is.
        clockRun_ = asked_;
        clockBaseMs_ = baseMs_.load();
        elapsedSeconds_ = 0.0;
        driftMs_ = 0;
        runOffsetMs_ = 0.0;
        if (!wallClockOnly) {
            const bool busy = busy_.load();
            runOffsetMs_ =
                -audibleMs(framesWritten_.load(), busy ? 0 : framesFree(), busy, queued_);
        }
    }
    MusicTime time = timeAt(clockBaseMs_);
    std::int32_t audio = 0;
    if (!wallClockOnly) {
        const std::int32_t written = framesWritten_.load();
        const bool busy = busy_.load();
        audio = audibleMs(written, busy ? 0 : framesFree(), busy, queued_);
        if (audio <= 0) return time;
    }
    double r = std::trunc(elapsedSeconds_ * 1000.0 - runOffsetMs_ + driftMs_);
    if (r < 0) r = 0;
    if (r > INT32_MAX - double(clockBaseMs_)) r = INT32_MAX - double(clockBaseMs_);
    const auto run = static_cast<std::int32_t>(r);
    if (!wallClockOnly && std::abs(static_cast<std::int64_t>(run) - audio) > kDriftLimitMs)
        driftMs_ += audio - run;
    time = timeAt(clockBaseMs_ + run);
    return time;
}

}  // namespace korvo

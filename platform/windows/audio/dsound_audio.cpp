// DirectSound 8 output (see dsound_audio.h).
#include "platform/windows/audio/dsound_audio.h"

// In this order: dsound.h needs the multimedia types of mmsystem.h.
#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korvo {

namespace {

constexpr DWORD kBytesPerFrame = 4;
constexpr DWORD kBufferBytes = kLoopFrames * kBytesPerFrame;  // 352,800 bytes, two seconds

WAVEFORMATEX outputFormat()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 44100 * kBytesPerFrame;
    format.nBlockAlign = kBytesPerFrame;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return format;
}

template <typename T>
void release(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

bool failed(HRESULT result, const char* step, std::string& error)
{
    if (SUCCEEDED(result)) return false;
    char text[96];
    std::snprintf(text, sizeof text, "%s failed, 0x%08lx", step,
                  static_cast<unsigned long>(result));
    error = text;
    return true;
}

}  // namespace

DirectSoundDevice::DirectSoundDevice() : copy_(new std::int16_t[2 * kLoopFrames]()) {}

DirectSoundDevice::~DirectSoundDevice()
{
    if (finerTimer_) timeEndPeriod(1);
    release(buffer_);
    release(primary_);
    release(sound_);
}

bool DirectSoundDevice::open(std::string& error, HWND window)
{
    if (failed(DirectSoundCreate8(nullptr, &sound_, nullptr), "DirectSoundCreate8", error))
        return false;
    // The level belongs to the program's own window. A program without one
    // (a console tool) names the desktop window: a top-level window that
    // lasts the whole session, where the foreground window would be another
    // program's, which may close while the sound plays. The secondary buffer
    // plays with global focus either way.
    window_ = window ? window : GetDesktopWindow();
    if (failed(sound_->SetCooperativeLevel(window_, DSSCL_PRIORITY), "SetCooperativeLevel", error))
        return false;

    DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (failed(sound_->CreateSoundBuffer(&primary, &primary_, nullptr),
               "CreateSoundBuffer (primary)", error))
        return false;
    WAVEFORMATEX format = outputFormat();
    if (failed(primary_->SetFormat(&format), "SetFormat", error)) return false;

    DSBUFFERDESC secondary{};
    secondary.dwSize = sizeof secondary;
    secondary.dwFlags =
        DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    secondary.dwBufferBytes = kBufferBytes;
    secondary.lpwfxFormat = &format;
    if (failed(sound_->CreateSoundBuffer(&secondary, &buffer_, nullptr),
               "CreateSoundBuffer (secondary)", error))
        return false;

    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(copy_.get(), 0, kBufferBytes);
    copyIn(0, copy_.get(), kLoopFrames);  // the buffer starts silent
    // Until it plays, the cursor is expected to stand still.
    const std::int64_t now = monotonicNanos();
    watch_.restart(0, now);
    watch_.setPaused(true, now);
    return true;
}

bool DirectSoundDevice::play()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (FAILED(buffer_->Play(0, 0, DSBPLAY_LOOPING))) return false;
    playing_ = true;
    paused_ = false;
    DWORD play = 0;
    const std::int64_t now = monotonicNanos();
    watch_.setPaused(false, now);
    if (SUCCEEDED(buffer_->GetCurrentPosition(&play, nullptr)))
        watch_.restart(static_cast<int>((play / kBytesPerFrame) % kLoopFrames), now);
    // The render thread sleeps 3 ms between passes; the system's default
    // timer resolution (about 15.6 ms) would stretch every sleep to that.
    if (!finerTimer_) finerTimer_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    return true;
}

int DirectSoundDevice::playCursor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = monotonicNanos();
    DWORD play = 0, status = 0;
    HRESULT result = buffer_->GetCurrentPosition(&play, nullptr);
    if (SUCCEEDED(result) && SUCCEEDED(buffer_->GetStatus(&status)) &&
        (status & DSBSTATUS_BUFFERLOST) != 0)
        result = DSERR_BUFFERLOST;
    if (result == DSERR_BUFFERLOST && restore(now))
        result = buffer_->GetCurrentPosition(&play, nullptr);
    const int cursor =
        SUCCEEDED(result) ? static_cast<int>((play / kBytesPerFrame) % kLoopFrames) : -1;
    const int reported = watch_.reading(cursor, now);
    if (watch_.movingAgain()) {
        // The output is back: its cursor is put where the clock's is, so
        // what is written from now on is heard in time again.
        buffer_->SetCurrentPosition(static_cast<DWORD>(reported) * kBytesPerFrame);
        watch_.restart(reported, now);
    }
    return reported;
}

void DirectSoundDevice::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_->Stop();
    playing_ = false;
    watch_.setPaused(true, monotonicNanos());
    if (finerTimer_) timeEndPeriod(1);
    finerTimer_ = false;
}

void DirectSoundDevice::setPaused(bool paused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop keeps the play position, so Play resumes from the same cursor.
    if (paused)
        buffer_->Stop();
    else
        buffer_->Play(0, 0, DSBPLAY_LOOPING);
    paused_ = paused;
    watch_.setPaused(paused, monotonicNanos());
}

long DirectSoundDevice::copyIn(int frame, const std::int16_t* pcm, int frames) const
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const HRESULT result = buffer_->Lock(static_cast<DWORD>(frame) * kBytesPerFrame,
                                         static_cast<DWORD>(frames) * kBytesPerFrame, &first,
                                         &firstBytes, &second, &secondBytes, 0);
    if (FAILED(result)) return result;
    // A block that crosses the end of the buffer comes back as two regions,
    // the second at the start of the buffer; the frames run on across them.
    std::memcpy(first, pcm, firstBytes);
    if (second) std::memcpy(second, reinterpret_cast<const char*>(pcm) + firstBytes, secondBytes);
    buffer_->Unlock(first, firstBytes, second, secondBytes);
    return result;
}

bool DirectSoundDevice::restore(std::int64_t now) const
{
    if (lastRestore_ >= 0 && now - lastRestore_ < 100'000'000) return false;
    lastRestore_ = now;
    if (FAILED(buffer_->Restore())) return false;
    // The memory is back but not its contents.
    if (FAILED(copyIn(0, copy_.get(), kLoopFrames))) return false;
    const int cursor = watch_.estimate(now);
    buffer_->SetCurrentPosition(static_cast<DWORD>(cursor) * kBytesPerFrame);
    if (playing_ && !paused_ && FAILED(buffer_->Play(0, 0, DSBPLAY_LOOPING))) return false;
    watch_.restart(cursor, now);
    return true;
}

void DirectSoundDevice::write(LoopBuffer&, int frame, const std::int16_t* pcm, int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int head = std::min(frames, kLoopFrames - frame);
    std::memcpy(copy_.get() + 2 * frame, pcm, static_cast<std::size_t>(head) * kBytesPerFrame);
    std::memcpy(copy_.get(), pcm + 2 * head,
                static_cast<std::size_t>(frames - head) * kBytesPerFrame);
    if (copyIn(frame, pcm, frames) == DSERR_BUFFERLOST) restore(monotonicNanos());
}

void DirectSoundDevice::silence(LoopBuffer&)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(copy_.get(), 0, kBufferBytes);
    if (copyIn(0, copy_.get(), kLoopFrames) == DSERR_BUFFERLOST) restore(monotonicNanos());
}

bool DirectSoundDevice::read(int frame, std::int16_t* out, int frames) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (FAILED(buffer_->Lock(static_cast<DWORD>(frame) * kBytesPerFrame,
                             static_cast<DWORD>(frames) * kBytesPerFrame, &first, &firstBytes,
                             &second, &secondBytes, 0)))
        return false;
    std::memcpy(out, first, firstBytes);
    if (second) std::memcpy(reinterpret_cast<char*>(out) + firstBytes, second, secondBytes);
    buffer_->Unlock(first, firstBytes, second, secondBytes);
    return true;
}

std::unique_ptr<AudioDevice> openAudioOutput(LoopBuffer&, const char* program, void* window)
{
    auto device = std::make_unique<DirectSoundDevice>();
    std::string error;
    if (device->open(error, static_cast<HWND>(window))) return device;
    std::fprintf(stderr,
                 "%s: no audio output (DirectSound: %s); the music clock follows the wall "
                 "clock\n",
                 program, error.c_str());
    return std::make_unique<WallClockDevice>();
}

void raiseThreadPriority()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace korvo

// DirectSound 8 output (see dsound_audio.h).
#include "platform/windows/audio/dsound_audio.h"

// In this order: dsound.h needs the multimedia types of mmsystem.h.
#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>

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

DirectSoundDevice::~DirectSoundDevice()
{
    if (finerTimer_) timeEndPeriod(1);
    release(buffer_);
    release(primary_);
    release(sound_);
}

bool DirectSoundDevice::open(std::string& error)
{
    if (failed(DirectSoundCreate8(nullptr, &sound_, nullptr), "DirectSoundCreate8", error))
        return false;
    HWND window = GetForegroundWindow();
    if (!window) window = GetDesktopWindow();
    if (failed(sound_->SetCooperativeLevel(window, DSSCL_PRIORITY), "SetCooperativeLevel", error))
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

    void* region = nullptr;
    DWORD bytes = 0;
    if (SUCCEEDED(buffer_->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        std::memset(region, 0, bytes);  // the buffer starts silent
        buffer_->Unlock(region, bytes, nullptr, 0);
    }
    return true;
}

bool DirectSoundDevice::play()
{
    if (FAILED(buffer_->Play(0, 0, DSBPLAY_LOOPING))) return false;
    // The render thread sleeps 3 ms between passes; the system's default
    // timer resolution (about 15.6 ms) would stretch every sleep to that.
    if (!finerTimer_) finerTimer_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    return true;
}

int DirectSoundDevice::playCursor() const
{
    DWORD play = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, nullptr))) return 0;
    return static_cast<int>((play / kBytesPerFrame) % kLoopFrames);
}

void DirectSoundDevice::stop()
{
    buffer_->Stop();
    if (finerTimer_) timeEndPeriod(1);
    finerTimer_ = false;
}

void DirectSoundDevice::setPaused(bool paused)
{
    // Stop keeps the play position, so Play resumes from the same cursor.
    if (paused)
        buffer_->Stop();
    else
        buffer_->Play(0, 0, DSBPLAY_LOOPING);
}

void DirectSoundDevice::write(LoopBuffer&, int frame, const std::int16_t* pcm, int frames)
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (FAILED(buffer_->Lock(static_cast<DWORD>(frame) * kBytesPerFrame,
                             static_cast<DWORD>(frames) * kBytesPerFrame, &first, &firstBytes,
                             &second, &secondBytes, 0)))
        return;
    // A block that crosses the end of the buffer comes back as two regions,
    // the second at the start of the buffer; the frames run on across them.
    std::memcpy(first, pcm, firstBytes);
    if (second) std::memcpy(second, reinterpret_cast<const char*>(pcm) + firstBytes, secondBytes);
    buffer_->Unlock(first, firstBytes, second, secondBytes);
}

void DirectSoundDevice::silence(LoopBuffer&)
{
    void* region = nullptr;
    DWORD bytes = 0;
    if (FAILED(buffer_->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
        return;
    std::memset(region, 0, bytes);
    buffer_->Unlock(region, bytes, nullptr, 0);
}

bool DirectSoundDevice::read(int frame, std::int16_t* out, int frames) const
{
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

std::unique_ptr<AudioDevice> openAudioOutput(LoopBuffer&, const char* program)
{
    auto device = std::make_unique<DirectSoundDevice>();
    std::string error;
    if (device->open(error)) return device;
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

// SDL2 audio device over the loop buffer (see sdl_audio.h).
#include "platform/linux/audio/sdl_audio.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace korvo {

namespace {

class SdlAudioDevice : public AudioDevice {
public:
    explicit SdlAudioDevice(LoopBuffer& loop) : loop_(loop) {}
    ~SdlAudioDevice() override
    {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Initialises SDL audio with the current driver choice and opens the
    // default device; false with SDL's reason in `error`.
    bool open(std::string& error)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioDevice::callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        driver_ = SDL_GetCurrentAudioDriver();
        return true;
    }

    bool play() override
    {
        SDL_PauseAudioDevice(device_, 0);
        return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
    }
    int playCursor() const override { return cursor_.load(std::memory_order_acquire); }
    void stop() override
    {
        SDL_PauseAudioDevice(device_, 1);
        // Taking the device lock waits for a callback in progress.
        SDL_LockAudioDevice(device_);
        SDL_UnlockAudioDevice(device_);
    }
    const char* name() const override { return driver_.c_str(); }

private:
    static void SDLCALL callback(void* self, Uint8* stream, int bytes)
    {
        auto* d = static_cast<SdlAudioDevice*>(self);
        const int frames = bytes / 4;
        const int cursor = d->cursor_.load(std::memory_order_relaxed);
        d->loop_.read(cursor, reinterpret_cast<std::int16_t*>(stream), frames);
        d->cursor_.store((cursor + frames) % kLoopFrames, std::memory_order_release);
    }

    LoopBuffer& loop_;
    SDL_AudioDeviceID device_ = 0;
    std::atomic<int> cursor_{0};
    std::string driver_;
};

}  // namespace

std::unique_ptr<AudioDevice> openAudioOutput(LoopBuffer& loop)
{
    std::string error;
    auto device = std::make_unique<SdlAudioDevice>(loop);
    if (device->open(error)) return device;

    device = std::make_unique<SdlAudioDevice>(loop);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    std::string dummyError;
    if (device->open(dummyError)) {
        std::fprintf(stderr,
                     "korvo: no audio device (%s); playing silently through SDL's dummy driver\n",
                     error.c_str());
        return device;
    }
    std::fprintf(
        stderr,
        "korvo: no audio output (%s; dummy driver: %s); the music clock follows the wall clock\n",
        error.c_str(), dummyError.c_str());
    return std::make_unique<WallClockDevice>();
}

void raiseThreadPriority()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
    // Not allowed: a better nice value for this thread, if permitted.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

}  // namespace korvo

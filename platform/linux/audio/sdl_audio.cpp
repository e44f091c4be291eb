// SDL2 audio device over the loop buffer (see sdl_audio.h).
#include "platform/linux/audio/sdl_audio.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace korvo {

namespace {

// libasound reports through a process-wide error handler that prints to
// stderr by default. The library comes with SDL's ALSA driver, so the handler
// is reached through the copy already loaded: while SDL opens the ALSA device the
// messages are held back, and they are printed only if the open succeeds
// (then they concern the device in use); a failed open is reported in one
// line by the caller, with SDL's reason.
class AlsaMessages {
public:
    AlsaMessages()
    {
        const char* driver = SDL_GetCurrentAudioDriver();
        if (!driver || std::strcmp(driver, "alsa") != 0) return;
        library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (!library_) return;
        setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
        if (setHandler_) {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.clear();
            setHandler_(&AlsaMessages::hold);
        }
    }
    ~AlsaMessages()
    {
        if (setHandler_) {
            setHandler_(nullptr);  // the library's default handler again
            std::lock_guard<std::mutex> lock(mutex_);
            held_.clear();
        }
        if (library_) dlclose(library_);
    }
    AlsaMessages(const AlsaMessages&) = delete;
    AlsaMessages& operator=(const AlsaMessages&) = delete;

    void printHeld() const
    {
        if (!setHandler_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        std::fputs(held_.c_str(), stderr);
    }

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);

    static void hold(const char* file, int line, const char* function, int err, const char* fmt,
                     ...)
    {
        char text[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        char entry[768];
        if (err != 0)
            std::snprintf(entry, sizeof entry, "ALSA lib %s:%i:(%s) %s: %s\n", file, line, function,
                          text, std::strerror(std::abs(err)));
        else
            std::snprintf(entry, sizeof entry, "ALSA lib %s:%i:(%s) %s\n", file, line, function,
                          text);
        std::lock_guard<std::mutex> lock(mutex_);  // SDL's device-watch thread may report too
        held_ += entry;
    }

    static inline std::mutex mutex_;
    static inline std::string held_;
    void* library_ = nullptr;
    SetHandler setHandler_ = nullptr;
};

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
        {
            AlsaMessages alsa;
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device_ == 0) {
                error = SDL_GetError();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return false;
            }
            alsa.printHeld();
        }
        driver_ = SDL_GetCurrentAudioDriver();
        queued_ = have.samples;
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
    // SDL plays silence without calling back while the device is paused.
    void setPaused(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }
    const char* name() const override { return driver_.c_str(); }
    // The callback's block: counted as played when handed over, heard after
    // the device has played it.
    int queuedFrames() const override { return queued_; }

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
    int queued_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> openAudioOutput(LoopBuffer& loop, const char* program, void*)
{
    std::string error;
    auto device = std::make_unique<SdlAudioDevice>(loop);
    if (device->open(error)) return device;

    device = std::make_unique<SdlAudioDevice>(loop);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    std::string dummyError;
    if (device->open(dummyError)) {
        std::fprintf(stderr,
                     "%s: no audio device (%s); playing silently through SDL's dummy driver\n",
                     program, error.c_str());
        return device;
    }
    std::fprintf(
        stderr,
        "%s: no audio output (%s; dummy driver: %s); the music clock follows the wall clock\n",
        program, error.c_str(), dummyError.c_str());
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

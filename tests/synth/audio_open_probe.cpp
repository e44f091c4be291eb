// Opens the audio output as the show does and prints the device's name on
// stdout; what it says on stderr is what the output tests look at.
#include <cstdio>

#include "platform/linux/audio/sdl_audio.h"

int main()
{
    korvo::LoopBuffer loop;
    std::unique_ptr<korvo::AudioDevice> device = korvo::openAudioOutput(loop);
    std::printf("%s\n", device->name());
    return 0;
}

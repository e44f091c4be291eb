// startMusic / readMusicClock / stopMusic on Linux: one MusicPlayer over the
// SDL audio output (see synth/output/music.h).
#include "synth/output/music.h"

#include <cstdio>

#include "platform/linux/audio/sdl_audio.h"
#include "synth/song_parser.h"

namespace korvo {

namespace {
MusicPlayer& player()
{
    static MusicPlayer instance;
    return instance;
}
}  // namespace

bool startMusic(std::span<const std::uint8_t> image, std::string* error)
{
    MusicPlayer& p = player();
    std::unique_ptr<AudioDevice> device = openAudioOutput(p.loopBuffer());
    SongParseResult song = parseSong(image);
    if (!song.sequencer) {
        if (error != nullptr) *error = song.error;
        device.reset();
        p.start(nullptr, nullptr);
        return false;
    }
    p.start(std::move(song.sequencer), std::move(device), raiseThreadPriority);
    return true;
}

MusicTime readMusicClock()
{
    return player().readClock();
}

void stopMusic()
{
    player().stop();
}

}  // namespace korvo

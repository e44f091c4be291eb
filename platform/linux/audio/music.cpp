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
    SongParseResult song = parseSong(image);
    if (!song.sequencer && error != nullptr) *error = song.error;
    return startMusic(std::move(song.sequencer));
}

bool startMusic(std::unique_ptr<Sequencer> sequencer)
{
    MusicPlayer& p = player();
    std::unique_ptr<AudioDevice> device = openAudioOutput(p.loopBuffer());
    if (!sequencer) {
        device.reset();
        p.start(nullptr, nullptr);
        return false;
    }
    p.start(std::move(sequencer), std::move(device), raiseThreadPriority);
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

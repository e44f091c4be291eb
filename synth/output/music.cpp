// startMusic / readMusicClock / stopMusic: one MusicPlayer over the platform's
// audio output (see synth/output/music.h). Built into each platform's audio
// library.
#include "synth/output/music.h"

#include <cstdio>
#include <vector>

#include "platform/platform_audio.h"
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

bool startMusic(std::unique_ptr<Sequencer> sequencer, std::span<const std::uint8_t> image,
                std::int32_t fromMs, void* window)
{
    MusicPlayer& p = player();
    std::unique_ptr<AudioDevice> device = openAudioOutput(p.loopBuffer(), "korvo", window);
    if (!sequencer) {
        device.reset();
        p.start(nullptr, nullptr);
        return false;
    }
    MusicPlayer::SequencerFactory factory;
    if (!image.empty())
        factory = [song = std::vector<std::uint8_t>(image.begin(), image.end())] {
            return parseSong(song).sequencer;
        };
    p.start(std::move(sequencer), std::move(device), raiseThreadPriority, std::move(factory));
    if (fromMs > 0) p.seek(fromMs);
    return true;
}

MusicTime readMusicClock()
{
    return player().readClock();
}

void pauseMusic(bool paused)
{
    player().setPaused(paused);
}

bool seekMusic(std::int32_t ms)
{
    return player().seek(ms);
}

bool musicSeeking()
{
    return player().seeking();
}

void stopMusic()
{
    player().stop();
}

}  // namespace korvo

// startMusic / readMusicClock / stopMusic on Windows: one MusicPlayer over the
// DirectSound output (see synth/output/music.h).
#include "synth/output/music.h"

#include <windows.h>

#include <timeapi.h>

#include "platform/windows/audio/dsound_audio.h"
#include "synth/song_parser.h"

namespace korvo {

namespace {
MusicPlayer& player()
{
    static MusicPlayer instance;
    return instance;
}
bool finerTimer = false;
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
    // The render thread sleeps 3 ms between passes; the system's default
    // timer resolution (about 15.6 ms) would stretch every sleep to that.
    if (!finerTimer) finerTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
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
    if (finerTimer) timeEndPeriod(1);
    finerTimer = false;
}

}  // namespace korvo

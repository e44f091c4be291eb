// The show's calls into the music: start it (open the audio output, parse
// the song, start the render thread), read the music clock, pause and seek
// it, stop it.
// The platform layer implements them (platform/linux/audio on Linux).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "synth/output/music_player.h"
#include "synth/sequencer.h"

namespace korvo {

// False with a one-line reason in `error` when the song is refused; the clock
// then runs on the monotonic clock so the show still reaches its end.
bool startMusic(std::span<const std::uint8_t> image, std::string* error = nullptr);
// The same with a song already parsed (a job that checked its song up front);
// a null sequencer is a refused song. With the song's image the music can
// seek (it parses the image again for each seek); `fromMs` above 0 starts it
// there, as a seek. `window` is the show's native window handle, for the
// audio output to belong to (see openAudioOutput); null without one.
bool startMusic(std::unique_ptr<Sequencer> sequencer, std::span<const std::uint8_t> image = {},
                std::int32_t fromMs = 0, void* window = nullptr);
MusicTime readMusicClock();
// See MusicPlayer::setPaused, seek and seeking.
void pauseMusic(bool paused);
bool seekMusic(std::int32_t ms);
bool musicSeeking();
// Returns once the render thread has stopped the audio device.
void stopMusic();

}  // namespace korvo

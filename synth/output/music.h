// The show's three calls into the music: start it (open the audio output,
// parse the song, start the render thread), read the music clock, stop it.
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
// a null sequencer is a refused song.
bool startMusic(std::unique_ptr<Sequencer> sequencer);
MusicTime readMusicClock();
// Returns once the render thread has stopped the audio device.
void stopMusic();

}  // namespace korvo

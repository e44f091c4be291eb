// Starts the music where DirectSound cannot be created (run without an audio
// server), lets it play for 2.5 s and prints the music clock: the output
// falls back to the wall clock with one line on stderr and the clock still
// runs, as the show needs it to reach its end.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "synth/output/music.h"
#include "synth/song_writer.h"

int main()
{
    korvo::SongWriter song;
    song.length = 64;
    std::vector<std::uint8_t> image;
    std::string error;
    if (!song.build(image, error) || !korvo::startMusic(image, &error)) {
        std::printf("no song: %s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int ms = korvo::readMusicClock().ms;
    korvo::stopMusic();
    std::printf("clock %d ms\n", ms);
    return 0;
}

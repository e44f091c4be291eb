// The show's song image: the build compiles show/song/korvo.song into an
// image (KORVO_SONG_IMAGE, a path) and this unit places it in the program's
// read-only data, between two symbols that give its bounds.
#include "show/song.h"

#include "runtime/file_io.h"
#include "synth/song_format.h"

#ifndef KORVO_SONG_IMAGE
#error "KORVO_SONG_IMAGE must name the compiled song image"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    "korvo_show_song_begin:\n"
    ".incbin \"" KORVO_SONG_IMAGE
    "\"\n"
    "korvo_show_song_end:\n"
    ".previous\n");

extern "C" const std::uint8_t korvo_show_song_begin[];
extern "C" const std::uint8_t korvo_show_song_end[];

namespace korvo {

std::span<const std::uint8_t> builtInSong()
{
    return {korvo_show_song_begin, korvo_show_song_end};
}

bool loadSongImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& error)
{
    if (path.empty()) {
        const std::span<const std::uint8_t> song = builtInSong();
        image.assign(song.begin(), song.end());
        return true;
    }
    // Only a regular file of bounded size: never a directory, a FIFO or a
    // device that never ends.
    return readRegularFile(path, kMaxSongImageBytes, "song image", image, error);
}

}  // namespace korvo

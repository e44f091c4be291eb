// The show's song image: the build compiles show/song/korvo.song into an
// image (KORVO_SONG_IMAGE, a path) and this unit places it in the program's
// read-only data, between two symbols that give its bounds.
#include "show/song.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read song image " + path + ": " + std::strerror(errno);
        return false;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read song image " + path;
        return false;
    }
    return true;
}

}  // namespace korvo

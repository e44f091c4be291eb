// The show's song image: the build compiles show/built_in_song/korvo.song into an
// image (KORVO_SONG_IMAGE, a path) and this unit places it in the program's
// read-only data, between two symbols that give its bounds.
#include "show/built_in_song/built_in_song.h"

#ifndef KORVO_SONG_IMAGE
#error "KORVO_SONG_IMAGE must name the compiled song image"
#endif

// The read-only data section is named differently in ELF and PE/COFF, and
// COFF has no section stack: after the data the assembler goes back to code.
#if defined(_WIN32)
#define KORVO_READ_ONLY_SECTION ".section .rdata,\"dr\"\n"
#define KORVO_PREVIOUS_SECTION ".text\n"
#else
#define KORVO_READ_ONLY_SECTION ".section .rodata\n"
#define KORVO_PREVIOUS_SECTION ".previous\n"
#endif

asm(KORVO_READ_ONLY_SECTION
    ".balign 16\n"
    "korvo_show_song_begin:\n"
    ".incbin \"" KORVO_SONG_IMAGE
    "\"\n"
    "korvo_show_song_end:\n" KORVO_PREVIOUS_SECTION);

// Named exactly as above (32-bit Windows would otherwise prefix an underscore).
extern "C" const std::uint8_t korvo_show_song_begin[] asm("korvo_show_song_begin");
extern "C" const std::uint8_t korvo_show_song_end[] asm("korvo_show_song_end");

namespace korvo {

std::span<const std::uint8_t> builtInSong()
{
    return {korvo_show_song_begin, korvo_show_song_end};
}

}  // namespace korvo

// libFuzzer target for the song compiler: compiles arbitrary text. Whatever
// the text, the compiler answers with diagnostics that name a line, or with
// an image that the player's parser accepts and whose listing (with sample
// data) compiles back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "synth/song_parser.h"
#include "song/song_compiler.h"
#include "song/song_disassembler.h"

using namespace korvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No bank, no codec and no folder of sample files: those references fail
    // as diagnostics, which is part of what is fuzzed.
    song::CompileOptions options;
    options.baseDirectory = "/nonexistent";
    const std::string text(reinterpret_cast<const char*>(data), size);
    song::CompileResult r = song::compileSong(text, "fuzz.song", options);
    if (!r.ok) {
        if (r.diagnostics.empty()) std::abort();
        return 0;
    }
    SongParseResult parsed = parseSong(r.image, song::inertDevices(), 1);
    if (!parsed.sequencer) std::abort();  // the compiler wrote an image the player refuses
    std::string listing, error;
    song::ListingOptions listingOptions;
    listingOptions.sampleData = true;
    if (!song::listSong(r.image, listingOptions, listing, error)) std::abort();
    song::CompileResult again = song::compileSong(listing, "listing.song", options);
    if (!again.ok || again.image != r.image) std::abort();  // the round trip lost something
    return 0;
}

// libFuzzer target for MIDI import: reads arbitrary bytes as a Standard MIDI
// File. Whatever the bytes, the import fails with one line, or writes song
// text that compiles into an image the player's parser accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "synth/song_parser.h"
#include "song/midi_import.h"
#include "song/song_compiler.h"
#include "song/song_disassembler.h"

using namespace korvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    song::MidiImportOptions options;
    options.rowsPerBeat = size > 0 ? 1 + data[size - 1] % 8 : 4;
    song::MidiImportResult result;
    std::string error;
    if (!song::importMidi({data, size}, options, result, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    song::CompileResult r = song::compileSong(result.text, "imported.song", {});
    if (!r.ok) std::abort();
    SongParseResult parsed = parseSong(r.image, song::inertDevices(), 1);
    if (!parsed.sequencer) std::abort();
    return 0;
}

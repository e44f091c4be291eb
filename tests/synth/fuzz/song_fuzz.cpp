// libFuzzer target for the song parser: parses arbitrary bytes and, when the
// image is accepted, renders a few rows through the sequencer, the built-in
// devices of every type and the 16-bit conversion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "synth/output/pcm.h"
#include "synth/song_parser.h"

namespace {

using namespace korvo;

constexpr int kBlock = 512;
constexpr int kMaxFrames = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SongParseResult song = parseSong({data, size}, builtinDevices(), kBlock);
    if (!song.sequencer) {
        // A refusal is one line.
        if (song.error.empty() || song.error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    // A note is one line too.
    for (const std::string& note : song.notes)
        if (note.empty() || note.find('\n') != std::string::npos) std::abort();
    static float block[2 * kBlock];
    static std::int16_t pcm[2 * kBlock];
    Sequencer& s = *song.sequencer;
    int frames = 0;
    while (s.rowCounter() <= 3 && frames < kMaxFrames) {
        frames += renderPcmBlock(s, kBlock, block, pcm);
    }
    return 0;
}

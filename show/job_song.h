// The song a job plays, checked before anything heavy starts: the built-in
// song, or the file --song names, which is a song image or song text (told
// apart by the image's magic bytes; text is compiled here with the sound
// bank), parsed by the player's song parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synth/sequencer.h"

namespace korvo {

struct SongInput {
    bool ok = false;
    std::vector<std::uint8_t> image;
    std::unique_ptr<Sequencer> sequencer;  // set when ok
    // Lines for stderr: the refusal (one "korvo: " line, or the compiler's
    // "file:line:column: error: ..." lines), or a compile's warnings.
    std::string messages;
};

// `songPath` empty: the built-in song. `soundBankPath` as --soundbank gives
// it (empty: the default bank beside the program); song text looks its bank
// samples up there. `output` (empty: none) is the file the job writes: it is
// refused when it is one the song text read (a sample file). The sample
// sources must be installed first (installPlatformSampleSources), as the
// parser builds the devices with them.
SongInput prepareSong(const std::string& songPath, const std::string& soundBankPath,
                      const std::string& output = {});

}  // namespace korvo

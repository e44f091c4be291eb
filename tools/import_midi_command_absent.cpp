// import-midi in a build without a MIDI file reader (see import_midi_command.h).
#include <cstdio>

#include "tools/import_midi_command.h"

namespace korvo::song {

int runImportMidi(const ImportMidiJob&)
{
    std::fputs(
        "korvo-song: import-midi needs a MIDI file reader, which this build does not "
        "include\n",
        stderr);
    return 2;
}

}  // namespace korvo::song

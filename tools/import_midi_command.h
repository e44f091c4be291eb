// korvo-song import-midi: reads a Standard MIDI File and writes song text.
// Each platform's build picks one implementation: with a MIDI file reader
// (import_midi_command_smf.cpp) or without one (import_midi_command_absent.cpp,
// which refuses the command in one line).
#pragma once

#include <string>

namespace korvo::song {

struct ImportMidiJob {
    std::string input;   // the MIDI file
    std::string map;     // the map file; empty: the default map
    std::string output;  // the song text written
    int rowsPerBeat = 4;
};

// Runs the command, printing its reports and errors on stderr; the exit
// status: 2 for a MIDI file or map that cannot be read or used (and where this
// build has no MIDI reader), 1 for an output that cannot be written or exists.
int runImportMidi(const ImportMidiJob& job);

}  // namespace korvo::song

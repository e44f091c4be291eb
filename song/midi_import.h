// Standard MIDI File import: turns the notes and tempo map of a format 0 or 1
// file into song-language text. Each MIDI track and channel that plays notes
// becomes one song channel of the device the map names for its MIDI channel;
// notes are quantised to rows, tempo changes become the tempo track, and note
// names are chosen so the sounding pitch equals the MIDI pitch (MIDI note 69
// sounds at 440 Hz). What the song cannot hold (notes far from a row, more
// notes at once than the device has voice columns, drum notes without a part)
// is reported line by line.
//
// The file is checked chunk by chunk and event by event before the MIDI
// library sees it, and the library gets a rebuilt copy of what was checked:
// malformed files end with one line naming the problem.
//
// The map file's format is described in song/LANGUAGE.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::song {

// The device a MIDI channel's notes are written for.
struct MidiDevice {
    std::string type;                   // a device type name: SuperSynth, DrumSynth, ...
    int voices = 0;                     // voice columns (polyphonic types)
    std::vector<std::string> settings;  // "P=V" words, after the device's neutral patch
};

struct MidiMap {
    MidiDevice melodic;                 // channels the map does not name
    MidiDevice drums;                   // MIDI channel 10 unless the map names it
    std::array<MidiDevice, 16> channels;  // by MIDI channel - 1; empty type: not named
    std::map<int, std::string> drumParts;  // drum note -> kick, snare or hat
};

// The map used without --map: melodic channels on an eight-voice SuperSynth
// with a neutral patch, channel 10 on a DrumSynth with General MIDI's kick,
// snare and hi-hat notes.
MidiMap defaultMidiMap();

// Reads a map file's text over the default map. False with a one-line
// `error` ("NAME:LINE: ...").
bool parseMidiMap(std::string_view text, const std::string& name, MidiMap& map,
                  std::string& error);

struct MidiImportOptions {
    int rowsPerBeat = 4;       // 1-32
    MidiMap map = defaultMidiMap();
    std::string sourceName;    // the MIDI file's name, for the header comment
};

// Notes further than this from their row (in rows) are reported.
constexpr double kReportedShiftRows = 0.25;

struct MidiImportResult {
    std::string text;                  // the song text
    std::vector<std::string> reports;  // one line each
    int channels = 0, notes = 0, rows = 0, tempo = 0;
};

// False with a one-line `error` when the file is not a Standard MIDI File
// this importer reads or holds no notes.
bool importMidi(std::span<const std::uint8_t> bytes, const MidiImportOptions& options,
                MidiImportResult& result, std::string& error);

// The note name a tonal synthesizer of the song language plays at MIDI
// pitch `pitch` (0-127): one octave above the sounding pitch's name.
std::string synthNoteForMidi(int pitch);

}  // namespace korvo::song

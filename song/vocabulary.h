// The words of the song language that describe devices: every device type's
// parameter names (in byte order) with the kind of value each takes, how a
// type's rows carry notes, and the spelling of notes and named values. The
// compiler reads source text with these tables and the disassembler writes
// its listing with them, so both always speak the same language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "synth/parameters.h"

namespace korvo::song {

// How a parameter byte is written in the source, and a device type's
// parameter words: both come from the devices' parameter tables
// (synth/*_parameters.h), so the language names exactly the bytes the devices
// read, in their order.
using ValueKind = ParameterKind;

// Where the notes of a row live.
enum class NoteLayout : std::uint8_t {
    None,         // parameters only
    Columns,      // V columns of one note byte after the parameters
    SingleNote,   // one note byte as the last byte of the row (MonoSynth)
    DrumColumns,  // V columns of five bytes: note, slot, volume, command, value
};

struct DeviceVocabulary {
    std::span<const ParameterInfo> parameters;  // the parameter bytes P0 ...
    NoteLayout notes = NoteLayout::None;
};

// The vocabulary of device type `type` (1-9, 15-25); empty for other numbers.
const DeviceVocabulary& vocabulary(int type);
// Index of parameter `name` of `type`, or -1.
int findParameter(int type, std::string_view name);
// All parameter names of `type`, comma separated, for messages.
std::string parameterList(int type);

// The device type named `name` ("SuperSynth"), or -1.
int deviceTypeByName(std::string_view name);

// Parses a parameter value of `kind`. False with `error` set when the text is
// not a value of that kind.
bool parseValue(ValueKind kind, std::string_view text, int& byte, std::string& error);
// The source text of a stored byte of `kind` (255 is "keep").
std::string formatValue(ValueKind kind, int byte);

// Notes: "C-4", "C#4", "Db4", "C4" and "OFF" (note off, 255). A note byte
// holds the octave in its high nibble and the semitone 1-12 (C = 1) in its
// low nibble; octaves run 0-15.
bool parseNote(std::string_view text, std::uint8_t& byte);
// Why `text` is not a note, for messages: "'C-16': octave 16 is outside 0 ...
// 15" for a note name with an octave out of range, else "'TEXT' is not a note".
std::string notNoteMessage(std::string_view text);
// "C-4", "C#4", "OFF"; empty for a byte that is not a note (0, or a low
// nibble outside 1-12).
std::string formatNote(std::uint8_t byte);
// Transposes a note byte by `semitones`; false when the result leaves the
// octaves 0-15. Note off is left as it is.
bool transposeNote(std::uint8_t& byte, int semitones);

// Loop modes of the sample instruments: none forward pingpong.
bool parseLoopMode(std::string_view text, int& mode);
std::string formatLoopMode(int mode);

// The 20-byte wave formats the compiler writes before embedded samples: mono
// 16-bit PCM and mono GSM 6.10, at `rate` frames per second.
std::vector<std::uint8_t> pcmWaveFormat(std::uint32_t rate);
std::vector<std::uint8_t> gsmWaveFormat(std::uint32_t rate);

// Integers: decimal with an optional sign, or 0x hexadecimal, up to 2^40 in
// magnitude.
bool parseInteger(std::string_view text, long long& value);
// True when `text` is written as an integer, whatever its size: a number that
// fails parseInteger only by its size is out of range, not misspelt.
bool looksLikeInteger(std::string_view text);
// "WHAT N is outside LO ... HI" for a number written as `text`.
std::string outsideRange(std::string_view what, std::string_view text, long long lo, long long hi);

}  // namespace korvo::song

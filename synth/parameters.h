// The parameter table of a device type: its parameter bytes in row order,
// each with the index the device reads it by, the word the song language
// spells it with and the kind of value it takes. Each device family lists its
// types' tables once, in a header beside the device's (synth/*_parameters.h);
// the device reads its bytes by those indices, the song language builds its
// vocabulary from the same tables and the tests name bytes by them.
//
// A table is declared with an index enum and checked at compile time: every
// entry sits at the position its index names and the table holds exactly the
// type's parameter bytes, so the index, the word and the byte cannot drift
// apart; the vocabulary places each table by the type number declared with
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/song_format.h"

namespace korvo {

// How a parameter byte is written in the song language. Every kind also
// accepts a plain byte 0-254 where it has names, and `keep` (255, leave
// unchanged).
enum class ParameterKind : std::uint8_t {
    Byte,          // 0-254
    Signed,        // stored as value + 128: -128 ... 126 (transposes, fine pitch, detune)
    TableWave,     // sine square saw noise triangle silence (table oscillators)
    FunctionWave,  // none sine saw square noise triangle (waveform functions)
    SvfMode,       // off lowpass highpass bandpass notch
    BiquadType,    // off lowpass highpass bandpass bandpass-peak notch allpass
    FlangerMode,   // wet add subtract invert ring bypass
    GlitchMode,    // off gate repeat crush stretch
    RepeatStyle,   // loop pingpong pass
    TempoByte,     // 1-254 (tempo-track rows per beat and tempo)
};

struct ParameterInfo {
    int index;  // the byte's position in the row
    const char* name;
    ParameterKind kind;
};

// The table of the device whose index enum is `Id`. Each *_parameters.h
// declares, per device type, a struct `Id` with the type number kType and
// the enum of its bytes (ending in Count), the table itself, and this
// specialisation; the song language finds a type's table through its `Id`.
template <class Id>
inline constexpr std::span<const ParameterInfo> parameterTable{};

// True when `Id`'s table lists the parameter bytes of its type in order:
// entry i has index i, there is one entry per enumerator and one per
// parameter byte, besides `noteBytes` note bytes that end the parameter
// block (MonoSynth's note).
template <class Id>
constexpr bool parameterTableFits(int noteBytes = 0)
{
    const std::span<const ParameterInfo> table = parameterTable<Id>;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].index != static_cast<int>(i)) return false;
    return static_cast<int>(table.size()) == Id::Count &&
           Id::Count + noteBytes == kDeviceTypes[Id::kType].parameterCount();
}

}  // namespace korvo

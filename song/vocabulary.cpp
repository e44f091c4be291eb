// Device vocabulary tables and the spelling of values and notes (see
// vocabulary.h). Each type's parameter words are its device's parameter table
// (synth/*_parameters.h), which lists the bytes in order with what each does.
#include "song/vocabulary.h"

#include <charconv>
#include <cstring>

#include "song/user_text.h"
#include "synth/delay_effects_parameters.h"
#include "synth/drum_synth_parameters.h"
#include "synth/filter_effects_parameters.h"
#include "synth/glitch_effect_parameters.h"
#include "synth/grain_samplers_parameters.h"
#include "synth/mono_synth_parameters.h"
#include "synth/sample_sources.h"
#include "synth/song_format.h"
#include "synth/super_synth_parameters.h"
#include "synth/wave_synth_parameters.h"

namespace korvo::song {

namespace {

// table returns this for type numbers outside the array: an empty parameter span and
// NoteLayout::None.
const DeviceVocabulary kNone{};
constexpr int kDrumSamplerType = 18;  // its rows are note columns only

using K = ValueKind;

// Places the vocabulary of the device whose index enum is `Id` at its type.
template <class Id>
void place(DeviceVocabulary (&types)[kDeviceTypeCount], NoteLayout notes)
{
    // Each parameter enum supplies its own kType and parameterTable<Id>. If two enums shared a
    // kType, the later place call would win.
    types[Id::kType] = {parameterTable<Id>, notes};
}

// The table is built on the first call and kept. It is wrapped in a struct because a lambda cannot
// return an array. Slots that nothing fills keep a default DeviceVocabulary: no parameters and
// NoteLayout::None.
const DeviceVocabulary& table(int type)
{
    static const auto types = [] {
        struct Types {
            DeviceVocabulary byType[kDeviceTypeCount];
        } t;
        place<DrumSynthParameter>(t.byType, NoteLayout::None);
        place<ClipperParameter>(t.byType, NoteLayout::None);
        place<MonoSynthParameter>(t.byType, NoteLayout::SingleNote);
        place<FilterEffectParameter>(t.byType, NoteLayout::None);
        place<StereoDelayParameter>(t.byType, NoteLayout::None);
        place<SaturatorParameter>(t.byType, NoteLayout::None);
        place<WaveSynthParameter>(t.byType, NoteLayout::Columns);
        place<FlangerParameter>(t.byType, NoteLayout::None);
        place<EqualizerParameter>(t.byType, NoteLayout::None);
        place<WavefolderParameter>(t.byType, NoteLayout::None);
        place<CombReverbParameter>(t.byType, NoteLayout::None);
        place<BlitSynthParameter>(t.byType, NoteLayout::Columns);
        t.byType[kDrumSamplerType] = {{}, NoteLayout::DrumColumns};  // notes only
        place<GlitchEffectParameter>(t.byType, NoteLayout::None);
        place<SuperSynthParameter>(t.byType, NoteLayout::Columns);
        place<GrainSamplerParameter>(t.byType, NoteLayout::Columns);
        place<ReverbParameter>(t.byType, NoteLayout::None);
        place<BankGrainSamplerParameter>(t.byType, NoteLayout::Columns);
        place<ChorusParameter>(t.byType, NoteLayout::None);
        place<DampedCombParameter>(t.byType, NoteLayout::None);
        return t;
    }();
    // Negative or too-large type numbers get kNone instead of indexing past the array.
    return type >= 0 && type < kDeviceTypeCount ? types.byType[type] : kNone;
}

// A value kind whose bytes have word spellings: names[i] spells byte i, and `count` is the number
// of names.
struct NamedValues {
    ValueKind kind;
    const char* const* names;
    int count;
};

constexpr const char* kTableWaves[] = {"sine", "square", "saw", "noise", "triangle", "silence"};
constexpr const char* kFunctionWaves[] = {"none", "sine", "saw", "square", "noise", "triangle"};
constexpr const char* kSvfModes[] = {"off", "lowpass", "highpass", "bandpass", "notch"};
constexpr const char* kBiquadTypes[] = {"off",           "lowpass", "highpass", "bandpass",
                                        "bandpass-peak", "notch",   "allpass"};
constexpr const char* kFlangerModes[] = {"wet", "add", "subtract", "invert", "ring", "bypass"};
constexpr const char* kGlitchModes[] = {"off", "gate", "repeat", "crush", "stretch"};
constexpr const char* kRepeatStyles[] = {"loop", "pingpong", "pass"};
constexpr const char* kLoopModes[] = {"none", "forward", "pingpong"};

// Each count must match its array's length by hand. Loop modes are not listed, since parseLoopMode
// and formatLoopMode handle them apart from ValueKind.
constexpr NamedValues kNamed[] = {
    {K::TableWave, kTableWaves, 6},     {K::FunctionWave, kFunctionWaves, 6},
    {K::SvfMode, kSvfModes, 5},         {K::BiquadType, kBiquadTypes, 7},
    {K::FlangerMode, kFlangerModes, 6}, {K::GlitchMode, kGlitchModes, 5},
    {K::RepeatStyle, kRepeatStyles, 3},
};

// A kind with no entry gets nullptr. Its values are then read and written only as numbers or
// "keep".
const NamedValues* namesOf(ValueKind kind)
{
    for (const NamedValues& n : kNamed)
        if (n.kind == kind) return &n;
    return nullptr;
}

// For example, RepeatStyle gives "loop, pingpong, pass".
std::string nameList(const NamedValues& n)
{
    std::string s;
    for (int i = 0; i < n.count; ++i) {
        if (i) s += ", ";
        s += n.names[i];
    }
    return s;
}

// Semitone letters: C D E F G A B at semitones 1 3 5 6 8 10 12.
int letterSemitone(char c)
{
    // Any other character, lowercase letters included, gives 0, which the callers take as "not a
    // note letter".
    switch (c) {
        case 'C':
            return 1;
        case 'D':
            return 3;
        case 'E':
            return 5;
        case 'F':
            return 6;
        case 'G':
            return 8;
        case 'A':
            return 10;
        case 'B':
            return 12;
        default:
            return 0;
    }
}

}  // namespace

const DeviceVocabulary& vocabulary(int type)
{
    return table(type);
}

// This is a case-sensitive linear search, and the result is the parameter's position in the type's
// table. Unknown types have an empty span and give -1.
int findParameter(int type, std::string_view name)
{
    const auto& params = table(type).parameters;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (name == params[i].name) return static_cast<int>(i);
    return -1;
}

std::string parameterList(int type)
{
    std::string s;
    for (const ParameterInfo& p : table(type).parameters) {
        if (!s.empty()) s += ", ";
        s += p.name;
    }
    // "none" covers types without parameter words, the drum sampler and unknown numbers included.
    return s.empty() ? "none" : s;
}

int deviceTypeByName(std::string_view name)
{
    // Type 0 is never matched, and only types whose deviceType reports exists() are compared. The
    // lowest matching number is returned.
    for (int t = 1; t < kDeviceTypeCount; ++t)
        if (deviceType(t).exists() && name == deviceType(t).name) return t;
    return -1;
}

bool parseInteger(std::string_view text, long long& value)
{
    if (text.empty()) return false;
    bool negative = false;
    std::size_t at = 0;
    // One leading sign is allowed. from_chars on an unsigned value takes no sign of its own, so
    // "--5" and "+-5" fail.
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    int base = 10;
    // The 0x prefix is taken only when a digit can follow it. "0x" alone stays decimal and fails
    // on the trailing 'x'.
    if (text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= text.size()) return false;
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v, base);
    // Trailing characters fail, and so does a magnitude over 2^40. Numbers too large for unsigned
    // long long fail through from_chars' error code.
    if (ec != std::errc() || end != text.data() + text.size() || v > (1ull << 40)) return false;
    value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

// This uses the same syntax as parseInteger without the size limit. "5000000000000" passes here
// even though parseInteger refuses it as larger than 2^40.
bool looksLikeInteger(std::string_view text)
{
    std::size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    bool hex = false;
    if (text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        hex = true;
        at += 2;
    }
    if (at >= text.size()) return false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit =
            (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return false;
    }
    return true;
}

std::string outsideRange(std::string_view what, std::string_view text, long long lo, long long hi)
{
    return std::string(what) + " " + shownText(text) + " is outside " + std::to_string(lo) +
           " ... " + std::to_string(hi);
}

bool parseValue(ValueKind kind, std::string_view text, int& byte, std::string& error)
{
    // "keep" is checked before names and numbers. It maps to 255, a byte no accepted number
    // produces in any kind, because each range tops out at stored byte 254.
    if (text == "keep") {
        byte = 255;
        return true;
    }
    long long v = 0;
    const NamedValues* names = namesOf(kind);
    // A named word gives its index; for example, "bandpass" for SvfMode is byte 3.
    if (names != nullptr)
        for (int i = 0; i < names->count; ++i)
            if (text == names->names[i]) {
                byte = i;
                return true;
            }
    // A well-formed number that parseInteger refused is too large. The message therefore gives the
    // kind's range instead of "not a value".
    if (!parseInteger(text, v) && looksLikeInteger(text)) {
        const bool tempo = kind == ValueKind::TempoByte, sign = kind == ValueKind::Signed;
        error = outsideRange("value", text, tempo ? 1 : sign ? -128 : 0, sign ? 126 : 254);
        return false;
    }
    if (!parseInteger(text, v)) {
        error = "'" + shownText(text) + "' is not a value";
        if (names != nullptr) error += " (give " + nameList(*names) + " or a byte 0-254)";
        return false;
    }
    switch (kind) {
        // Signed values are stored as v + 128: -128 becomes 0, 0 becomes 128 and +126 becomes 254.
        case ValueKind::Signed:
            if (v < -128 || v > 126) {
                error = "value " + std::to_string(v) + " is outside -128 ... 126";
                return false;
            }
            byte = static_cast<int>(v + 128);
            return true;
        case ValueKind::TempoByte:
            if (v < 1 || v > 254) {
                error = "value " + std::to_string(v) + " is outside 1 ... 254";
                return false;
            }
            byte = static_cast<int>(v);
            return true;
        default:
            if (v < 0 || v > 254) {
                error = "value " + std::to_string(v) + " is outside 0 ... 254 (255 is 'keep')";
                return false;
            }
            byte = static_cast<int>(v);
            return true;
    }
}

std::string formatValue(ValueKind kind, int byte)
{
    // Byte 255 is "keep" for every kind, matching parseValue.
    if (byte == 255) return "keep";
    if (kind == ValueKind::Signed) {
        const int v = byte - 128;
        // Positive signed values get an explicit plus. Byte 133 gives "+5", 128 gives "0" and 120
        // gives "-8".
        return v > 0 ? "+" + std::to_string(v) : std::to_string(v);
    }
    // Bytes beyond a kind's name list print as numbers; for example, SvfMode byte 9 gives "9",
    // which parseValue reads back.
    if (const NamedValues* names = namesOf(kind); names != nullptr && byte < names->count)
        return names->names[byte];
    return std::to_string(byte);
}

bool parseNote(std::string_view text, std::uint8_t& byte)
{
    if (text == "OFF") {
        byte = 255;
        return true;
    }
    // The shortest note besides "OFF" is a letter and one digit, as in "C4".
    if (text.size() < 2) return false;
    int semitone = letterSemitone(text[0]);
    if (semitone == 0) return false;
    std::size_t at = 1;
    // '#' raises the semitone, 'b' lowers it, and '-' (or nothing) leaves it natural.
    if (text[at] == '#') {
        ++semitone;
        ++at;
    } else if (text[at] == 'b') {
        --semitone;
        ++at;
    } else if (text[at] == '-') {
        ++at;
    }
    // One or two octave digits must follow, so "C-" and "C-123" fail.
    if (at >= text.size() || text.size() - at > 2) return false;
    int octave = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        octave = octave * 10 + (text[i] - '0');
    }
    // B# and Cb cross into the neighbouring octave.
    if (semitone == 13) {
        semitone = 1;
        ++octave;
    } else if (semitone == 0) {
        semitone = 12;
        --octave;
    }
    // For example, "Cb0" moves to octave -1 and "B#15" to octave 16, and both are rejected here.
    if (octave < 0 || octave > 15) return false;
    // For example, "C#4" has semitone 2 and octave 4, so the byte is 0x42.
    byte = static_cast<std::uint8_t>(octave << 4 | semitone);
    return true;
}

std::string notNoteMessage(std::string_view text)
{
    // A letter, an optional '#', 'b' or '-', then digits: a note name whose
    // octave is out of range.
    std::size_t at = 1;
    // This finds where the octave digits would start, as parseNote does after an optional '#', 'b'
    // or '-'.
    if (text.size() > 1 && (text[1] == '#' || text[1] == 'b' || text[1] == '-')) at = 2;
    if (!text.empty() && letterSemitone(text[0]) != 0 && text.size() > at &&
        looksLikeInteger(text.substr(at)) && text[at] != '+' && text[at] != '-') {
        long long octave = 0;
        // Only an octave above 15 (or too large to parse) gets the range message, such as "'C-16':
        // octave 16 is outside 0 ... 15". A name that fails for another reason falls through.
        if (!parseInteger(text.substr(at), octave) || octave > 15)
            return "'" + shownText(text) + "': " + outsideRange("octave", text.substr(at), 0, 15);
    }
    return "'" + shownText(text) + "' is not a note";
}

std::string formatNote(std::uint8_t byte)
{
    if (byte == 255) return "OFF";
    const int semitone = byte & 15;
    // Low nibble 0 or 13-15 is not a note, and neither is byte 0, the empty cell. These give an
    // empty string.
    if (semitone < 1 || semitone > 12) return {};
    static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                               "F#", "G-", "G#", "A-", "A#", "B-"};
    // For example, 0x42 gives "C#4" and 0xFC gives "B-15".
    return kNames[semitone - 1] + std::to_string(byte >> 4);
}

bool transposeNote(std::uint8_t& byte, int semitones)
{
    // Empty (0) and note-off (255) bytes are left unchanged and count as success.
    if (byte == 255 || byte == 0) return true;
    const int semitone = byte & 15;
    if (semitone < 1 || semitone > 12) return false;
    // For example, 0x42 (C#4) moved by +11 gives m = 48 + 2 - 1 + 11 = 60, which is octave 5 and
    // semitone 1, so the byte becomes 0x51 ("C-5").
    const int m = 12 * (byte >> 4) + semitone - 1 + semitones;  // 0 = C-0
    // Sixteen octaves of twelve semitones allow m from 0 to 191.
    if (m < 0 || m >= 16 * 12) return false;
    byte = static_cast<std::uint8_t>((m / 12) << 4 | (m % 12 + 1));
    return true;
}

bool parseLoopMode(std::string_view text, int& mode)
{
    for (int i = 0; i < 3; ++i)
        if (text == kLoopModes[i]) {
            mode = i;
            return true;
        }
    long long v = 0;
    // Any byte 0-255 is accepted as a number, so modes without a name survive formatLoopMode's
    // numeric output and read back.
    if (parseInteger(text, v) && v >= 0 && v <= 255) {
        mode = static_cast<int>(v);
        return true;
    }
    return false;
}

std::string formatLoopMode(int mode)
{
    return mode >= 0 && mode < 3 ? kLoopModes[mode] : std::to_string(mode);
}

std::vector<std::uint8_t> pcmWaveFormat(std::uint32_t rate)
{
    WaveFormat f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSecond = rate;
    // One channel of two-byte samples gives these figures; for example, rate 22050 gives 44100
    // bytes per second and a block of 2.
    f.averageBytesPerSecond = 2 * rate;
    f.blockAlign = 2;
    f.bitsPerSample = 16;
    // The buffer is zero-filled to kWaveFormatBytes, so any byte that write leaves untouched stays
    // zero.
    std::vector<std::uint8_t> bytes(kWaveFormatBytes, 0);
    f.write(bytes.data());
    return bytes;
}

std::vector<std::uint8_t> gsmWaveFormat(std::uint32_t rate)
{
    std::vector<std::uint8_t> bytes(kWaveFormatBytes, 0);
    gsm610Format(rate).write(bytes.data());
    return bytes;
}

}  // namespace korvo::song

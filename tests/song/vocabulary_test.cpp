// The song language's words: note names, named parameter values, and the
// parameter tables, which must cover every parameter byte of every type.
#include "song/vocabulary.h"

#include <gtest/gtest.h>

#include "synth/song_format.h"

namespace korvo::song {
namespace {

TEST(Vocabulary, NoteNamesAndBytes)
{
    struct Case {
        const char* text;
        int byte;
        const char* canonical;
    };
    // The high nibble is the octave and the low nibble the semitone, from 1 for C to 12 for B, so
    // A-4 is 0x4A, B-0 is 0x0C and B-15 is 0xFC. Flats and sharps that cross an octave move the
    // octave: Cb4 is 0x3C and B#3 is 0x41. OFF is 255.
    const Case cases[] = {
        {"C-4", 0x41, "C-4"}, {"C4", 0x41, "C-4"},    {"C#4", 0x42, "C#4"}, {"Db4", 0x42, "C#4"},
        {"A-4", 0x4A, "A-4"}, {"B-0", 0x0C, "B-0"},   {"Cb4", 0x3C, "B-3"}, {"B#3", 0x41, "C-4"},
        {"D#5", 0x54, "D#5"}, {"B-15", 0xFC, "B-15"}, {"OFF", 255, "OFF"},
    };
    for (const Case& c : cases) {
        std::uint8_t byte = 0;
        ASSERT_TRUE(parseNote(c.text, byte)) << c.text;
        EXPECT_EQ(byte, c.byte) << c.text;
        EXPECT_EQ(formatNote(byte), c.canonical) << c.text;
    }
    // Refused: an unknown letter, a missing octave, octave 16 (too big for a nibble), Cb0 (below
    // octave 0), lowercase, a doubled dash, a sharp with no octave, and a three-digit octave.
    for (const char* bad : {"", "H-4", "C-", "C-16", "Cb0", "c-4", "C--4", "C#", "C-123"}) {
        std::uint8_t byte = 0;
        EXPECT_FALSE(parseNote(bad, byte)) << bad;
    }
    // Only low nibbles 1 to 12 are notes, so 0x4D, semitone 13, also formats as empty text.
    EXPECT_EQ(formatNote(0x40), "");  // semitone 0 is no note
    EXPECT_EQ(formatNote(0x4D), "");
}

TEST(Vocabulary, Transposition)
{
    struct Case {
        int byte, semitones, result;
        bool ok;
    };
    // Transposing carries across octaves, so B-4 (0x4C) up one is C-5 (0x51). Stepping below C-0
    // or above B-15 fails, while OFF and 0 succeed and stay as they are.
    const Case cases[] = {
        {0x41, 12, 0x51, true},  {0x41, -1, 0x3C, true}, {0x4C, 1, 0x51, true},
        {0x01, -1, 0x01, false}, {0xFC, 1, 0xFC, false}, {255, 5, 255, true},
        {0, 3, 0, true},
    };
    for (const Case& c : cases) {
        std::uint8_t b = static_cast<std::uint8_t>(c.byte);
        EXPECT_EQ(transposeNote(b, c.semitones), c.ok) << c.byte << " " << c.semitones;
        // After a failed transpose the byte is not checked.
        if (c.ok) {
            EXPECT_EQ(b, c.result) << c.byte << " " << c.semitones;
        }
    }
}

TEST(Vocabulary, ValuesOfEachKind)
{
    struct Case {
        ValueKind kind;
        const char* text;
        int byte;  // -1: refused
        const char* shown;
    };
    // Signed values are stored offset by 128, so -12 becomes 116 and +7 becomes 135, and positive
    // values show with a plus; 127 would land on 255 and is refused. Byte accepts hex but shows
    // decimal, takes keep for 255, and refuses a literal 255.
    const Case cases[] = {
        {ValueKind::Byte, "0", 0, "0"},
        {ValueKind::Byte, "254", 254, "254"},
        {ValueKind::Byte, "255", -1, ""},
        {ValueKind::Byte, "keep", 255, "keep"},
        {ValueKind::Byte, "0x10", 16, "16"},
        {ValueKind::Signed, "-12", 116, "-12"},
        {ValueKind::Signed, "+7", 135, "+7"},
        {ValueKind::Signed, "127", -1, ""},
        {ValueKind::TableWave, "saw", 2, "saw"},
        {ValueKind::TableWave, "silence", 5, "silence"},
        {ValueKind::FunctionWave, "saw", 2, "saw"},
        {ValueKind::FunctionWave, "triangle", 5, "triangle"},
        {ValueKind::SvfMode, "notch", 4, "notch"},
        {ValueKind::BiquadType, "allpass", 6, "allpass"},
        {ValueKind::BiquadType, "9", 9, "9"},
        {ValueKind::FlangerMode, "bypass", 5, "bypass"},
        {ValueKind::GlitchMode, "stretch", 4, "stretch"},
        {ValueKind::RepeatStyle, "pingpong", 1, "pingpong"},
        {ValueKind::TempoByte, "0", -1, ""},
        {ValueKind::SvfMode, "lowpas", -1, ""},
    };
    for (const Case& c : cases) {
        int byte = 0;
        std::string error;
        // A refusal must come with an explanation, and only accepted values are formatted back.
        const bool ok = parseValue(c.kind, c.text, byte, error);
        EXPECT_EQ(ok, c.byte >= 0) << c.text << " " << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(byte, c.byte) << c.text;
        EXPECT_EQ(formatValue(c.kind, byte), c.shown) << c.text;
    }
}

TEST(Vocabulary, EveryDeviceTypeNamesEachParameterByteOnce)
{
    // Type 0 is skipped, and types that do not exist must have no parameters.
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        const DeviceTypeInfo& info = deviceType(type);
        const DeviceVocabulary& v = vocabulary(type);
        if (!info.exists()) {
            EXPECT_TRUE(v.parameters.empty()) << type;
            continue;
        }
        EXPECT_EQ(deviceTypeByName(info.name), type);
        // MonoSynth's last byte is its note; every other parameter byte has a name.
        const int named =
            static_cast<int>(v.parameters.size()) + (v.notes == NoteLayout::SingleNote ? 1 : 0);
        EXPECT_EQ(named, info.parameterCount()) << info.name;
        for (std::size_t i = 0; i < v.parameters.size(); ++i) {
            // Each name must look up to its own position, which also rules out two parameters
            // sharing a name.
            EXPECT_EQ(findParameter(type, v.parameters[i].name), static_cast<int>(i))
                << info.name << " " << v.parameters[i].name;
        }
        // Column bytes go with the two column layouts and with no other layout.
        const bool columns = v.notes == NoteLayout::Columns || v.notes == NoteLayout::DrumColumns;
        EXPECT_EQ(columns, info.columnBytes() > 0) << info.name;
    }
    EXPECT_EQ(deviceTypeByName("Nothing"), -1);
}

}  // namespace
}  // namespace korvo::song

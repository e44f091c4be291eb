// MIDI import: files written here (format 0 and 1, tempo changes, chords,
// overlapping notes, drums, notes between rows) become song text that
// compiles and renders, with notes at their MIDI pitch and time; what the
// song cannot hold is reported; malformed files and maps end in one line.
#include "song/midi_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "synth/song_parser.h"
#include "tests/song/song_fixture.h"
#include "song/song_render.h"

namespace korvo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Event {
    int pulse;
    Bytes bytes;
};

Event on(int pulse, int channel, int pitch, int velocity = 100)
{
    return {pulse, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(pitch),
                    static_cast<std::uint8_t>(velocity)}};
}
Event off(int pulse, int channel, int pitch)
{
    return {pulse, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(pitch), 0}};
}
Event tempo(int pulse, double bpm)
{
    const auto us = static_cast<std::uint32_t>(std::lround(60e6 / bpm));
    return {pulse, {0xFF, 0x51, 3, static_cast<std::uint8_t>(us >> 16),
                    static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)}};
}

void vlq(Bytes& out, std::uint32_t v)
{
    Bytes tmp{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) tmp.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    out.insert(out.end(), tmp.rbegin(), tmp.rend());
}
void be(Bytes& out, std::uint32_t v, int bytes)
{
    for (int s = 8 * (bytes - 1); s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// A track chunk of `events` (in any order) ending with end-of-track.
Bytes track(std::vector<Event> events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.pulse < b.pulse; });
    Bytes body;
    int last = 0;
    for (const Event& e : events) {
        vlq(body, static_cast<std::uint32_t>(e.pulse - last));
        last = e.pulse;
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk{'M', 'T', 'r', 'k'};
    be(chunk, static_cast<std::uint32_t>(body.size()), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes midiFile(int format, int ppqn, const std::vector<Bytes>& tracks)
{
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    be(out, static_cast<std::uint32_t>(format), 2);
    be(out, static_cast<std::uint32_t>(tracks.size()), 2);
    be(out, static_cast<std::uint32_t>(ppqn), 2);
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    return out;
}

constexpr int kPpqn = 480;

song::MidiImportResult import(const Bytes& file, const std::string& map = {}, int rowsPerBeat = 4)
{
    song::MidiImportOptions options;
    options.rowsPerBeat = rowsPerBeat;
    std::string error;
    if (!map.empty()) {
        EXPECT_TRUE(song::parseMidiMap(map, "test.map", options.map, error)) << error;
    }
    song::MidiImportResult result;
    EXPECT_TRUE(song::importMidi(file, options, result, error)) << error;
    return result;
}

// Compiles and renders song text; the left channel of the mix.
std::vector<float> renderText(const std::string& text)
{
    song::CompileResult r = compileText(text);
    EXPECT_TRUE(r.ok) << r.errorText() << text;
    if (!r.ok) return {};
    SongParseResult parsed = parseSong(r.image);
    EXPECT_TRUE(parsed.sequencer) << parsed.error;
    if (!parsed.sequencer) return {};
    std::vector<float> left;
    song::renderSong(*parsed.sequencer,
                     [&](const Sequencer&, const float* mix, const std::int16_t*, int frames) {
                         for (int i = 0; i < frames; ++i) left.push_back(mix[2 * i]);
                         return true;
                     });
    return left;
}

double midiHz(int pitch)
{
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

TEST(MidiImport, NotesSoundAtTheirMidiPitchOnEveryTonalDevice)
{
    // Four notes a beat apart at 120 BPM (half a second each, 0.4 s long).
    const int pitches[] = {45, 57, 69, 76};
    std::vector<Event> events{tempo(0, 120)};
    for (int k = 0; k < 4; ++k) {
        events.push_back(on(k * kPpqn, 0, pitches[k]));
        events.push_back(off(k * kPpqn + kPpqn * 4 / 5, 0, pitches[k]));
    }
    const Bytes file = midiFile(0, kPpqn, {track(events)});
    const struct {
        const char* map;
    } cases[] = {
        {""},  // the default SuperSynth patch
        {"melodic WaveSynth voices 2 wave1=sine"},
        {"melodic WaveSynth"},
        {"melodic BlitSynth"},
        {"melodic BlitSynth voices 1 filter=lowpass cutoff=30"},
        {"melodic MonoSynth"},
        {"melodic SuperSynth osc1-wave=saw osc2-level=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        const song::MidiImportResult r = import(file, c.map);
        EXPECT_NE(r.text.find("A-5"), std::string::npos) << r.text;  // MIDI 69
        const std::vector<float> left = renderText(r.text);
        for (int k = 0; k < 4; ++k) {
            const double hz = frequency(left, k * 0.5 + 0.1, k * 0.5 + 0.35);
            EXPECT_NEAR(hz / midiHz(pitches[k]), 1.0, 0.01)
                << "MIDI " << pitches[k] << " sounds at " << hz << " Hz";
        }
    }
    EXPECT_EQ(song::synthNoteForMidi(69), "A-5");
    EXPECT_EQ(song::synthNoteForMidi(60), "C-5");
    EXPECT_EQ(song::synthNoteForMidi(0), "C-0");
}

// The start of each note: the first sample above a tenth of the peak after
// at least 50 ms below it.
std::vector<double> onsets(const std::vector<float>& x)
{
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::abs(v));
    std::vector<double> out;
    int quiet = 2205;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > 0.1f * peak) {
            if (quiet >= 2205) out.push_back(static_cast<double>(i) / 44100.0);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

TEST(MidiImport, TempoChangesKeepNotesWithinARowOfTheirMidiTime)
{
    // Format 1: a tempo track (120 BPM, 90 BPM from beat 8, 137.5 BPM from
    // beat 16) and a melody track of half-beat notes on every beat.
    const Bytes tempos = track({tempo(0, 120), tempo(8 * kPpqn, 90), tempo(16 * kPpqn, 137.5)});
    std::vector<Event> notes;
    for (int beat = 0; beat < 32; ++beat) {
        notes.push_back(on(beat * kPpqn, 2, 69));
        notes.push_back(off(beat * kPpqn + kPpqn / 2, 2, 69));
    }
    const song::MidiImportResult r =
        import(midiFile(1, kPpqn, {tempos, track(notes)}), "melodic WaveSynth wave1=sine");
    EXPECT_NE(r.text.find("tempo 120\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("  32 tempo=90\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.tempo, 120);
    const std::vector<double> heard = onsets(renderText(r.text));
    ASSERT_EQ(heard.size(), 32u);
    for (int beat = 0; beat < 32; ++beat) {
        const double midi = beat < 8    ? beat * 0.5
                            : beat < 16 ? 4.0 + (beat - 8) * 60.0 / 90
                                        : 4.0 + 8 * 60.0 / 90 + (beat - 16) * 60.0 / 137.5;
        const double rowSeconds = (beat < 8 ? 0.5 : beat < 16 ? 60.0 / 90 : 60.0 / 137.5) / 4;
        EXPECT_NEAR(heard[beat], midi, rowSeconds) << "beat " << beat;
    }
}

TEST(MidiImport, ChordsWiderThanTheDeviceAndOverlapsAreReported)
{
    std::vector<Event> events{
        // A four-note chord on beat 2 of bar 2 for a two-voice device.
        on(5 * kPpqn, 0, 60), on(5 * kPpqn, 0, 64), on(5 * kPpqn, 0, 67), on(5 * kPpqn, 0, 72),
        off(6 * kPpqn, 0, 60), off(6 * kPpqn, 0, 64), off(6 * kPpqn, 0, 67), off(6 * kPpqn, 0, 72),
        // The same note struck again before its note-off, then both ended.
        on(0, 0, 62), on(kPpqn, 0, 62), off(2 * kPpqn, 0, 62), off(3 * kPpqn, 0, 62)};
    const song::MidiImportResult r =
        import(midiFile(0, kPpqn, {track(events)}), "melodic SuperSynth voices 2");
    int dropped = 0;
    for (const std::string& line : r.reports)
        if (line.find("dropped") != std::string::npos) {
            ++dropped;
            EXPECT_EQ(line.rfind("bar 2 beat 2: ", 0), 0u) << line;
        }
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(r.notes, 4);  // two of the chord and the repeated note twice
    EXPECT_NE(r.text.find("  0 D-5\n  4 D-5\n  8 OFF\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("  20 C-5 E-5\n  24 OFF OFF\n"), std::string::npos) << r.text;
    EXPECT_FALSE(renderText(r.text).empty());
}

TEST(MidiImport, DrumsBecomeTriggersAndUnmappedDrumNotesAreReported)
{
    std::vector<Event> events;
    for (int beat = 0; beat < 4; ++beat) {
        events.push_back(on(beat * kPpqn, 9, beat % 2 ? 38 : 36, 127));
        events.push_back(on(beat * kPpqn, 9, 42, 64));
        events.push_back(off(beat * kPpqn + 10, 9, beat % 2 ? 38 : 36));
        events.push_back(off(beat * kPpqn + 10, 9, 42));
    }
    events.push_back(on(kPpqn / 2, 9, 45));  // a tom the default map leaves out
    events.push_back(off(kPpqn, 9, 45));
    const song::MidiImportResult r = import(midiFile(0, kPpqn, {track(events)}));
    EXPECT_NE(r.text.find("DrumSynth"), std::string::npos);
    EXPECT_NE(r.text.find("  0 hat=55 kick=110\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("  4 hat=55 snare=110\n"), std::string::npos) << r.text;
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_NE(r.reports[0].find("drum note 45 has no part"), std::string::npos) << r.reports[0];
    const std::vector<float> left = renderText(r.text);
    EXPECT_EQ(onsets(left).size(), 4u);

    // A map gives the tom a part.
    const song::MidiImportResult mapped =
        import(midiFile(0, kPpqn, {track(events)}), "drum 45 snare\n");
    EXPECT_TRUE(mapped.reports.empty());
    EXPECT_NE(mapped.text.find("  2 snare=87\n"), std::string::npos) << mapped.text;
}

// A track's name becomes an ASCII channel name (the language's names are
// ASCII): accented Latin letters as their base letters, anything else a
// '-'; the comment above the channel keeps the name, escaped where it is not
// valid UTF-8. Notes on more tracks and channels than a song holds are
// refused in one line.
TEST(MidiImport, TrackNamesBecomeAsciiChannelNames)
{
    struct Case {
        std::string track, channel, comment;
    };
    const Case cases[] = {
        {"Guitarra Espa\xc3\xb1ola", "guitarra-espanola-ch1", "Guitarra Espa\xc3\xb1ola"},
        {"Stra\xc3\x9f" "e 2", "strasse-2-ch1", "Stra\xc3\x9f" "e 2"},
        {"\xc5\x81\xc3\xb3" "d\xc5\xba Bass", "lodz-bass-ch1", "\xc5\x81\xc3\xb3" "d\xc5\xba Bass"},
        {"\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e Lead", "lead-ch1", "\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e Lead"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "track1-ch1", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"Bass\xff\xfe\n", "bass-ch1", "Bass\\xff\\xfe\\x0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Bytes name = {0xFF, 0x03, static_cast<std::uint8_t>(c.track.size())};
        name.insert(name.end(), c.track.begin(), c.track.end());
        const song::MidiImportResult r =
            import(midiFile(0, kPpqn, {track({{0, name}, on(0, 0, 60), off(kPpqn, 0, 60)})}));
        EXPECT_NE(r.text.find("\nchannel " + c.channel + " "), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("# track 1 channel 1 (\"" + c.comment + "\")\n"), std::string::npos)
            << r.text;
    }

    std::vector<Bytes> tracks;
    for (int t = 0; t < 255; ++t) tracks.push_back(track({on(0, 0, 60), off(kPpqn, 0, 60)}));
    song::MidiImportOptions options;
    song::MidiImportResult result;
    std::string error;
    EXPECT_FALSE(song::importMidi(midiFile(1, kPpqn, tracks), options, result, error));
    EXPECT_EQ(error,
              "255 tracks and MIDI channels play notes, one song channel each; a song holds at "
              "most 254 channels");
}

TEST(MidiImport, NotesBetweenRowsAreQuantisedAndFarOnesReported)
{
    // At 4 rows a beat a row is 120 pulses: 12 pulses late is a tenth of a
    // row (quietly moved), 60 late half a row (reported).
    std::vector<Event> events{on(12, 0, 60), off(kPpqn, 0, 60), on(kPpqn + 60, 0, 62),
                              off(2 * kPpqn, 0, 62)};
    const song::MidiImportResult r = import(midiFile(0, kPpqn, {track(events)}));
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_NE(r.reports[0].find("bar 1 beat 2"), std::string::npos) << r.reports[0];
    EXPECT_NE(r.reports[0].find("D4 (MIDI 62) moved by 0.50"), std::string::npos) << r.reports[0];
    EXPECT_NE(r.text.find("  0 C-5\n  4 OFF\n  5 D-5\n"), std::string::npos) << r.text;
    // At 8 rows a beat both are on a row or near one.
    EXPECT_TRUE(import(midiFile(0, kPpqn, {track(events)}), {}, 8).reports.empty());
}

TEST(MidiImport, MalformedFilesEndInOneLineNamingTheProblem)
{
    const Bytes good = midiFile(0, kPpqn, {track({on(0, 0, 60), off(kPpqn, 0, 60)})});
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    Bytes cut = good;
    cut.resize(good.size() - 6);
    Bytes noTrack(good.begin(), good.begin() + 14);
    const struct {
        Bytes file;
        const char* says;
    } cases[] = {
        {Bytes{'R', 'I', 'F', 'F'}, "not a Standard MIDI File"},
        {with(8, {0, 2}), "format 2 is not supported"},
        {with(12, {0xE7, 0x28}), "SMPTE"},
        {with(12, {0, 0}), "0 pulses"},
        {cut, "claims"},
        {noTrack, "announces 1 track but the file holds 0"},
        {with(22, {0x00, 0x3C}), "has no status byte"},               // data byte first
        {with(22, {0x00, 0xFF, 0x51, 0x02}), "tempo event"},          // a 2-byte tempo
        {with(22, {0x00, 0xF3}), "not allowed"},                      // song select
        {with(22, {0xFF, 0xFF, 0xFF, 0xFF}), "malformed or cut-short time"},
        {midiFile(0, kPpqn, {track({tempo(0, 100)})}), "no notes"},
    };
    for (const auto& c : cases) {
        song::MidiImportResult r;
        std::string error;
        EXPECT_FALSE(song::importMidi(c.file, {}, r, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    song::MidiImportResult r;
    std::string error;
    EXPECT_TRUE(song::importMidi(good, {}, r, error)) << error;
}

TEST(MidiImport, MapErrorsNameTheLine)
{
    const struct {
        const char* map;
        const char* says;
    } cases[] = {
        {"melodic Reverb", "test.map:1: 'Reverb' cannot play imported notes"},
        {"# drums\nchannel 17 DrumSynth", "test.map:2: channel needs a MIDI channel 1-16"},
        {"channel 2 SuperSynth cutof=3", "SuperSynth has no parameter 'cutof'"},
        {"melodic WaveSynth voices 11", "voices needs a number 1-10"},
        {"melodic DrumSynth", "melodic channels need a melodic device"},
        {"drum 36 cowbell", "'cowbell' is not a drum part"},
        {"instrument 1 piano", "unknown statement 'instrument'"},
        {"melodic MonoSynth filter=sideways", "filter:"},
    };
    for (const auto& c : cases) {
        song::MidiMap map = song::defaultMidiMap();
        std::string error;
        EXPECT_FALSE(song::parseMidiMap(c.map, "test.map", map, error)) << c.map;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A byte-order mark before the map is not part of its first line.
    song::MidiMap marked = song::defaultMidiMap();
    std::string error;
    EXPECT_TRUE(song::parseMidiMap("\xEF\xBB\xBFmelodic MonoSynth\n", "test.map", marked, error))
        << error;
    EXPECT_EQ(marked.melodic.type, "MonoSynth");
    // A map's channel device applies to that MIDI channel only.
    const Bytes file =
        midiFile(1, kPpqn, {track({on(0, 0, 60), off(kPpqn, 0, 60)}),
                            track({on(0, 3, 48), off(kPpqn, 3, 48)})});
    const song::MidiImportResult r = import(file, "channel 4 MonoSynth cutoff=20\n");
    EXPECT_NE(r.text.find("channel track1-ch1 SuperSynth voices 8\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("channel track2-ch4 MonoSynth\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("  set cutoff=20\n"), std::string::npos) << r.text;
}

// Compiles and renders song text; the left side of each channel's output.
std::vector<std::vector<float>> renderStems(const std::string& text)
{
    song::CompileResult r = compileText(text);
    EXPECT_TRUE(r.ok) << r.errorText() << text;
    if (!r.ok) return {};
    SongParseResult parsed = parseSong(r.image);
    EXPECT_TRUE(parsed.sequencer) << parsed.error;
    if (!parsed.sequencer) return {};
    std::vector<std::vector<float>> stems(
        static_cast<std::size_t>(parsed.sequencer->channelCount() - 1));
    song::renderSong(*parsed.sequencer, [&](const Sequencer& seq, const float*, const std::int16_t*,
                                            int frames) {
        for (std::size_t c = 0; c < stems.size(); ++c)
            for (int i = 0; i < frames; ++i)
                stems[c].push_back(seq.channel(static_cast<int>(c) + 1).buffer[2 * i]);
        return true;
    });
    return stems;
}

TEST(MidiImport, NotesSoundForTheirMidiLengthThenRelease)
{
    // On each melodic device (MIDI channel 1 on the default map's SuperSynth):
    // a quarter-second note, an E5 held two seconds and a six-second note, at
    // 120 BPM (a row is 0.125 s).
    const struct {
        double start, length;
        int pitch;
    } notes[] = {{0.0, 0.25, 69}, {1.0, 2.0, 76}, {4.0, 6.0, 62}};
    std::vector<Event> events{tempo(0, 120)};
    for (int channel = 0; channel < 4; ++channel)
        for (const auto& n : notes) {
            events.push_back(on(static_cast<int>(n.start * 2 * kPpqn), channel, n.pitch));
            events.push_back(
                off(static_cast<int>((n.start + n.length) * 2 * kPpqn), channel, n.pitch));
        }
    const song::MidiImportResult r =
        import(midiFile(0, kPpqn, {track(events)}),
               "channel 2 WaveSynth\nchannel 3 BlitSynth\nchannel 4 MonoSynth\n");
    EXPECT_TRUE(r.reports.empty());
    const std::vector<std::vector<float>> stems = renderStems(r.text);
    ASSERT_EQ(stems.size(), 4u) << r.text;
    const char* devices[] = {"SuperSynth", "WaveSynth", "BlitSynth", "MonoSynth"};
    const double row = 0.125, release = 0.15;
    for (std::size_t c = 0; c < stems.size(); ++c) {
        SCOPED_TRACE(devices[c]);
        const std::vector<float>& x = stems[c];
        float peak = 0;
        for (float v : x) peak = std::max(peak, std::abs(v));
        ASSERT_GT(peak, 0.01f);
        for (std::size_t k = 0; k < std::size(notes); ++k) {
            // The note's sound: from its start to the last sample above 1 % of
            // the channel's peak before the next note (rows of whole frames
            // start a little early: 20 ms of margin).
            const auto from =
                static_cast<std::size_t>(std::max(0.0, notes[k].start - 0.02) * 44100);
            const std::size_t to =
                k + 1 < std::size(notes)
                    ? static_cast<std::size_t>((notes[k + 1].start - 0.02) * 44100)
                    : x.size();
            std::size_t first = to, last = from;
            for (std::size_t i = from; i < to; ++i)
                if (std::abs(x[i]) > 0.01f * peak) {
                    first = std::min(first, i);
                    last = i;
                }
            const double sounds = static_cast<double>(last - first) / 44100.0;
            std::printf("%-10s MIDI note %d of %.2f s sounds %.3f s\n", devices[c], notes[k].pitch,
                        notes[k].length, sounds);
            EXPECT_NEAR(static_cast<double>(first) / 44100.0, notes[k].start, row) << "note " << k;
            EXPECT_GT(sounds, notes[k].length - row) << "note " << k;
            EXPECT_LT(sounds, notes[k].length + row + release) << "note " << k;
        }
    }

    // A note longer than the synthesizers hold is reported.
    const song::MidiImportResult longNote =
        import(midiFile(0, kPpqn, {track({tempo(0, 120), on(0, 0, 60), off(60 * kPpqn, 0, 60)})}));
    ASSERT_EQ(longNote.reports.size(), 1u);
    EXPECT_NE(longNote.reports[0].find(
                  "C4 (MIDI 60) lasts 30.0 s; SuperSynth releases a note after 25.8 s"),
              std::string::npos)
        << longNote.reports[0];
}

// The map example of LANGUAGE.md reads and imports a file that plays on
// every MIDI channel it names.
TEST(MidiImport, TheLanguageGuidesMapExampleWorks)
{
    std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/song/LANGUAGE.md");
    const std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t open = doc.find("```\n# band.map");
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = doc.find("```", open + 4);
    const std::string map = doc.substr(open + 4, close - open - 4);
    std::vector<Event> events{tempo(0, 120)};
    for (int channel : {0, 1, 9}) {
        const int pitch = channel == 9 ? 41 : 60;
        events.push_back(on(0, channel, pitch));
        events.push_back(off(kPpqn, channel, pitch));
    }
    const song::MidiImportResult r = import(midiFile(0, kPpqn, {track(events)}), map);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_NE(r.text.find("SuperSynth voices 6"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("MonoSynth"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("snare="), std::string::npos) << r.text;
    for (const std::vector<float>& stem : renderStems(r.text)) {
        float peak = 0;
        for (float v : stem) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01f);
        EXPECT_LE(peak, 1.0f);
    }
}

}  // namespace
}  // namespace korvo::testing

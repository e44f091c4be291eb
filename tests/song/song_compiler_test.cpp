// The song compiler: what each statement of the language puts into the image
// (read back through the song parser), sample references, routes and order,
// identical bytes on every build, and errors that name line and column.
#include "song/song_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>

#include "synth/sample_sources.h"
#include "tests/song/song_fixture.h"
#include "bank/bank_file.h"
#include "song/wav_file.h"

namespace korvo::testing {
namespace {

// Row `row` of channel `channel` as a byte vector.
std::vector<int> rowOf(const Sequencer& s, int channel, int row)
{
    const ChannelRecord& r = s.record(channel);
    return std::vector<int>(r.row(row), r.row(row) + r.rowBytes);
}

TEST(SongCompiler, HeaderAndTempoTrackBytes)
{
    song::CompileResult r = compileText(
        "tempo 85\nrows-per-beat 4\nlength 976\n"
        "tempo-track entries 3\n  0 rows-per-beat=4 tempo=85\n  2 gain=200\nend\n"
        "channel a Clipper\nend\nroute a -> master 255\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    const std::vector<std::uint8_t> expected = {
        'M', 'V', 'M', 0,   85,  4, 0xD0, 0x03, 0,  0,  // magic, tempo, rows per beat, length 976
        2,   0,   2,   1,   0,                          // channels 0 and 2 (Clipper), order
        1,   1,   0,   255,                             // one route, a -> master
        3,   0,   255, 255, 200, 4, 255,  255,  85, 255, 255,  // tempo track
        0,   0,   255, 255, 0,   0, 0};  // channel a: rows 0 ... 65535 active, none stored
    EXPECT_EQ(r.image, expected);
}

TEST(SongCompiler, ParametersByNameWithNamedValues)
{
    auto s = buildSong(R"(
channel lead SuperSynth voices 2
  set unison=3 osc1-wave=saw osc1-transpose=-12 osc2-transpose=+7 filter=lowpass cutoff=0x40
  4 cutoff=keep resonance=200
end
channel echo FilterEffect
  set mode=notch cutoff=254
end
route lead -> echo 128
route echo -> master 255
)");
    ASSERT_TRUE(s);
    std::vector<int> row0 = rowOf(*s, 1, 0);
    ASSERT_EQ(row0.size(), 31u);  // 29 parameters + 2 note columns
    EXPECT_EQ(row0[0], 3);
    EXPECT_EQ(row0[1], 2);    // saw among the waveform functions
    EXPECT_EQ(row0[3], 116);  // -12 semitones
    EXPECT_EQ(row0[6], 135);  // +7
    EXPECT_EQ(row0[11], 1);
    EXPECT_EQ(row0[12], 64);
    EXPECT_EQ(row0[2], 255);  // not set: kept
    EXPECT_EQ(row0[29], 0);   // no notes
    EXPECT_EQ(s->record(1).rowCount, 5);
    EXPECT_EQ(rowOf(*s, 1, 4)[12], 255);
    EXPECT_EQ(rowOf(*s, 1, 4)[13], 200);
    EXPECT_EQ(rowOf(*s, 2, 0), (std::vector<int>{4, 254, 255}));
}

TEST(SongCompiler, NotesFillColumnsAndPatternsArePlacedRepeatedAndTransposed)
{
    auto s = buildSong(R"(
pattern riff 4
  0 C-4 . D#5
  2 OFF
end
pattern phrase 16
  play riff at 0 times 2 every 8
  play riff at 4 transpose -1 column 1
end
channel keys WaveSynth voices 4
  play phrase at 16 transpose 12
  1 Eb3 C#2 B-0
end
route keys -> master 255
)");
    ASSERT_TRUE(s);
    const int f = 17;
    auto notes = [&](int row) {
        std::vector<int> r = rowOf(*s, 1, row);
        return std::vector<int>(r.begin() + f, r.end());
    };
    EXPECT_EQ(notes(1), (std::vector<int>{0x34, 0x22, 0x0C, 0}));
    EXPECT_EQ(notes(16), (std::vector<int>{0x51, 0, 0x64, 0}));  // C-5, D#6
    EXPECT_EQ(notes(18), (std::vector<int>{255, 0, 0, 0}));
    // Transposed by 12 - 1 and moved one column right: B-4 and D-6.
    EXPECT_EQ(notes(20), (std::vector<int>{0, 0x4C, 0, 0x63}));
    EXPECT_EQ(notes(22), (std::vector<int>{0, 255, 0, 0}));
    EXPECT_EQ(notes(24), (std::vector<int>{0x51, 0, 0x64, 0}));
    EXPECT_EQ(notes(17), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(s->record(1).rowCount, 27);
}

TEST(SongCompiler, HitsAndRampsWriteParameterRows)
{
    auto s = buildSong(R"(
channel drums DrumSynth
  hits kick 200 accent 250 "X...|x..." every 2 at 1
  ramp kick-time from 10 to 20 rows 0..4
  ramp hat-time from 100 to 100 rows 6..9
end
route drums -> master 255
)");
    ASSERT_TRUE(s);
    // Kick (byte 14) on steps 0 and 4 (the bar line is not a step), two rows apart from row 1.
    EXPECT_EQ(rowOf(*s, 1, 1)[14], 250);
    EXPECT_EQ(rowOf(*s, 1, 9)[14], 200);
    EXPECT_EQ(rowOf(*s, 1, 3)[14], 255);
    // kick-time (byte 4): 10 12.5 15 17.5 20, rounded half away from zero.
    const int expected[] = {10, 13, 15, 18, 20};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(rowOf(*s, 1, row)[4], expected[row]) << row;
    // A flat ramp writes its value once.
    EXPECT_EQ(rowOf(*s, 1, 6)[12], 100);
    EXPECT_EQ(rowOf(*s, 1, 7)[12], 255);
    EXPECT_EQ(s->record(1).rowCount, 10);
}

TEST(SongCompiler, MonoSynthRowsCarryTheirNoteInTheLastByte)
{
    auto s = buildSong(R"(
channel bass MonoSynth
  set wave1=saw cutoff=40
  2 C-2
  3 OFF
  hits G-1 "....x"
end
route bass -> master 255
)");
    ASSERT_TRUE(s);
    EXPECT_EQ(rowOf(*s, 1, 0)[10], 0);  // an open row holds no note (255 would be a note off)
    EXPECT_EQ(rowOf(*s, 1, 1)[10], 0);
    EXPECT_EQ(rowOf(*s, 1, 2)[10], 0x21);
    EXPECT_EQ(rowOf(*s, 1, 3)[10], 255);
    EXPECT_EQ(rowOf(*s, 1, 4)[10], 0x18);
    EXPECT_EQ(rowOf(*s, 1, 1)[0], 255);
}

TEST(SongCompiler, ActiveRangesAndStoredRows)
{
    auto s = buildSong(R"(
channel a SuperSynth active 127..575 rows 976
  0 C-4
end
channel b SuperSynth active always
end
channel c Reverb active start..end
end
route a -> c 255
route b -> c 255
route c -> master 255
)");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->record(1).firstRow, 128);
    EXPECT_EQ(s->record(1).lastRow, 576);
    EXPECT_EQ(s->record(1).rowCount, 976);
    EXPECT_EQ(s->record(2).firstRow, 0);
    EXPECT_EQ(s->record(2).lastRow, 65535);
    EXPECT_EQ(s->record(2).rowCount, 0);
    EXPECT_EQ(s->record(3).lastRow, 65535);
    EXPECT_EQ(s->songLength(), 976);  // no length given: the longest channel
}

TEST(SongCompiler, DerivedOrderRendersSourcesBeforeTheirDestinations)
{
    auto s = buildSong(R"(
channel verb Reverb
end
channel delay StereoDelay
  set delay-left=10 delay-right=10
end
channel lead SuperSynth
end
route lead -> delay 100
route delay -> verb 100
route verb -> master 255
route lead -> master 200
)");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->order(), (std::vector<std::uint8_t>{3, 2, 1, 0}));
    ASSERT_EQ(s->routes().size(), 4u);
    EXPECT_EQ(s->routes()[0].source, 3);
    EXPECT_EQ(s->routes()[0].destination, 2);
    EXPECT_EQ(s->routes()[3].level, 200);
}

TEST(SongCompiler, ExplicitOrderIsKept)
{
    auto s = buildSong(R"(
channel a SuperSynth
end
channel b SuperSynth
end
route a -> master 255
route b -> master 255
order b a master
)");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->order(), (std::vector<std::uint8_t>{2, 1, 0}));
}

// A 16-bit mono WAV of `n` samples of a 441 Hz sine at `rate`.
void writeSine(const std::string& path, int n, std::uint32_t rate = 44100)
{
    std::vector<std::int16_t> pcm(n);
    for (int i = 0; i < n; ++i)
        pcm[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 441.0 * i / rate));
    song::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 1, rate, song::WavWriter::Sample::Int16, error)) << error;
    w.write(pcm.data(), pcm.size());
    ASSERT_TRUE(w.close(error)) << error;
}

TEST(SongCompiler, DrumSlotsAreGsmEncodedAndCellsNameThem)
{
    TempFile wav(".wav");
    writeSine(wav.path(), 1000);
    auto s = buildSong(R"(
channel kit DrumSampler voices 2
  slot 3 kick file ")" +
                       wav.path() + R"("
  slot 0 snare file ")" +
                       wav.path() + R"(" length 500 gain 50
  0 kick snare:C-5@90
  1 . kick+start128
  2 kick@200+delay2 OFF
  3 [1,2,3,4,5]
  hits snare "..x" column 1 at 1
end
route kit -> master 255
)");
    ASSERT_TRUE(s);
    const ChannelRecord& r = s->record(1);
    ASSERT_EQ(r.drumSlots.size(), 2u);
    EXPECT_EQ(r.drumSlots[0].slot, 3);
    EXPECT_EQ(r.drumSlots[0].sampleCount, 1000);
    EXPECT_EQ(r.drumSlots[0].data.size(), 4u * 65);  // 320 samples per 65-byte block
    EXPECT_EQ(WaveFormat::read(r.drumSlots[0].waveFormat.data()).formatTag, kGsm610FormatTag);
    EXPECT_EQ(r.drumSlots[1].slot, 0);
    EXPECT_EQ(r.drumSlots[1].sampleCount, 500);
    EXPECT_EQ(rowOf(*s, 1, 0), (std::vector<int>{0x41, 3, 0, 0, 0, 0x51, 0, 90, 0, 0}));
    EXPECT_EQ(rowOf(*s, 1, 1), (std::vector<int>{0, 0, 0, 0, 0, 0x41, 3, 0, 9, 128}));
    EXPECT_EQ(rowOf(*s, 1, 2), (std::vector<int>{0x41, 3, 200, 237, 2, 255, 0, 0, 0, 0}));
    EXPECT_EQ(rowOf(*s, 1, 3), (std::vector<int>{1, 2, 3, 4, 5, 0x41, 0, 0, 0, 0}));
}

TEST(SongCompiler, BankSamplesResolveToOffsetsRootsAndLoops)
{
    TempFile bankFile(".bin");
    std::vector<bank::BankSampleData> samples(2);
    samples[0].info.name = "Pad(L)";
    samples[0].info.rootKey = 57;
    samples[0].info.loops = true;
    samples[0].info.loopStart = 100;
    samples[0].info.loopEnd = 900;
    samples[0].pcm.assign(1000, 1000);
    samples[1].info.name = "Voice";
    samples[1].info.rootKey = 60;
    samples[1].pcm.resize(4000);
    for (int i = 0; i < 4000; ++i)
        samples[1].pcm[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    std::string error;
    ASSERT_TRUE(bank::writeBank(bankFile.path(), samples, error)) << error;

    song::CompileResult r = compileText(R"song(
channel pad BankGrainSampler
  sample bank "Pad(L)"
end
channel pad2 BankGrainSampler
  sample bank "Pad(L)" root -3 loop pingpong loop-points 10..20 forward-grains
end
channel raw BankGrainSampler
  sample offset 332814 root 60
end
channel choir GrainSampler
  sample gsm bank "Voice" from 1000 length 640 loop forward
end
channel plain GrainSampler
  sample pcm bank "Voice" length 10 fade 0
end
route pad -> master 255
route pad2 -> master 255
route raw -> master 255
route choir -> master 255
route plain -> master 255
)song",
                                        bankFile.path());
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(r.bankSamples, (std::vector<std::string>{"Pad(L)", "Voice"}));
    SongParseResult parsed = parseSong(r.image, inertDevices(), 1);
    ASSERT_TRUE(parsed.sequencer) << parsed.error;
    const Sequencer& s = *parsed.sequencer;
    const BankSampleRef& pad = s.record(1).bankSample;
    EXPECT_EQ(pad.bankOffset, static_cast<std::int32_t>(samples[0].info.offset));
    EXPECT_EQ(pad.rootNote, 57);
    EXPECT_EQ(pad.loopMode(), 1);
    EXPECT_FALSE(pad.grainsForwardOnly());
    EXPECT_EQ(pad.loopStart, 100);
    EXPECT_EQ(pad.loopEnd, 900);
    const BankSampleRef& pad2 = s.record(2).bankSample;
    EXPECT_EQ(pad2.rootNote, -3);
    EXPECT_EQ(pad2.flags, 2 | 4);
    EXPECT_EQ(pad2.loopStart, 10);
    EXPECT_EQ(pad2.loopEnd, 20);
    EXPECT_EQ(s.record(3).bankSample.bankOffset, 332814);
    EXPECT_EQ(s.record(3).bankSample.flags, 0);
    const EmbeddedSample& choir = s.record(4).embeddedSample;
    EXPECT_TRUE(choir.compressed);
    EXPECT_EQ(choir.sampleCount, 640);
    EXPECT_EQ(choir.loopMode, 1);
    EXPECT_EQ(choir.data.size(), 2u * 65);
    const EmbeddedSample& plain = s.record(5).embeddedSample;
    EXPECT_FALSE(plain.compressed);
    ASSERT_EQ(plain.sampleCount, 10);
    // The samples as stored, little-endian.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<std::int16_t>(plain.data[2 * i] | plain.data[2 * i + 1] << 8),
                  samples[1].pcm[i]);
}

TEST(SongCompiler, BuildingTwiceGivesIdenticalBytes)
{
    TempFile wav(".wav");
    writeSine(wav.path(), 3000);
    const std::string text = R"(
tempo 85
length 32
pattern p 8
  0 C-4 cutoff=100
  4 OFF
end
channel lead SuperSynth voices 2
  play p times 4 transpose 2
end
channel kit DrumSampler
  slot 0 k file ")" + wav.path() +
                             R"("
  hits k "x...x...x...x..."
end
route lead -> master 255
route kit -> master 255
)";
    song::CompileResult a = compileText(text), b = compileText(text);
    ASSERT_TRUE(a.ok) << a.errorText();
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.image, b.image);
}

struct ErrorCase {
    std::string source;
    int line, column;
    const char* message;  // a part of the message
};

// Names the case in test listings by where the error is expected.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    std::string text = c.message;
    std::erase(text, '\'');
    *os << c.line << ":" << c.column << " " << text;
}

class SongCompilerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SongCompilerErrors, NameLineAndColumn)
{
    const ErrorCase& c = GetParam();
    song::CompileResult r = compileText(c.source);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.image.empty());
    ASSERT_FALSE(r.diagnostics.empty());
    bool found = false;
    for (const song::Diagnostic& d : r.diagnostics)
        if (!d.warning && d.line == c.line && d.column == c.column &&
            d.message.find(c.message) != std::string::npos)
            found = true;
    EXPECT_TRUE(found) << "got:\n" << r.errorText();
    EXPECT_EQ(r.diagnostics[0].file, "test.song");
    EXPECT_NE(r.diagnostics[0].text().find("test.song:"), std::string::npos);
}

const ErrorCase kErrorCases[] = {
    {"tempo 0\n", 1, 7, "tempo 0 is outside 1 ... 255"},
    {"# only a comment\ntempo 120\n", 1, 1, "the song has no channels"},
    {"bogus 3\n", 1, 1, "unknown statement 'bogus'"},
    {"channel a Synthesizer\nend\n", 1, 11, "unknown device type 'Synthesizer'"},
    {"channel a SuperSynth\n  set cutof=3\nend\n", 2, 7, "no parameter 'cutof'"},
    {"channel a SuperSynth\n  set filter=banana\nend\n", 2, 7, "filter: 'banana' is not a value"},
    {"channel a SuperSynth\n  set cutoff=300\nend\n", 2, 7, "outside 0 ... 254"},
    {"channel a SuperSynth\n  0   H-4\nend\n", 2, 7, "'H-4' is not a note"},
    {"channel a SuperSynth voices 1\n  0 C-4 D-4\nend\n", 2, 9, "column 1 does not exist"},
    {"channel a SuperSynth\n  0 C-4\n  play p at 0\nend\npattern p 4\n 0 D-4\nend\n", 6, 4,
     "already holds another note"},
    {"channel a DrumSynth\n  hits kick 9 \"x.?\"\nend\n", 2, 18, "'?' is not a step"},
    {"pattern p 4\n  4 C-4\nend\nchannel a SuperSynth\n  play p\nend\n", 2, 3,
     "past the end of pattern 'p'"},
    {"pattern p 4\n  play p\nend\nchannel a SuperSynth\n  play p\nend\n", 2, 8,
     "pattern 'p' plays itself"},
    {"length 16\nchannel a SuperSynth\n  16 C-4\nend\n", 3, 3, "past the song's length"},
    {"channel a Clipper\n  0 C-4\nend\n", 2, 5, "rows take no notes"},
    {"channel a SuperSynth\nroute a -> master 1\n", 1, 1, "'channel' has no 'end'"},
    {"channel a SuperSynth\nend\nroute a -> b 255\n", 3, 12, "no channel named 'b'"},
    {"channel a Reverb\nend\nchannel b Reverb\nend\nroute a -> b 9\nroute b -> a 9\n", 5, 1,
     "the routes form a loop"},
    {"channel a Reverb\nend\nchannel b Reverb\nend\nroute a -> b 9\norder b a master\n", 5, 1,
     "runs against the processing order"},
    {"channel a Reverb\nend\norder master\n", 3, 1, "leaves out 'a'"},
    {"channel a DrumSampler\n  0 kick\nend\n", 2, 5, "no sample slot named 'kick'"},
    {"channel a GrainSampler\n  sample gsm bank \"x\"\nend\n", 2, 19, "no sound bank given"},
    {"channel a GrainSampler\nend\n", 1, 1, "has no 'sample' statement"},
    {"channel a GrainSampler\n  sample gsm file \".\"\nend\n", 2, 19, "is not a WAV file"},
    {"channel a DrumSampler\n  slot 0 k gsm-data samples 640\n  hex 00ff\nend\n", 2, 12,
     "cannot hold 640 samples"},
    {"channel a SuperSynth\n  set name=\"open\nend\n", 2, 12, "no closing quote"},
    {"channel a SuperSynth rows 2\n  5 C-4\nend\n", 1, 1, "stores 2 rows but sets row 5"},
    // Numbers out of range get the range, however large they are.
    {"tempo 300\n", 1, 7, "tempo 300 is outside 1 ... 255"},
    {"tempo 99999999999999999999\n", 1, 7, "tempo 99999999999999999999 is outside 1 ... 255"},
    {"route a -> master 0x100000000000\n", 1, 19,
     "route level 0x100000000000 is outside 0 ... 255"},
    {"channel a SuperSynth\n  set cutoff=99999999999999\nend\n", 2, 7,
     "value 99999999999999 is outside 0 ... 254"},
    {"channel a SuperSynth\n  set osc1-transpose=-200\nend\n", 2, 7,
     "value -200 is outside -128 ... 126"},
    {"channel a SuperSynth active 0..70000\nend\n", 1, 29,
     "active range: row 70000 is outside -1 ... 65534"},
    {"channel a SuperSynth\n  0 [300]\nend\n", 2, 5, "raw byte 300 is outside 0 ... 255"},
    {"channel a SuperSynth\n  0 C-16\nend\n", 2, 5, "'C-16': octave 16 is outside 0 ... 15"},
    {"channel a DrumSynth\n  ramp kick from 1 to 2 rows 0..99999999999\nend\n", 2, 30,
     "row 99999999999 is outside 0 ... 65534"},
    {"channel a DrumSynth\n  ramp kick from 1 to 2 rows 4294967301..4294967302\nend\n", 2, 30,
     "row 4294967301 is outside 0 ... 65534"},
    {"channel a GrainSampler\n  sample gsm-data samples 640 loop 300\nend\n", 2, 36,
     "loop mode 300 is outside 0 ... 255"},
    {"channel a BankGrainSampler\n  sample offset 0 loop-points 0..9999999999\nend\n", 2, 31,
     "loop point 9999999999 is outside 0 ... 2147483647"},
    {"channel a DrumSampler\n  slot 0 k gsm-data samples 320\n  hex " + std::string(130, '0') +
         "\n  0 k@300\nend\n",
     4, 5, "volume 300 is outside 1 ... 255"},
    {"channel a DrumSampler\n  slot 0 k gsm-data samples 320\n  hex " + std::string(130, '0') +
         "\n  0 k+start999\nend\n",
     4, 5, "+start 999 is outside 0 ... 254"},
};
INSTANTIATE_TEST_SUITE_P(Table, SongCompilerErrors, ::testing::ValuesIn(kErrorCases));

TEST(SongCompiler, MessagesEscapeAndShortenWhatTheyQuote)
{
    const std::string ellipsis = "\xe2\x80\xa6";
    struct Case {
        std::string source;
        std::string quoted;  // how the message shows the offending word
    };
    const Case cases[] = {
        {"bo\x1b[2Jgus 3\n", "'bo\\x1b[2Jgus'"},
        {"tempo 8\x07\n", "'8\\x07'"},
        {"bogus\xff\xfe 3\n", "'bogus\\xff\\xfe'"},
        {std::string(5000, 'w') + " 3\n", "'" + std::string(32, 'w') + ellipsis + "'"},
        {"channel a SuperSynth\n  set " + std::string(300, 'p') + "=1\nend\n",
         "no parameter '" + std::string(32, 'p') + ellipsis + "'"},
        {"channel a SuperSynth\n  0 \xc3\x28\nend\n", "'\\xc3(' is not a note"},
        {"channel a SuperSynth\n  set cutoff=\x01\x02\nend\n", "'\\x01\\x02' is not a value"},
        {"channel a SuperSynth\nend\nroute a -> \xe2\x82 9\n", "no channel named '\\xe2\\x82'"},
        {"channel a DrumSynth\n  hits kick 9 \"x\x01\"\nend\n", "'\\x01' is not a step"},
    };
    for (const Case& c : cases) {
        song::CompileResult r = compileText(c.source);
        EXPECT_FALSE(r.ok);
        const std::string text = r.errorText();
        EXPECT_NE(text.find(c.quoted), std::string::npos) << c.quoted << "\n" << text;
        for (const song::Diagnostic& d : r.diagnostics) {
            const std::string line = d.text();
            EXPECT_LT(line.size(), 600u) << line;  // the longest list of names fits
            for (char ch : line) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << line;
        }
    }
}

TEST(SongCompiler, WarnsAboutChannelsThatGoNowhere)
{
    song::CompileResult r = compileText("channel a SuperSynth\nend\nchannel fx Reverb\nend\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    ASSERT_EQ(r.diagnostics.size(), 3u);
    for (const song::Diagnostic& d : r.diagnostics) EXPECT_TRUE(d.warning) << d.text();
    EXPECT_NE(r.errorText().find("channel 'a' is routed nowhere"), std::string::npos);
    EXPECT_NE(r.errorText().find("effect channel 'fx' receives no route"), std::string::npos);
}

TEST(SongCompiler, WarnsAboutAnActiveRangeThatEndsBeforeItStarts)
{
    const char* route = "route a -> master 255\n";
    song::CompileResult r =
        compileText(std::string("channel a SuperSynth active 10..5\nend\n") + route);
    ASSERT_TRUE(r.ok) << r.errorText();
    ASSERT_EQ(r.diagnostics.size(), 1u) << r.errorText();
    EXPECT_TRUE(r.diagnostics[0].warning);
    EXPECT_NE(r.errorText().find(":1:29: warning: active range '10..5' ends before it starts"),
              std::string::npos)
        << r.errorText();
    for (const char* range : {"5..10", "7..7", "always"}) {
        song::CompileResult fine = compileText(std::string("channel a SuperSynth active ") +
                                               range + "\nend\n" + route);
        EXPECT_TRUE(fine.ok && fine.diagnostics.empty()) << range << ": " << fine.errorText();
    }
}

TEST(SongCompiler, MissingSourceFileIsOneError)
{
    song::CompileResult r = song::compileSongFile("/no/such/song.song", {});
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_NE(r.diagnostics[0].text().find("/no/such/song.song: error: cannot read"),
              std::string::npos);
}

// A sample statement that fails is the one diagnostic: the channel is not
// then also said to lack its samples.
TEST(SongCompiler, AFailedSampleStatementIsOneError)
{
    for (const char* channel : {"channel d DrumSampler\n  slot 0 kick file \"/no/such.wav\"\n",
                                "channel d GrainSampler\n  sample pcm file \"/no/such.wav\"\n",
                                "channel d DrumSampler\n  slot 0 kick bank \"no such\"\n"}) {
        SCOPED_TRACE(channel);
        song::CompileResult r = compileText(std::string(channel) + "end\nroute d -> master 200\n");
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.diagnostics.size(), 1u) << r.errorText();
        EXPECT_FALSE(r.diagnostics[0].warning) << r.errorText();
        EXPECT_EQ(r.diagnostics[0].line, 2) << r.errorText();
    }
}

// Every file a compile reads is listed (the tools refuse to write over one
// and watch them for changes): the text itself, its sample files, missing
// ones too, and the bank when a sample is looked up there.
TEST(SongCompiler, InputFilesListEveryFileRead)
{
    TempFile wav(".wav"), text(".song");
    writeSine(wav.path(), 1000);
    // A missing sample named by a full path on every platform ("/no/such.wav"
    // is relative to the song's drive on Windows).
    const std::string missing = wav.path() + ".missing.wav";
    const std::string source = "channel kit DrumSampler\n  slot 0 k file \"" + wav.path() +
                               "\"\n  slot 1 m file \"" + missing +
                               "\"\n  slot 2 b bank \"x\"\nend\n";
    text.write(std::vector<std::uint8_t>(source.begin(), source.end()));
    song::CompileOptions options;
    options.bankPath = "/no/such.bank";
    song::CompileResult r = song::compileSongFile(text.path(), options);
    EXPECT_FALSE(r.ok);
    std::vector<std::string> expected = {wav.path(), missing, text.path(), "/no/such.bank"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.inputFiles, expected);
    EXPECT_EQ(song::compileSongFile("/no/such/song.song", {}).inputFiles,
              std::vector<std::string>{"/no/such/song.song"});
}

// Bytes requested from operator new while `gCounting` is set (see the end of
// this file): shows whether the compiler built rows before refusing a song.
std::atomic<bool> gCounting{false};
std::atomic<std::uint64_t> gAllocated{0};

// 254 channels that each place a one-row pattern 65,534 times: 18 kB of text
// for an image of 183 MB.
TEST(SongCompilerLimits, AnImageOverTheLimitIsRefusedBeforeItsRowsAreWritten)
{
    std::string text = "pattern p 1\n  0 C-4\nend\n";
    for (int i = 0; i < 254; ++i) {
        const std::string name = "c" + std::to_string(i);
        text += "channel " + name + " MonoSynth\n  play p times 65534\nend\nroute " + name +
                " -> master 255\n";
    }
    gAllocated = 0;
    gCounting = true;
    const auto start = std::chrono::steady_clock::now();
    song::CompileResult r = compileText(text);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gCounting = false;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.image.empty());
    ASSERT_EQ(r.diagnostics.size(), 1u) << r.errorText();
    // Header 1,286 bytes, each channel 7 + 65,534 x 11: the 94th passes 64 MiB.
    const song::Diagnostic& d = r.diagnostics[0];
    EXPECT_EQ(d.line, 4 + 93 * 4);
    EXPECT_EQ(d.column, 1);
    EXPECT_EQ(d.message,
              "channel 'c93' takes the song image past the 64 MiB it may have (67764100 bytes "
              "with its 65534 rows of 11 bytes)");
    // Before, the rows of 93 channels were built first (gigabytes, half a minute).
    EXPECT_LT(gAllocated.load(), 16u << 20);
    EXPECT_LT(seconds, 5.0);
}

// Patterns repeated inside patterns, every placement overlapping the last:
// few rows, but a billion placements to run. Refused before any of them.
TEST(SongCompilerLimits, PlacementsPastTheLimitAreRefusedBeforeTheyRun)
{
    const auto start = std::chrono::steady_clock::now();
    song::CompileResult r = compileText(
        "pattern c 1\n  0 C-4\nend\npattern b 32768\n  play c times 32768 every 1\nend\n"
        "pattern a 65535\n  play b times 32768 every 1\nend\n"
        "channel x MonoSynth\n  play a\nend\nroute x -> master 255\n");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorText(),
              "test.song:10:1: error: channel 'x' takes the song past the 33554432 row writes it "
              "may make (every placement of a pattern counted, overlapping ones too)\n");
    EXPECT_LT(seconds, 5.0);
}

// The size is worked out from the statements before they run: for each way of
// placing rows, a limit of exactly the image's size passes and one byte less
// is refused by that reckoning (not by the check of the finished image).
TEST(SongCompilerLimits, TheImageSizeIsKnownExactlyBeforeTheRowsAreWritten)
{
    const std::string hex = "  hex " + std::string(130, '0') + "\n";
    const std::string cases[] = {
        // Patterns in patterns, repeated; rows holding only rests set nothing.
        "pattern a 4\n  1 C-4\n  3 . .\nend\npattern b 16\n  play a times 3 every 5\nend\n"
        "channel x SuperSynth voices 2\n  play b at 2 times 2 every 20\n  9 .\nend\n",
        // Steps after the last hit set nothing.
        "channel x DrumSynth\n  hits kick 9 \"x..x|....\" at 3 every 2\nend\n",
        "channel x SuperSynth\n  hits C-4 \"x.X.....\" accent D-4 every 3 at 1\nend\n",
        // A ramp writes the rows where its value changes.
        "channel x MonoSynth\n  ramp cutoff from 10 to 12 rows 0..100\nend\n",
        "channel x MonoSynth\n  ramp cutoff from 10 to 11 rows 5..40 every 7\nend\n",
        "pattern s 8\n  set cutoff=3\nend\nchannel x SuperSynth\n  play s at 30\nend\n",
        "channel x SuperSynth rows 40\n  3 C-4\nend\n",
        "length 64\nchannel x SuperSynth\n  63 C-4\nend\n",
        // Sample data, and channels with no rows.
        "channel x DrumSampler voices 2\n  slot 0 k gsm-data samples 320\n" + hex +
            "  slot 3 s gsm-data samples 300\n" + hex + "  0 k s\nend\n",
        "channel x GrainSampler\n  sample pcm-data samples 3\n  hex 010002000300\n"
        "  0 C-4\nend\n",
        "channel x GrainSampler\n  sample gsm-data samples 320\n" + hex + "end\n",
        "channel x BankGrainSampler\n  sample offset 0\n  7 C-4\nend\n",
        "channel x Reverb\nend\nchannel y Clipper\n  5 drive=3\nend\nroute y -> x 9\n",
    };
    for (const std::string& body : cases) {
        const std::string text = body + "route x -> master 255\n";
        song::CompileResult full = compileText(text);
        ASSERT_TRUE(full.ok) << text << full.errorText();
        song::CompileOptions options;
        options.gsm = &platformGsmCodec();
        options.maxImageBytes = full.image.size();
        song::CompileResult at = song::compileSong(text, "test.song", options);
        EXPECT_TRUE(at.ok) << text << at.errorText();
        EXPECT_EQ(at.image, full.image) << text;
        options.maxImageBytes = full.image.size() - 1;
        song::CompileResult over = song::compileSong(text, "test.song", options);
        EXPECT_FALSE(over.ok) << text;
        EXPECT_NE(
            over.errorText().find("' takes the song image past the " +
                                  std::to_string(full.image.size() - 1) + " bytes it may have"),
            std::string::npos)
            << text << over.errorText();
    }
}

// Two samples as long as an instrument plays, as raw PCM, take an image to
// the format's limit: a text whose image is exactly that large builds, and the
// parser takes the image. (One byte over is refused as the test above shows
// with lower limits.)
TEST(SongCompilerLimits, AnImageOfExactlyTheLimitBuildsAndParses)
{
    TempFile wav(".wav");
    writeSine(wav.path(), 1 << 24);
    // Header and routes 26 bytes, each channel 7 + 26 and two bytes a sample.
    const long long shorter = (static_cast<long long>(kMaxSongImageBytes) - 92 - (2 << 24)) / 2;
    song::CompileResult r = compileText(
        "channel a GrainSampler\n  sample pcm file \"" + wav.path() +
        "\"\nend\nchannel b GrainSampler\n  sample pcm file \"" + wav.path() + "\" length " +
        std::to_string(shorter) + "\nend\nroute a -> master 255\nroute b -> master 255\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(r.image.size(), kMaxSongImageBytes);
    SongParseResult parsed = parseSong(r.image, inertDevices(), 1);
    EXPECT_TRUE(parsed.sequencer) << parsed.error;
}

TEST(SongCompiler, AByteOrderMarkBeforeTheTextIsSkipped)
{
    const std::string text =
        "tempo 120\nchannel a SuperSynth\n  0 C-4\nend\nroute a -> master 255\n";
    song::CompileResult plain = compileText(text), marked = compileText("\xEF\xBB\xBF" + text);
    ASSERT_TRUE(marked.ok) << marked.errorText();
    EXPECT_EQ(marked.image, plain.image);
    // Columns on the first line count from after the mark.
    song::CompileResult bad = compileText("\xEF\xBB\xBFtempo 300\n" + text.substr(10));
    ASSERT_FALSE(bad.diagnostics.empty());
    EXPECT_EQ(bad.diagnostics[0].text(), "test.song:1:7: error: tempo 300 is outside 1 ... 255");
}

}  // namespace
}  // namespace korvo::testing

// Counts what the compiler asks for while gCounting is set. Kept out of line
// so that the compiler does not pair an inlined free with a new expression.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (korvo::testing::gCounting.load(std::memory_order_relaxed))
        korvo::testing::gAllocated.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

// The other forms the library uses (a stable sort's temporary buffer asks
// for nothrow memory) go through the same pair, so every block is freed by
// the allocator that made it, as the address sanitizer checks.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

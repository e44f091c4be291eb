// Offline rendering for the tools: the mix and the stems written by
// renderSongFiles, stems that add up to the mix, and identical renders.
#include "song/song_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "synth/song_parser.h"
#include "tests/song/song_fixture.h"

namespace korvo::testing {
namespace {

// A 16-row song with two channels: the lead active in rows 0-7 and the drums in rows 4-15. The
// kick hits rows 0, 4, 8 and 12, and the hat hits rows 2, 6, 10 and 14.
const char* kSong = R"(
tempo 170
rows-per-beat 4
length 16
channel lead WaveSynth voices 1 active 0..7
  set wave1=saw level1=200 attack=1 decay=10 sustain=128 release=5 env-time=10
  0 C-4
  4 E-4
end
channel drums DrumSynth active 4..15
  set kick-sweep=37 kick-pitch=3 kick-pitch-time=20 kick-pitch-shape=40 kick-time=60 kick-shape=100
  set hat-time=10 hat-shape=200
  hits kick 200 "x...x...x...x..."
  hits hat 100 "..x...x...x...x."
end
route lead -> master 255
route drums -> master 255
)";

std::vector<std::uint8_t> readAll(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, which then fails the size checks below.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

TEST(SongRender, StemsAddUpToTheMixAndStaySilentOutsideTheirRows)
{
    song::CompileResult r = compileText(kSong);
    ASSERT_TRUE(r.ok) << r.errorText();
    SongParseResult parsed = parseSong(r.image);
    ASSERT_TRUE(parsed.sequencer) << parsed.error;
    Sequencer& s = *parsed.sequencer;
    const int rowFrames = s.samplesPerRow();
    std::vector<float> lead, drums;
    double worst = 0;
    // The callback runs once per rendered block with interleaved stereo buffers, so index i of the
    // mix lines up with index i of each channel buffer.
    song::RenderTotals totals = song::renderSong(
        s, [&](const Sequencer& seq, const float* mix, const std::int16_t*, int frames) {
            for (int i = 0; i < 2 * frames; ++i) {
                // Channels 1 and 2 are the lead and the drums, in source order.
                const float a = seq.channel(1).buffer[i], b = seq.channel(2).buffer[i];
                worst = std::max(worst, static_cast<double>(std::abs(mix[i] - (a + b))));
                lead.push_back(a);
                drums.push_back(b);
            }
            // Returning true lets renderSong go on to the next block.
            return true;
        });
    // The whole song is rendered: 16 rows of samplesPerRow frames each.
    EXPECT_EQ(totals.frames, 16 * rowFrames);
    // The mix must equal the sum of the two channels exactly, with no tolerance, even though both
    // are routed to master at 255.
    EXPECT_EQ(worst, 0.0);
    // Sums the squares of the floats in [from, to), which are interleaved sample indices, not
    // frames.
    auto energy = [](const std::vector<float>& v, int from, int to) {
        double e = 0;
        for (int i = from; i < to; ++i) e += v[i] * v[i];
        return e;
    };
    // The lead sounds during rows 0-7 only, the drums during rows 4-15 only.
    EXPECT_GT(energy(lead, 0, 2 * 8 * rowFrames), 1.0);
    // Row n starts at float index 2 * n * rowFrames, so everything from row 8 on must be silent
    // for the lead.
    EXPECT_EQ(energy(lead, 2 * 8 * rowFrames, static_cast<int>(lead.size())), 0.0);
    EXPECT_EQ(energy(drums, 0, 2 * 4 * rowFrames), 0.0);
    EXPECT_GT(energy(drums, 2 * 4 * rowFrames, static_cast<int>(drums.size())), 1.0);
}

TEST(SongRender, WritesTheMixAndOneStemPerChannelIdenticallyEachTime)
{
    song::CompileResult r = compileText(kSong);
    ASSERT_TRUE(r.ok) << r.errorText();
    TempFile first(".wav"), second(".wav");
    // The stem folder is made unique per process, so concurrent test runs do not collide.
    const std::string stems = ::testing::TempDir() + "korvo_stems_" + std::to_string(::getpid());
    song::RenderOptions options;
    options.wavPath = first.path();
    options.stemDirectory = stems;
    options.channelNames = r.channelNames;
    song::RenderTotals totals;
    std::string error;
    ASSERT_TRUE(song::renderSongFiles(r.image, options, totals, error)) << error;
    options.wavPath = second.path();
    // The second render writes only the mix, whose bytes must match the first render's.
    options.stemDirectory.clear();
    ASSERT_TRUE(song::renderSongFiles(r.image, options, totals, error)) << error;

    const std::vector<std::uint8_t> a = readAll(first.path()), b = readAll(second.path());
    // A 44-byte WAV header, then 4 bytes per frame for 16-bit stereo.
    ASSERT_EQ(a.size(), 44 + 4 * static_cast<std::size_t>(totals.frames));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "RIFF");
    EXPECT_GT(totals.peak, 1000);
    EXPECT_EQ(totals.clampedSamples, 0);

    // Stems are named by a two-digit channel number and the channel's name from the source.
    for (const char* name : {"/01-lead.wav", "/02-drums.wav"}) {
        const std::vector<std::uint8_t> stem = readAll(stems + name);
        // 32-bit float stereo: an 18-byte format record, then the data.
        ASSERT_EQ(stem.size(), 46 + 8 * static_cast<std::size_t>(totals.frames)) << name;
        // Byte 20 is the low byte of the WAV audio-format field.
        EXPECT_EQ(stem[20], 3) << name;  // IEEE float
        std::remove((stems + name).c_str());
    }
    // std::remove on the directory succeeds only once both stems are gone.
    std::remove(stems.c_str());
}

TEST(SongRender, RefusedSongAndUnwritableFilesAreOneLine)
{
    song::RenderOptions options;
    options.wavPath = "/no/such/dir/out.wav";
    song::RenderTotals totals;
    std::string error;
    song::CompileResult r = compileText(kSong);
    ASSERT_TRUE(r.ok);
    // The image itself is fine here, so the only failure is the output path.
    EXPECT_FALSE(song::renderSongFiles(r.image, options, totals, error));
    EXPECT_NE(error.find("cannot write /no/such/dir/out.wav"), std::string::npos) << error;
    std::vector<std::uint8_t> broken(r.image.begin(), r.image.end() - 3);
    // The path is still unwritable, yet the expected message is the image's.
    EXPECT_FALSE(song::renderSongFiles(broken, options, totals, error));
    EXPECT_NE(error.find("bad song image"), std::string::npos) << error;
}

// The drum example of LANGUAGE.md, as the document shows it: it compiles,
// every hit sounds, and the mix does not clip. Without its `set` line (every
// parameter at its default) the hits are one-frame clicks.
TEST(SongRender, TheLanguageGuidesDrumExampleSounds)
{
    std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/song/LANGUAGE.md");
    const std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t section = doc.find("\n## A drum channel\n");
    ASSERT_NE(section, std::string::npos);
    // The example is the first fenced block after the heading; + 4 skips the opening fence and its
    // newline.
    const std::size_t open = doc.find("```\n", section) + 4, close = doc.find("```", open);
    ASSERT_LT(open, close);
    const std::string example = doc.substr(open, close - open);

    auto render = [](const std::string& text, std::vector<double>& rowEnergy) {
        song::CompileResult r = compileText(text);
        EXPECT_TRUE(r.ok) << r.errorText();
        SongParseResult parsed = parseSong(r.image);
        EXPECT_TRUE(parsed.sequencer) << parsed.error;
        if (!parsed.sequencer) return song::RenderTotals{};
        rowEnergy.clear();
        const std::int64_t rowFrames = parsed.sequencer->samplesPerRow();
        std::int64_t frame = 0;
        // frame is captured by reference, so it keeps counting across blocks, and each 16-bit
        // frame adds its squared left and right samples to its row's energy.
        return song::renderSong(*parsed.sequencer, [&](const Sequencer&, const float*,
                                                       const std::int16_t* pcm, int frames) {
            for (int i = 0; i < frames; ++i, ++frame) {
                // The row is frame / rowFrames. For example, with rowFrames 1000, frame 2500
                // counts toward row 2.
                const auto row = static_cast<std::size_t>(frame / rowFrames);
                if (rowEnergy.size() <= row) rowEnergy.resize(row + 1, 0.0);
                rowEnergy[row] +=
                    double(pcm[2 * i]) * pcm[2 * i] + double(pcm[2 * i + 1]) * pcm[2 * i + 1];
            }
            return true;
        });
    };
    std::vector<double> rows;
    const song::RenderTotals totals = render(example, rows);
    EXPECT_EQ(totals.clampedSamples, 0);
    EXPECT_GT(totals.peak, 10000);
    // One energy entry per row of the 16-row example.
    ASSERT_EQ(rows.size(), 16u);
    // A hit (at least the hat) in every even row.
    for (std::size_t row = 0; row < rows.size(); row += 2) EXPECT_GT(rows[row], 1e9) << row;

    std::string defaults = example;
    const std::size_t set = defaults.find("  set ");
    ASSERT_NE(set, std::string::npos);
    // Erases the first "  set " line together with its newline, leaving every drum parameter at
    // its default.
    defaults.erase(set, defaults.find('\n', set) + 1 - set);
    std::vector<double> clicks;
    render(defaults, clicks);
    double total = 0, clickTotal = 0;
    for (double e : rows) total += e;
    for (double e : clicks) clickTotal += e;
    // Without the set line the hits must carry less than a thousandth of the full example's
    // energy.
    EXPECT_LT(clickTotal * 1000, total);
}

}  // namespace
}  // namespace korvo::testing

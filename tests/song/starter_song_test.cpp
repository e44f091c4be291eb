// The starter song of `korvo-song new` compiles, and at its defaults every
// instrument is heard while the mix neither clips nor sits far below the
// show's loudness.
#include "song/starter_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "synth/song_parser.h"
#include "tests/song/song_fixture.h"
#include "song/song_render.h"

namespace korvo::testing {
namespace {

TEST(StarterSong, CompilesAndEveryPartIsHeardWithoutClipping)
{
    song::CompileResult r = compileText(std::string(song::starterSong()));
    ASSERT_TRUE(r.ok) << r.errorText();
    // Compiling can succeed with diagnostics, so each one is counted as a failure here; the
    // starter song must compile without warnings.
    for (const song::Diagnostic& d : r.diagnostics) ADD_FAILURE() << d.text();  // no warnings
    SongParseResult parsed = parseSong(r.image);
    ASSERT_TRUE(parsed.sequencer) << parsed.error;
    Sequencer& s = *parsed.sequencer;
    // Both loops skip channel 0, which has no entry in channelNames, so channel c is named by
    // channelNames[c - 1].
    std::vector<double> channelPeak(static_cast<std::size_t>(s.channelCount()), 0.0);
    double sum = 0;
    std::int64_t frames = 0;
    song::RenderTotals totals = song::renderSong(
        s, [&](const Sequencer& seq, const float*, const std::int16_t* pcm, int n) {
            for (int c = 1; c < seq.channelCount(); ++c)
                for (int i = 0; i < 2 * n; ++i)
                    channelPeak[static_cast<std::size_t>(c)] = std::max(
                        channelPeak[static_cast<std::size_t>(c)],
                        static_cast<double>(std::abs(seq.channel(c).buffer[i])));
            for (int i = 0; i < 2 * n; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
            frames += n;
            return true;
        });
    EXPECT_EQ(totals.clampedSamples, 0);
    EXPECT_LT(totals.peak, 32000);
    // The mean square over all 2 * frames values, relative to full scale squared, is taken in dB:
    // an RMS of 3277, a tenth of full scale, gives -20 dB.
    const double rmsDb = 10 * std::log10(sum / (2.0 * static_cast<double>(frames)) / (32768.0 * 32768.0));
    EXPECT_GT(rmsDb, -26.0);
    EXPECT_LT(rmsDb, -10.0);
    for (int c = 1; c < s.channelCount(); ++c)
        EXPECT_GT(channelPeak[static_cast<std::size_t>(c)], 0.01) << r.channelNames[c - 1] << " is silent";
}

// The opening comment's row count and duration are the song's.
TEST(StarterSong, CommentSaysItsLengthAndDuration)
{
    const std::string text(song::starterSong());
    std::smatch said, length, tempo;
    ASSERT_TRUE(std::regex_search(
        text, said, std::regex(R"(the song (\d+) rows\s*#?\s*\([^)]*about (\d+) seconds\))")))
        << text.substr(0, 600);
    ASSERT_TRUE(std::regex_search(text, length, std::regex(R"(\nlength (\d+)\n)")));
    ASSERT_TRUE(std::regex_search(text, tempo, std::regex(R"(\ntempo (\d+)\nrows-per-beat 4\n)")));
    EXPECT_EQ(said[1].str(), length[1].str());
    // Rows divided by four rows per beat give beats, and 60 / tempo gives seconds per beat, so 256
    // rows at tempo 120 make 32 seconds.
    const double seconds = std::stod(length[1].str()) / 4 * 60 / std::stod(tempo[1].str());
    EXPECT_EQ(std::stoi(said[2].str()), std::lround(seconds)) << seconds << " s";
}

}  // namespace
}  // namespace korvo::testing

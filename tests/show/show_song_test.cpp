// The show's song: its source compiles against the built sound bank into the
// very image built into the program; that image parses to its end with every
// device type, renders on one thread to the output it is pinned to, the same
// as on several threads, and meets the mix checks: integrated loudness between
// -16 and -10 LUFS, nothing clamped by the 16-bit conversion, no quiet gap
// over a second between 2 s and 168 s, and every channel audible somewhere.
// The measured report is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/platform_samples.h"
#include "show/built_in_song/built_in_song.h"
#include "synth/sequencer.h"
#include "synth/song_parser.h"
#include "bank/bank_file.h"
#include "song/mix_analysis.h"
#include "song/song_compiler.h"
#include "song/song_render.h"
#include "synth/platform_sample_sources.h"

namespace korvo {
namespace {

song::CompileResult compileShowSong()
{
    song::CompileOptions options;
    options.bankPath = KORVO_SOUNDBANK_PATH;
    options.gsm = &platformGsmCodec();
    return song::compileSongFile(KORVO_SONG_SOURCE, options);
}

TEST(ShowSong, SourceCompilesIntoTheBuiltInImage)
{
    song::CompileResult r = compileShowSong();
    ASSERT_TRUE(r.ok) << r.errorText();
    for (const song::Diagnostic& d : r.diagnostics) ADD_FAILURE() << "warning: " << d.text();
    const std::span<const std::uint8_t> built = builtInSong();
    EXPECT_TRUE(std::equal(r.image.begin(), r.image.end(), built.begin(), built.end()))
        << "the built-in image (" << built.size() << " bytes) is not the source's ("
        << r.image.size() << " bytes)";
}

TEST(ShowSong, BankIndexResolvesEveryNameTheSongUses)
{
    song::CompileResult r = compileShowSong();
    ASSERT_TRUE(r.ok) << r.errorText();
    bank::BankReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(KORVO_SOUNDBANK_PATH, error)) << error;
    ASSERT_FALSE(r.bankSamples.empty());
    for (const std::string& name : r.bankSamples) {
        const bank::BankSample* s = reader.find(name);
        ASSERT_NE(s, nullptr) << name;
        std::vector<std::int16_t> pcm;
        EXPECT_TRUE(reader.read(*s, pcm, error)) << error;
        EXPECT_GT(pcm.size(), 1000u) << name;
    }
}

TEST(ShowSong, ParsesToItsEndWithEveryDeviceType)
{
    installPlatformSampleSources(KORVO_SOUNDBANK_PATH);
    SongParseResult parsed = parseSong(builtInSong());
    ASSERT_TRUE(parsed.sequencer) << parsed.error;
    const Sequencer& s = *parsed.sequencer;
    EXPECT_EQ(s.tempo(), 85);
    EXPECT_EQ(s.rowsPerBeat(), 4);
    EXPECT_EQ(s.songLength(), 976);
    EXPECT_EQ(s.samplesPerRow(), 7782);
    std::set<int> types;
    for (int c = 1; c < s.channelCount(); ++c) types.insert(s.channel(c).type);
    std::set<int> all;
    for (int t = 1; t < kDeviceTypeCount; ++t)
        if (deviceType(t).exists()) all.insert(t);
    EXPECT_EQ(types, all);
    EXPECT_EQ(s.order().back(), 0);
}

// A render's 16-bit output folded into a 64-bit hash.
std::uint64_t hashOf(const std::int16_t* pcm, int frames, std::uint64_t h)
{
    for (int i = 0; i < 2 * frames; ++i)
        h = (h ^ static_cast<std::uint16_t>(pcm[i])) * 1099511628211ull;
    return h;
}

TEST(ShowSong, RendersIdenticallyTwiceAndMeetsTheMixChecks)
{
    installPlatformSampleSources(KORVO_SOUNDBANK_PATH);
    song::CompileResult source = compileShowSong();
    ASSERT_TRUE(source.ok) << source.errorText();

    // The render on several threads is korvo --wav's (korvo_wav_render), whose
    // file korvo_wav_pinned pins to these very samples. Where korvo --wav has
    // only one thread, the second render here runs the channels on two.
    const int passes = offlineRenderThreads() > 1 ? 1 : 2;
    std::uint64_t hashes[2] = {14695981039346656037ull, 14695981039346656037ull};
    song::MixReport report;
    for (int pass = 0; pass < passes; ++pass) {
        SongParseResult parsed = parseSong(builtInSong());
        ASSERT_TRUE(parsed.sequencer) << parsed.error;
        // The second render runs its channels on two threads.
        parsed.sequencer->setRenderThreads(pass + 1);
        song::MixAnalyzer analyzer(*parsed.sequencer, source.sections);
        song::RenderTotals totals = song::renderSong(
            *parsed.sequencer,
            [&](const Sequencer& s, const float* mix, const std::int16_t* pcm, int frames) {
                hashes[pass] = hashOf(pcm, frames, hashes[pass]);
                if (pass == 0) analyzer.add(s, mix, pcm, frames);
                return true;
            });
        EXPECT_EQ(totals.frames, 976ll * 7782);
        if (pass == 0) report = analyzer.finish(totals.clampedSamples);
    }
    if (passes == 2) {
        EXPECT_EQ(hashes[0], hashes[1]) << "the renders on one and on two threads differ";
    }
    // The song's sound is fixed: a change to any device, the mixer or the
    // render loop that changes one output bit shows here.
    EXPECT_EQ(hashes[0], 0x04bf448667193855ull) << std::hex << "hash 0x" << hashes[0];

    std::printf("%s", song::formatMixReport(report, source.channelNames).c_str());
    EXPECT_GE(report.integratedLufs, -16.0);
    EXPECT_LE(report.integratedLufs, -10.0);
    EXPECT_EQ(report.clampedSamples, 0);
    EXPECT_LE(report.longestQuietSeconds, 1.0) << "at " << report.longestQuietAt << " s";
    for (std::size_t c = 0; c < report.channelDb.size(); ++c)
        EXPECT_GT(report.channelDb[c], -50.0) << "channel " << source.channelNames[c];
}

}  // namespace
}  // namespace korvo

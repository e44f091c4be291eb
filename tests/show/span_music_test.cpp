// The music a capture and a join of segments put under a span is the --wav
// render of that span, sample for sample, and feeding it allocates nothing.
#include "show/span_music.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform_samples.h"
#include "show/segment.h"
#include "show/job_song.h"
#include "synth/output/wav_render.h"
#include "synth/platform_sample_sources.h"
#include "tests/synth/alloc_counter.h"

namespace korvo {
namespace {

class SpanMusicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installPlatformSampleSources(KORVO_SOUNDBANK_PATH); }
};

// The 16-bit samples of the --wav render of [fromMs, toMs).
std::vector<std::int16_t> wavOfSpan(std::uint32_t fromMs, std::uint32_t toMs)
{
    SongInput song = prepareSong("", "");
    EXPECT_TRUE(song.ok) << song.messages;
    const std::string path =
        ::testing::TempDir() + "korvo_span_music_" + std::to_string(::getpid()) + ".wav";
    WavRenderOptions span;
    span.fromFrame = spanAudioStart(fromMs);
    span.toFrame = std::int64_t(toMs) * 441 / 10;
    WavRenderResult result = renderSongToWav(*song.sequencer, path, span);
    EXPECT_TRUE(result.ok) << result.error;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

TEST_F(SpanMusicTest, IsTheWavRenderOfTheSpanAcrossASceneCut)
{
    // 21.5 s to 23.5 s at 30 fps, fed frame by frame as the capture does.
    const std::uint32_t from = 21500, to = 23500, fps = 30;
    const std::int64_t total = spanFrameCount(from, to, fps);
    SongInput song = prepareSong("", "");
    ASSERT_TRUE(song.ok) << song.messages;
    SpanMusic music(*song.sequencer, spanAudioStart(from));
    std::vector<std::int16_t> fed;
    fed.reserve(std::size_t(4) * 44100 * 2);
    int allocations = 0;
    for (std::int64_t k = 0; k < total; ++k) {
        testing::AllocationCounter counter;
        ASSERT_TRUE(music.feedUntil(spanAudioEnd(from, k, fps),
                                    [&](const std::int16_t* samples, std::size_t frames) {
                                        fed.insert(fed.end(), samples, samples + frames * 2);
                                        return true;
                                    }));
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(music.position(), spanAudioEnd(from, total - 1, fps));
    EXPECT_EQ(std::int64_t(fed.size()),
              2 * (spanAudioEnd(from, total - 1, fps) - spanAudioStart(from)));

    const std::vector<std::int16_t> wav = wavOfSpan(from, to);
    ASSERT_EQ(std::int64_t(wav.size()), 2 * (std::int64_t(to) * 441 / 10 - spanAudioStart(from)));
    ASSERT_GE(fed.size(), wav.size());
    // The capture's music runs to the end of its last frame, at or past `to`;
    // up to the row --wav cuts short at `to` it is the same, sample for
    // sample. In that row some devices' interpolation runs over the shorter
    // block: a few steps of difference at most.
    const std::int64_t row = song.sequencer->samplesPerRow();
    const std::int64_t toFrame = std::int64_t(to) * 441 / 10;
    const auto exact = static_cast<std::size_t>(2 * (toFrame / row * row - spanAudioStart(from)));
    ASSERT_LT(exact, wav.size());
    EXPECT_TRUE(std::equal(wav.begin(), wav.begin() + std::ptrdiff_t(exact), fed.begin()));
    int worst = 0;
    for (std::size_t i = exact; i < wav.size(); ++i)
        worst = std::max(worst, std::abs(wav[i] - fed[i]));
    EXPECT_LE(worst, 32);
    // And it is music, not silence.
    EXPECT_NE(std::count(wav.begin(), wav.end(), 0), std::ptrdiff_t(wav.size()));
}

TEST_F(SpanMusicTest, ASinkThatFailsStopsTheFeed)
{
    SongInput song = prepareSong("", "");
    ASSERT_TRUE(song.ok) << song.messages;
    SpanMusic music(*song.sequencer, 0);
    int calls = 0;
    EXPECT_FALSE(music.feedUntil(44100, [&](const std::int16_t*, std::size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace korvo

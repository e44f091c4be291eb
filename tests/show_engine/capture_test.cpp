// Captures of short spans of the show through the --render job: a playable
// file of the right length, the music of the span, picture and sound in step,
// and identical pictures from two captures of the same span.
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "show/show_jobs.h"
#include "synth/output/wav_render.h"
#include "synth/song_parser.h"
#include "synth/song_writer.h"
#include "tests/capture/media_probe.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

constexpr int kFps = 30;

// A song that is silent until row 128 (where scene 2 begins), then holds one
// square-wave note: a sharp onset on a picture cut.
std::vector<std::uint8_t> onsetSong()
{
    SongWriter writer;
    writer.length = 200;
    ChannelSpec wave;
    wave.type = 7;
    wave.voiceColumns = 1;
    wave.firstRow = 0;
    wave.lastRow = 200;
    std::vector<std::uint8_t> patch(17, 0);
    patch[0] = 128;  // pitch
    patch[1] = 1;    // square wave
    patch[3] = 254;  // level
    patch[5] = 128;  // detune
    patch[6] = 0;    // attack
    patch[8] = 200;  // sustain
    patch[9] = 250;  // hold
    patch[10] = 1;   // release
    patch[14] = 50;  // envelope time
    for (int row = 0; row < 200; ++row) {
        std::vector<std::uint8_t> r = wave.emptyRow();
        if (row == 0) std::copy(patch.begin(), patch.end(), r.begin());
        if (row == 128) r[17] = 0x41;
        wave.rows.push_back(r);
    }
    int channel = writer.addChannel(wave);
    writer.route(channel, 0, 128);
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writer.build(image, error)) << error;
    return image;
}

class CaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("korvo-capture-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::vector<std::uint8_t> song = onsetSong();
        std::ofstream(dir_ / "onset.song", std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static int capture(const fs::path& path, std::uint32_t from, std::uint32_t to)
    {
        Options o;
        o.renderPath = path;
        o.sizeGiven = true;
        o.width = 320;
        o.height = 180;
        o.fps = kFps;
        o.fromMs = from;
        o.toMs = to;
        o.songPath = dir_ / "onset.song";
        return runRenderJob(o);
    }

    static double brightness(const std::vector<std::uint8_t>& rgb)
    {
        double sum = 0;
        for (std::uint8_t v : rgb) sum += v;
        return sum / rgb.size();
    }

    static fs::path dir_;
};

fs::path CaptureTest::dir_;

TEST_F(CaptureTest, SpanAroundASceneCutIsInStepWithItsMusic)
{
    const std::uint32_t from = 21600, to = 23600;
    fs::path path = dir_ / "cut.mp4";
    ASSERT_EQ(capture(path, from, to), 0);
    Probe p = probe(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(p.audioCodec, AV_CODEC_ID_AAC);
    EXPECT_EQ(p.videoPackets, 60);
    EXPECT_NEAR(p.videoSeconds, 2.0, 1.0 / kFps);
    ASSERT_EQ(p.frames.size(), 60u);

    // The music of the span, as the offline render has it.
    std::vector<std::uint8_t> image = onsetSong();
    SongParseResult song = parseSong(image);
    ASSERT_TRUE(song.sequencer);
    fs::path wav = dir_ / "onset.wav";
    ASSERT_TRUE(renderSongToWav(*song.sequencer, wav).ok);
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto reference = [&](std::size_t frame) {
        std::int16_t v;
        std::memcpy(&v, &bytes[44 + frame * 4], 2);
        return v / 32768.0;
    };
    const std::size_t spanFrames = (to - from) * 441 / 10;
    ASSERT_GE(p.audio.size(), spanFrames);
    // The decoder drops the encoder's priming (the file's edit list); the
    // last frame is padded at the end.
    const std::size_t priming = 0;
    const std::size_t first = std::size_t(from) * 441 / 10;
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i < spanFrames; ++i) {
        double x = reference(first + i), y = p.audio[priming + i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    ASSERT_GT(xx, 0.0);
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.95);

    // The sound starts where the picture cuts from scene 1 to scene 2: the
    // darkest frame, between one scene's fade-out and the next one's fade-in.
    std::size_t onset = priming;
    while (onset < p.audio.size() && std::fabs(p.audio[onset]) < 0.02f) ++onset;
    const double onsetMs = from + double(onset - priming) / 44.1;
    std::size_t darkest = 0;
    for (std::size_t k = 1; k < p.frames.size(); ++k)
        if (brightness(p.frames[k]) < brightness(p.frames[darkest])) darkest = k;
    const double cutMs = from + darkest * 1000.0 / kFps;
    EXPECT_NEAR(onsetMs, 22588.0, 2.0);
    EXPECT_LE(std::fabs(cutMs - onsetMs), 1000.0 / kFps) << cutMs << " vs " << onsetMs;
}

TEST_F(CaptureTest, TwoCapturesOfASpanShowTheSamePictures)
{
    ASSERT_EQ(capture(dir_ / "a.mp4", 100000, 100500), 0);
    ASSERT_EQ(capture(dir_ / "b.mp4", 100000, 100500), 0);
    Probe a = probe(dir_ / "a.mp4"), b = probe(dir_ / "b.mp4");
    ASSERT_EQ(a.frames.size(), 15u);
    EXPECT_TRUE(a.frames == b.frames);
}

TEST_F(CaptureTest, UnwritablePathFailsWithoutAFile)
{
    fs::path path = dir_ / "missing" / "x.mp4";
    EXPECT_EQ(capture(path, 0, 100), 1);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace korvo

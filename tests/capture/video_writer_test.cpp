#include "platform/capture/video_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/capture/media_probe.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// Frame k: a flat colour that changes at frame 30, with a moving bar.
std::vector<std::uint8_t> testFrame(int k, int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            bool bar = x / 8 == k % (w / 8);
            p[0] = k < 30 ? 200 : 20;
            p[1] = bar ? 255 : 40;
            p[2] = k < 30 ? 20 : 200;
            p[3] = 255;
        }
    return px;
}

// A 440 Hz tone that starts at 1.0 s.
std::vector<std::int16_t> testAudio(int frames)
{
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        double v = i >= 44100 ? 0.5 * std::sin(2 * M_PI * 440.0 * i / 44100.0) : 0.0;
        s[2 * i] = s[2 * i + 1] = std::int16_t(v * 32767);
    }
    return s;
}

std::string capture(const fs::path& path)
{
    VideoSettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.fps = 30;
    VideoWriter writer;
    std::string error;
    if (!writer.open(path, settings, error)) return error;
    std::vector<std::int16_t> audio = testAudio(88200);
    for (int k = 0; k < 60; ++k) {
        std::vector<std::uint8_t> frame = testFrame(k, 320, 180);
        if (!writer.writeFrame(frame.data(), 320 * 4)) return writer.error();
        // The audio of frame k's span, as the capture loop feeds it.
        std::size_t from = std::size_t(k) * 44100 / 30, to = std::size_t(k + 1) * 44100 / 30;
        if (!writer.writeAudio(audio.data() + from * 2, to - from)) return writer.error();
    }
    if (!writer.finish(error)) return error;
    return {};
}

class VideoWriterTest : public ::testing::Test {
protected:
    fs::path dir =
        fs::temp_directory_path() /
        ("korvo-capture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(VideoWriterTest, WritesAPlayableH264AacFile)
{
    fs::path path = dir / "two-seconds.mp4";
    ASSERT_EQ(capture(path), "");
    EXPECT_TRUE(fs::exists(path));
    // Nothing but the file: the temporary it was written under is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    Probe p = probe(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(p.audioCodec, AV_CODEC_ID_AAC);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 180);
    EXPECT_EQ(p.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(p.videoPackets, 60);
    EXPECT_NEAR(p.videoSeconds, 2.0, 1.0 / 30);
    ASSERT_EQ(p.frames.size(), 60u);

    // Colours survive the YUV round trip: frame 0 is reddish, frame 59 bluish.
    const std::uint8_t* early = &p.frames[0][(90 * 320 + 300) * 3];
    const std::uint8_t* late = &p.frames[59][(90 * 320 + 300) * 3];
    EXPECT_NEAR(early[0], 200, 12);
    EXPECT_NEAR(early[2], 20, 12);
    EXPECT_NEAR(late[0], 20, 12);
    EXPECT_NEAR(late[2], 200, 12);

    // Audio: silence, then the tone from 1.0 s. The decoder drops the
    // encoder's priming (the file's edit list).
    ASSERT_GE(p.audio.size(), 88200u);
    auto rms = [&](std::size_t from, std::size_t count) {
        double sum = 0;
        for (std::size_t i = from; i < from + count; ++i) sum += p.audio[i] * p.audio[i];
        return std::sqrt(sum / count);
    };
    const std::size_t priming = 0;
    EXPECT_LT(rms(priming + 4410, 30000), 0.01);
    EXPECT_NEAR(rms(priming + 50000, 30000), 0.5 / std::sqrt(2.0), 0.03);
}

TEST_F(VideoWriterTest, SameInputGivesIdenticalFrames)
{
    ASSERT_EQ(capture(dir / "a.mp4"), "");
    ASSERT_EQ(capture(dir / "b.mp4"), "");
    Probe a = probe(dir / "a.mp4"), b = probe(dir / "b.mp4");
    ASSERT_EQ(a.frames.size(), 60u);
    EXPECT_TRUE(a.frames == b.frames);
}

TEST_F(VideoWriterTest, FailuresLeaveNoFileBehind)
{
    VideoWriter writer;
    std::string error;
    VideoSettings settings;
    settings.width = 64;
    settings.height = 36;
    EXPECT_FALSE(writer.open((dir / "missing" / "x.mp4").string(), settings, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

    settings.width = 63;
    EXPECT_FALSE(writer.open((dir / "odd.mp4").string(), settings, error));
    settings.width = 64;
    settings.fps = 0;
    EXPECT_FALSE(writer.open((dir / "zero.mp4").string(), settings, error));

    // An abandoned capture removes its partial file and leaves an existing
    // file at the target as it was.
    settings.fps = 30;
    fs::path path = dir / "abandoned.mp4";
    std::ofstream(path) << "previous";
    {
        VideoWriter abandoned;
        ASSERT_TRUE(abandoned.open(path, settings, error)) << error;
        std::vector<std::uint8_t> frame(64 * 36 * 4, 128);
        EXPECT_TRUE(abandoned.writeFrame(frame.data(), 64 * 4));
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "previous");
    fs::remove(path);
    EXPECT_TRUE(fs::is_empty(dir));

    // A folder as target is refused when the capture opens, not at its end.
    fs::create_directory(dir / "folder.mp4");
    EXPECT_FALSE(writer.open((dir / "folder.mp4").string(), settings, error));
    EXPECT_NE(error.find("it is a directory"), std::string::npos) << error;
    fs::remove(dir / "folder.mp4");
}

}  // namespace
}  // namespace korvo

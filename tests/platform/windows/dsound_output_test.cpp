// DirectSound output against a running audio server (on Linux under Wine: a
// PulseAudio null sink): blocks written across the end of the secondary
// buffer land in its two regions, the play cursor advances at about real
// time, and the music clock started by startMusic follows it.
#include "platform/windows/audio/dsound_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "synth/output/music.h"
#include "synth/song_writer.h"

namespace korvo {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(DirectSoundOutput, OpensAndWritesBlocksAcrossTheBufferEnd)
{
    LoopBuffer loop;
    std::unique_ptr<AudioDevice> opened = openAudioOutput(loop);
    ASSERT_STREQ(opened->name(), "DirectSound") << "no DirectSound output: is an audio server running?";
    auto& device = static_cast<DirectSoundDevice&>(*opened);

    std::vector<std::int16_t> block(2 * 300);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i + 1);
    device.write(loop, kLoopFrames - 100, block.data(), 300);

    std::vector<std::int16_t> back(block.size());
    ASSERT_TRUE(device.read(kLoopFrames - 100, back.data(), 300));
    EXPECT_EQ(back, block);
    std::vector<std::int16_t> head(2 * 200);
    ASSERT_TRUE(device.read(0, head.data(), 200));  // the second region: the start of the buffer
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin() + 2 * 100));
    std::vector<std::int16_t> rest(2 * (kLoopFrames - 300));
    ASSERT_TRUE(device.read(200, rest.data(), kLoopFrames - 300));
    for (std::int16_t v : rest) ASSERT_EQ(v, 0);  // cleared when opened, untouched since
    loop.read(kLoopFrames - 100, back.data(), 300);
    for (std::int16_t v : back) ASSERT_EQ(v, 0);  // the shared loop is not DirectSound's buffer
}

TEST(DirectSoundOutput, PlayCursorAdvancesAtAboutRealTime)
{
    DirectSoundDevice device;
    std::string error;
    ASSERT_TRUE(device.open(error)) << error;
    ASSERT_TRUE(device.play());
    const auto start = Clock::now();
    int last = device.playCursor();
    std::int64_t advanced = 0;
    int wraps = 0;
    while (secondsSince(start) < 2.5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int cursor = device.playCursor();
        ASSERT_GE(cursor, 0);
        ASSERT_LT(cursor, kLoopFrames);
        if (cursor < last) ++wraps;
        advanced += (cursor - last + kLoopFrames) % kLoopFrames;
        last = cursor;
    }
    const double rate = advanced / secondsSince(start);
    EXPECT_NEAR(rate, 44100.0, 44100.0 * 0.08);
    EXPECT_EQ(wraps, 1);  // 2.5 s on a 2 s loop
    device.stop();
    const int stopped = device.playCursor();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(device.playCursor(), stopped);
}

TEST(DirectSoundOutput, MusicClockFollowsThePlayCursor)
{
    SongWriter song;  // the master alone: the clock, not the sound, is tested
    song.length = 64;
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(song.build(image, error)) << error;
    ASSERT_TRUE(startMusic(image, &error)) << error;
    const auto start = Clock::now();
    int last = 0;
    double firstAudibleAt = -1;
    while (secondsSince(start) < 3.5) {
        const int ms = readMusicClock().ms;
        EXPECT_GE(ms, last);  // never runs backwards
        if (ms > 0 && firstAudibleAt < 0) {
            firstAudibleAt = secondsSince(start);
            EXPECT_LT(ms, 300);  // the music starts from about 0
        }
        last = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsedMs = secondsSince(start) * 1000.0;
    stopMusic();
    // Two seconds of buffer before anything is heard, then the clock runs
    // with the cursor.
    EXPECT_GT(firstAudibleAt, 1.6);
    EXPECT_LT(firstAudibleAt, 2.5);
    EXPECT_NEAR(last, elapsedMs - 2000.0, 300.0);
}

}  // namespace
}  // namespace korvo

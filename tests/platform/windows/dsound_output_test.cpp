// DirectSound output against a running audio server (on Linux under Wine: a
// PulseAudio null sink): blocks written across the end of the secondary
// buffer land in its two regions, the play cursor advances at about real
// time, the music clock follows it, and startMusic / stopMusic run it. The
// song tool's player and a seek are checked by reading the secondary buffer
// back, and the cooperative level belongs to the window given.
#include "platform/windows/audio/dsound_audio.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform_samples.h"
#include "synth/output/music.h"
#include "synth/output/music_player.h"
#include "synth/output/pcm.h"
#include "synth/song_parser.h"
#include "synth/song_writer.h"
#include "song/song_compiler.h"
#include "song/song_player.h"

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
    ASSERT_STREQ(opened->name(), "DirectSound")
        << "no DirectSound output: is an audio server running?";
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
    // The cursor may take a moment to start (a sound server's start-up): the
    // pace is measured from its first step.
    const auto played = Clock::now();
    int last = device.playCursor();
    while (device.playCursor() == last && secondsSince(played) < 1.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    last = device.playCursor();
    ASSERT_NE(last, 0) << "the play cursor does not move";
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

std::vector<std::uint8_t> masterOnlySong()
{
    SongWriter song;  // the master alone: the clock, not the sound, is tested
    song.length = 64;
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(song.build(image, error)) << error;
    return image;
}

// The clock is smooth (the performance counter) and re-anchored to the audio
// position whenever the two differ by more than 500 ms: it never strays
// further from what the play cursor says is audible, and both advance at
// real time.
TEST(DirectSoundOutput, MusicClockFollowsThePlayCursor)
{
    MusicPlayer player;
    std::unique_ptr<AudioDevice> device = openAudioOutput(player.loopBuffer());
    ASSERT_STREQ(device->name(), "DirectSound");
    SongParseResult song = parseSong(masterOnlySong());
    ASSERT_TRUE(song.sequencer) << song.error;
    player.start(std::move(song.sequencer), std::move(device), raiseThreadPriority);
    const auto start = Clock::now();
    int last = 0, audibleAt3s = 0, clockAt3s = 0;
    double firstAudibleAt = -1;
    while (secondsSince(start) < 4.0) {
        const int audio = audibleMs(player.framesWritten(), player.framesFree(), false, 0);
        const int ms = player.readClock().ms;
        EXPECT_GE(ms, last);  // never runs backwards
        if (audio > 0) {
            if (firstAudibleAt < 0) firstAudibleAt = secondsSince(start);
            // 500 ms may pass uncorrected; a block written between the two
            // reads moves the audio side by at most a few milliseconds more.
            EXPECT_LE(std::abs(ms - audio), 520) << "at " << secondsSince(start) << " s";
        }
        if (audibleAt3s == 0 && secondsSince(start) >= 3.0) audibleAt3s = audio, clockAt3s = ms;
        last = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int audioAtEnd = audibleMs(player.framesWritten(), player.framesFree(), false, 0);
    const int clockAtEnd = player.readClock().ms;
    const double span = (secondsSince(start) - 3.0) * 1000.0;
    player.stop();
    EXPECT_FALSE(player.running());
    // Nothing is audible for the loop's two seconds (and the device's start).
    EXPECT_GT(firstAudibleAt, 1.6);
    EXPECT_LT(firstAudibleAt, 3.0);
    EXPECT_NEAR(audioAtEnd - audibleAt3s, span, 0.08 * span + 20);
    EXPECT_NEAR(clockAtEnd - clockAt3s, span, 0.08 * span + 20);
}

TEST(DirectSoundOutput, StartMusicRunsTheClockAndStopMusicEndsIt)
{
    std::string error;
    ASSERT_TRUE(startMusic(masterOnlySong(), &error)) << error;
    const auto start = Clock::now();
    EXPECT_EQ(readMusicClock().ms, 0);  // inside the first two seconds
    int last = 0;
    while (secondsSince(start) < 3.5) {
        const int ms = readMusicClock().ms;
        EXPECT_GE(ms, last);
        last = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopMusic();
    // About 1.5 s of music after the two-second latency, give or take the
    // half second the clock may lead the audio before it is corrected.
    EXPECT_GT(last, 800);
    EXPECT_LT(last, 2200);
}

// A sine tone held for the whole song, so every block written differs from silence.
std::vector<std::uint8_t> toneSong()
{
    song::CompileOptions options;
    options.gsm = &platformGsmCodec();
    const song::CompileResult r = song::compileSong(
        "tempo 150\nlength 400\nchannel tone WaveSynth\n"
        "  set fine=0 wave1=sine level1=200 attack=0 sustain=200\n  0 A-4\nend\n"
        "route tone -> master 200\n",
        "tone.song", options);
    EXPECT_TRUE(r.ok);
    return r.image;
}

// The first `frames` frames of the song as the players render them.
std::vector<std::int16_t> rendered(const std::vector<std::uint8_t>& image, int frames)
{
    std::unique_ptr<Sequencer> sequencer = parseSong(image).sequencer;
    song::positionAtRow(*sequencer, 0);
    std::vector<float> block(2 * kMaxBlockFrames);
    std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(frames));
    for (int done = 0; done < frames;)
        done += renderPcmBlock(*sequencer, std::min(kMaxBlockFrames, frames - done), block.data(),
                               pcm.data() + 2 * done);
    return pcm;
}

bool silent(const std::vector<std::int16_t>& pcm)
{
    return std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == 0; });
}

// korvo-song play: what the player renders reaches the buffer DirectSound
// plays, frame for frame, and nothing goes to the shared loop instead.
TEST(DirectSoundOutput, SongPlayerWritesIntoTheBufferThatPlays)
{
    const auto image = toneSong();
    song::SongPlayer player;
    std::unique_ptr<AudioDevice> opened = openAudioOutput(player.loopBuffer(), "korvo-song");
    ASSERT_STREQ(opened->name(), "DirectSound");
    auto* device = static_cast<DirectSoundDevice*>(opened.get());
    ASSERT_TRUE(player.start(parseSong(image).sequencer, std::move(opened), 0, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    player.stop();
    const int frames = static_cast<int>(player.framesWritten());
    ASSERT_GT(frames, 22050);
    ASSERT_LT(frames, kLoopFrames);  // not yet round the loop: frame n is at n
    std::vector<std::int16_t> heard(2 * static_cast<std::size_t>(frames));
    ASSERT_TRUE(device->read(0, heard.data(), frames));
    EXPECT_TRUE(heard == rendered(image, frames));
    std::vector<std::int16_t> shared(2 * static_cast<std::size_t>(frames));
    player.loopBuffer().read(0, shared.data(), frames);
    EXPECT_TRUE(silent(shared));
}

// A seek silences the secondary buffer at once: while the seek renders, the
// last two seconds are not played again.
TEST(DirectSoundOutput, SeekSilencesTheBufferWhileItRenders)
{
    const auto image = toneSong();
    std::atomic<bool> release{false};
    {
        MusicPlayer player;
        std::unique_ptr<AudioDevice> opened = openAudioOutput(player.loopBuffer());
        ASSERT_STREQ(opened->name(), "DirectSound");
        auto* device = static_cast<DirectSoundDevice*>(opened.get());
        player.start(parseSong(image).sequencer, std::move(opened), raiseThreadPriority, [&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return parseSong(image).sequencer;
        });
        struct Release {  // a failed assertion must not leave the seek thread held
            std::atomic<bool>& flag;
            ~Release() { flag = true; }
        } releaseAtEnd{release};
        std::vector<std::int16_t> buffer(2 * kLoopFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        ASSERT_TRUE(device->read(0, buffer.data(), kLoopFrames));
        ASSERT_FALSE(silent(buffer));
        ASSERT_TRUE(player.seek(10000));
        bool quiet = false;
        for (int i = 0; i < 200 && !quiet; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(device->read(0, buffer.data(), kLoopFrames));
            quiet = silent(buffer);
        }
        EXPECT_TRUE(quiet);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // and it stays silent
        ASSERT_TRUE(device->read(0, buffer.data(), kLoopFrames));
        EXPECT_TRUE(silent(buffer));
        EXPECT_TRUE(player.seeking());
        release = true;
        for (int i = 0; i < 2000 && player.seeking(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(player.seeking());
        ASSERT_TRUE(device->read(0, buffer.data(), kLoopFrames));
        EXPECT_FALSE(silent(buffer));  // the music from the target
        player.stop();
    }
}

// The cooperative level is set for the window the output is opened with;
// without one (a console tool), for the desktop window.
TEST(DirectSoundOutput, CooperativeLevelBelongsToTheWindowGiven)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"korvo-audio-test";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"audio", WS_OVERLAPPEDWINDOW, 0, 0,
                                  64, 64, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    LoopBuffer loop;
    {
        std::unique_ptr<AudioDevice> opened = openAudioOutput(loop, "korvo", window);
        ASSERT_STREQ(opened->name(), "DirectSound");
        EXPECT_EQ(static_cast<DirectSoundDevice&>(*opened).cooperativeWindow(), window);
    }
    {
        std::unique_ptr<AudioDevice> opened = openAudioOutput(loop, "korvo-song");
        ASSERT_STREQ(opened->name(), "DirectSound");
        EXPECT_EQ(static_cast<DirectSoundDevice&>(*opened).cooperativeWindow(), GetDesktopWindow());
    }
    DestroyWindow(window);
}

}  // namespace
}  // namespace korvo

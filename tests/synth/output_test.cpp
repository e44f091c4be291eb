// Audio output: 16-bit conversion, the render pass over the loop buffer, the
// music clock with a simulated device and clock (also one that holds frames
// back), the real render thread on SDL's dummy driver, and what opening the
// output says on stderr where there is no sound card.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/audio/sdl_audio.h"
#include "synth/output/cursor_watch.h"
#include "synth/output/music.h"
#include "synth/output/music_player.h"
#include "synth/output/pcm.h"
#include "tests/synth/alloc_counter.h"
#include "tests/synth/song_test_util.h"
#include "tests/synth/test_devices.h"

namespace korvo {
namespace {

using testing::buildImage;
using testing::channelOf;

TEST(Pcm, Conversion)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        std::uint8_t gain;
        std::int16_t v;
    } cases[] = {
        {1.0f, 254, 32258}, {-1.0f, 254, -32258}, {0.0001f, 254, 3},       {-0.0001f, 254, -3},
        {1.0f, 255, 32385}, {2.0f, 254, 32767},   {-2.0f, 254, -32768},    {0.5f, 0, 0},
        {inf, 254, 32767},  {-inf, 254, -32768},  {std::nanf(""), 254, 0}, {1.0158f, 254, 32767},
    };
    for (const Case& c : cases) {
        std::int16_t out = 1;
        convertToPcm16(&c.x, &out, 1, c.gain);
        EXPECT_EQ(out, c.v) << c.x << " gain " << int(c.gain);
    }
}

// An instrument whose output counts its frames, so every frame differs.
class FrameRamp : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float) override
    {
        for (int i = 0; i < frames; ++i, ++n) {
            buffer[2 * i] = static_cast<float>(n % 1000) / 1000.0f;
            buffer[2 * i + 1] = -buffer[2 * i];
        }
        return true;
    }
    long n = 0;
};

// tempo 255, 255 rows per beat: 40-frame rows, so blocks are short.
std::vector<std::uint8_t> rampSong(int tempo = 255, int rowsPerBeat = 255, int length = 0)
{
    SongWriter w;
    w.tempo = static_cast<std::uint8_t>(tempo);
    w.rowsPerBeat = static_cast<std::uint8_t>(rowsPerBeat);
    w.length = length;
    w.tempoTrack = {{200, 255, 255}};
    w.addChannel(channelOf(1));
    w.route(1, 0, 255);
    return buildImage(w);
}

std::unique_ptr<Sequencer> rampSequencer(const std::vector<std::uint8_t>& image)
{
    DeviceFactory f;
    f.set(1, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<FrameRamp>(r);
    });
    SongParseResult r = parseSong(image, f);
    EXPECT_TRUE(r.sequencer) << r.error;
    return std::move(r.sequencer);
}

// The first `frames` frames of the song's 16-bit stream, as renderPcmBlock makes it.
std::vector<std::int16_t> referenceStream(const std::vector<std::uint8_t>& image, int frames)
{
    auto s = rampSequencer(image);
    std::vector<float> block(2 * kMaxBlockFrames);
    std::vector<std::int16_t> pcm(2 * kMaxBlockFrames), all;
    while (static_cast<int>(all.size()) < 2 * frames) {
        int n = renderPcmBlock(*s, 1000, block.data(), pcm.data());
        all.insert(all.end(), pcm.begin(), pcm.begin() + 2 * n);
    }
    all.resize(2 * frames);
    return all;
}

TEST(Pcm, RenderStepStartsRowZeroThenUsesItsGain)
{
    auto s = rampSequencer(rampSong());
    std::vector<float> block(2 * kMaxBlockFrames);
    std::vector<std::int16_t> pcm(2 * kMaxBlockFrames);
    EXPECT_EQ(renderPcmBlock(*s, 100, block.data(), pcm.data()), 0);
    EXPECT_EQ(s->masterGain(), 200);
    EXPECT_EQ(renderPcmBlock(*s, 100, block.data(), pcm.data()), 40);
    EXPECT_EQ(pcm[2], static_cast<std::int16_t>(200 * 0.001f * 127.0));
    EXPECT_EQ(s->rowCounter(), 2);
}

// A device whose play cursor the test sets.
class ManualDevice : public AudioDevice {
public:
    bool play() override { return playResult; }
    int playCursor() const override { return cursor.load(); }
    void stop() override { stopped = true; }
    void setPaused(bool p) override { paused = p; }
    const char* name() const override { return "manual"; }
    int queuedFrames() const override { return queued; }
    std::atomic<int> cursor{0};
    int queued = 0;
    std::atomic<bool> stopped{false};
    std::atomic<bool> paused{false};
    bool playResult = true;
};

struct FakeClock {
    std::atomic<std::int64_t> nanos{1'000'000'000};
    MusicPlayer::Clock clock()
    {
        return [this] { return nanos.load(); };
    }
    void setMs(double ms) { nanos = 1'000'000'000 + static_cast<std::int64_t>(ms * 1e6); }
};

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = rampSong();
        auto d = std::make_unique<ManualDevice>();
        device = d.get();
        ASSERT_TRUE(player.prepare(rampSequencer(image), std::move(d)));
    }
    void drain()
    {
        do player.renderPass();
        while (player.framesFree() > 0);
    }
    std::vector<std::int16_t> loop(int frame, int frames)
    {
        std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
        player.loopBuffer().read(frame, out.data(), frames);
        return out;
    }

    FakeClock fake;
    MusicPlayer player{fake.clock()};
    ManualDevice* device = nullptr;
    std::vector<std::uint8_t> image;
};

TEST_F(PlayerFixture, FramesFree)
{
    struct Case {
        int cursor, free;
    } cases[] = {{0, 0}, {1, 1}, {44100, 44100}, {44101, 0}, {88199, 0}};
    for (const Case& c : cases) {
        device->cursor = c.cursor;
        EXPECT_EQ(player.framesFree(), c.free) << c.cursor;
    }
}

TEST_F(PlayerFixture, RefillsWhatWasPlayedAcrossTheLoopEnd)
{
    EXPECT_EQ(player.framesWritten(), -kLoopFrames);
    device->cursor = 44100;
    drain();
    EXPECT_EQ(player.writePos(), 44100);
    EXPECT_EQ(player.framesWritten(), 44100 - kLoopFrames);
    device->cursor = 88100;
    drain();
    device->cursor = 100;  // the cursor wrapped: 200 frames, 100 at the end and 100 at the start
    drain();
    EXPECT_EQ(player.writePos(), 100);
    EXPECT_EQ(player.framesWritten(), 88300 - kLoopFrames);
    const auto expected = referenceStream(image, 88300);
    auto tail = loop(88100, 100), head = loop(0, 100);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.begin() + 2 * 88100));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), expected.begin() + 2 * 88200));
    auto middle = loop(100, 88000);  // not yet rewritten: the first pass's frames
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), expected.begin() + 2 * 100));
}

TEST_F(PlayerFixture, RenderPassAllocatesNothing)
{
    player.renderPass();  // starts row 0
    testing::AllocationCounter counter;
    for (int step = 1; step <= 40; ++step) {
        device->cursor = (step * 9973) % kLoopFrames;
        drain();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(player.framesWritten(), 0);
}

TEST(AllocationCounter, CountsAllocations)
{
    testing::AllocationCounter counter;
    auto p = std::make_unique<int>(3);
    EXPECT_EQ(counter.count(), 1);
}

TEST_F(PlayerFixture, ClockStartsAfterOneLoopAndReanchors)
{
    // Nothing audible yet: the clock reads 0 whatever the monotonic time.
    fake.setMs(5000);
    EXPECT_EQ(player.readClock().ms, 0);
    device->cursor = 44100;
    drain();
    EXPECT_EQ(player.readClock().ms, 0);  // t = -44100

    // Two loops later exactly 44,100 frames are audible: a = 1000 ms.
    device->cursor = 0;
    drain();
    device->cursor = 44100;
    drain();
    ASSERT_EQ(player.framesWritten(), 44100);
    // The monotonic clock says 5.0005 s since start: r = 3000 against a =
    // 1000, returned once, then re-anchored.
    fake.setMs(5000 + 0.5);
    MusicTime t = player.readClock();
    EXPECT_EQ(t.ms, 3000);
    EXPECT_EQ(player.readClock().ms, 1000);

    // 501 ms ahead: returned as is, corrected on the next call.
    fake.setMs(5000 + 501.5);
    EXPECT_EQ(player.readClock().ms, 1501);
    EXPECT_EQ(player.readClock().ms, 1000);
    // Exactly 500 ms ahead: not corrected.
    fake.setMs(5000 + 501.5 + 500);
    EXPECT_EQ(player.readClock().ms, 1500);
    EXPECT_EQ(player.readClock().ms, 1500);
    // Rows at tempo 255 x 255: ms * 65025 / 60000.
    EXPECT_FLOAT_EQ(player.readClock().rows, static_cast<float>(1500u * 65025u / 60000.0));
}

// A player whose seeks make the ramp song again; the test moves the cursor
// and the monotonic clock.
class SeekFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = rampSong(85, 4);
        auto d = std::make_unique<ManualDevice>();
        device = d.get();
        ASSERT_TRUE(player.prepare(rampSequencer(image), std::move(d),
                                   [this] { return rampSequencer(image); }));
    }
    // Render passes until the seek plays (the seek thread works meanwhile).
    void settle()
    {
        for (int i = 0; i < 20000 && player.seeking(); ++i) {
            player.renderPass();
            if (player.seeking()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_FALSE(player.seeking());
    }
    void waitPrepared()
    {
        for (int i = 0; i < 20000 && !player.seekPrepared(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(player.seekPrepared());
    }
    // Moves the cursor on by `frames` and the monotonic clock with it,
    // refilling what was played every 10,000 frames at most.
    void play(int frames)
    {
        while (frames > 0) {
            const int step = std::min(frames, 10000);
            frames -= step;
            wallMs += step / 44.1;
            fake.setMs(wallMs);
            device->cursor = (device->cursor + step) % kLoopFrames;
            do player.renderPass();
            while (player.framesFree() > 0);
        }
    }
    std::vector<std::int16_t> loop(int frame, int frames)
    {
        std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
        player.loopBuffer().read(frame, out.data(), frames);
        return out;
    }

    FakeClock fake;
    double wallMs = 0.0;
    MusicPlayer player{fake.clock()};
    ManualDevice* device = nullptr;
    std::vector<std::uint8_t> image;
};

// A seek: silence at once and the clock at the target until the music from
// there is heard; the frames written ahead of the cursor, and those the
// render thread writes after them, are the song's own frames from the target.
TEST_F(SeekFixture, LandsExactlyOnTheTargetFrame)
{
    fake.setMs(0);
    device->cursor = 30000;
    play(0);
    ASSERT_TRUE(player.seek(1000));
    EXPECT_TRUE(player.seeking());
    EXPECT_EQ(player.readClock().ms, 1000);
    EXPECT_EQ(player.readClock().rowsPerMinute, 340);
    EXPECT_FLOAT_EQ(player.readClock().rows, static_cast<float>(1000u * 340u / 60000.0));
    settle();
    const int cursor = device->cursor;
    const int ahead = kLoopFrames - kSeekLeadFrames;
    const auto expected = referenceStream(image, 44100 + ahead + 20000);
    const auto silence = loop(cursor, kSeekLeadFrames);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](std::int16_t v) { return v == 0; }));
    const auto first = loop((cursor + kSeekLeadFrames) % kLoopFrames, ahead);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin() + 2 * 44100));
    EXPECT_EQ(player.readClock().ms, 1000);  // not heard yet

    // The device plays on: the render thread continues the song right after.
    play(20000);
    const auto next = loop(cursor, 20000);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), expected.begin() + 2 * (44100 + ahead)));
    // 20,000 frames later: 4,096 of silence, then 15,904 frames (360 ms) heard.
    EXPECT_NEAR(player.readClock().ms, 1000 + 360, 2);
    play(44100);
    EXPECT_NEAR(player.readClock().ms, 2360, 2);
}

TEST_F(SeekFixture, ALaterSeekReplacesAnUnfinishedOne)
{
    ASSERT_TRUE(player.seek(30000));
    ASSERT_TRUE(player.seek(500));
    ASSERT_TRUE(player.seek(250));
    settle();
    const auto expected = referenceStream(image, songFrameAt(250) + 100);
    const auto heard = loop(kSeekLeadFrames, 100);
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), expected.begin() + 2 * songFrameAt(250)));
    play(kSeekLeadFrames + 4410);
    EXPECT_NEAR(player.readClock().ms, 350, 2);
}

TEST_F(SeekFixture, PauseHoldsTheClockAndTheDevice)
{
    ASSERT_TRUE(player.seek(2000));
    settle();
    play(kSeekLeadFrames + 44100);
    const int before = player.readClock().ms;
    EXPECT_NEAR(before, 3000, 2);
    player.setPaused(true);
    EXPECT_TRUE(device->paused);
    EXPECT_TRUE(player.paused());
    wallMs += 5000;  // five seconds of pause: the device's cursor stands still
    fake.setMs(wallMs);
    player.renderPass();
    EXPECT_EQ(player.readClock().ms, before);
    // A seek while paused: the clock moves to the target and holds there.
    ASSERT_TRUE(player.seek(10000));
    settle();
    EXPECT_EQ(player.readClock().ms, 10000);
    wallMs += 1000;
    fake.setMs(wallMs);
    EXPECT_EQ(player.readClock().ms, 10000);
    player.setPaused(false);
    EXPECT_FALSE(device->paused);
    play(kSeekLeadFrames + 22050);
    EXPECT_NEAR(player.readClock().ms, 10500, 2);
}

// Taking a prepared seek on the render thread allocates nothing (the seek
// thread, idle by then, made every buffer).
TEST_F(SeekFixture, TakingASeekAllocatesNothing)
{
    play(1000);
    ASSERT_TRUE(player.seek(700));
    waitPrepared();
    {
        testing::AllocationCounter counter;
        player.renderPass();
        EXPECT_FALSE(player.seeking());
        play(5000);
        EXPECT_EQ(counter.count(), 0);
    }
}

// A device with a looping buffer of its own (as a sound card's secondary
// buffer): only write() and silence() reach what it plays.
class OwnBufferDevice : public ManualDevice {
public:
    void write(LoopBuffer&, int frame, const std::int16_t* pcm, int frames) override
    {
        buffer.write(frame, pcm, frames);
    }
    void silence(LoopBuffer&) override { buffer.clear(); }
    std::vector<std::int16_t> read(int frame, int frames) const
    {
        std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
        buffer.read(frame, out.data(), frames);
        return out;
    }
    LoopBuffer buffer;
};

bool silent(const std::vector<std::int16_t>& pcm)
{
    return std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == 0; });
}

// While a seek renders, the device's own buffer plays silence, not the last
// two seconds again; the music from the target then follows its lead of
// silence there.
TEST(MusicPlayer, SeekSilencesTheBufferTheDevicePlays)
{
    FakeClock fake;
    fake.setMs(0);
    MusicPlayer player(fake.clock());
    auto d = std::make_unique<OwnBufferDevice>();
    OwnBufferDevice* device = d.get();
    const auto image = rampSong(85, 4);
    std::atomic<bool> release{false};
    ASSERT_TRUE(player.prepare(rampSequencer(image), std::move(d), [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return rampSequencer(image);
    }));
    struct Release {  // a failed assertion must not leave the seek thread held
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    for (int step = 1; step <= 10; ++step) {  // 2.3 s played: the whole loop holds music
        device->cursor = (step * 10000) % kLoopFrames;
        do player.renderPass();
        while (player.framesFree() > 0);
    }
    ASSERT_FALSE(silent(device->read(0, kLoopFrames)));
    ASSERT_TRUE(player.seek(1000));
    player.renderPass();  // the seek thread is held: nothing to take yet
    EXPECT_TRUE(player.seeking());
    EXPECT_TRUE(silent(device->read(0, kLoopFrames)));
    release = true;
    for (int i = 0; i < 20000 && player.seeking(); ++i) {
        player.renderPass();
        if (player.seeking()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(player.seeking());
    const int cursor = device->cursor;
    EXPECT_TRUE(silent(device->read(cursor, kSeekLeadFrames)));
    const auto expected = referenceStream(image, 44100 + 1000);
    const auto first = device->read((cursor + kSeekLeadFrames) % kLoopFrames, 1000);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin() + 2 * 44100));
}

// A sound device that goes away in the middle of the show: its cursor
// follows the fake clock until `diesAtMs`, then its readings fail, or its
// cursor stands still, as a real output's does when it is unplugged. The
// cursor reaches the player through a CursorWatch, as a platform device's does.
class DyingDevice : public AudioDevice {
public:
    enum class Death { Fails, Stalls };
    DyingDevice(const FakeClock& clock, double diesAtMs, Death death)
        : clock_(clock), diesAt_(nanosAt(diesAtMs)), death_(death)
    {
        watch_.restart(0, clock_.nanos.load());
    }
    bool play() override { return true; }
    int playCursor() const override
    {
        const std::int64_t now = clock_.nanos.load();
        int raw = framesAt(std::min(now, diesAt_));
        if (now >= diesAt_ && death_ == Death::Fails) raw = -1;
        return watch_.reading(raw, now);
    }
    void stop() override {}
    void setPaused(bool) override {}
    const char* name() const override { return "dying"; }
    bool gone() const { return watch_.deviceGone(); }

private:
    static std::int64_t nanosAt(double ms) { return 1'000'000'000 + std::int64_t(ms * 1e6); }
    static int framesAt(std::int64_t nanos)
    {
        return static_cast<int>((nanos - 1'000'000'000) * 441 / 10'000'000 % kLoopFrames);
    }
    const FakeClock& clock_;
    std::int64_t diesAt_;
    Death death_;
    mutable CursorWatch watch_;
};

// The output dies six seconds into a 20-second show: the music clock keeps
// advancing at real time and reaches the end on time (two seconds of loop
// latency after the start, as with a live device), whether the cursor's
// readings fail or the cursor stands still.
TEST(MusicPlayer, ClockReachesTheEndWhenTheDeviceDiesMidShow)
{
    for (auto death : {DyingDevice::Death::Fails, DyingDevice::Death::Stalls}) {
        const char* how = death == DyingDevice::Death::Fails ? "failing" : "stalled";
        FakeClock fake;
        fake.setMs(0);
        MusicPlayer player(fake.clock());
        auto d = std::make_unique<DyingDevice>(fake, 6000.0, death);
        DyingDevice* device = d.get();
        ASSERT_TRUE(player.prepare(rampSequencer(rampSong(85, 4)), std::move(d)));
        int last = 0, endReachedAt = -1;
        for (int wallMs = 10; wallMs <= 24000; wallMs += 10) {
            fake.setMs(wallMs);
            do player.renderPass();
            while (player.framesFree() > 0);
            const int ms = player.readClock().ms;
            ASSERT_GE(ms, last) << how << " at " << wallMs;  // never runs backwards
            if (wallMs > 3000) {
                // It keeps up with real time: re-anchoring to the audio side
                // never holds it back by more than the half second allowed.
                EXPECT_NEAR(ms, wallMs - 2000, 520) << how << " at " << wallMs;
            }
            if (ms >= 20000 && endReachedAt < 0) endReachedAt = wallMs;
            last = ms;
        }
        EXPECT_TRUE(device->gone()) << how;
        EXPECT_NEAR(endReachedAt, 22000, 520) << how;
    }
}

TEST(MusicPlayer, SeekNeedsASongToMakeAgain)
{
    FakeClock fake;
    MusicPlayer player(fake.clock());
    ASSERT_TRUE(player.prepare(rampSequencer(rampSong()), std::make_unique<ManualDevice>()));
    EXPECT_FALSE(player.seek(1000));
    EXPECT_FALSE(player.seeking());
    MusicPlayer none(fake.clock());
    none.start(nullptr, nullptr);
    EXPECT_FALSE(none.seek(1000));
}

TEST(MusicClock, AudibleTimeAndOffsetAllowForTheDeviceQueue)
{
    struct Case {
        std::int32_t written;
        int free;
        bool busy;
        int queued;
        std::int32_t ms;
    } cases[] = {
        {-kLoopFrames, 0, false, 0, -2000},  // at start: one loop below zero
        {0, 0, false, 0, 0},
        {44100, 0, false, 0, 1000},        // 44100 / 44.0999985 = 1000.00003
        {44000, 100, false, 0, 1000},      // what the device took since the write counts
        {44000, 100, true, 0, 997},        // not while a block is being written
        {44100, 0, false, 1024, 976},      // 43076 frames audible
        {44100, 1024, false, 1024, 1000},  // the queue cancels what was taken
        {1024, 0, false, 1024, 0},         // handed over, not yet heard
        {1000, 0, false, 1024, 0},         // -24 frames truncate toward zero
        {0, 0, false, 4096, -92},
        {std::numeric_limits<std::int32_t>::max(), 44100, false, 0, 48696775},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audibleMs(c.written, c.free, c.busy, c.queued), c.ms)
            << c.written << " " << c.free << " " << c.busy << " " << c.queued;

    EXPECT_EQ(clockOffsetMs(0), 2000.0);
    EXPECT_NEAR(clockOffsetMs(1024), 2000.0 + 1024 / 44.1, 1e-6);
    EXPECT_NEAR(clockOffsetMs(4096), 2092.88, 0.01);
}

// The device hands frames over in blocks of 1,024 and plays each block after
// taking it. The clock follows what is heard (the song frame heard at wall
// time T is T * 44.1 - 88,200 - 1,024), smoothly, without re-anchoring.
TEST(MusicPlayer, ClockFollowsWhatIsHeardBehindTheDeviceQueue)
{
    for (int queued : {0, 1024}) {
        FakeClock fake;
        fake.setMs(0);
        MusicPlayer player(fake.clock());
        auto d = std::make_unique<ManualDevice>();
        ManualDevice* device = d.get();
        device->queued = queued;
        const auto image = rampSong(85, 4);
        ASSERT_TRUE(player.prepare(rampSequencer(image), std::move(d)));
        int last = 0;
        for (int block = 1; block * 1024 < 3 * 44100; ++block) {
            const double wallMs = block * 1024 / 44.1;
            device->cursor = (block * 1024) % kLoopFrames;
            do player.renderPass();
            while (player.framesFree() > 0);
            fake.setMs(wallMs);
            const int ms = player.readClock().ms;
            const double heardMs = (wallMs * 44.1 - kLoopFrames - queued) / 44.1;
            if (heardMs > 1.0) {
                EXPECT_NEAR(ms, heardMs, 1.0) << queued << " at " << wallMs;
            } else if (heardMs < 0.0) {
                EXPECT_EQ(ms, 0) << queued << " at " << wallMs;
            }
            EXPECT_GE(ms, last);
            last = ms;
        }
        EXPECT_GT(last, 900);
    }
}

TEST(MusicPlayer, WithoutSongTheClockFollowsTheMonotonicClock)
{
    FakeClock fake;
    MusicPlayer player(fake.clock());
    player.start(nullptr, nullptr);
    EXPECT_FALSE(player.running());
    fake.setMs(1500);
    EXPECT_EQ(player.readClock().ms, 0);
    fake.setMs(2750.5);
    EXPECT_EQ(player.readClock().ms, 750);
    player.stop();  // nothing to stop
}

TEST(MusicPlayer, FailedPlayEndsTheThreadAndKeepsTheClock)
{
    FakeClock fake;
    MusicPlayer player(fake.clock());
    auto d = std::make_unique<ManualDevice>();
    d->playResult = false;
    player.start(rampSequencer(rampSong()), std::move(d));
    player.stop();
    fake.setMs(3000.5);
    EXPECT_EQ(player.readClock().ms, 1000);
}

TEST(MusicPlayer, StopRightAfterStartReturns)
{
    MusicPlayer player;
    auto d = std::make_unique<ManualDevice>();
    ManualDevice* device = d.get();
    player.start(rampSequencer(rampSong()), std::move(d));
    player.stop();
    EXPECT_FALSE(player.running());
    EXPECT_TRUE(device->stopped);
}

TEST(MusicPlayer, PlaysOnSdlDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MusicPlayer player;
    std::unique_ptr<AudioDevice> device = openAudioOutput(player.loopBuffer());
    ASSERT_STREQ(device->name(), "dummy");
    EXPECT_EQ(device->queuedFrames(), 1024);  // the block size SDL granted
    const auto image = rampSong(85, 4);
    player.start(rampSequencer(image), std::move(device), raiseThreadPriority);
    ASSERT_TRUE(player.running());
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int last = 0, firstNonzeroAt = -1;
    while (seconds() < 2.8) {
        const int ms = player.readClock().ms;
        EXPECT_GE(ms, last);  // never runs backwards
        if (ms > 0 && firstNonzeroAt < 0) {
            firstNonzeroAt = static_cast<int>(seconds() * 1000);
            EXPECT_LT(ms, 300);  // the music clock starts from about 0
        }
        last = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.stop();
    EXPECT_FALSE(player.running());
    // About two seconds of latency before anything is audible.
    EXPECT_GT(firstNonzeroAt, 1500);
    EXPECT_GT(last, 300);
    EXPECT_LT(last, 1300);
    EXPECT_GT(player.framesWritten(), 0);
}

// Seek and pause with the real render and seek threads on SDL's dummy
// driver (the threads' sharing is what ThreadSanitizer checks here).
TEST(MusicPlayer, SeeksAndPausesOnSdlDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MusicPlayer player;
    std::unique_ptr<AudioDevice> device = openAudioOutput(player.loopBuffer());
    const auto image = rampSong(85, 4);
    player.start(rampSequencer(image), std::move(device), raiseThreadPriority,
                 [&image] { return rampSequencer(image); });
    ASSERT_TRUE(player.running());
    auto waitFor = [&](auto condition, double seconds) {
        const auto start = std::chrono::steady_clock::now();
        while (!condition()) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                seconds)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(player.seek(60000));
    EXPECT_EQ(player.readClock().ms, 60000);
    ASSERT_TRUE(waitFor([&] { return player.readClock().ms > 60100; }, 20.0));
    EXPECT_LT(player.readClock().ms, 61000);
    player.setPaused(true);
    const int held = player.readClock().ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(player.readClock().ms, held);
    player.setPaused(false);
    ASSERT_TRUE(waitFor([&] { return player.readClock().ms > held + 100; }, 5.0));
    // A seek back, then another before it is ready.
    ASSERT_TRUE(player.seek(1000));
    ASSERT_TRUE(player.seek(2000));
    EXPECT_EQ(player.readClock().ms, 2000);
    ASSERT_TRUE(waitFor([&] { return player.readClock().ms > 2100; }, 20.0));
    EXPECT_LT(player.readClock().ms, 3000);
    player.stop();
    EXPECT_FALSE(player.running());
}

TEST(MusicPlayer, StartMusicRefusesABadSongAndKeepsAClock)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    const std::vector<std::uint8_t> garbage = {'N', 'O', 'P', 'E'};
    EXPECT_FALSE(startMusic(garbage, &error));
    EXPECT_NE(error.find("bad song image"), std::string::npos) << error;
    EXPECT_EQ(readMusicClock().ms, 0);  // inside the first two seconds
    stopMusic();                        // nothing runs: returns at once

    SongWriter master;  // needs no device
    master.length = 4;
    EXPECT_TRUE(startMusic(buildImage(master), &error));
    EXPECT_EQ(readMusicClock().ms, 0);
    stopMusic();
}

// Opening the output with SDL's own choice of driver and without
// XDG_RUNTIME_DIR, as a user of a machine without a sound card does: stderr
// holds the one line that says so, and nothing from the drivers tried on the
// way; with a sound card, nothing at all.
TEST(MusicPlayer, OpeningTheOutputSaysOneLineAtMost)
{
    char errors[] = "/tmp/korvo-audio-stderr-XXXXXX";
    const int fd = mkstemp(errors);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command = std::string("env -u SDL_AUDIODRIVER -u XDG_RUNTIME_DIR") +
                                " ASAN_OPTIONS=detect_leaks=0 " AUDIO_OPEN_PROBE " 2>" + errors;
    FILE* probe = popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::string name;
    for (int c; (c = std::fgetc(probe)) != EOF;)
        if (c != '\n') name += static_cast<char>(c);
    EXPECT_EQ(pclose(probe), 0);
    std::string said;
    if (FILE* f = std::fopen(errors, "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) said += static_cast<char>(c);
        std::fclose(f);
    }
    std::remove(errors);

    auto oneLine = [&](const std::string& start, const std::string& end) {
        return said.rfind(start, 0) == 0 && said.size() >= end.size() &&
               said.compare(said.size() - end.size(), end.size(), end) == 0 &&
               said.find('\n') == said.size() - 1;
    };
    if (name == "dummy")
        EXPECT_TRUE(
            oneLine("korvo: no audio device (", "); playing silently through SDL's dummy driver\n"))
            << said;
    else if (name == "wall clock (no sound)")
        EXPECT_TRUE(oneLine("korvo: no audio output (", "the music clock follows the wall clock\n"))
            << said;
    else
        EXPECT_EQ(said, "") << name;
}

}  // namespace
}  // namespace korvo

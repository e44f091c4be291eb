// The song tool's player, driven pass by pass over a device whose cursor the
// test moves: it plays from the row asked for, a new version takes over at
// the row it was prepared for (and is heard from there), a song ends after
// its last row, and in loop mode starts again at its first row.
#include "song/song_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "synth/output/pcm.h"
#include "synth/song_parser.h"
#include "tests/song/song_fixture.h"

namespace korvo::testing {
namespace {

// A device that plays only when the test moves its cursor.
class ManualDevice : public AudioDevice {
public:
    bool play() override { return true; }
    int playCursor() const override { return cursor_.load(); }
    void stop() override {}
    // The cursor moves only when the test moves it, so a pause has nothing to stop.
    void setPaused(bool) override {}
    const char* name() const override { return "manual"; }
    void advance(int frames) { cursor_ = (cursor_.load() + frames) % kLoopFrames; }

private:
    std::atomic<int> cursor_{0};
};

// A device with a looping buffer of its own, as a sound card's: it plays only
// what reaches it through write(), never the shared loop.
class OwnBufferDevice : public ManualDevice {
public:
    void write(LoopBuffer&, int frame, const std::int16_t* pcm, int frames) override
    {
        buffer_.write(frame, pcm, frames);
    }
    const LoopBuffer& buffer() const { return buffer_; }

private:
    LoopBuffer buffer_;
};

// A sine note (MIDI `note` sounding) held for the whole song.
std::vector<std::uint8_t> toneSong(const char* note, int length)
{
    const std::string text = "tempo 150\nlength " + std::to_string(length) +
                             "\nchannel tone WaveSynth\n  set fine=0 wave1=sine level1=200 "
                             "attack=0 sustain=200\n  0 " +
                             note + "\nend\nroute tone -> master 200\n";
    song::CompileResult r = compileText(text);
    EXPECT_TRUE(r.ok) << r.errorText();
    return r.image;
}

song::SongPlayer::Parse parser(const std::vector<std::uint8_t>& image)
{
    return [&image] { return parseSong(image).sequencer; };
}

// Rising zero crossings per second of the left channel of `frames` loop
// frames from `frame` on.
double frequencyAt(const LoopBuffer& loop, std::int64_t frame, int frames)
{
    std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(frames));
    loop.read(static_cast<int>(frame % kLoopFrames), pcm.data(), frames);
    int crossings = 0;
    for (int i = 1; i < frames; ++i)
        if (pcm[2 * (i - 1)] < 0 && pcm[2 * i] >= 0) ++crossings;
    return crossings * 44100.0 / frames;
}

TEST(SongPlayer, PlaysFromTheRowAskedForAndEndsAfterTheLastRow)
{
    const auto image = toneSong("A-5", 24);
    song::SongPlayer player;
    auto device = std::make_unique<ManualDevice>();
    ManualDevice* d = device.get();
    player.prepare(parseSong(image).sequencer, std::move(device), 8, false);
    EXPECT_EQ(player.audibleRow(), 8);  // the device plays the first row next
    std::vector<int> rows;
    for (int pass = 0; pass < 1000 && !player.finished(); ++pass) {
        d->advance(441);
        player.renderPass();
        const int row = player.audibleRow();
        if (row >= 0 && (rows.empty() || rows.back() != row)) rows.push_back(row);
    }
    EXPECT_TRUE(player.finished());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 8);
    EXPECT_EQ(rows.back(), 23);
    EXPECT_EQ(rows.size(), 16u);  // every row once
    // 16 rows at 150 BPM and 4 rows a beat: 4,410 frames each.
    EXPECT_EQ(player.rowStartFrame(23) - player.rowStartFrame(8), 15 * 4410);
    EXPECT_NEAR(frequencyAt(player.loopBuffer(), player.rowStartFrame(12), 4410), 440, 15);
}

TEST(SongPlayer, WritesThroughTheDeviceIntoTheBufferItPlays)
{
    const auto image = toneSong("A-5", 24);
    song::SongPlayer player;
    auto device = std::make_unique<OwnBufferDevice>();
    OwnBufferDevice* d = device.get();
    player.prepare(parseSong(image).sequencer, std::move(device), 0, false);
    for (int pass = 0; pass < 100 && !player.finished(); ++pass) {
        d->advance(441);
        player.renderPass();
    }
    // One second of the song, frame for frame, in the device's buffer.
    const int frames = 44100;
    ASSERT_GE(player.framesWritten(), frames);
    std::vector<std::int16_t> expected(2 * frames), heard(2 * frames);
    std::unique_ptr<Sequencer> reference = parseSong(image).sequencer;
    song::positionAtRow(*reference, 0);
    std::vector<float> block(2 * kMaxBlockFrames);
    for (int done = 0; done < frames;)
        done += renderPcmBlock(*reference, std::min(kMaxBlockFrames, frames - done), block.data(),
                               expected.data() + 2 * done);
    d->buffer().read(0, heard.data(), frames);
    EXPECT_EQ(heard, expected);
    EXPECT_NEAR(frequencyAt(d->buffer(), 4410, 4410), 440, 15);
}

TEST(SongPlayer, ANewVersionIsHeardFromTheRowItTookOverAt)
{
    const auto first = toneSong("A-4", 400), second = toneSong("A-5", 400);
    song::SongPlayer player;
    auto device = std::make_unique<ManualDevice>();
    ManualDevice* d = device.get();
    player.prepare(parseSong(first).sequencer, std::move(device), 4, false);
    for (int pass = 0; pass < 50; ++pass) {  // half a second
        d->advance(441);
        player.renderPass();
    }
    const int before = player.audibleRow();
    std::atomic<int> took{-2};
    std::thread replacer([&] { took = player.replace(parser(second)); });
    while (took.load() == -2) {
        d->advance(441);
        player.renderPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    replacer.join();
    const int row = took.load();
    ASSERT_GT(row, before);
    EXPECT_LT(row, before + 64);
    for (int pass = 0; pass < 30; ++pass) {
        d->advance(441);
        player.renderPass();
    }
    player.maintain(parser(second));  // frees the old version
    EXPECT_NEAR(frequencyAt(player.loopBuffer(), player.rowStartFrame(row - 1), 4410), 220, 10);
    EXPECT_NEAR(frequencyAt(player.loopBuffer(), player.rowStartFrame(row), 4410), 440, 15);
    EXPECT_EQ(player.rowStartFrame(row) - player.rowStartFrame(row - 1), 4410);
}

TEST(SongPlayer, LoopModeStartsAgainAtTheFirstRow)
{
    const auto image = toneSong("A-5", 12);
    song::SongPlayer player;
    auto device = std::make_unique<ManualDevice>();
    ManualDevice* d = device.get();
    player.prepare(parseSong(image).sequencer, std::move(device), 4, true);
    std::vector<int> rows;
    for (int pass = 0; pass < 400; ++pass) {
        player.maintain(parser(image));
        d->advance(441);
        player.renderPass();
        const int row = player.audibleRow();
        if (row >= 0 && (rows.empty() || rows.back() != row)) rows.push_back(row);
    }
    EXPECT_FALSE(player.finished());
    // 4 s: rows 4 ... 11 eight times over, each loop in order.
    ASSERT_GE(rows.size(), 24u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], 4 + static_cast<int>(i % 8));
}

}  // namespace
}  // namespace korvo::testing

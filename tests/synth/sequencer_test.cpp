// The sequencer and mixer with small test devices: row timing, instrument
// gating, effect gating, routing and summation, the tempo track, and no
// allocation while rendering.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/sequencer.h"
#include "synth/song_parser.h"
#include "tests/synth/alloc_counter.h"
#include "tests/synth/song_test_util.h"
#include "tests/synth/test_devices.h"

namespace korvo {
namespace {

using testing::buildImage;
using testing::channelOf;
using testing::ConstantSource;
using testing::GainEffect;
using testing::testFactory;

std::unique_ptr<Sequencer> load(const SongWriter& w, const DeviceFactory& f)
{
    SongParseResult r = parseSong(buildImage(w), f);
    EXPECT_TRUE(r.sequencer) << r.error;
    return std::move(r.sequencer);
}

// A constant-source row: P0 = left, P1 = right (hundredths), P2 = 0.
ChannelSpec source(std::uint8_t left, std::uint8_t right, std::uint16_t first = 0,
                   std::uint16_t last = 65535)
{
    ChannelSpec c = channelOf(1, {}, 0, first, last);
    std::vector<std::uint8_t> row = c.emptyRow();
    row[0] = left;
    row[1] = right;
    row[2] = 0;
    c.rows = {row};
    return c;
}

// Renders one whole row (in blocks of at most `block` frames) and returns its
// first output frame's left sample.
float renderRow(Sequencer& s, std::vector<float>& out, int block = 1000)
{
    float first = 0;
    bool start = true;
    do {
        int n = s.blockFrames(block);
        if (n > 0) {
            s.renderBlock(out.data(), n);
            if (start) first = out[0];
            start = false;
        }
        s.finishBlock(n);
    } while (start || s.framesLeftInRow() != s.samplesPerRow());
    return first;
}

TEST(Sequencer, RowZeroStartsBeforeTheFirstFrame)
{
    std::vector<std::string> log;
    SongWriter w;
    w.tempo = 100;
    w.tempoTrack = {{100, 2, 255}};
    ChannelSpec counter = channelOf(3, {}, 0, 0, 65535);
    counter.rows.assign(3, counter.emptyRow());
    w.addChannel(counter);
    w.route(1, 0, 255);
    DeviceFactory f = testFactory(&log);
    auto s = load(w, f);
    EXPECT_EQ(s->framesLeftInRow(), 0);
    EXPECT_EQ(s->rowCounter(), 0);
    EXPECT_EQ(s->blockFrames(500), 0);  // the first pass renders nothing ...
    s->finishBlock(0);                  // ... and starts row 0
    EXPECT_EQ(log, (std::vector<std::string>{"row 1"}));
    EXPECT_EQ(s->rowCounter(), 1);
    EXPECT_EQ(s->masterGain(), 100);  // tempo entry 0 applied
    EXPECT_EQ(s->samplesPerRow(), 2646000 / 200);
    EXPECT_EQ(s->framesLeftInRow(), 13230);
    std::vector<float> out(2 * kMaxBlockFrames);
    EXPECT_EQ(s->blockFrames(44100), 13230);
    s->renderBlock(out.data(), 100);
    EXPECT_EQ(out[0], 1.0f);  // the counter has consumed one row
    EXPECT_EQ(out[199], 1.0f);
    EXPECT_EQ(log.back(), "render 1");
}

TEST(Sequencer, BlocksNeverCrossARowBoundary)
{
    SongWriter w;
    w.tempo = 255;
    w.rowsPerBeat = 255;  // 40 frames per row
    w.addChannel(source(10, 20));
    w.route(1, 0, 255);
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    s->finishBlock(s->blockFrames(100));
    EXPECT_EQ(s->samplesPerRow(), 40);
    EXPECT_EQ(s->blockFrames(30), 30);
    s->finishBlock(30);
    EXPECT_EQ(s->blockFrames(30), 10);
    s->finishBlock(10);
    EXPECT_EQ(s->rowCounter(), 2);
    EXPECT_EQ(s->framesLeftInRow(), 40);
    EXPECT_EQ(s->blockFrames(-5), 0);
}

TEST(Sequencer, InstrumentSoundsOnlyInsideItsRows)
{
    SongWriter w;
    w.tempo = 255;
    w.rowsPerBeat = 255;
    ChannelSpec c = source(50, 50, 128, 576);
    // Notes keep arriving while the instrument is silent: a later row
    // changes its level, which it has consumed by the time it sounds.
    c.rows.resize(200, c.emptyRow());
    c.rows[150][0] = 70;
    w.addChannel(c);
    w.route(1, 0, 255);
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    std::vector<float> out(2 * kMaxBlockFrames);
    for (int row = 0; row < 700; ++row) {
        float v = renderRow(*s, out, 17);
        float expected = row < 127 || row > 575 ? 0.0f : row < 150 ? 0.5f : 0.7f;
        ASSERT_EQ(v, expected) << "row " << row;
    }
}

TEST(Sequencer, EffectsRunOnlyWithSignalUnlessAlwaysOn)
{
    // 1: source outside its range, 2: source returning false, 3: source that
    // plays; 4 (gain) fed by 1, 5 (always-on gain) fed by 1, 6 (gain) fed by
    // 2, 7 (gain) fed by 3.
    SongWriter w;
    w.addChannel(source(10, 10, 100, 200));
    ChannelSpec silent = source(10, 10);
    silent.rows[0][2] = 1;
    w.addChannel(silent);
    w.addChannel(source(10, 10));
    for (int type : {2, 5, 2, 2}) w.addChannel(channelOf(static_cast<std::uint8_t>(type)));
    w.route(1, 4, 255);
    w.route(1, 5, 255);
    w.route(2, 6, 255);
    w.route(3, 7, 255);
    for (int c = 4; c <= 7; ++c) w.route(c, 0, 255);
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    std::vector<float> out(2 * kMaxBlockFrames);
    s->finishBlock(s->blockFrames(64));
    s->renderBlock(out.data(), 64);
    auto renders = [&](int ch) { return static_cast<GainEffect*>(s->device(ch))->renders; };
    EXPECT_EQ(static_cast<ConstantSource*>(s->device(1))->renders, 0);
    EXPECT_EQ(static_cast<ConstantSource*>(s->device(2))->renders, 1);
    EXPECT_EQ(renders(4), 0);
    EXPECT_EQ(renders(5), 1);
    EXPECT_EQ(renders(6), 0);
    EXPECT_EQ(renders(7), 1);
    EXPECT_FALSE(s->channel(4).hasSignal);
    EXPECT_TRUE(s->channel(7).hasSignal);
    EXPECT_FLOAT_EQ(out[0], 0.1f);  // only channel 3 reaches the master bus
}

TEST(Sequencer, RoutesSumInOrderWithTheirLevels)
{
    // Two sources into one gain effect (x2) and, directly, into the master.
    SongWriter w;
    w.addChannel(source(40, 80));
    w.addChannel(source(20, 10));
    ChannelSpec gain = channelOf(2, {{20, 255}});
    w.addChannel(gain);
    w.route(1, 3, 255);
    w.route(1, 0, 51);
    w.route(2, 3, 128);
    w.route(3, 0, 255);
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    std::vector<float> out(2 * kMaxBlockFrames);
    s->finishBlock(s->blockFrames(8));
    s->renderBlock(out.data(), 8);
    const float l51 = static_cast<float>(51 / 255.0), l128 = static_cast<float>(128 / 255.0);
    const float l255 = static_cast<float>(255 / 255.0);
    float left3 = (0.4f * l255 + 0.2f * l128) * 2.0f;
    float right3 = (0.8f * l255 + 0.1f * l128) * 2.0f;
    EXPECT_EQ(out[0], 0.4f * l51 + left3 * l255);
    EXPECT_EQ(out[1], 0.8f * l51 + right3 * l255);
    EXPECT_EQ(out[14], out[0]);
    EXPECT_EQ(out[15], out[1]);
}

TEST(Sequencer, RouteIntoARenderedChannelIsLost)
{
    // Order 2, 1, 0: channel 2 renders before channel 1 routes into it.
    SongWriter w;
    w.addChannel(source(30, 30));
    w.addChannel(channelOf(5));  // always on, so it renders without input
    w.route(1, 2, 255);
    w.route(2, 0, 255);
    w.order = {2, 1, 0};
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    std::vector<float> out(2 * kMaxBlockFrames);
    s->finishBlock(s->blockFrames(4));
    s->renderBlock(out.data(), 4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(static_cast<GainEffect*>(s->device(2))->renders, 1);
}

TEST(Sequencer, TempoTrack)
{
    SongWriter w;
    w.tempo = 85;
    w.rowsPerBeat = 4;
    w.tempoTrack = {{255, 255, 255}, {200, 255, 120}, {255, 8, 255}};
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    struct Step {
        int samplesPerRow, tempo, rowsPerBeat, gain;
    } steps[] = {
        {7782, 85, 4, 254},  // the show's song: 7782 frames per row
        {5512, 120, 4, 200}, {2756, 120, 8, 200}, {2756, 120, 8, 200}, {2756, 120, 8, 200},
    };
    for (const Step& e : steps) {
        s->advanceRow();
        EXPECT_EQ(s->samplesPerRow(), e.samplesPerRow);
        EXPECT_EQ(s->tempo(), e.tempo);
        EXPECT_EQ(s->rowsPerBeat(), e.rowsPerBeat);
        EXPECT_EQ(s->masterGain(), e.gain);
        EXPECT_EQ(s->framesLeftInRow(), e.samplesPerRow);
    }
    EXPECT_EQ(s->rowCounter(), 5);
    EXPECT_EQ(976 * samplesPerRowFor(85, 4), 7595232);
}

#if defined(__x86_64__)
// Produces FLT_MIN / 4, a denormal, computed while it renders.
class DenormalSource : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float* buffer, int frames, float) override
    {
        volatile float smallest = std::numeric_limits<float>::min();
        for (int i = 0; i < 2 * frames; ++i) buffer[i] = smallest * 0.25f;
        return true;
    }
};

TEST(Sequencer, DevicesRenderWithDenormalsFlushed)
{
    SongWriter w;
    w.route(w.addChannel(channelOf(1)), 0, 255);
    DeviceFactory f;
    f.set(1, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<DenormalSource>(r);
    });
    auto s = load(w, f);
    std::vector<float> out(2 * kMaxBlockFrames, 1.0f);
    s->finishBlock(s->blockFrames(16));
    volatile float smallest = std::numeric_limits<float>::min();
    ASSERT_NE(smallest * 0.25f, 0.0f);  // outside a render, denormals exist
    s->renderBlock(out.data(), 16);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[31], 0.0f);
    EXPECT_NE(smallest * 0.25f, 0.0f);  // and the mode is restored afterwards
}
#endif

TEST(Sequencer, RenderingAllocatesNothing)
{
    SongWriter w;
    for (int k = 0; k < 4; ++k) w.addChannel(source(10, 20));
    w.addChannel(channelOf(2, {{20, 255}}));
    w.addChannel(channelOf(5));
    for (int k = 1; k <= 4; ++k) w.route(k, 5, 200);
    w.route(5, 6, 255);
    w.route(6, 0, 255);
    w.route(1, 0, 10);
    DeviceFactory f = testFactory();
    auto s = load(w, f);
    std::vector<float> out(2 * kMaxBlockFrames);
    testing::AllocationCounter counter;
    for (int pass = 0; pass < 2000; ++pass) {
        int n = s->blockFrames(pass % 7 == 0 ? 44100 : 129);
        if (n > 0) s->renderBlock(out.data(), n);
        s->finishBlock(n);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(s->rowCounter(), 10);
}

}  // namespace
}  // namespace korvo

// The song parser: layout of a written song, planar rows, prefix blocks, and
// the refusal of malformed images with channel and byte offset.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/song_parser.h"
#include "synth/song_writer.h"
#include "tests/synth/fuzz/seed_songs.h"
#include "tests/synth/song_test_util.h"
#include "tests/synth/test_devices.h"

namespace korvo {
namespace {

using testing::buildImage;
using testing::channelOf;
using testing::testFactory;

// Channel 1: constant source (type 1), channel 2: gain effect (type 2,
// B = 2), both routed to the master bus; tempo 120, 4 rows per beat.
SongWriter smallSong()
{
    SongWriter w;
    w.tempo = 120;
    w.rowsPerBeat = 4;
    w.length = 8;
    w.tempoTrack = {{200, 255, 255}};
    ChannelSpec source = channelOf(1);
    source.rows = {source.emptyRow()};
    source.rows[0][0] = 50;
    w.addChannel(source);
    w.addChannel(channelOf(2, {{1, 2}, {3, 4}, {5, 6}}));
    w.route(1, 2, 255);
    w.route(2, 0, 128);
    return w;
}

TEST(SongParser, ReadsWhatTheWriterWrote)
{
    auto image = buildImage(smallSong());
    DeviceFactory f = testFactory();
    SongParseResult r = parseSong(image, f);
    ASSERT_TRUE(r.sequencer) << r.error;
    const Sequencer& s = *r.sequencer;
    EXPECT_EQ(s.tempo(), 120);
    EXPECT_EQ(s.rowsPerBeat(), 4);
    EXPECT_EQ(s.samplesPerRow(), 2646000 / 480);
    EXPECT_EQ(s.songLength(), 8);
    EXPECT_EQ(s.masterGain(), 254);
    ASSERT_EQ(s.channelCount(), 3);
    EXPECT_EQ(s.order(), (std::vector<std::uint8_t>{1, 2, 0}));  // derived from the routes
    ASSERT_EQ(s.routes().size(), 2u);
    EXPECT_EQ(s.routes()[1].level, 128);
    EXPECT_EQ(s.device(0), nullptr);
    EXPECT_NE(s.device(1), nullptr);
    EXPECT_EQ(s.channel(1).lastRow, 65535);
    // Planar storage a0 a1 a2 b0 b1 b2 read back as rows (a0 b0) (a1 b1) (a2 b2).
    const ChannelRecord& r2 = s.record(2);
    EXPECT_EQ(r2.rowCount, 3);
    EXPECT_EQ(r2.rows, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    const std::uint8_t planar[] = {1, 3, 5, 2, 4, 6};
    EXPECT_EQ(std::memcmp(image.data() + image.size() - 6, planar, 6), 0);
}

TEST(SongParser, SampleRecords)
{
    SongWriter w;
    ChannelSpec bank = channelOf(23, {}, 2);
    bank.bankSample = {6, -3, 332814, 100, 5000};
    w.addChannel(bank);
    ChannelSpec raw = channelOf(21, {}, 1);
    raw.sample.loopMode = 2;
    raw.sample.sampleCount = 3;
    raw.sample.data = {1, 0, 2, 0, 3, 0};
    w.addChannel(raw);
    ChannelSpec gsm = channelOf(21, {}, 1);
    gsm.sample.compressed = true;
    gsm.sample.sampleCount = 320;
    gsm.sample.data.assign(65, 7);
    w.addChannel(gsm);
    ChannelSpec drums = channelOf(18, {}, 1);
    drums.drumSlots = {
        {4, 320, std::vector<std::uint8_t>(20, 9), std::vector<std::uint8_t>(65, 1)},
        {0, 100, std::vector<std::uint8_t>(20, 8), std::vector<std::uint8_t>(10, 2)}};
    drums.rows = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};  // unlike other types, V = 1 still gives 5 bytes
    drums.voiceColumns = 2;
    w.addChannel(drums);
    for (int c = 1; c <= 4; ++c) w.route(c, 0, 255);

    DeviceFactory f;
    auto any = [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<testing::GainEffect>(r);
    };
    for (int t : {18, 21, 23}) f.set(t, any);
    SongParseResult r = parseSong(buildImage(w), f);
    ASSERT_TRUE(r.sequencer) << r.error;
    const Sequencer& s = *r.sequencer;
    const BankSampleRef& b = s.record(1).bankSample;
    EXPECT_EQ(b.loopMode(), 2);
    EXPECT_TRUE(b.grainsForwardOnly());
    EXPECT_EQ(b.rootNote, -3);
    EXPECT_EQ(b.bankOffset, 332814);
    EXPECT_EQ(b.loopEnd, 5000);
    const EmbeddedSample& e = s.record(2).embeddedSample;
    EXPECT_FALSE(e.compressed);
    EXPECT_EQ(e.loopMode, 2);
    EXPECT_EQ(e.sampleCount, 3);
    EXPECT_EQ(e.data.size(), 6u);
    EXPECT_EQ(e.waveFormat.size(), kWaveFormatBytes);
    const EmbeddedSample& g = s.record(3).embeddedSample;
    EXPECT_TRUE(g.compressed);
    EXPECT_EQ(g.sampleCount, 320);
    EXPECT_EQ(g.data.size(), 65u);
    const auto& slots = s.record(4).drumSlots;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].slot, 4);
    EXPECT_EQ(slots[0].data.size(), 65u);
    EXPECT_EQ(slots[1].waveFormat[0], 8);
    EXPECT_EQ(slots[1].sampleCount, 100);
    EXPECT_EQ(s.record(4).rowBytes, 10);
    EXPECT_EQ(s.record(4).rows[9], 10);
}

// Offsets in smallSong's image: header 0-10, types 11-13, order 14-16,
// route count 17, routes 18-23, tempo track 24-28, channel 1 record at 29
// (header 7 + one row of 17), channel 2 record at 53.
struct BadImage {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;  // written at offset
    const char* message;
};

TEST(SongParser, RefusesMalformedImages)
{
    const std::vector<std::uint8_t> good = buildImage(smallSong());
    ASSERT_EQ(good.size(), 53u + 7 + 6);
    DeviceFactory f = testFactory();
    ASSERT_TRUE(parseSong(good, f).sequencer);
    const BadImage cases[] = {
        {"magic", 1, {'X'}, "byte 0: bad magic"},
        {"tempo 0", 4, {0}, "byte 4: tempo is 0"},
        {"rows per beat 0", 5, {0}, "byte 5: rows per beat is 0"},
        {"negative length", 9, {0x80}, "byte 6: song length"},
        {"no channels", 10, {0}, "byte 10: the song has no channels"},
        {"master not type 0", 11, {1}, "channel 0, byte 11: the master bus"},
        {"type 12", 12, {12}, "channel 1, byte 12: device type 12 is not a device type"},
        {"type 0 on a device channel", 13, {0}, "channel 2, byte 13: device type 0"},
        {"unsupported type", 12, {9}, "channel 1, byte 12: device type 9 is not supported"},
        {"order out of range", 14, {3}, "byte 14: processing order names channel 3"},
        {"order repeats", 15, {1}, "byte 15: processing order lists channel 1 twice"},
        {"order not ending with 0", 14, {0, 2, 1}, "byte 16: processing order ends with channel 1"},
        {"route source out of range", 18, {3}, "byte 18: route from channel 3"},
        {"route destination out of range", 22, {9}, "byte 21: route from channel 2 to channel 9"},
        {"route from the master bus", 18, {0}, "byte 18: route from channel 0"},
        {"tempo-track tempo 0", 28, {0}, "channel 0, byte 28: tempo-track tempo is 0"},
        {"too many voice columns", 35, {11}, "channel 1, byte 35: 11 voice columns"},
        {"rows past the end",
         33,
         {2},
         "channel 1, byte 36: the image ends inside the pattern rows"},
    };
    for (const BadImage& c : cases) {
        std::vector<std::uint8_t> image = good;
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.offset);
        SongParseResult r = parseSong(image, f);
        EXPECT_FALSE(r.sequencer) << c.name;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
    }
}

TEST(SongParser, RefusesEveryTruncationAndIgnoresTrailingBytesWithANote)
{
    const std::vector<std::uint8_t> good = buildImage(smallSong());
    DeviceFactory f = testFactory();
    for (std::size_t size = 0; size < good.size(); ++size) {
        SongParseResult r = parseSong(std::span(good.data(), size), f);
        EXPECT_FALSE(r.sequencer) << size;
        EXPECT_NE(r.error.find("bad song image"), std::string::npos) << size;
    }
    EXPECT_TRUE(parseSong(good, f).notes.empty());
    struct Case {
        std::vector<std::uint8_t> extra;
        const char* note;
    } cases[] = {
        {{0}, "song image: byte 66: 1 byte follows the last channel record; it is ignored"},
        {std::vector<std::uint8_t>(5000, 0xEE),
         "song image: byte 66: 5000 bytes follow the last channel record; they are ignored"},
        {{'M', 'V', 'M', 0}, "byte 66: 4 bytes follow"},  // even what looks like a song
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> longer = good;
        longer.insert(longer.end(), c.extra.begin(), c.extra.end());
        SongParseResult r = parseSong(longer, f);
        ASSERT_TRUE(r.sequencer) << r.error;
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_NE(r.notes[0].find(c.note), std::string::npos) << r.notes[0];
        EXPECT_EQ(r.notes[0].find('\n'), std::string::npos);
        // The song is the same as without the extra bytes.
        EXPECT_EQ(r.sequencer->record(2).rows, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(r.sequencer->channelCount(), 3);
    }
}

std::vector<std::uint8_t> drumSong(std::vector<DrumSlotSpec> slots, int channels = 1)
{
    SongWriter w;
    for (int k = 0; k < channels; ++k) {
        ChannelSpec d = channelOf(18, {}, 1);
        d.drumSlots = slots;
        w.route(w.addChannel(d), 0, 255);
    }
    return buildImage(w);
}

DeviceFactory gainForDrums()
{
    DeviceFactory f;
    f.set(18, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<testing::GainEffect>(r);
    });
    return f;
}

TEST(SongParser, RefusesBadSampleSlots)
{
    const DeviceFactory f = gainForDrums();
    const std::vector<std::uint8_t> gsm(65, 1), format(20, 0);
    struct Case {
        std::vector<DrumSlotSpec> slots;
        const char* message;
    } cases[] = {
        {{{10, 320, format, gsm}}, "sample slot number 10 is not 0-9"},
        {{{3, 320, format, gsm}, {3, 320, format, gsm}}, "sample slot 3 occurs twice"},
        {{{3, 0, format, {}}}, "sample slot 3 has GSM data length 0"},
        {{{3, -1, format, gsm}}, "sample count -1 is negative"},
        // The silence a count claims beyond its data is allocated: bounded.
        {{{3, static_cast<std::int32_t>(kMaxClaimedSilence) + 321, format, gsm}},
         "sample counts claim 16777217 samples beyond their GSM data in all (at most 16777216)"},
    };
    for (const Case& c : cases) {
        SongParseResult r = parseSong(drumSong(c.slots), f);
        EXPECT_FALSE(r.sequencer) << c.message;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("channel 1"), std::string::npos) << r.error;
    }
    EXPECT_TRUE(parseSong(drumSong({{3, 320, format, gsm}, {9, 1, format, gsm}}), f).sequencer);
}

TEST(SongParser, PlaysSampleCountsBeyondTheirDataWithANote)
{
    const DeviceFactory f = gainForDrums();
    const std::vector<std::uint8_t> gsm(65, 1), format(20, 0);
    SongParseResult r = parseSong(drumSong({{3, 321, format, gsm}, {4, 320, format, gsm}}), f);
    ASSERT_TRUE(r.sequencer) << r.error;
    EXPECT_EQ(r.sequencer->record(1).drumSlots[0].sampleCount, 321);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("song image: channel 1, byte"), std::string::npos) << r.notes[0];
    EXPECT_NE(r.notes[0].find("sample count 321 exceeds what 65 bytes of GSM data can hold (320); "
                              "the rest plays as silence"),
              std::string::npos)
        << r.notes[0];

    // The bound is on the whole song: claims that fit one by one add up.
    const std::int32_t half = static_cast<std::int32_t>(kMaxClaimedSilence / 2) + 321;
    SongParseResult two = parseSong(drumSong({{3, half, format, gsm}}, 2), f);
    EXPECT_FALSE(two.sequencer);
    EXPECT_NE(two.error.find("channel 2"), std::string::npos) << two.error;
    EXPECT_TRUE(parseSong(drumSong({{3, half, format, gsm}}, 1), f).sequencer);

    // An embedded GSM sample of a GrainSampler the same way.
    SongWriter w;
    ChannelSpec g = channelOf(21, {}, 1);
    g.sample.compressed = true;
    g.sample.sampleCount = 1000;
    g.sample.data.assign(130, 9);
    w.route(w.addChannel(g), 0, 255);
    DeviceFactory grains;
    grains.set(21, [](const ChannelRecord& rec, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<testing::GainEffect>(rec);
    });
    SongParseResult e = parseSong(buildImage(w), grains);
    ASSERT_TRUE(e.sequencer) << e.error;
    EXPECT_EQ(e.sequencer->record(1).embeddedSample.sampleCount, 1000);
    ASSERT_EQ(e.notes.size(), 1u);
    EXPECT_NE(
        e.notes[0].find("sample count 1000 exceeds what 130 bytes of GSM data can hold (640)"),
        std::string::npos)
        << e.notes[0];
}

TEST(SongParser, FactoryWithoutADeviceForATypeRefusesTheSong)
{
    // A song with only the master bus needs no device at all.
    SongWriter w;
    SongParseResult empty = parseSong(buildImage(w));
    ASSERT_TRUE(empty.sequencer) << empty.error;
    EXPECT_EQ(empty.sequencer->channelCount(), 1);

    // The built-in factory has a device for every type of the format.
    for (int type = 1; type < kDeviceTypeCount; ++type)
        EXPECT_EQ(builtinDevices().supports(type), deviceType(type).exists()) << type;

    // A factory without some types refuses a song that uses one of them.
    const DeviceFactory f = testFactory();
    SongWriter one;
    one.addChannel(channelOf(2));
    int refused = 0;
    for (int type = 1; type < kDeviceTypeCount; ++type) {
        if (!deviceType(type).exists() || f.supports(type)) continue;
        one.channel(1).type = static_cast<std::uint8_t>(type);
        SongParseResult r = parseSong(buildImage(one), f);
        EXPECT_FALSE(r.sequencer);
        EXPECT_NE(r.error.find("device type " + std::to_string(type) + " is not supported"),
                  std::string::npos)
            << r.error;
        ++refused;
    }
    EXPECT_EQ(refused, 15);  // the 20 types less the test factory's five
}

TEST(SongWriter, RefusesWhatItCannotEncode)
{
    std::vector<std::uint8_t> image;
    std::string error;
    SongWriter w;
    w.addChannel(channelOf(2, {{1, 2, 3}}));
    EXPECT_FALSE(w.build(image, error));
    EXPECT_NE(error.find("channel 1: row 0 has 3 bytes, the type needs 2"), std::string::npos);

    SongWriter cycle;
    cycle.addChannel(channelOf(2));
    cycle.addChannel(channelOf(2));
    cycle.route(1, 2, 255);
    cycle.route(2, 1, 255);
    EXPECT_FALSE(cycle.build(image, error));
    EXPECT_NE(error.find("cycle"), std::string::npos);
    cycle.order = {2, 1, 0};
    EXPECT_TRUE(cycle.build(image, error)) << error;

    SongWriter badType;
    badType.addChannel(channelOf(11));
    EXPECT_FALSE(badType.build(image, error));
    EXPECT_NE(error.find("not a device type"), std::string::npos);
}

TEST(SongParser, FuzzSeedsAreCurrentAndParse)
{
    // Every device type accepted, as a probe.
    DeviceFactory f;
    for (int type = 1; type < kDeviceTypeCount; ++type)
        f.set(type, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
            return std::make_unique<testing::GainEffect>(r);
        });
    for (const SeedSong& seed : seedSongs()) {
        std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/tests/synth/fuzz/corpus/" + seed.name,
                         std::ios::binary);
        std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        EXPECT_EQ(stored, seed.image) << seed.name << ": rerun song_fuzz_seeds";
        SongParseResult r = parseSong(stored, f);
        EXPECT_TRUE(r.sequencer) << seed.name << ": " << r.error;
    }
    EXPECT_EQ(seedSongs().size(), 4u);
}

}  // namespace
}  // namespace korvo

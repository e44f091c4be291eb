// The device framework: row consumption with the 255 rule, pending notes,
// the toggle and activity dispatch schemes, and the device factory.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/device.h"
#include "synth/device_factory.h"

namespace korvo {
namespace {

// A PatternDevice whose render reports true without writing anything and whose onRow records each
// delivered row's first byte, so tests can see which rows reached the callback.
class RowProbe : public PatternDevice {
public:
    using PatternDevice::PatternDevice;
    bool render(float*, int, float) override { return true; }
    void onRow(const std::uint8_t* row) override { seen.push_back(row[0]); }
    std::vector<int> seen;
};

// Builds a record whose shape (row bytes, parameter count, column bytes) comes from the device
// type table for this type and voice count; the given rows are concatenated in order and rowCount
// is their number.
ChannelRecord recordWithRows(std::uint8_t type, int voices,
                             std::vector<std::vector<std::uint8_t>> rows)
{
    ChannelRecord r;
    r.type = type;
    r.voiceColumns = voices;
    r.rowBytes = deviceType(type).rowBytes(voices);
    r.parameterCount = deviceType(type).parameterCount();
    r.columnBytes = deviceType(type).columnBytes();
    r.rowCount = static_cast<int>(rows.size());
    for (auto& row : rows) r.rows.insert(r.rows.end(), row.begin(), row.end());
    return r;
}

// Row two, {255, 9, 255}, traces the rule: parameter 0 stays 7, parameter 1 becomes 9, parameter 2
// stays 0.
TEST(PatternDevice, The255Rule)
{
    // Type 4 (FilterEffect): three parameters.
    ChannelRecord r = recordWithRows(4, 0, {{7, 255, 0}, {255, 9, 255}, {0, 255, 3}});
    RowProbe d(r);
    EXPECT_EQ(d.parameter(0) + d.parameter(1) + d.parameter(2), 0);  // zero before any row
    d.nextRow();
    EXPECT_EQ(d.parameter(0), 7);
    EXPECT_EQ(d.parameter(1), 0);
    d.nextRow();
    EXPECT_EQ(d.parameter(0), 7);  // 255 keeps
    EXPECT_EQ(d.parameter(1), 9);
    d.nextRow();
    EXPECT_EQ(d.parameter(0), 0);  // 0 sets 0
    EXPECT_EQ(d.parameter(2), 3);
    d.nextRow();  // exhausted: keeps the last values, no callback
    d.nextRow();
    // The two extra calls past the end add nothing to the count.
    EXPECT_EQ(d.rowsConsumed(), 3);
    EXPECT_EQ(d.parameter(1), 9);
    // The callback sees the raw byte, so the 255 of row two appears here even though parameter 0
    // kept 7.
    EXPECT_EQ(d.seen, (std::vector<int>{7, 255, 0}));

    // With no rows at all, nextRow neither counts a row nor calls onRow.
    ChannelRecord empty = recordWithRows(4, 0, {});
    RowProbe e(empty);
    e.nextRow();
    EXPECT_EQ(e.rowsConsumed(), 0);
    EXPECT_TRUE(e.seen.empty());
}

// A zero column leaves its pending note as it was; any nonzero byte, 255 included, replaces it.
TEST(PatternDevice, NoteColumnsKeepLastNonzero)
{
    NoteColumns n;
    n.count = 3;
    const std::uint8_t a[] = {0x41, 0, 255};
    const std::uint8_t b[] = {0, 0x4A, 0};
    n.collect(a);
    n.collect(b);
    EXPECT_EQ(n.pending[0], 0x41);
    EXPECT_EQ(n.pending[1], 0x4A);
    EXPECT_EQ(n.pending[2], 255);
}

// Records what a dispatch does to the voices.
class VoiceLog : public VoiceControl {
public:
    void voiceNoteOn(int v, std::uint8_t note) override
    {
        log += "on" + std::to_string(v) + ":" + std::to_string(note) + " ";
    }
    void voiceNoteOff(int v) override { log += "off" + std::to_string(v) + " "; }
    bool voiceIdle(int v) override { return idle[v]; }
    void voiceLetRingOut(int v) override { log += "ring" + std::to_string(v) + " "; }
    // Returns the log and clears it, so each comparison sees the calls of one dispatch only.
    std::string take()
    {
        std::string s = log;
        log.clear();
        return s;
    }
    std::string log;
    // All false by default, so every voice counts as busy unless a test marks it idle.
    bool idle[kMaxVoices] = {};
};

// Column c uses voices 2c and 2c + 1, and each note flips the column's toggle. Step one: 0x41 (65)
// turns voice 0 off and voice 1 on. Zero rows then send nothing, so a dispatched note is cleared,
// while 255 stays pending and repeats its note offs.
TEST(ToggleDispatch, AlternatesVoicesAndKeepsNoteOffPending)
{
    NoteColumns notes;
    notes.count = 2;
    ToggleDispatch t;
    VoiceLog v;
    struct Step {
        std::uint8_t col0, col1;
        const char* expected;
    } steps[] = {
        {0x41, 0, "off0 on1:65 "},
        {0x42, 0x30, "off1 on0:66 off2 on3:48 "},
        {0, 0, ""},
        {255, 0, "off0 off1 "},
        {0, 0, "off0 off1 "},  // note off stays pending
        {0x43, 0, "off0 on1:67 "},
        {0, 0, ""},
    };
    for (const Step& s : steps) {
        const std::uint8_t row[] = {s.col0, s.col1};
        notes.collect(row);
        t.dispatch(notes, v);
        EXPECT_EQ(v.take(), s.expected);
    }
    // Idle voices get no note off.
    v.idle[0] = true;
    // Sets the pending note directly, bypassing collect.
    notes.pending[0] = 255;
    t.dispatch(notes, v);
    EXPECT_EQ(v.take(), "off1 ");
    // Legato: the note goes to voice 2c + toggle, nothing else changes.
    ASSERT_EQ(t.toggle[0], 1);
    notes.pending[0] = 0x50;
    t.dispatch(notes, v, true);
    EXPECT_EQ(v.take(), "on1:80 ");
    EXPECT_EQ(t.toggle[0], 1);
}

// One column, so voices A (0) and B (1). The test clears active flags itself to stand for a voice
// that has finished.
TEST(ActivityDispatch, UsesTheFreeVoice)
{
    NoteColumns notes;
    notes.count = 1;
    ActivityDispatch a;
    VoiceLog v;
    auto play = [&](std::uint8_t note) {
        notes.pending[0] = note;
        a.dispatch(notes, v);
        return v.take();
    };
    EXPECT_EQ(play(0x41), "on0:65 ");  // both free: A
    EXPECT_TRUE(a.active[0]);
    EXPECT_EQ(play(0x42), "ring0 on1:66 ");  // A busy: B, A rings out
    EXPECT_TRUE(a.active[1]);
    a.active[0] = false;  // A finished while B plays
    // A is free again, so the note starts on A and the busy B rings out; the played note is then
    // cleared from pending.
    EXPECT_EQ(play(0x43), "on0:67 ring1 ");
    EXPECT_EQ(notes.pending[0], 0);
    EXPECT_EQ(play(255), "off0 off1 ");
    EXPECT_EQ(notes.pending[0], 255);  // sticky
    a.active[0] = a.active[1] = false;
    // With both voices inactive, the pending 255 produces no note offs.
    EXPECT_EQ(play(255), "");
}

// supports is true only for a type that exists in the device table and has a maker. Type 12 takes
// a maker but is still refused, and create gives null for type 7, which has none.
TEST(DeviceFactory, RefusesTypesWithoutMaker)
{
    DeviceFactory f;
    EXPECT_FALSE(f.supports(20));
    f.set(20, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<RowProbe>(r);
    });
    f.set(12, [](const ChannelRecord& r, SynthContext&) -> std::unique_ptr<Device> {
        return std::make_unique<RowProbe>(r);
    });
    EXPECT_TRUE(f.supports(20));
    EXPECT_FALSE(f.supports(12));  // not a device type
    EXPECT_FALSE(f.supports(0));
    EXPECT_FALSE(f.supports(99));
    SynthContext context;
    ChannelRecord r = recordWithRows(20, 1, {});
    EXPECT_NE(f.create(r, context), nullptr);
    r.type = 7;
    EXPECT_EQ(f.create(r, context), nullptr);
}

// Each case fits rowBytes = parameters + voices × columnBytes, for example type 7 with 3 voices
// gives 17 + 3 × 1 = 20 and type 18 with 2 voices gives 0 + 2 × 5 = 10.
TEST(DeviceTypes, TableShapes)
{
    struct Case {
        int type, voices, rowBytes, parameters, columnBytes;
    } cases[] = {
        {1, 4, 17, 17, 0}, {3, 2, 11, 11, 0},   {6, 5, 3, 3, 0},    {7, 3, 20, 17, 1},
        {18, 2, 10, 0, 5}, {20, 10, 39, 29, 1}, {23, 0, 17, 17, 1}, {9, 7, 9, 9, 0},
    };
    for (const Case& c : cases) {
        const DeviceTypeInfo& t = deviceType(c.type);
        EXPECT_EQ(t.rowBytes(c.voices), c.rowBytes) << c.type;
        EXPECT_EQ(t.parameterCount(), c.parameters) << c.type;
        EXPECT_EQ(t.columnBytes(), c.columnBytes) << c.type;
    }
    // Counts the existing types over the whole table range; types 0 and 26 are among the absent
    // ones.
    int devices = 0;
    for (int type = 0; type < kDeviceTypeCount; ++type) devices += deviceType(type).exists();
    EXPECT_EQ(devices, 20);
    EXPECT_FALSE(deviceType(0).exists());
    EXPECT_FALSE(deviceType(26).exists());
}

}  // namespace
}  // namespace korvo

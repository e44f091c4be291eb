// The live show's keys and span without a window: pause and resume, moves by
// rows that land on their row's first millisecond and stay in the span, the
// end of the span (ending or looping), and the window title's text.
#include <gtest/gtest.h>

#include <cstring>

#include "show/live_control.h"

namespace korvo {
namespace {

// A clock reading at the show's tempo (85 BPM, 4 rows per beat).
MusicTime at(std::int32_t ms)
{
    MusicTime t;
    t.ms = ms;
    t.rowsPerMinute = 340;
    t.rows = static_cast<float>(static_cast<std::uint32_t>(ms) * 340u / 60000.0);
    return t;
}

TEST(LiveControl, FirstMillisecondOfARowReadsThatRow)
{
    for (std::int64_t row : {0, 1, 16, 127, 128, 425, 512, 971}) {
        const std::uint32_t ms = firstMsOfRow(row, 340);
        EXPECT_EQ(static_cast<std::int64_t>(at(ms).rows), row) << row;
        if (ms > 0) {
            EXPECT_LT(at(ms - 1).rows, static_cast<float>(row)) << row;
        }
    }
    EXPECT_EQ(firstMsOfRow(128, 340), 22589u);  // 22,588.2 ms: scene 2 of the timeline
    EXPECT_EQ(firstMsOfRow(-5, 340), 0u);
    EXPECT_EQ(firstMsOfRow(10, 0), 0u);
}

TEST(LiveControl, KeysMoveByRowsInsideTheSpan)
{
    struct Case {
        ControlKey key;
        std::int32_t nowMs;
        LiveAction expected;
    } cases[] = {
        // Row 425 (75,000 ms): 16 rows on is row 441, its first ms 77,824.
        {ControlKey::Right, 75000, {LiveCommand::Seek, 77824}},
        {ControlKey::Left, 75000, {LiveCommand::Seek, 72177}},  // row 409
        {ControlKey::PageDown, 75000, {LiveCommand::Seek, 97589}},  // row 553
        {ControlKey::PageUp, 75000, {LiveCommand::Seek, 52412}},  // row 297
        {ControlKey::Home, 75000, {LiveCommand::Seek, 10000}},
        // Back past --from: --from.
        {ControlKey::PageUp, 20000, {LiveCommand::Seek, 10000}},
        {ControlKey::Left, 10500, {LiveCommand::Seek, 10000}},
        // On past --to: the end of the span.
        {ControlKey::PageDown, 110000, {LiveCommand::End, 0}},
        {ControlKey::None, 75000, {}},
    };
    for (const Case& c : cases) {
        LiveControl control({10000, 120000, false});
        EXPECT_EQ(control.onKey(c.key, at(c.nowMs)), c.expected)
            << static_cast<int>(c.key) << " at " << c.nowMs;
    }
    LiveControl looping({10000, 120000, true});
    EXPECT_EQ(looping.onKey(ControlKey::PageDown, at(110000)),
              (LiveAction{LiveCommand::Seek, 10000}));
    LiveControl noSong({0, 172000, false});
    MusicTime silent;
    silent.ms = 5000;
    EXPECT_EQ(noSong.onKey(ControlKey::Right, silent), LiveAction{});
}

TEST(LiveControl, SpaceTogglesPause)
{
    LiveControl control({0, 172000, false});
    EXPECT_FALSE(control.paused());
    EXPECT_EQ(control.onKey(ControlKey::Space, at(1000)).command, LiveCommand::Pause);
    EXPECT_TRUE(control.paused());
    // Moves keep the pause.
    EXPECT_EQ(control.onKey(ControlKey::Right, at(1000)).command, LiveCommand::Seek);
    EXPECT_TRUE(control.paused());
    EXPECT_EQ(control.onKey(ControlKey::Space, at(1000)).command, LiveCommand::Resume);
    EXPECT_FALSE(control.paused());
}

TEST(LiveControl, TheEndOfTheSpanEndsOrLoops)
{
    LiveControl once({5000, 8000, false}), looping({5000, 8000, true});
    EXPECT_EQ(once.onTime(at(7999)), LiveAction{});
    EXPECT_EQ(once.onTime(at(8000)).command, LiveCommand::End);
    EXPECT_EQ(looping.onTime(at(7999)), LiveAction{});
    EXPECT_EQ(looping.onTime(at(8000)), (LiveAction{LiveCommand::Seek, 5000}));
    LiveControl whole({0, 172000, false});
    EXPECT_EQ(whole.onTime(at(171999)), LiveAction{});
    EXPECT_EQ(whole.onTime(at(172000)).command, LiveCommand::End);
}

TEST(LiveControl, TitleShowsTimeRowSceneAndRate)
{
    char text[160];
    formatLiveTitle(text, sizeof text, at(75000), 4, 29.6, false, false);
    EXPECT_STREQ(text, "vantrel - now on directx 11! | 1:15.000 | row 425 | scene 4 | 30 fps");
    formatLiveTitle(text, sizeof text, at(3005), 0, 2.0, true, true);
    EXPECT_STREQ(text, "vantrel - now on directx 11! | 0:03.005 | row 17 | scene - | 2 fps | paused");
    formatLiveTitle(text, sizeof text, at(100000), 5, 10.0, false, true);
    EXPECT_STREQ(text,
                 "vantrel - now on directx 11! | 1:40.000 | row 566 | scene 5 | 10 fps | seeking");
    char small[12];
    formatLiveTitle(small, sizeof small, at(1000), 1, 1.0, false, false);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

}  // namespace
}  // namespace korvo

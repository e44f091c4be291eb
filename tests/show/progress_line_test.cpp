#include "show/progress_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/synth/alloc_counter.h"

namespace korvo {
namespace {

// 172 s of show at 30 fps.
constexpr CaptureSpan kShow{5160, 0, 172000, 30};

std::string progressText(const CaptureSpan& span, std::int64_t done, double rate, int columns)
{
    std::array<char, 512> buffer;
    return std::string(formatProgressLine(span, done, rate, columns, buffer));
}

TEST(ProgressLine, FieldsDropInOrderToFitTheWidth)
{
    const std::string full =
        "capturing   37.4%  music 1:04.4 / 2:52.0  frame 1932/5160  3.4 fps  ETA 15:49";
    const std::string noLabel =
        " 37.4%  music 1:04.4 / 2:52.0  frame 1932/5160  3.4 fps  ETA 15:49";
    const std::string noFrame = " 37.4%  music 1:04.4 / 2:52.0  3.4 fps  ETA 15:49";
    const std::string noFps = " 37.4%  music 1:04.4 / 2:52.0  ETA 15:49";
    const std::string noMusic = " 37.4%  ETA 15:49";
    struct Case {
        int columns;
        std::string expected;
    } cases[] = {
        {0, full},  // no limit
        {200, full},    {78, full},    {77, noLabel}, {67, noLabel}, {66, noFrame},
        {50, noFrame},  {49, noFps},   {41, noFps},   {40, noMusic}, {18, noMusic},
        {17, " 37.4%"}, {7, " 37.4%"}, {4, " 37"},    {1, ""},
    };
    for (const Case& c : cases) {
        std::string text = progressText(kShow, 1932, 3.4, c.columns);
        EXPECT_EQ(text, c.expected) << "columns " << c.columns;
        if (c.columns > 0) {
            EXPECT_LT(static_cast<int>(text.size()), c.columns);
        }
    }
}

TEST(ProgressLine, PercentMusicTimeAndEta)
{
    // From 1:00:00 to 2:02:02.5 at 60 fps.
    const CaptureSpan longSpan{223350, 3600000, 7322500, 60};
    struct Case {
        CaptureSpan span;
        std::int64_t done;
        double rate;
        std::string expected;
    } cases[] = {
        {kShow, 0, 0, "capturing    0.0%  music 0:00.0 / 2:52.0  frame 0/5160"},
        // Percent and music time are cut, not rounded: 99.98 % is not yet 100 %.
        {kShow, 5159, 30,
         "capturing   99.9%  music 2:51.9 / 2:52.0  frame 5159/5160  30.0 fps  ETA 0:00"},
        {kShow, 5160, 30,
         "capturing  100.0%  music 2:52.0 / 2:52.0  frame 5160/5160  30.0 fps  ETA 0:00"},
        {kShow, 100, 0.4,
         "capturing    1.9%  music 0:03.3 / 2:52.0  frame 100/5160  0.4 fps  ETA 3:30:50"},
        {longSpan, 60, 0.5,
         "capturing    0.0%  music 1:00:01.0 / 2:02:02.5  frame 60/223350  0.5 fps  ETA "
         "124:03:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressText(c.span, c.done, c.rate, 0), c.expected) << c.done;
}

TEST(ProgressLine, PreparingAndFinalLines)
{
    std::array<char, 512> buffer;
    EXPECT_EQ(formatPreparingLine(kShow, 0, buffer),
              "preparing...  music 0:00.0 / 2:52.0  frame 0/5160");
    EXPECT_EQ(formatPreparingLine(kShow, 49, buffer), "preparing...  music 0:00.0 / 2:52.0");
    EXPECT_EQ(formatPreparingLine(kShow, 20, buffer), "preparing...");
    EXPECT_EQ(formatPreparingLine({1920, 64000, 128000, 30}, 0, buffer),
              "preparing...  music 1:04.0 / 2:08.0  frame 0/1920");

    struct Case {
        std::int64_t done;
        CaptureEnd end;
        double seconds, frameSeconds;
        int columns;
        std::string expected;
    } cases[] = {
        {5160, CaptureEnd::Complete, 1522, 1513, 0,
         "captured 5160 frames  music 0:00.0 to 2:52.0  in 25:22  3.4 fps"},
        {1932, CaptureEnd::Interrupted, 577.4, 568, 0,
         "interrupted: 1932 of 5160 frames written  music 0:00.0 to 1:04.4  in 9:37  3.4 fps"},
        {1932, CaptureEnd::Interrupted, 577.4, 568, 80,
         "interrupted: 1932 of 5160 frames written  music 0:00.0 to 1:04.4  in 9:37"},
        {1932, CaptureEnd::Interrupted, 577.4, 568, 45, "interrupted: 1932 of 5160 frames written"},
        // Interrupted while preparing: no frames, no rate.
        {0, CaptureEnd::Interrupted, 12, 0, 0,
         "interrupted: 0 of 5160 frames written  music 0:00.0 to 0:00.0  in 0:12"},
        {10, CaptureEnd::Failed, 6, 5, 0,
         "stopped at frame 10 of 5160  music 0:00.0 to 0:00.3  in 0:06  2.0 fps"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            formatFinalLine(kShow, c.done, c.end, c.seconds, c.frameSeconds, c.columns, buffer),
            c.expected)
            << c.done << " columns " << c.columns;
}

TEST(ProgressLine, RecentRateForgetsWhatIsPast)
{
    RecentRate rate;
    EXPECT_EQ(rate.rate(5, 10), 0);  // no samples yet
    rate.reset(10, 0);
    EXPECT_EQ(rate.rate(10, 0), 0);  // no time passed
    // 8 fps for 60 s, then 2 fps: after the window (16 samples 2 s apart)
    // has passed, only the slow stretch counts.
    std::int64_t done = 0;
    double t = 10;
    for (int i = 0; i < 480; ++i) rate.add(t += 0.125, ++done);
    EXPECT_DOUBLE_EQ(rate.rate(t, done), 8.0);
    for (int i = 0; i < 40; ++i) {
        rate.add(t += 0.5, ++done);
        EXPECT_GT(rate.rate(t, done), 2.0);
    }
    for (int i = 0; i < 40; ++i) rate.add(t += 0.5, ++done);
    EXPECT_DOUBLE_EQ(rate.rate(t, done), 2.0);
}

// A ProgressLine writing to a temporary file, on a clock and a width the test sets.
class FakeOutput {
public:
    explicit FakeOutput(bool terminal) : file_(std::tmpfile())
    {
        output.stream = file_;
        output.terminal = terminal;
        output.columns = [this] { return columns; };
        output.seconds = [this] { return now; };
    }
    ~FakeOutput() { std::fclose(file_); }
    std::string text() const
    {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        char chunk[4096];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, file_)) out.append(chunk, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    long size() const { return std::ftell(file_); }

    ProgressOutput output;
    double now = 0;
    int columns = 200;

private:
    std::FILE* file_;
};

// The pieces a terminal shows in turn: the text after each '\r', trailing spaces removed.
std::vector<std::string> redraws(const std::string& out)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while ((at = out.find('\r', at)) != std::string::npos) {
        std::size_t end = out.find_first_of("\r\n", at + 1);
        std::string piece = out.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        piece.erase(piece.find_last_not_of(' ') + 1);
        pieces.push_back(piece);
        at += 1;
    }
    return pieces;
}

TEST(ProgressLine, EtaFollowsTheRecentRateNotTheStartUp)
{
    FakeOutput fake(true);
    ProgressLine line(fake.output, kShow);
    line.preparing();
    EXPECT_EQ(fake.text(), "\rpreparing...  music 0:00.0 / 2:52.0  frame 0/5160");
    fake.now = 30;  // 30 s of preparing
    line.start();
    std::int64_t done = 0;
    // A first frame of 5 s (the driver compiles on its first draws), 4 fps
    // for a minute (each frame redrawn), then 2 fps for 40 s.
    fake.now += 5;
    line.update(++done);
    EXPECT_EQ(redraws(fake.text()).back(),
              "capturing    0.0%  music 0:00.0 / 2:52.0  frame 1/5160");  // no rate yet
    for (int i = 1; i < 240; ++i) {
        fake.now += 0.25;
        line.update(++done);
        if (i == 8) {
            EXPECT_EQ(redraws(fake.text()).back(),
                      "capturing    0.1%  music 0:00.3 / 2:52.0  frame 9/5160  4.0 fps  ETA 21:28");
        }
    }
    // The preparing time does not lower the rate.
    EXPECT_EQ(redraws(fake.text()).back(),
              "capturing    4.6%  music 0:08.0 / 2:52.0  frame 240/5160  4.0 fps  ETA 20:30");
    for (int i = 0; i < 80; ++i) {
        fake.now += 0.5;
        line.update(++done);
    }
    // 320 frames in 104.75 s average 3.05 fps (ETA 26:24, or 33:58 with the
    // preparing); the last half minute ran at 2 fps.
    EXPECT_EQ(redraws(fake.text()).back(),
              "capturing    6.2%  music 0:10.6 / 2:52.0  frame 320/5160  2.0 fps  ETA 40:20");
}

TEST(ProgressLine, TerminalLinesNeverWrapAndCoverThePreviousOne)
{
    FakeOutput fake(true);
    ProgressLine line(fake.output, kShow);
    line.preparing();
    line.start();
    const int widths[] = {120, 60, 30, 80, 12, 0, 50};  // 0: unknown, taken as 80
    std::int64_t done = 0;
    int previous = static_cast<int>(fake.text().size()) - 1;
    bool percentOnly = false;
    for (int width : widths) {
        SCOPED_TRACE(width);
        fake.columns = width;
        const int columns = width > 0 ? width : 80;
        for (int i = 0; i < 40; ++i) {
            fake.now += 0.1;
            const long before = fake.size();
            if (i == 39 && width == 50)
                line.finish(done, CaptureEnd::Complete);
            else
                line.update(++done);
            const std::string piece = fake.text().substr(static_cast<std::size_t>(before));
            if (piece.empty()) continue;
            ASSERT_EQ(piece[0], '\r');
            const std::size_t end = piece.find('\n');
            const int length = static_cast<int>(std::min(end, piece.size()) - 1);
            EXPECT_LT(length, columns);
            // Spaces cover what the previous line left, as far as the width allows.
            EXPECT_GE(length, std::min(previous, columns - 1));
            previous = length;
            std::string text = piece.substr(1, static_cast<std::size_t>(length));
            text.erase(text.find_last_not_of(' ') + 1);
            if (width == 12 && text.size() == 6 && text.back() == '%') percentOnly = true;
        }
    }
    EXPECT_TRUE(percentOnly);  // at 12 columns only the percent is left
    EXPECT_EQ(redraws(fake.text()).back(), "captured 279 frames  music 0:00.0 to 0:09.3");
}

TEST(ProgressLine, FinalLineOnceAndNothingLeftHalfDrawn)
{
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "plain");
        FakeOutput fake(terminal);
        {
            ProgressLine line(fake.output, kShow);
            line.preparing();
            for (int i = 1; i <= 100; ++i) {
                fake.now += 1;
                line.update(i);
            }
            line.finish(100, CaptureEnd::Complete);
            line.finish(100, CaptureEnd::Complete);
            line.update(101);
        }
        const std::string out = fake.text();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        const std::size_t final = out.find("captured 100 frames");
        ASSERT_NE(final, std::string::npos) << out;
        EXPECT_EQ(out.find("captured", final + 1), std::string::npos) << out;
        EXPECT_EQ(out.find_first_of("\r\n", final), out.size() - 1) << out;
    }
    // Destroyed without a final line (an early return): the drawn line is erased.
    FakeOutput fake(true);
    {
        ProgressLine line(fake.output, kShow);
        line.preparing();
    }
    const std::string out = fake.text();
    const std::string prepared = "\rpreparing...  music 0:00.0 / 2:52.0  frame 0/5160";
    EXPECT_EQ(out, prepared + "\r" + std::string(prepared.size() - 1, ' ') + "\r");
}

TEST(ProgressLine, InterruptionStatesFramesWrittenAndCoversTheEcho)
{
    FakeOutput fake(true);
    fake.columns = 60;
    ProgressLine line(fake.output, kShow);
    line.start();
    fake.now = 2;
    line.update(10);
    const std::string drawn = fake.text();
    line.finish(10, CaptureEnd::Interrupted);
    const std::string final = fake.text().substr(drawn.size());
    // The terminal echoed "^C" after the drawn line: the final line covers it.
    EXPECT_EQ(final.rfind("\rinterrupted: 10 of 5160 frames written", 0), 0u) << final;
    EXPECT_EQ(final.size(), drawn.size() + 2 + 1) << final;  // two more columns, newline
    EXPECT_EQ(final.back(), '\n');
}

TEST(ProgressLine, PlainLinesEveryFewPercentNeverFlooding)
{
    struct Case {
        std::int64_t total;
        double frameSeconds;
    } cases[] = {
        {1000, 0.02},  // 20 s: a step each second, lines 10 s apart
        {5160, 0.3},   // 26 min: a step each 77 s, one line a minute at least
        {200, 45},     // 2.5 h at 45 s a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        FakeOutput fake(false);
        ProgressLine line(fake.output, {c.total, 0, static_cast<std::uint32_t>(c.total * 100), 10});
        line.preparing();
        fake.now = 10;
        line.start();
        std::vector<double> printed;
        for (std::int64_t done = 1; done <= c.total; ++done) {
            fake.now += c.frameSeconds;
            const long before = fake.size();
            line.update(done);
            if (fake.size() != before) printed.push_back(fake.now);
        }
        line.finish(c.total, CaptureEnd::Complete);
        const std::string out = fake.text();
        EXPECT_EQ(out.find('\r'), std::string::npos);
        EXPECT_EQ(out.rfind("preparing...", 0), 0u);
        EXPECT_EQ(out.find("captured"), out.rfind('\n', out.size() - 2) + 1);
        const double run = static_cast<double>(c.total) * c.frameSeconds;
        EXPECT_LE(printed.size(), 20 + run / ProgressLine::kHeartbeatSeconds + 1);
        double last = 0;
        for (double t : printed) {
            EXPECT_GE(t - last, ProgressLine::kLineGapSeconds);
            EXPECT_LE(t - last, ProgressLine::kHeartbeatSeconds + c.frameSeconds);
            last = t;
        }
        if (run > 2 * ProgressLine::kLineGapSeconds) {
            EXPECT_FALSE(printed.empty());
        }
    }
}

TEST(ProgressLine, UpdatesAllocateNothing)
{
    for (bool terminal : {true, false}) {
        FakeOutput fake(terminal);
        ProgressLine line(fake.output, kShow);
        line.preparing();
        line.start();
        testing::AllocationCounter counter;
        for (int i = 1; i <= 5000; ++i) {
            fake.now += 0.3;
            line.update(i);
        }
        line.finish(5000, CaptureEnd::Interrupted);
        EXPECT_EQ(counter.count(), 0);
    }
}

}  // namespace
}  // namespace korvo

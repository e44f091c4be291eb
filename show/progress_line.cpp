/*
 * Formats and paces the capture's progress line. The free format functions build Field entries,
 * each a short text with a keep rank, and join fits them to a column limit. ProgressLine formats
 * them into its own buffer from index 1, leaving index 0 for the '\r' that draw puts first. Each
 * update feeds RecentRate for the fps and ETA fields, then either redraws in place on a terminal
 * or prints throttled plain lines. The expected order is preparing, then updates (start is implied
 * by the first update), then finish once.
 */
#include "show/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/terminal.h"

namespace korvo {

namespace {

// One field of a line: its text and how long it stays when the line must
// shrink (the lowest `keep` goes first).
struct Field {
    char text[64];
    int length = 0;
    int keep = 0;
};

// snprintf returns the length it wanted, not what it wrote: clamping to 63 matches the truncated
// text, and a negative error return becomes an empty field.
void setLength(Field& field, int written, int keep)
{
    field.length = std::clamp(written, 0, static_cast<int>(sizeof field.text) - 1);
    field.keep = keep;
}

// "m:ss" or "h:mm:ss", rounded to the second.
void clockText(char* out, std::size_t size, double seconds)
{
    // Adding 0.5 before truncating rounds to the nearest second, so 59.5 s shows as 1:00; zero or
    // negative seconds show as 0:00.
    const auto s = static_cast<long long>(seconds > 0 ? seconds + 0.5 : 0);
    if (s >= 3600)
        std::snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(out, size, "%lld:%02lld", s / 60, s % 60);
}

// Music time "m:ss.t" or "h:mm:ss.t", cut to the tenth.
void musicText(char* out, std::size_t size, std::int64_t ms)
{
    // Truncates to the tenth: 64449 ms gives 644 tenths and 64 s, so "1:04.4"; negative ms shows
    // as 0:00.0.
    const long long tenths = std::max<std::int64_t>(ms, 0) / 100;
    const long long s = tenths / 10;
    if (s >= 3600)
        std::snprintf(out, size, "%lld:%02lld:%02lld.%lld", s / 3600, s / 60 % 60, s % 60,
                      tenths % 10);
    else
        std::snprintf(out, size, "%lld:%02lld.%lld", s / 60, s % 60, tenths % 10);
}

// The music time frame `done` starts at, never past the span's end.
std::int64_t musicReached(const CaptureSpan& span, std::int64_t done)
{
    // An fps of 0 is treated as 1. At 30 fps, frame 45 starts 1500 ms after fromMs.
    const std::int64_t fps = std::max<std::uint32_t>(span.fps, 1);
    return std::min<std::int64_t>(span.fromMs + done * 1000 / fps, span.toMs);
}

// The end shown after the joiner is always the span's toMs, whatever `ms` is.
void setMusic(Field& field, const CaptureSpan& span, std::int64_t ms, const char* joiner, int keep)
{
    char reached[24];
    char end[24];
    musicText(reached, sizeof reached, ms);
    musicText(end, sizeof end, span.toMs);
    setLength(field,
              std::snprintf(field.text, sizeof field.text, "music %s%s%s", reached, joiner, end),
              keep);
}

// Joins the fields in order, two spaces apart, dropping the ones with the
// lowest `keep` until the text fits in columns - 1 (no limit for 0); the last
// field left is cut if it is still too long.
std::string_view join(Field* fields, int count, int columns, std::span<char> buffer)
{
    if (buffer.empty()) return {};
    // One byte stays free for the terminating zero, and with columns the cap is columns - 1 so the
    // text never reaches the last column: 40 columns allow 39 characters.
    std::size_t limit = buffer.size() - 1;
    if (columns > 0) limit = std::min(limit, static_cast<std::size_t>(columns - 1));
    bool used[8];
    int left = count;
    for (int i = 0; i < count; ++i) used[i] = true;
    for (;;) {
        std::size_t width = 0;
        for (int i = 0; i < count; ++i)
            if (used[i]) width += fields[i].length + (width > 0 ? 2 : 0);
        // The last field left is never dropped; it is cut while copying instead.
        if (width <= limit || left == 1) break;
        int drop = -1;
        for (int i = 0; i < count; ++i)
            if (used[i] && (drop < 0 || fields[i].keep < fields[drop].keep)) drop = i;
        used[drop] = false;
        --left;
    }
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) {
        if (!used[i]) continue;
        if (n > 0)
            for (int s = 0; s < 2 && n < limit; ++s) buffer[n++] = ' ';
        for (int c = 0; c < fields[i].length && n < limit; ++c) buffer[n++] = fields[i].text[c];
    }
    // n is at most limit, which is below buffer.size(), so the zero always fits.
    buffer[n] = 0;
    return {buffer.data(), n};
}

// steady_clock's epoch is arbitrary; only differences between two readings mean anything.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressOutput ProgressOutput::forStream(std::FILE* stream)
{
    ProgressOutput output;
    output.stream = stream;
    output.terminal = isTerminal(stream);
    // The width is asked at each call rather than stored, so a resized terminal is followed.
    output.columns = [stream] { return terminalColumns(stream); };
    output.seconds = steadySeconds;
    return output;
}

std::string_view formatProgressLine(const CaptureSpan& span, std::int64_t done, double rate,
                                    int columns, std::span<char> buffer)
{
    Field fields[6];
    int count = 0;
    setLength(fields[count++], std::snprintf(fields[0].text, sizeof fields[0].text, "capturing"),
              0);

    // Tenths of a percent with done clamped to 0..total: 1932 of 5160 gives 374, shown as "
    // 37.4%"; the %3lld pad keeps the width steady up to "100.0%". A span with no frames shows
    // 100.0%.
    const std::int64_t permille =
        span.total > 0 ? std::clamp<std::int64_t>(done, 0, span.total) * 1000 / span.total : 1000;
    Field& percent = fields[count++];
    setLength(
        percent,
        std::snprintf(percent.text, sizeof percent.text, "%3lld.%lld%%",
                      static_cast<long long>(permille / 10), static_cast<long long>(permille % 10)),
        5);

    setMusic(fields[count++], span, musicReached(span, done), " / ", 3);

    Field& frame = fields[count++];
    setLength(frame,
              std::snprintf(frame.text, sizeof frame.text, "frame %lld/%lld",
                            static_cast<long long>(done), static_cast<long long>(span.total)),
              1);

    if (rate > 0) {
        Field& fps = fields[count++];
        setLength(fps, std::snprintf(fps.text, sizeof fps.text, "%.1f fps", rate), 2);
        char left[24];
        // Frames left divided by the recent rate: 3228 frames at 3.4 fps is about 949 s, shown as
        // "15:49".
        clockText(left, sizeof left,
                  static_cast<double>(std::max<std::int64_t>(span.total - done, 0)) / rate);
        Field& eta = fields[count++];
        setLength(eta, std::snprintf(eta.text, sizeof eta.text, "ETA %s", left), 4);
    }
    return join(fields, count, columns, buffer);
}

std::string_view formatPreparingLine(const CaptureSpan& span, int columns, std::span<char> buffer)
{
    Field fields[3];
    // These keep ranks drop the frame count first, then the music time, so "preparing..." is the
    // last to go.
    setLength(fields[0], std::snprintf(fields[0].text, sizeof fields[0].text, "preparing..."), 2);
    setMusic(fields[1], span, span.fromMs, " / ", 1);
    setLength(fields[2],
              std::snprintf(fields[2].text, sizeof fields[2].text, "frame 0/%lld",
                            static_cast<long long>(span.total)),
              0);
    return join(fields, 3, columns, buffer);
}

std::string_view formatFinalLine(const CaptureSpan& span, std::int64_t done, CaptureEnd end,
                                 double seconds, double frameSeconds, int columns,
                                 std::span<char> buffer)
{
    Field fields[4];
    int count = 0;
    Field& head = fields[count++];
    const auto frames = static_cast<long long>(done);
    const auto total = static_cast<long long>(span.total);
    int written = 0;
    switch (end) {
        case CaptureEnd::Complete:
            written = std::snprintf(head.text, sizeof head.text, "captured %lld frames", frames);
            break;
        case CaptureEnd::Interrupted:
            written = std::snprintf(head.text, sizeof head.text,
                                    "interrupted: %lld of %lld frames written", frames, total);
            break;
        case CaptureEnd::Failed:
            written = std::snprintf(head.text, sizeof head.text, "stopped at frame %lld of %lld",
                                    frames, total);
            break;
    }
    setLength(head, written, 3);

    char from[24];
    char to[24];
    musicText(from, sizeof from, span.fromMs);
    // The end is where the frames reached rather than toMs, so an interrupted or failed capture
    // shows only the music it covered.
    musicText(to, sizeof to, musicReached(span, done));
    Field& music = fields[count++];
    setLength(music, std::snprintf(music.text, sizeof music.text, "music %s to %s", from, to), 2);

    char clock[24];
    clockText(clock, sizeof clock, seconds);
    Field& time = fields[count++];
    setLength(time, std::snprintf(time.text, sizeof time.text, "in %s", clock), 1);

    // The average covers only the frame part; it is left out when no frame was done or the frames
    // never started, since frameSeconds is then 0.
    if (done > 0 && frameSeconds > 0) {
        Field& fps = fields[count++];
        setLength(fps,
                  std::snprintf(fps.text, sizeof fps.text, "%.1f fps",
                                static_cast<double>(done) / frameSeconds),
                  0);
    }
    return join(fields, count, columns, buffer);
}

void RecentRate::reset(double now, std::int64_t done)
{
    // A single sample: rate measures from here until a later add pushes it out.
    samples_[0] = {now, done};
    oldest_ = 0;
    count_ = 1;
}

void RecentRate::add(double now, std::int64_t done)
{
    // An empty ring, as after construction or after start assigns a fresh RecentRate, is seeded by
    // the first sample.
    if (count_ == 0) {
        reset(now, done);
        return;
    }
    const Sample& newest = samples_[(oldest_ + count_ - 1) % kSamples];
    // Samples closer than kSampleSeconds to the newest are skipped, so a full ring of 16 spans at
    // least 30 s.
    if (now - newest.time < kSampleSeconds) return;
    if (count_ < kSamples) {
        samples_[(oldest_ + count_) % kSamples] = {now, done};
        ++count_;
    } else {
        // When full, the oldest slot is overwritten and the next slot becomes the oldest.
        samples_[oldest_] = {now, done};
        oldest_ = (oldest_ + 1) % kSamples;
    }
}

double RecentRate::rate(double now, std::int64_t done) const
{
    if (count_ == 0) return 0;
    const Sample& oldest = samples_[oldest_];
    const double elapsed = now - oldest.time;
    // Guards the division when the clock reads the same time as the oldest sample.
    if (elapsed <= 0) return 0;
    return static_cast<double>(done - oldest.done) / elapsed;
}

// jobStart_ reads the clock through output_ because output has already been moved from; this
// depends on output_ being declared before jobStart_.
ProgressLine::ProgressLine(ProgressOutput output, CaptureSpan span)
    : output_(std::move(output)), span_(span), jobStart_(output_.seconds())
{
    lastPrint_ = jobStart_;
}

ProgressLine::~ProgressLine()
{
    // Nothing to erase in plain mode, after a final line, or before anything was drawn.
    if (finished_ || !output_.terminal || drawnLength_ == 0) return;
    // Erase what is drawn so whatever is printed next starts on a clean line.
    std::fputc('\r', output_.stream);
    for (int i = 0; i < drawnLength_; ++i) std::fputc(' ', output_.stream);
    std::fputc('\r', output_.stream);
    std::fflush(output_.stream);
}

int ProgressLine::limit() const
{
    if (!output_.terminal) return 0;
    int columns = output_.columns ? output_.columns() : 0;
    // A width of zero or less means unknown and falls back to 80.
    if (columns <= 0) columns = 80;
    // Room for the leading '\r' and the trailing newline in the buffer.
    return std::min(columns, static_cast<int>(buffer_.size()) - 2);
}

// Text was formatted into buffer_ from index 1: puts '\r' before it, spaces
// after it over what the previous line left on screen (up to `padTo`
// columns), and writes it all at once.
void ProgressLine::draw(std::string_view text, int padTo)
{
    // The text is at most limit() - 1 characters because it was formatted with columns = limit(),
    // and padding is capped at the same room, so n stays within the buffer.
    const int room = limit() - 1;
    int n = 1 + static_cast<int>(text.size());
    buffer_[0] = '\r';
    // Spaces cover the longer of the previous line and padTo: a 70-character line redrawn with a
    // 60-character one gets 10 trailing spaces.
    const int cover = std::min(std::max(drawnLength_, padTo), room);
    while (n - 1 < cover) buffer_[n++] = ' ';
    // The width now on screen, padding included, without the '\r'.
    drawnLength_ = n - 1;
    std::fwrite(buffer_.data(), 1, static_cast<std::size_t>(n), output_.stream);
    std::fflush(output_.stream);
}

void ProgressLine::printLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), output_.stream);
    std::fputc('\n', output_.stream);
    std::fflush(output_.stream);
}

void ProgressLine::preparing()
{
    if (started_ || finished_) return;
    // Formatting starts at index 1 so draw can put '\r' at index 0 without moving the text.
    const std::span<char> room = std::span(buffer_).subspan(1);
    if (output_.terminal) {
        draw(formatPreparingLine(span_, limit(), room), 0);
    } else {
        printLine(formatPreparingLine(span_, 0, room));
        // Plain mode counts the heartbeat from this line; terminal mode leaves lastPrint_ alone,
        // since the first frame line is drawn regardless of it.
        lastPrint_ = output_.seconds();
    }
}

void ProgressLine::start()
{
    if (started_) return;
    started_ = true;
    frameStart_ = output_.seconds();
    // The rate is measured from the first frame done: that frame also pays
    // for what the driver compiles on its first draws.
    rate_ = RecentRate{};
}

void ProgressLine::update(std::int64_t done)
{
    if (finished_) return;
    // Starting here lets callers skip start; frame time then counts from the first update.
    if (!started_) start();
    const double now = output_.seconds();
    // After start the ring is empty, so the first frame's sample becomes the base of the rate.
    rate_.add(now, done);
    const std::span<char> room = std::span(buffer_).subspan(1);
    if (output_.terminal) {
        // The first frame replaces "preparing..." at once; then a few redraws a second.
        if (drawnFrames_ && now - lastPrint_ < kRedrawSeconds) return;
        drawnFrames_ = true;
        lastPrint_ = now;
        draw(formatProgressLine(span_, done, rate_.rate(now, done), limit(), room), 0);
        return;
    }
    // Plain lines: each 5 % step (not closer than kLineGapSeconds) and at
    // least one every kHeartbeatSeconds; none for the end, which the final
    // line reports.
    if (done >= span_.total) return;
    // The 5 % step reached: 1932 of 5160 is 374 permille, step 7. lastStep_ starts at 0, so before
    // 5 % only the heartbeat prints a line.
    const std::int64_t step = span_.total > 0 ? done * 1000 / span_.total / kLineStepPermille : 0;
    const double since = now - lastPrint_;
    // A new step also needs kLineGapSeconds since the last line, while the heartbeat prints
    // whatever the step.
    if (!((step > lastStep_ && since >= kLineGapSeconds) || since >= kHeartbeatSeconds)) return;
    lastStep_ = step;
    lastPrint_ = now;
    printLine(formatProgressLine(span_, done, rate_.rate(now, done), 0, room));
}

void ProgressLine::finish(std::int64_t done, CaptureEnd end)
{
    if (finished_) return;
    finished_ = true;
    const double now = output_.seconds();
    // frameSeconds stays 0 when the frames never started, which leaves the fps field out.
    const double frameSeconds = started_ ? now - frameStart_ : 0;
    const std::span<char> room = std::span(buffer_).subspan(1);
    if (!output_.terminal) {
        printLine(formatFinalLine(span_, done, end, now - jobStart_, frameSeconds, 0, room));
        return;
    }
    const std::string_view text =
        formatFinalLine(span_, done, end, now - jobStart_, frameSeconds, limit(), room);
    // Ctrl-C echoes "^C" after the drawn line; cover it too.
    draw(text, end == CaptureEnd::Interrupted ? drawnLength_ + 2 : 0);
    std::fputc('\n', output_.stream);
    std::fflush(output_.stream);
    // The newline ends the line, so a later draw has nothing left to pad over.
    drawnLength_ = 0;
}

}  // namespace korvo

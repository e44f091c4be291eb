#include "show/live_control.h"

#include <cmath>
#include <cstdio>

namespace korvo {

std::uint32_t firstMsOfRow(std::int64_t row, int rowsPerMinute)
{
    if (row <= 0 || rowsPerMinute <= 0) return 0;
    // The clock's rows are ms * rowsPerMinute / 60000: the smallest ms with
    // ms * rowsPerMinute >= row * 60000.
    const std::int64_t product = row * 60000;
    return static_cast<std::uint32_t>((product + rowsPerMinute - 1) / rowsPerMinute);
}

LiveAction LiveControl::atEnd() const
{
    if (span_.loop) return {LiveCommand::Seek, span_.fromMs};
    return {LiveCommand::End, 0};
}

LiveAction LiveControl::moveTo(std::int64_t ms) const
{
    if (ms >= span_.toMs) return atEnd();
    if (ms < span_.fromMs) ms = span_.fromMs;
    return {LiveCommand::Seek, static_cast<std::uint32_t>(ms)};
}

LiveAction LiveControl::onKey(ControlKey key, const MusicTime& now)
{
    int rows = 0;
    switch (key) {
        case ControlKey::None:
            return {};
        case ControlKey::Space:
            paused_ = !paused_;
            return {paused_ ? LiveCommand::Pause : LiveCommand::Resume, 0};
        case ControlKey::Home:
            return {LiveCommand::Seek, span_.fromMs};
        case ControlKey::Left:
            rows = -kRowsPerStep;
            break;
        case ControlKey::Right:
            rows = kRowsPerStep;
            break;
        case ControlKey::PageUp:
            rows = -kRowsPerScene;
            break;
        case ControlKey::PageDown:
            rows = kRowsPerScene;
            break;
    }
    if (now.rowsPerMinute <= 0) return {};  // no song: no rows to move by
    const std::int64_t row = static_cast<std::int64_t>(std::floor(now.rows)) + rows;
    return moveTo(row < 0 ? 0 : firstMsOfRow(row, now.rowsPerMinute));
}

LiveAction LiveControl::onTime(const MusicTime& now) const
{
    if (now.ms >= 0 && static_cast<std::uint32_t>(now.ms) >= span_.toMs) return atEnd();
    return {};
}

void formatLiveTitle(char* out, std::size_t size, const MusicTime& time, int scene, double fps,
                     bool paused, bool seeking)
{
    const std::int32_t ms = time.ms < 0 ? 0 : time.ms;
    char sceneText[12] = "-";
    if (scene > 0) std::snprintf(sceneText, sizeof sceneText, "%d", scene);
    std::snprintf(out, size, "%s | %d:%02d.%03d | row %d | scene %s | %.0f fps%s", kWindowTitle,
                  ms / 60000, ms / 1000 % 60, ms % 1000, static_cast<int>(std::floor(time.rows)),
                  sceneText, fps, paused ? " | paused" : seeking ? " | seeking" : "");
}

}  // namespace korvo

#include "show/progress_line.h"

#include <unistd.h>

namespace korvo {

namespace {

std::string clockText(double seconds)
{
    auto s = static_cast<long long>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string formatProgress(std::int64_t done, std::int64_t total, double elapsedSeconds)
{
    double fps = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0.0;
    char head[96];
    std::snprintf(head, sizeof head, "frame %lld/%lld  %.1f fps  elapsed ",
                  static_cast<long long>(done), static_cast<long long>(total), fps);
    std::string line = head + clockText(elapsedSeconds) + "  left ";
    line += done > 0 && fps > 0 ? clockText(static_cast<double>(total - done) / fps) : "?";
    return line;
}

ProgressLine::ProgressLine(std::FILE* stream, std::int64_t total)
    : stream_(stream),
      total_(total),
      terminal_(isatty(fileno(stream)) != 0),
      start_(Clock::now()),
      lastPrint_(start_)
{
}

void ProgressLine::update(std::int64_t done)
{
    Clock::time_point now = Clock::now();
    auto sinceLast = now - lastPrint_;
    if (sinceLast < (terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(5))) return;
    lastPrint_ = now;
    std::string line =
        formatProgress(done, total_, std::chrono::duration<double>(now - start_).count());
    if (terminal_)
        std::fprintf(stream_, "\r\033[K%s", line.c_str());
    else
        std::fprintf(stream_, "%s\n", line.c_str());
    std::fflush(stream_);
}

void ProgressLine::finish(std::int64_t done)
{
    std::string line =
        formatProgress(done, total_, std::chrono::duration<double>(Clock::now() - start_).count());
    std::fprintf(stream_, terminal_ ? "\r\033[K%s\n" : "%s\n", line.c_str());
    std::fflush(stream_);
}

}  // namespace korvo

// The capture's progress line on stderr: frames done of total, frames per
// second, elapsed time and the estimate of the time left. On a terminal it is
// redrawn in place; otherwise a plain line is printed every few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvo {

// "frame 120/5160  29.8 fps  elapsed 0:04  left 2:49"
std::string formatProgress(std::int64_t done, std::int64_t total, double elapsedSeconds);

class ProgressLine {
public:
    ProgressLine(std::FILE* stream, std::int64_t total);
    void update(std::int64_t done);  // cheap to call every frame
    void finish(std::int64_t done);  // final line, ends with a newline

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* stream_;
    std::int64_t total_;
    bool terminal_;
    Clock::time_point start_;
    Clock::time_point lastPrint_;
};

}  // namespace korvo

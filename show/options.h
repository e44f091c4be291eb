// Korvo's command line: one table of options, parsed in one place. Each
// entry says which jobs it applies to; an option given to a job it does not
// apply to is a usage error. Later features add their entry to the table and
// their field to Options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/version.h"

namespace korvo {

// What a run of korvo does. The parser knows Show, Frame, Render, Wav and
// Join; Show becomes Live (a display, or a window style asked for) or Capture
// (no display: the whole show into korvo.mp4) in resolveShowJob.
enum class Job { Show, Live, Capture, Frame, Render, Wav, Join };

struct Options {
    bool help = false;
    bool version = false;
    Job job = Job::Show;
    std::vector<std::string> given;  // the long names of the options given, in order

    std::string wavPath;        // --wav FILE: render the song offline into FILE
    std::string songPath;       // --song SONG: a song image or text instead of the built-in song
    std::string soundBankPath;  // --soundbank FILE: the sound bank (default: beside the program)

    std::string renderPath;  // --render FILE: capture the show into an MP4 video
    std::string pngPath;     // --png FILE: where --frame writes its picture
    bool frame = false;      // --frame MS given
    std::uint32_t frameMs = 0;
    bool sizeGiven = false;  // --size WxH
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t fps = 60;  // --fps N (capture)
    bool fpsGiven = false;
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 172000;
    bool toGiven = false;  // --to given (--wav then ends there, not at the song's end)
    bool loop = false;     // --loop: the live show goes back to --from at --to
    // --segment K/N: --render makes only segment K (0-based) of N of the span.
    bool segmentGiven = false;
    std::uint32_t segmentIndex = 0;
    std::uint32_t segmentCount = 1;
    // --join OUT SEGMENT...: the segments joined into OUT, in the order given.
    std::string joinPath;
    std::vector<std::string> joinSegments;
    int windowStyle = -1;  // --windowed 0, --fullscreen 1, --borderless 2; -1 not given
    bool noDialog = false;
};

struct ParseResult {
    bool ok = true;
    std::string error;  // one line, set when ok is false
};

// Parses the words, sets the job and checks the options against each other
// and against the job (for instance --from before --to, --png with --frame,
// --fps not with --wav, a --size the show can allocate). Any error is one
// line. With --help or --version only the words themselves are checked.
ParseResult parseOptions(int argc, const char* const* argv, Options& options);

// Turns the Show job into Live or Capture: Live with a display or when a
// window style or --no-dialog asks for a window, else Capture, with the
// capture's defaults filled in (korvo.mp4, 640x360 unless --size, 30 fps
// unless --fps). Then checks the options against that job.
ParseResult resolveShowJob(Options& options, bool displayAvailable);

// The usage text listing every option the table holds.
std::string usageText();

// Where a usage error sends the user, after the error's line.
constexpr const char* kUsageHint = "see korvo --help";

// The sides --size accepts: 16384 is the largest texture every OpenGL 4.5
// device offers (the device is asked again when it is created).
constexpr std::uint32_t kMinSide = 16;
constexpr std::uint32_t kMaxSide = 16384;

// What korvo captures when it has no display and no job was asked for.
constexpr const char* kNoDisplayCapturePath = "korvo.mp4";
constexpr std::uint32_t kNoDisplayCaptureWidth = 640;
constexpr std::uint32_t kNoDisplayCaptureHeight = 360;
constexpr std::uint32_t kNoDisplayCaptureFps = 30;

}  // namespace korvo

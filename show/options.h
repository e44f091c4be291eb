// Korvo's command line: one table of options, parsed in one place. Later
// features add their entry to the table and their field to Options.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

struct Options {
    bool help = false;
    bool version = false;
    std::string wavPath;        // --wav FILE: render the song offline into FILE
    std::string songPath;       // --song IMAGE: a song image file instead of the built-in song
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
    int windowStyle = -1;  // --windowed 0, --fullscreen 1, --borderless 2; -1 not given
    bool noDialog = false;
};

struct ParseResult {
    bool ok = true;
    std::string error;  // one line, set when ok is false
};

// Parses the words and checks the options against each other (for instance
// --from before --to, --png with --frame). Any error is one line.
ParseResult parseOptions(int argc, const char* const* argv, Options& options);
// The usage text listing every option the table holds.
std::string usageText();

constexpr const char* kVersion = "0.1.0";

// What korvo captures when it has no display and no job was asked for.
constexpr std::uint32_t kNoDisplayCaptureWidth = 640;
constexpr std::uint32_t kNoDisplayCaptureHeight = 360;
constexpr std::uint32_t kNoDisplayCaptureFps = 30;

}  // namespace korvo

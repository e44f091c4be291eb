// Korvo's command line: one table of options, parsed in one place. Later
// features add their entry to the table and their field to Options.
#pragma once

#include <string>

namespace korvo {

struct Options {
    bool help = false;
    bool version = false;
    std::string wavPath;        // --wav FILE: render the song offline into FILE
    std::string songPath;       // --song IMAGE: a song image file instead of the built-in song
    std::string soundBankPath;  // --soundbank FILE: the sound bank (default: beside the program)
};

struct ParseResult {
    bool ok = true;
    std::string error;  // one line, set when ok is false
};

ParseResult parseOptions(int argc, const char* const* argv, Options& options);
// The usage text listing every option the table holds.
std::string usageText();

constexpr const char* kVersion = "0.1.0";

}  // namespace korvo

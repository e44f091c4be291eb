// The command-line conventions korvo-song and korvo-soundbank share: --help
// (-h) and --version (-V) anywhere before "--", and which words are options
// rather than values.
#pragma once

#include <string>
#include <string_view>

namespace korvo {

enum class InfoRequest { None, Help, Version };

// The first --help/-h or --version/-V among the arguments before "--".
inline InfoRequest findInfoRequest(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") break;
        if (word == "--help" || word == "-h") return InfoRequest::Help;
        if (word == "--version" || word == "-V") return InfoRequest::Version;
    }
    return InfoRequest::None;
}

// A word that is an option rather than a value: "--anything", or one of the
// short options -o, -h and -V, alone or with "=VALUE". A value that starts
// with '-' goes as -o=VALUE or --option=VALUE.
inline bool isOptionWord(const std::string& word)
{
    if (word.rfind("--", 0) == 0) return true;
    for (const char* option : {"-o", "-h", "-V"})
        if (word == option || word.rfind(std::string(option) + "=", 0) == 0) return true;
    return false;
}

}  // namespace korvo

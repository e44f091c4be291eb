// korvo-soundbank: builds the project's sound bank from the system's General
// MIDI SoundFont (the build runs it), lists a bank's samples, and lists the
// samples of a SoundFont so a musician can choose them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "runtime/program_options.h"
#include "runtime/version.h"

#include "bank/bank_builder.h"
#include "bank/bank_file.h"
#include "bank/sf2_reader.h"

namespace {

using namespace korvo::bank;

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr const char* kSoundFontPackage = "fluid-soundfont-gm";

constexpr const char* kUsage =
    "usage: korvo-soundbank build --list LIST -o BANK [--soundfont SF2]\n"
    "       korvo-soundbank list BANK\n"
    "       korvo-soundbank samples [SF2] [--match TEXT]\n"
    "       korvo-soundbank --help | --version\n"
    "SF2 defaults to the system's General MIDI SoundFont, /usr/share/sounds/sf2/default-GM.sf2.\n"
    "--match keeps the samples whose names contain TEXT, ignoring the case of ASCII letters.\n"
    "A value that starts with '-' goes as -o=VALUE or --option=VALUE; after -- every word is\n"
    "a file name. Each option may be given once.\n"
    "Exit status: 0 done, 1 an output that cannot be written, 2 a usage error or an input\n"
    "that cannot be read or used, 130 or 143 when Ctrl-C or SIGTERM ends it (the bank then\n"
    "stays as it was).\n";

int usage(const std::string& problem)
{
    std::fprintf(stderr, "korvo-soundbank: %s\nsee korvo-soundbank --help\n", problem.c_str());
    return 2;
}

// Opens the SoundFont; a missing one is named with the package that has it.
bool openSoundFont(const std::string& path, Sf2File& sf2)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr,
                     "korvo-soundbank: no General MIDI SoundFont at %s; install the package %s "
                     "(scripts/setup.sh does)\n",
                     path.c_str(), kSoundFontPackage);
        return false;
    }
    std::string error;
    if (!sf2.open(path, error)) {
        std::fprintf(stderr, "korvo-soundbank: %s\n", error.c_str());
        return false;
    }
    return true;
}

int build(const std::string& soundFont, const std::string& list, const std::string& output)
{
    for (const std::string& input : {soundFont, list}) {
        if (korvo::sameFile(input, output)) {
            std::fprintf(stderr, "korvo-soundbank: %s is an input; writing it would destroy it\n",
                         output.c_str());
            return 2;
        }
    }
    // The output is checked (and its temporary file made) before any work.
    std::string error;
    korvo::OutputFile file;
    if (!file.open(output, error)) {
        std::fprintf(stderr, "korvo-soundbank: %s\n", error.c_str());
        return 1;
    }
    // The SoundFont and the list are inputs (status 2); writing the bank is
    // the work (status 1).
    Sf2File sf2;
    if (!openSoundFont(soundFont, sf2)) return 2;
    std::vector<BankListEntry> entries;
    std::vector<BankSampleData> samples;
    if (!readBankList(list, entries, error) ||
        !collectBankSamples(sf2, entries, list, samples, error)) {
        std::fprintf(stderr, "korvo-soundbank: %s\n", error.c_str());
        return 2;
    }
    if (!writeBank(file, samples, error)) {
        std::fprintf(stderr, "korvo-soundbank: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int listBank(const std::string& path)
{
    BankReader bank;
    std::string error;
    if (!bank.open(path, error)) {
        std::fprintf(stderr, "korvo-soundbank: %s\n", error.c_str());
        return 2;
    }
    std::printf("%-24s %10s %9s %6s %5s %s\n", "name", "offset", "samples", "root", "loop",
                "loop points");
    for (const BankSample& s : bank.samples())
        std::printf("%-24s %10u %9u %6u %5s %d..%d\n", s.name.c_str(), s.offset, s.count, s.rootKey,
                    s.loops ? "yes" : "no", s.loopStart, s.loopEnd);
    return 0;
}

// `text` with ASCII letters in lower case (other bytes as they are).
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int listSoundFont(const std::string& path, const std::string& match)
{
    Sf2File sf2;
    if (!openSoundFont(path, sf2)) return 2;
    const std::string wanted = asciiLower(match);
    std::printf("%-22s %7s %9s %5s %5s\n", "name", "rate", "samples", "root", "loop");
    for (const Sf2Sample& s : sf2.samples()) {
        if (asciiLower(s.name).find(wanted) == std::string::npos) continue;
        std::printf("%-22s %7u %9u %5u %5s\n", s.name.c_str(), s.rate, s.end - s.start, s.rootKey,
                    s.loops ? "yes" : "no");
    }
    return 0;
}

}  // namespace

// The command the command line asks for; its exit status.
static int run(int argc, char** argv)
{
    // --help and --version anywhere among the options (not after "--").
    switch (korvo::findInfoRequest(argc, argv)) {
        case korvo::InfoRequest::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case korvo::InfoRequest::Version:
            std::printf("korvo-soundbank %s\n", korvo::kVersion);
            return 0;
        case korvo::InfoRequest::None:
            break;
    }
    if (argc < 2) return usage("no command given (build, list or samples)");
    const std::string command = argv[1];
    if (command != "build" && command != "list" && command != "samples")
        return usage((!command.empty() && command[0] == '-' ? "unknown option '"
                                                            : "unknown command '") +
                     command + "'");
    std::string soundFont = kDefaultSoundFont, list, output, match, positional;
    std::vector<std::string> given;  // each option at most once
    bool optionsEnd = false;         // after "--" every word is a file
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (!optionsEnd && word == "--") {
            optionsEnd = true;
            continue;
        }
        if (optionsEnd || word.size() < 2 || word[0] != '-') {
            if (command == "build")
                return usage("unexpected argument '" + word +
                             "' (build takes its files as --list, -o and --soundfont)");
            if (!positional.empty()) return usage("unexpected argument '" + word + "'");
            positional = word;
            continue;
        }
        const std::size_t eq = word.find('=');
        const std::string arg = word.substr(0, eq);
        std::string* value = arg == "--soundfont" ? &soundFont
                             : arg == "--list"    ? &list
                             : arg == "-o"        ? &output
                             : arg == "--match"   ? &match
                                                  : nullptr;
        if (value == nullptr) return usage("unknown option '" + word + "'");
        if ((arg == "--match") != (command == "samples") || command == "list")
            return usage(arg + " does not apply to " + command);
        if (std::find(given.begin(), given.end(), arg) != given.end())
            return usage(arg + " is given twice");
        given.push_back(arg);
        // The value: after '=', else the next word unless that is an option
        // (`-o --list` lacks its value rather than writing a file named --list).
        if (eq != std::string::npos) {
            *value = word.substr(eq + 1);
        } else if (i + 1 >= argc) {
            return usage(arg + " needs a value");
        } else if (korvo::isOptionWord(argv[i + 1])) {
            return usage(arg + " needs a value before '" + argv[i + 1] +
                         "' (a value that starts with '-' goes as " + arg + "=VALUE)");
        } else {
            *value = argv[++i];
        }
        if (value->empty()) return usage(arg + " needs a value");
    }
    if (command == "build") {
        if (list.empty() || output.empty()) return usage("build needs --list LIST and -o BANK");
        return build(soundFont, list, output);
    }
    if (command == "list") {
        if (positional.empty()) return usage("list needs a bank");
        return listBank(positional);
    }
    return listSoundFont(positional.empty() ? soundFont : positional, match);
}

int main(int argc, char** argv)
{
    return korvo::runWithUtf8Arguments("korvo-soundbank", argc, argv, run);
}

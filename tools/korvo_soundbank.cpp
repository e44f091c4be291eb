// korvo-soundbank: builds the project's sound bank from the system's General
// MIDI SoundFont (the build runs it), lists a bank's samples, and lists the
// samples of a SoundFont so a musician can choose them.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/standard_output.h"
#include "tools/bank/bank_builder.h"
#include "tools/bank/bank_file.h"
#include "tools/bank/sf2_reader.h"

namespace {

using namespace korvo::bank;

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr const char* kSoundFontPackage = "fluid-soundfont-gm";

constexpr const char* kUsage =
    "usage: korvo-soundbank build --list LIST -o BANK [--soundfont SF2]\n"
    "       korvo-soundbank list BANK\n"
    "       korvo-soundbank samples [SF2] [--match TEXT]\n"
    "SF2 defaults to the system's General MIDI SoundFont, /usr/share/sounds/sf2/default-GM.sf2.\n";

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
    if (list.empty() || output.empty()) return usage("build needs --list LIST and -o BANK");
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
    Sf2File sf2;
    if (!openSoundFont(soundFont, sf2)) return 1;
    std::vector<BankListEntry> entries;
    std::vector<BankSampleData> samples;
    if (!readBankList(list, entries, error) ||
        !collectBankSamples(sf2, entries, list, samples, error) ||
        !writeBank(file, samples, error)) {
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
        return 1;
    }
    std::printf("%-24s %10s %9s %6s %5s %s\n", "name", "offset", "samples", "root", "loop",
                "loop points");
    for (const BankSample& s : bank.samples())
        std::printf("%-24s %10u %9u %6u %5s %d..%d\n", s.name.c_str(), s.offset, s.count, s.rootKey,
                    s.loops ? "yes" : "no", s.loopStart, s.loopEnd);
    return 0;
}

int listSoundFont(const std::string& path, const std::string& match)
{
    Sf2File sf2;
    if (!openSoundFont(path, sf2)) return 1;
    std::printf("%-22s %7s %9s %5s %5s\n", "name", "rate", "samples", "root", "loop");
    for (const Sf2Sample& s : sf2.samples()) {
        if (!match.empty() && s.name.find(match) == std::string::npos) continue;
        std::printf("%-22s %7u %9u %5u %5s\n", s.name.c_str(), s.rate, s.end - s.start, s.rootKey,
                    s.loops ? "yes" : "no");
    }
    return 0;
}

}  // namespace

// The command the command line asks for; its exit status.
static int run(int argc, char** argv)
{
    if (argc < 2) return usage("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string soundFont = kDefaultSoundFont, list, output, match, positional;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = arg == "--soundfont" ? &soundFont
                             : arg == "--list"    ? &list
                             : arg == "-o"        ? &output
                             : arg == "--match"   ? &match
                                                  : nullptr;
        if (value != nullptr) {
            // The next word is the value unless it is an option: `-o --list`
            // lacks its value rather than writing a file named --list.
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0'))
                return usage(arg + " needs a value");
            *value = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else if (positional.empty()) {
            positional = arg;
        } else {
            return usage("unexpected argument " + arg);
        }
    }
    if (command == "build") return build(soundFont, list, output);
    if (command == "list") {
        if (positional.empty()) return usage("list needs a bank");
        return listBank(positional);
    }
    if (command == "samples")
        return listSoundFont(positional.empty() ? soundFont : positional, match);
    return usage("unknown command '" + command + "'");
}

int main(int argc, char** argv)
{
    return korvo::finishStandardOutput("korvo-soundbank", run(argc, argv));
}

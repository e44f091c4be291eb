#include "show/options.h"

#include <functional>
#include <vector>

namespace korvo {

namespace {

struct OptionSpec {
    const char* name;      // "--wav"
    const char* argument;  // nullptr for a flag, else the argument's name in the usage
    const char* help;
    // Stores the option; returns an error line or an empty string.
    std::function<std::string(Options&, const std::string&)> apply;
};

const std::vector<OptionSpec>& optionTable()
{
    static const std::vector<OptionSpec> table = {
        {"--help", nullptr, "print this help and exit",
         [](Options& o, const std::string&) {
             o.help = true;
             return std::string();
         }},
        {"--version", nullptr, "print the version and exit",
         [](Options& o, const std::string&) {
             o.version = true;
             return std::string();
         }},
        {"--wav", "FILE", "render the music offline into a 16-bit stereo WAV file and exit",
         [](Options& o, const std::string& v) {
             o.wavPath = v;
             return v.empty() ? std::string("option --wav needs a file name") : std::string();
         }},
        {"--song", "IMAGE", "play the song image IMAGE (no song is built in yet)",
         [](Options& o, const std::string& v) {
             o.songPath = v;
             return v.empty() ? std::string("option --song needs a file name") : std::string();
         }},
        {"--soundbank", "FILE",
         "read the bank instruments' samples from FILE (default: korvo-soundbank.bin beside "
         "the program)",
         [](Options& o, const std::string& v) {
             o.soundBankPath = v;
             return v.empty() ? std::string("option --soundbank needs a file name") : std::string();
         }},
    };
    return table;
}

}  // namespace

ParseResult parseOptions(int argc, const char* const* argv, Options& options)
{
    ParseResult result;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string value;
        bool inlineValue = false;
        if (auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const auto& candidate : optionTable())
            if (word == candidate.name) spec = &candidate;
        if (spec == nullptr) {
            result.ok = false;
            result.error = "unknown option '" + std::string(argv[i]) + "'";
            return result;
        }
        if (spec->argument != nullptr && !inlineValue) {
            if (i + 1 >= argc) {
                result.ok = false;
                result.error = "option " + word + " needs " + spec->argument;
                return result;
            }
            value = argv[++i];
        } else if (spec->argument == nullptr && inlineValue) {
            result.ok = false;
            result.error = "option " + word + " takes no value";
            return result;
        }
        if (std::string error = spec->apply(options, value); !error.empty()) {
            result.ok = false;
            result.error = error;
            return result;
        }
    }
    return result;
}

std::string usageText()
{
    std::string text =
        "usage: korvo [options]\n"
        "Korvo: a real-time audio-visual show (seven generated 3D scenes and a\n"
        "software synthesizer, 172 seconds).\n\noptions:\n";
    for (const auto& spec : optionTable()) {
        std::string left = std::string("  ") + spec.name;
        if (spec.argument != nullptr) left += std::string(" ") + spec.argument;
        if (left.size() < 24)
            left.resize(24, ' ');
        else
            left += "  ";
        text += left + spec.help + "\n";
    }
    return text;
}

}  // namespace korvo

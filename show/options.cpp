#include "show/options.h"

#include <charconv>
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

// A whole decimal number in 0..limit.
bool parseNumber(const std::string& text, std::uint32_t limit, std::uint32_t& out)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > limit)
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

std::string parseSize(Options& o, const std::string& v)
{
    auto x = v.find('x');
    std::uint32_t w = 0, h = 0;
    if (x == std::string::npos || !parseNumber(v.substr(0, x), 16384, w) ||
        !parseNumber(v.substr(x + 1), 16384, h) || w < 16 || h < 16)
        return "option --size needs WIDTHxHEIGHT, each 16 to 16384 (for example 1280x720)";
    o.width = w;
    o.height = h;
    o.sizeGiven = true;
    return {};
}

std::string setStyle(Options& o, int style)
{
    if (o.windowStyle >= 0 && o.windowStyle != style)
        return "give only one of --windowed, --fullscreen and --borderless";
    o.windowStyle = style;
    return {};
}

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
        {"--song", "IMAGE",
         "play, capture or render the song image IMAGE instead of the built-in song",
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
        {"--render", "FILE",
         "capture the show headless into an MP4 video (H.264 + AAC) and exit; "
         "default size 1920x1080, 60 fps",
         [](Options& o, const std::string& v) {
             o.renderPath = v;
             return v.empty() ? std::string("option --render needs a file name") : std::string();
         }},
        {"--frame", "MS", "render the single frame at music time MS (milliseconds); needs --png",
         [](Options& o, const std::string& v) {
             o.frame = true;
             return parseNumber(v, 172000, o.frameMs)
                        ? std::string()
                        : std::string("option --frame needs a time in ms from 0 to 172000");
         }},
        {"--png", "FILE", "where --frame writes its picture (PNG)",
         [](Options& o, const std::string& v) {
             o.pngPath = v;
             return v.empty() ? std::string("option --png needs a file name") : std::string();
         }},
        {"--size", "WxH",
         "window or picture size (default: the setup dialog's choice, 1920x1080 for "
         "--frame and --render)",
         parseSize},
        {"--fps", "N", "frames per second of --render (default 60, 1 to 240)",
         [](Options& o, const std::string& v) {
             o.fpsGiven = true;
             return parseNumber(v, 240, o.fps) && o.fps > 0
                        ? std::string()
                        : std::string("option --fps needs a whole number from 1 to 240");
         }},
        {"--from", "MS", "start of the --render span in ms of music time (default 0)",
         [](Options& o, const std::string& v) {
             return parseNumber(v, 172000, o.fromMs)
                        ? std::string()
                        : std::string("option --from needs a time in ms from 0 to 172000");
         }},
        {"--to", "MS", "end of the --render span in ms of music time (default 172000)",
         [](Options& o, const std::string& v) {
             o.toGiven = true;
             return parseNumber(v, 172000, o.toMs)
                        ? std::string()
                        : std::string("option --to needs a time in ms from 0 to 172000");
         }},
        {"--windowed", nullptr, "play in a window (skips the setup dialog)",
         [](Options& o, const std::string&) { return setStyle(o, 0); }},
        {"--fullscreen", nullptr, "play full screen at the chosen size (skips the setup dialog)",
         [](Options& o, const std::string&) { return setStyle(o, 1); }},
        {"--borderless", nullptr,
         "play in a borderless window covering the screen (skips the setup dialog)",
         [](Options& o, const std::string&) { return setStyle(o, 2); }},
        {"--no-dialog", nullptr, "skip the setup dialog (default: full screen, 1920x1080)",
         [](Options& o, const std::string&) {
             o.noDialog = true;
             return std::string();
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
    auto refuse = [&](const char* error) {
        result.ok = false;
        result.error = error;
        return result;
    };
    if (options.fromMs >= options.toMs) return refuse("--from must be earlier than --to");
    if (options.frame && options.pngPath.empty()) return refuse("--frame needs --png FILE");
    if (!options.frame && !options.pngPath.empty()) return refuse("--png needs --frame MS");
    int jobs =
        int(options.frame) + int(!options.renderPath.empty()) + int(!options.wavPath.empty());
    if (jobs > 1) return refuse("give only one of --frame, --render and --wav");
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

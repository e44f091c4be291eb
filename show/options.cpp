#include "show/options.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <vector>

#include "show/render_size.h"
#include "show/segment.h"

namespace korvo {

namespace {

constexpr unsigned jobBit(Job job)
{
    return 1u << static_cast<unsigned>(job);
}

constexpr unsigned kLive = jobBit(Job::Live);
constexpr unsigned kCapture = jobBit(Job::Capture);
constexpr unsigned kFrame = jobBit(Job::Frame);
constexpr unsigned kRender = jobBit(Job::Render);
constexpr unsigned kWav = jobBit(Job::Wav);
constexpr unsigned kJoin = jobBit(Job::Join);
constexpr unsigned kEveryJob = kLive | kCapture | kFrame | kRender | kWav | kJoin;

// The jobs a job's options are checked against: the Show job is still
// either of its two forms.
unsigned jobMask(Job job)
{
    return job == Job::Show ? kLive | kCapture : jobBit(job);
}

struct OptionSpec {
    const char* name;       // "--wav"
    const char* shortName;  // "-h", or nullptr
    const char* argument;   // nullptr for a flag, else the argument's name in the usage
    unsigned jobs;          // the jobs the option applies to
    bool selectsJob;        // the option names the job (--wav, --frame, --render, --join)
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
    if (x == std::string::npos || !parseNumber(v.substr(0, x), kMaxSide, w) ||
        !parseNumber(v.substr(x + 1), kMaxSide, h) || w < kMinSide || h < kMinSide)
        return "option --size needs WIDTHxHEIGHT, each " + std::to_string(kMinSide) + " to " +
               std::to_string(kMaxSide) + " (for example 1280x720)";
    o.width = w;
    o.height = h;
    o.sizeGiven = true;
    return {};
}

// "K/N" with N from 1 and K below N.
std::string parseSegment(Options& o, const std::string& v)
{
    const auto slash = v.find('/');
    std::uint32_t k = 0, n = 0;
    if (slash == std::string::npos || !parseNumber(v.substr(0, slash), 0xffffffu, k) ||
        !parseNumber(v.substr(slash + 1), 0xffffffu, n))
        return "option --segment needs K/N, segment K (from 0) of N (for example 0/4)";
    if (n == 0) return "option --segment " + v + ": N must be at least 1";
    if (k >= n)
        return "option --segment " + v + ": K counts from 0 and must be below N (0 to " +
               std::to_string(n - 1) + ")";
    o.segmentGiven = true;
    o.segmentIndex = k;
    o.segmentCount = n;
    return {};
}

std::string setStyle(Options& o, int style)
{
    if (o.windowStyle >= 0 && o.windowStyle != style)
        return "give only one of --windowed, --fullscreen and --borderless";
    o.windowStyle = style;
    return {};
}

std::string setFile(std::string& field, const std::string& v, const char* option)
{
    field = v;
    return v.empty() ? "option " + std::string(option) + " needs a file name" : std::string();
}

// The extension of the file name's last part, in lower case (".png"); empty
// when it has none ("frame", "clip.", ".hidden").
std::string extensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start || dot + 1 == path.size()) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string setPng(Options& o, const std::string& v)
{
    if (std::string error = setFile(o.pngPath, v, "--png"); !error.empty()) return error;
    const std::string extension = extensionOf(v);
    if (!extension.empty() && extension != ".png")
        return "option --png " + v + ": --frame writes PNG pictures only; name the file .png";
    return {};
}

const std::vector<OptionSpec>& optionTable()
{
    static const std::vector<OptionSpec> table = {
        {"--help", "-h", nullptr, kEveryJob, false, "print this help and exit",
         [](Options& o, const std::string&) {
             o.help = true;
             return std::string();
         }},
        {"--version", "-V", nullptr, kEveryJob, false, "print the version and exit",
         [](Options& o, const std::string&) {
             o.version = true;
             return std::string();
         }},
        {"--wav", nullptr, "FILE", kWav, true,
         "render the music offline into a 16-bit stereo WAV file and exit; with --from/--to "
         "only that span of the music",
         [](Options& o, const std::string& v) { return setFile(o.wavPath, v, "--wav"); }},
        {"--song", nullptr, "SONG", kEveryJob, false,
         "play, capture or render SONG instead of the built-in song: a song image, or song "
         "text (compiled on the fly with the sound bank)",
         [](Options& o, const std::string& v) { return setFile(o.songPath, v, "--song"); }},
        {"--soundbank", nullptr, "FILE", kEveryJob, false,
         "read the bank instruments' samples from FILE, a korvo sound bank or a DLS file "
         "(default: korvo-soundbank.bin beside the program; on Windows without it, the "
         "system's General MIDI bank gm.dls)",
         [](Options& o, const std::string& v) {
             return setFile(o.soundBankPath, v, "--soundbank");
         }},
        {"--render", nullptr, "FILE", kRender, true,
         "capture the show headless into a video (H.264 + AAC) and exit; the container "
         "follows FILE's extension (.mp4, .mkv, .mov, ...; none: MP4; one that cannot hold "
         "H.264 and AAC is refused); default size 1920x1080, 60 fps",
         [](Options& o, const std::string& v) { return setFile(o.renderPath, v, "--render"); }},
        {"--segment", nullptr, "K/N", kRender, false,
         "render only segment K (from 0) of N of the span's frames, video only, for --join "
         "to put together",
         parseSegment},
        {"--join", nullptr, "OUT", kJoin, true,
         "join the segment files named after OUT (made by --render --segment) into the MP4 "
         "video OUT with the span's music, and exit",
         [](Options& o, const std::string& v) { return setFile(o.joinPath, v, "--join"); }},
        {"--frame", nullptr, "MS", kFrame, true,
         "render the single frame at music time MS (milliseconds, 0 to 172000) into the PNG "
         "named by --png",
         [](Options& o, const std::string& v) {
             o.frame = true;
             return parseNumber(v, 172000, o.frameMs)
                        ? std::string()
                        : std::string("option --frame needs a time in ms from 0 to 172000");
         }},
        {"--png", nullptr, "FILE", kFrame, false,
         "where --frame writes its picture, a PNG (a name with another extension is refused)",
         setPng},
        {"--size", nullptr, "WxH", kLive | kCapture | kFrame | kRender, false,
         "window or picture size (the live show: selected in the setup dialog, which only a "
         "window style or --no-dialog skips; default 1920x1080 for --frame and --render, "
         "640x360 for the capture); limits below",
         parseSize},
        {"--fps", nullptr, "N", kCapture | kRender, false,
         "frames per second, 1 to 240 (default 60 for --render, 30 for the capture)",
         [](Options& o, const std::string& v) {
             o.fpsGiven = true;
             return parseNumber(v, 240, o.fps) && o.fps > 0
                        ? std::string()
                        : std::string("option --fps needs a whole number from 1 to 240");
         }},
        {"--from", nullptr, "MS", kLive | kCapture | kRender | kWav, false,
         "start of the span in ms of music time (default 0)",
         [](Options& o, const std::string& v) {
             return parseNumber(v, 172000, o.fromMs)
                        ? std::string()
                        : std::string("option --from needs a time in ms from 0 to 172000");
         }},
        {"--to", nullptr, "MS", kLive | kCapture | kRender | kWav, false,
         "end of the span in ms of music time (default 172000)",
         [](Options& o, const std::string& v) {
             o.toGiven = true;
             return parseNumber(v, 172000, o.toMs)
                        ? std::string()
                        : std::string("option --to needs a time in ms from 0 to 172000");
         }},
        {"--loop", nullptr, nullptr, kLive, false,
         "at the end of the span (--to) go back to its start (--from) instead of ending",
         [](Options& o, const std::string&) {
             o.loop = true;
             return std::string();
         }},
        {"--windowed", nullptr, nullptr, kLive, false, "play in a window (skips the setup dialog)",
         [](Options& o, const std::string&) { return setStyle(o, 0); }},
        {"--fullscreen", nullptr, nullptr, kLive, false,
         "play full screen at the chosen size (skips the setup dialog)",
         [](Options& o, const std::string&) { return setStyle(o, 1); }},
        {"--borderless", nullptr, nullptr, kLive, false,
         "play in a borderless window covering the screen (skips the setup dialog)",
         [](Options& o, const std::string&) { return setStyle(o, 2); }},
        {"--no-dialog", nullptr, nullptr, kLive, false,
         "skip the setup dialog (default: full screen, 1920x1080)",
         [](Options& o, const std::string&) {
             o.noDialog = true;
             return std::string();
         }},
    };
    return table;
}

const OptionSpec* findOption(const std::string& word)
{
    for (const auto& spec : optionTable())
        if (word == spec.name || (spec.shortName != nullptr && word == spec.shortName))
            return &spec;
    return nullptr;
}

// A word that is an option itself, not a value: "--anything", or a short option.
bool looksLikeOption(const std::string& word)
{
    if (word.rfind("--", 0) == 0) return true;
    const OptionSpec* spec = findOption(word);
    return spec != nullptr && spec->shortName != nullptr && word == spec->shortName;
}

// What a job is called: in messages ("does not apply to ...") and in the
// usage's job lists.
struct JobNames {
    const char* message;
    const char* label;
};

JobNames jobNames(Job job)
{
    switch (job) {
        case Job::Show:
        case Job::Live:
            return {"the live show", "show"};
        case Job::Capture:
            return {"the capture without a display", "capture"};
        case Job::Frame:
            return {"--frame", "frame"};
        case Job::Render:
            return {"--render", "render"};
        case Job::Wav:
            return {"--wav", "wav"};
        case Job::Join:
            return {"--join", "join"};
    }
    return {"", ""};
}

const char* jobName(Job job)
{
    return jobNames(job).message;
}

constexpr Job kJobsInOrder[] = {Job::Frame, Job::Render, Job::Wav,
                                Job::Join,  Job::Live,   Job::Capture};

// "--render and the capture ...", "show, capture, frame".
std::string jobList(unsigned mask, bool labels)
{
    std::vector<std::string> names;
    for (Job job : kJobsInOrder)
        if (mask & jobBit(job)) names.push_back(labels ? jobNames(job).label : jobName(job));
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += labels ? ", " : (i + 1 == names.size() ? " and " : ", ");
        text += names[i];
    }
    return text;
}

std::string formatGiB(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

// Every given option applies to the job, and the job's picture size is one
// the show and (for a video) the encoder can take.
ParseResult checkJob(const Options& options)
{
    ParseResult result;
    auto refuse = [&](std::string error) {
        result.ok = false;
        result.error = std::move(error);
        return result;
    };
    const unsigned mask = jobMask(options.job);
    for (const std::string& name : options.given) {
        const OptionSpec* spec = findOption(name);
        if (spec != nullptr && (spec->jobs & mask) == 0)
            return refuse("option " + name + " does not apply to " + jobName(options.job) +
                          " (only to " + jobList(spec->jobs, false) + ")");
    }
    if (options.fromMs >= options.toMs) return refuse("--from must be earlier than --to");
    if (options.segmentGiven) {
        const std::int64_t total = spanFrameCount(options.fromMs, options.toMs, options.fps);
        if (options.segmentCount > total)
            return refuse("--segment " + std::to_string(options.segmentIndex) + "/" +
                          std::to_string(options.segmentCount) + ": the span has only " +
                          std::to_string(total) + " frames at " + std::to_string(options.fps) +
                          " fps, so N may be at most " + std::to_string(total));
    }

    if (options.job == Job::Wav || options.job == Job::Join) return result;
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    if (options.sizeGiven) {
        const std::uint64_t bytes = showTargetBytes(options.width, options.height);
        if (bytes > kMaxShowTargetBytes)
            return refuse("--size " + size + " needs " + formatGiB(bytes) +
                          " of GPU memory; the most is " + formatGiB(kMaxShowTargetBytes) +
                          " (7680x4320 fits)");
    }
    if ((options.job == Job::Render || options.job == Job::Capture) &&
        (options.width % 2 != 0 || options.height % 2 != 0))
        return refuse(std::string(jobName(options.job)) +
                      " needs an even width and height for H.264, not " + size);
    return result;
}

// `left` then `words`, wrapped at 79 columns with the continuation lines
// indented as far as `left` is long.
std::string wrap(std::string left, const std::string& words)
{
    const std::size_t indent = left.size();
    std::string text, line = std::move(left);
    std::size_t start = 0;
    bool first = true;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        if (!first && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line = std::string(indent, ' ');
            first = true;
        }
        line += (first ? "" : " ") + word;
        first = false;
        start = end + 1;
    }
    return text + line + "\n";
}

}  // namespace

ParseResult parseOptions(int argc, const char* const* argv, Options& options)
{
    ParseResult result;
    auto refuse = [&](std::string error) {
        result.ok = false;
        result.error = std::move(error);
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string value;
        bool inlineValue = false;
        if (auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* spec = findOption(word);
        if (spec == nullptr) {
            // After --join OUT, the other words are the segment files.
            if (!options.joinPath.empty() && !word.empty() && word[0] != '-') {
                options.joinSegments.push_back(argv[i]);
                continue;
            }
            if (word.empty() || word[0] != '-')
                return refuse("unexpected argument '" + std::string(argv[i]) +
                              "' (korvo takes only options)");
            return refuse("unknown option '" + std::string(argv[i]) + "'");
        }
        if (spec->argument != nullptr && !inlineValue) {
            if (i + 1 >= argc) return refuse("option " + word + " needs " + spec->argument);
            const std::string next = argv[i + 1];
            // "--png --size 640x360" forgot the file name; a value that starts
            // with "--" is only taken as --png=VALUE.
            if (looksLikeOption(next))
                return refuse("option " + word + " needs " + spec->argument + " before '" + next +
                              "' (a value that starts with '-' goes as " + spec->name + "=VALUE)");
            value = next;
            ++i;
        } else if (spec->argument == nullptr && inlineValue) {
            return refuse("option " + word + " takes no value");
        }
        // A second value would silently replace the first: "--from 1000 ...
        // --from 2000" is a mistake to point out, not to guess at.
        for (const std::string& name : options.given)
            if (name == spec->name)
                return refuse("option " + std::string(spec->name) +
                              " is given twice (give it once)");
        if (std::string error = spec->apply(options, value); !error.empty()) return refuse(error);
        options.given.push_back(spec->name);
    }
    if (options.help || options.version) return result;

    int jobs = int(options.frame) + int(!options.renderPath.empty()) +
               int(!options.wavPath.empty()) + int(!options.joinPath.empty());
    if (jobs > 1) return refuse("give only one of --frame, --render, --wav and --join");
    if (!options.joinPath.empty() && options.joinSegments.empty())
        return refuse("--join needs the segment files after OUT");
    if (options.frame && options.pngPath.empty()) return refuse("--frame needs --png FILE");
    if (!options.frame && !options.pngPath.empty()) return refuse("--png needs --frame MS");
    options.job = options.frame                 ? Job::Frame
                  : !options.renderPath.empty() ? Job::Render
                  : !options.wavPath.empty()    ? Job::Wav
                  : !options.joinPath.empty()   ? Job::Join
                                                : Job::Show;
    return checkJob(options);
}

ParseResult resolveShowJob(Options& options, bool displayAvailable)
{
    if (options.job != Job::Show) return {};
    if (displayAvailable || options.windowStyle >= 0 || options.noDialog) {
        options.job = Job::Live;
    } else {
        options.job = Job::Capture;
        options.renderPath = kNoDisplayCapturePath;
        if (!options.sizeGiven) {
            options.width = kNoDisplayCaptureWidth;
            options.height = kNoDisplayCaptureHeight;
        }
        if (!options.fpsGiven) options.fps = kNoDisplayCaptureFps;
    }
    return checkJob(options);
}

std::string usageText()
{
    std::string text =
        "usage: korvo [options]\n"
        "Korvo: a real-time audio-visual show (seven generated 3D scenes and a\n"
        "software synthesizer, 172 seconds). Without --frame, --render, --wav or\n"
        "--join it plays the show; without a display it captures it to korvo.mp4\n"
        "instead. --join OUT takes the segment files as the words after it.\n\n"
        "options:\n";
    for (const auto& spec : optionTable()) {
        std::string left = "  ";
        if (spec.shortName != nullptr) left += std::string(spec.shortName) + ", ";
        left += spec.name;
        if (spec.argument != nullptr) left += std::string(" ") + spec.argument;
        if (left.size() < 24)
            left.resize(24, ' ');
        else
            left += "  ";
        std::string help = spec.help;
        if (spec.jobs != kEveryJob && !spec.selectsJob)
            help += " [" + jobList(spec.jobs, true) + "]";
        text += wrap(left, help);
    }
    text += "\n";
    text += wrap(
        "",
        "[...]: the jobs an option applies to (the others apply to every job): "
        "show = the live show, capture = the capture without a display, frame = "
        "--frame, render = --render, wav = --wav, join = --join. An option given to a job it does "
        "not apply to is an error.");
    text += wrap("", "--size limits: each side " + std::to_string(kMinSide) + " to " +
                         std::to_string(kMaxSide) +
                         " (or the GPU's largest texture if smaller), and at most " +
                         formatGiB(kMaxShowTargetBytes) +
                         " of GPU memory for the picture, about 93 bytes a pixel (7680x4320 "
                         "fits); --render and the capture need an even width and height.");
    text += wrap("",
                 "A value that starts with '-' can always be given as --option=VALUE "
                 "(--png=--a.png); a separate word that starts with '--' is taken as an "
                 "option, not as a value. Each option may be given once.");
    return text;
}

}  // namespace korvo

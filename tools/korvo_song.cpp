// korvo-song: the musician's tool for the song language. Compiles song text
// into a song image, lists an image in the language, checks an image with
// the player's parser and renders a song (and each channel) to WAV files.
// Commands that read a song accept an image or song text (told apart by the
// image's magic bytes), so a musician can work straight from the source.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_samples.h"
#include "runtime/file_io.h"
#include "runtime/version.h"
#include "synth/song_format.h"
#include "synth/song_parser.h"
#include "tools/song/mix_analysis.h"
#include "tools/song/song_compiler.h"
#include "tools/song/song_disassembler.h"
#include "tools/song/song_render.h"
#include "tools/song/source_text.h"

namespace {

using namespace korvo;

constexpr const char* kUsage =
    "usage: korvo-song build SOURCE -o IMAGE [--bank BANK]\n"
    "       korvo-song dump SONG [--data] [--bank BANK]\n"
    "       korvo-song check SONG [--bank BANK]\n"
    "       korvo-song render SONG -o FILE.wav [--stems DIR] [--report] [--bank BANK]\n"
    "       korvo-song --help | --version\n"
    "SONG is a song image or song text. BANK is the sound bank (default: "
    "korvo-soundbank.bin beside this program).\n";

struct Arguments {
    std::string command, input, output, bank, stems;
    std::vector<std::string> channelNames;  // when the song was compiled from text
    bool data = false, report = false;
    std::vector<song::SectionMark> sections;
};

// A usage error: its one line and where to read more.
int usage(const std::string& problem)
{
    std::fprintf(stderr, "korvo-song: %s\nsee korvo-song --help\n",
                 song::escapeText(problem).c_str());
    return 2;
}

// The options each command takes, besides the song.
struct CommandOptions {
    const char* command;
    bool output, stems, report, data;
};
constexpr CommandOptions kCommands[] = {
    {"build", true, false, false, false},
    {"dump", false, false, false, true},
    {"check", false, false, false, false},
    {"render", true, true, true, false},
};

bool parseArguments(int argc, char** argv, Arguments& a, std::string& problem)
{
    if (argc < 2) {
        problem = "no command given (build, dump, check or render)";
        return false;
    }
    a.command = argv[1];
    const CommandOptions* takes = nullptr;
    for (const CommandOptions& c : kCommands)
        if (a.command == c.command) takes = &c;
    if (takes == nullptr) {
        problem =
            (!a.command.empty() && a.command[0] == '-' ? "unknown option '" : "unknown command '") +
            a.command + "'";
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value is the next word unless that word is an option: `-o --bank`
        // lacks its value rather than writing a file named --bank.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0')) {
                problem = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        auto applies = [&](bool yes) {
            if (!yes) problem = arg + " does not apply to " + a.command;
            return yes;
        };
        if (arg == "-o") {
            if (!applies(takes->output) || !value(a.output)) return false;
        } else if (arg == "--bank") {
            if (!value(a.bank)) return false;
        } else if (arg == "--stems") {
            if (!applies(takes->stems) || !value(a.stems)) return false;
        } else if (arg == "--report") {
            if (!applies(takes->report)) return false;
            a.report = true;
        } else if (arg == "--data") {
            if (!applies(takes->data)) return false;
            a.data = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            problem = "unknown option '" + arg + "'";
            return false;
        } else if (a.input.empty()) {
            a.input = arg;
        } else {
            problem = "more than one song given ('" + a.input + "' and '" + arg + "')";
            return false;
        }
    }
    if (a.input.empty()) {
        problem = a.command + " needs a song";
        return false;
    }
    if (takes->output && a.output.empty()) {
        problem = a.command + (a.command == "build" ? " needs -o IMAGE" : " needs -o FILE.wav");
        return false;
    }
    return true;
}

// Reads a song image or song text: a regular file no larger than song text
// may be (an image may not be larger than an image may be).
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::string error;
    if (!readRegularFile(path, song::kMaxSongTextBytes, "song", bytes, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return false;
    }
    if (bytes.size() > kMaxSongImageBytes && isSongImage(bytes)) {
        std::fprintf(stderr,
                     "korvo-song: cannot read song image %s: it is larger than the %llu MiB a song "
                     "image may have\n",
                     path.c_str(), static_cast<unsigned long long>(kMaxSongImageBytes >> 20));
        return false;
    }
    return true;
}

// The files a command names, checked before any work: the song and the bank
// must be files, and no output may be one of them. 0 or the exit status.
int checkFiles(const Arguments& a)
{
    std::string error;
    if (checkJobPaths({{"song", a.input}, {"sound bank", a.bank}}, a.output, error)) return 0;
    std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
    return 2;
}

std::string bankPath(const Arguments& a)
{
    return a.bank.empty() ? defaultSoundBankPath() : a.bank;
}

// Compiles the song text `image` holds, read from `path` (which names it in
// diagnostics and places its includes), printing the diagnostics; on success
// `image` holds the song image. False on errors.
bool compile(Arguments& a, const std::string& path, std::vector<std::uint8_t>& image)
{
    song::CompileOptions options;
    options.bankPath = bankPath(a);
    options.gsm = &platformGsmCodec();
    const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    song::CompileResult result = song::compileSong(text, path, options);
    std::fputs(result.errorText().c_str(), stderr);
    if (!result.ok) return false;
    image = std::move(result.image);
    a.channelNames = std::move(result.channelNames);
    a.sections = std::move(result.sections);
    return true;
}

// What a file's bytes are: a song image (by its magic), song text, or neither.
enum class SongKind { Image, Text, Empty, Binary };

SongKind songKind(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty()) return SongKind::Empty;
    if (isSongImage(bytes)) return SongKind::Image;
    return song::looksLikeText(bytes) ? SongKind::Text : SongKind::Binary;
}

// Reads `a.input` and says on stderr what it is when it is not a song.
// 0, or the exit status: 2 when the file cannot be read, 1 when it is no song.
int readSong(const Arguments& a, std::vector<std::uint8_t>& bytes, SongKind& kind)
{
    if (!readFile(a.input, bytes)) return 2;
    kind = songKind(bytes);
    if (kind == SongKind::Empty)
        std::fprintf(stderr, "korvo-song: %s: empty file, not a song image or song text\n",
                     a.input.c_str());
    else if (kind == SongKind::Binary)
        std::fprintf(stderr, "korvo-song: %s: not a song image or song text (binary data)\n",
                     a.input.c_str());
    return kind == SongKind::Image || kind == SongKind::Text ? 0 : 1;
}

// The image of `a.input`: read as it is, or compiled when it is song text.
// 0, or the exit status: 2 when the file cannot be read, 1 when song text
// does not compile.
int loadSong(Arguments& a, std::vector<std::uint8_t>& image)
{
    SongKind kind;
    if (int status = readSong(a, image, kind); status != 0) return status;
    return kind == SongKind::Image || compile(a, a.input, image) ? 0 : 1;
}

int build(Arguments& a)
{
    // The output is checked (and its temporary file made) before compiling.
    OutputFile out;
    std::string error;
    if (!out.open(a.output, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> image;
    SongKind kind;
    if (int status = readSong(a, image, kind); status != 0) return status;
    if (kind == SongKind::Image) {
        std::fprintf(stderr, "korvo-song: %s is a song image already; build takes song text\n",
                     a.input.c_str());
        return 1;
    }
    if (!compile(a, a.input, image)) return 1;
    if (std::fwrite(image.data(), 1, image.size(), out.stream()) != image.size() ||
        !out.commit(error)) {
        if (error.empty()) error = "cannot write " + a.output + ": " + std::strerror(errno);
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int dump(Arguments& a)
{
    std::vector<std::uint8_t> image;
    if (int status = loadSong(a, image); status != 0) return status;
    std::string listing, error;
    song::ListingOptions options;
    options.sampleData = a.data;
    options.channelNames = a.channelNames;
    if (!song::listSong(image, options, listing, error)) {
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), error.c_str());
        return 1;
    }
    std::fputs(listing.c_str(), stdout);
    return 0;
}

int check(Arguments& a)
{
    std::vector<std::uint8_t> image;
    if (int status = loadSong(a, image); status != 0) return status;
    installPlatformSampleSources(bankPath(a));
    SongParseResult parsed = parseSong(image);
    if (!parsed.sequencer) {
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), parsed.error.c_str());
        return 1;
    }
    for (const std::string& note : parsed.notes)
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), note.c_str());
    const Sequencer& s = *parsed.sequencer;
    std::printf(
        "%s: ok: %zu bytes, %d channels, %zu routes, %d rows at %d BPM and %d rows per "
        "beat (%.1f s)\n",
        a.input.c_str(), image.size(), s.channelCount(), s.routes().size(), s.songLength(),
        s.tempo(), s.rowsPerBeat(),
        static_cast<double>(s.songLength()) * s.samplesPerRow() / 44100.0);
    return 0;
}

int render(Arguments& a)
{
    std::vector<std::uint8_t> image;
    if (int status = loadSong(a, image); status != 0) return status;
    installPlatformSampleSources(bankPath(a));
    song::RenderOptions options;
    options.wavPath = a.output;
    options.stemDirectory = a.stems;
    options.channelNames = a.channelNames;
    options.sections = a.sections;
    song::RenderTotals totals;
    song::MixReport report;
    std::string error;
    if (!song::renderSongFiles(image, options, totals, error, a.report ? &report : nullptr)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& note : totals.notes)
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), note.c_str());
    const double audio = static_cast<double>(totals.frames) / 44100.0;
    std::fprintf(stderr,
                 "korvo-song: wrote %s: %.1f s of music in %.1f s (%.1fx real time); peak %.2f "
                 "dBFS, %lld samples clamped%s%s\n",
                 a.output.c_str(), audio, totals.seconds,
                 totals.seconds > 0 ? audio / totals.seconds : 0.0,
                 20 * std::log10(std::max(totals.peak, 1) / 32768.0),
                 static_cast<long long>(totals.clampedSamples),
                 a.stems.empty() ? "" : "; stems in ", a.stems.c_str());
    if (a.report) std::fputs(song::formatMixReport(report, a.channelNames).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("korvo-song %s\n", kVersion);
            return 0;
        }
    }
    Arguments a;
    std::string problem;
    if (!parseArguments(argc, argv, a, problem)) return usage(problem);
    if (int status = checkFiles(a); status != 0) return status;
    if (a.command == "build") return build(a);
    if (a.command == "dump") return dump(a);
    if (a.command == "check") return check(a);
    return render(a);
}

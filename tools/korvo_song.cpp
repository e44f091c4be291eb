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
#include <vector>

#include "platform/linux/gsm_codec.h"
#include "platform/linux/linux_sample_sources.h"
#include "runtime/file_io.h"
#include "synth/song_format.h"
#include "synth/song_parser.h"
#include "tools/song/mix_analysis.h"
#include "tools/song/song_compiler.h"
#include "tools/song/song_disassembler.h"
#include "tools/song/song_render.h"

namespace {

using namespace korvo;

constexpr const char* kUsage =
    "usage: korvo-song build SOURCE -o IMAGE [--bank BANK]\n"
    "       korvo-song dump SONG [--data] [--bank BANK]\n"
    "       korvo-song check SONG [--bank BANK]\n"
    "       korvo-song render SONG -o FILE.wav [--stems DIR] [--report] [--bank BANK]\n"
    "SONG is a song image or song text. BANK is the sound bank (default: "
    "korvo-soundbank.bin beside this program).\n";

struct Arguments {
    std::string command, input, output, bank, stems;
    std::vector<std::string> channelNames;  // when the song was compiled from text
    bool data = false, report = false;
    std::vector<song::SectionMark> sections;
};

int usage(const std::string& problem)
{
    std::fprintf(stderr, "korvo-song: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

bool parseArguments(int argc, char** argv, Arguments& a, std::string& problem)
{
    if (argc < 2) {
        problem = "no command given";
        return false;
    }
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "-o") {
            if (!value(a.output)) return false;
        } else if (arg == "--bank") {
            if (!value(a.bank)) return false;
        } else if (arg == "--stems") {
            if (!value(a.stems)) return false;
        } else if (arg == "--report") {
            a.report = true;
        } else if (arg == "--data") {
            a.data = true;
        } else if (!arg.empty() && arg[0] == '-') {
            problem = "unknown option " + arg;
            return false;
        } else if (a.input.empty()) {
            a.input = arg;
        } else {
            problem = "more than one song given";
            return false;
        }
    }
    if (a.input.empty()) {
        problem = "no song given";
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
    if (bytes.size() > kMaxSongImageBytes && bytes.size() >= 4 &&
        std::memcmp(bytes.data(), kSongMagic, 4) == 0) {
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
    const struct {
        const char* what;
        const std::string& path;
    } inputs[] = {{"song", a.input}, {"sound bank", a.bank}};
    for (const auto& input : inputs) {
        if (input.path.empty()) continue;
        std::string kind;
        if (isSpecialFile(input.path, kind)) {
            std::fprintf(stderr, "korvo-song: cannot read %s %s: it is %s, not a file\n",
                         input.what, input.path.c_str(), kind.c_str());
            return 2;
        }
        if (!a.output.empty() && sameFile(input.path, a.output)) {
            std::fprintf(stderr, "korvo-song: %s is the %s; writing it would destroy the input\n",
                         a.output.c_str(), input.what);
            return 2;
        }
    }
    return 0;
}

std::string bankPath(const Arguments& a)
{
    return a.bank.empty() ? defaultSoundBankPath() : a.bank;
}

// Compiles `path`, printing the diagnostics; false on errors.
bool compile(Arguments& a, const std::string& path, std::vector<std::uint8_t>& image)
{
    static LibGsmCodec codec;
    song::CompileOptions options;
    options.bankPath = bankPath(a);
    options.gsm = &codec;
    song::CompileResult result = song::compileSongFile(path, options);
    std::fputs(result.errorText().c_str(), stderr);
    if (!result.ok) return false;
    image = std::move(result.image);
    a.channelNames = std::move(result.channelNames);
    a.sections = std::move(result.sections);
    return true;
}

// The image of `a.input`: read as it is, or compiled when it is song text.
// 0, or the exit status: 2 when the file cannot be read, 1 when song text
// does not compile.
int loadSong(Arguments& a, std::vector<std::uint8_t>& image)
{
    if (!readFile(a.input, image)) return 2;
    if (image.size() >= 4 && std::memcmp(image.data(), kSongMagic, 4) == 0) return 0;
    return compile(a, a.input, image) ? 0 : 1;
}

int build(Arguments& a)
{
    if (a.output.empty()) return usage("build needs -o IMAGE");
    // The output is checked (and its temporary file made) before compiling.
    OutputFile out;
    std::string error;
    if (!out.open(a.output, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> image;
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
    installLinuxSampleSources(bankPath(a));
    SongParseResult parsed = parseSong(image);
    if (!parsed.sequencer) {
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), parsed.error.c_str());
        return 1;
    }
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
    if (a.output.empty()) return usage("render needs -o FILE.wav");
    std::vector<std::uint8_t> image;
    if (int status = loadSong(a, image); status != 0) return status;
    installLinuxSampleSources(bankPath(a));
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
    Arguments a;
    std::string problem;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parseArguments(argc, argv, a, problem)) return usage(problem);
    if (int status = checkFiles(a); status != 0) return status;
    if (a.command == "build") return build(a);
    if (a.command == "dump") return dump(a);
    if (a.command == "check") return check(a);
    if (a.command == "render") return render(a);
    return usage("unknown command '" + a.command + "'");
}

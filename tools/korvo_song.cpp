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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/gsm_codec.h"
#include "platform/linux/linux_sample_sources.h"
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

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "korvo-song: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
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
bool loadSong(Arguments& a, std::vector<std::uint8_t>& image)
{
    if (!readFile(a.input, image)) return false;
    if (image.size() >= 4 && std::memcmp(image.data(), kSongMagic, 4) == 0) return true;
    return compile(a, a.input, image);
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "korvo-song: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        std::remove(temporary.c_str());
    }
    return ok;
}

int build(Arguments& a)
{
    if (a.output.empty()) return usage("build needs -o IMAGE");
    std::vector<std::uint8_t> image;
    if (!compile(a, a.input, image)) return 1;
    return writeFile(a.output, image) ? 0 : 1;
}

int dump(Arguments& a)
{
    std::vector<std::uint8_t> image;
    if (!loadSong(a, image)) return 1;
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
    if (!loadSong(a, image)) return 1;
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
    if (!loadSong(a, image)) return 1;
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
    if (a.command == "build") return build(a);
    if (a.command == "dump") return dump(a);
    if (a.command == "check") return check(a);
    if (a.command == "render") return render(a);
    return usage("unknown command '" + a.command + "'");
}

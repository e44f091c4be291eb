// korvo-song: the musician's tool for the song language. Compiles song text
// into a song image, lists an image in the language, checks an image with
// the player's parser and renders a song (and each channel) to WAV files.
// Commands that read a song accept an image or song text (told apart by the
// image's magic bytes), so a musician can work straight from the source.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_watcher.h"
#include "platform/platform_audio.h"
#include "platform/platform_samples.h"
#include "platform/file_io.h"
#include "platform/command_line.h"
#include "platform/terminal.h"
#include "runtime/program_options.h"
#include "runtime/version.h"
#include "synth/sample_sources.h"
#include "synth/song_format.h"
#include "synth/song_parser.h"
#include "tools/import_midi_command.h"
#include "song/mix_analysis.h"
#include "song/song_compiler.h"
#include "song/song_disassembler.h"
#include "song/song_player.h"
#include "song/song_render.h"
#include "song/user_text.h"
#include "song/starter_song.h"
#include "song/vocabulary.h"
#include "synth/platform_sample_sources.h"

namespace {

using namespace korvo;

constexpr const char* kUsage =
    "usage: korvo-song build SOURCE -o IMAGE [--bank BANK]\n"
    "       korvo-song dump SONG [--data] [--bank BANK]\n"
    "       korvo-song check SONG [--bank BANK]\n"
    "       korvo-song render SONG -o FILE.wav [--stems DIR] [--report] [--bank BANK]\n"
    "       korvo-song play SONG [--from ROW] [--watch] [--bank BANK]\n"
    "       korvo-song import-midi FILE.mid [--map MAP] [--rows-per-beat N] -o OUT.song\n"
    "       korvo-song new OUT.song\n"
    "       korvo-song --help | --version\n"
    "SONG is a song image or song text. BANK is the sound bank (default: "
    "korvo-soundbank.bin beside this program).\n"
    "play ends at the song's end; with --watch it reloads the song when it or a file it\n"
    "reads changes, going on from the row playing, and loops from ROW.\n"
    "render --stems writes DIR/NN-NAME.wav per channel; it deletes nothing and refuses a DIR\n"
    "holding NN-NAME.wav files this render does not make (remove them or use an empty folder).\n"
    "A value that starts with '-' goes as -o=VALUE or --option=VALUE; after -- every word is\n"
    "a file name. Each option may be given once.\n"
    "Exit status: 0 done (play also when Ctrl-C stops it), 1 an output that cannot be written\n"
    "(for new and import-midi also one that exists) or an audio device that does not play,\n"
    "2 a usage error or an input that cannot be read or used (a song that is malformed or\n"
    "does not compile included), 130 or 143 when Ctrl-C or SIGTERM ends another command\n"
    "(its output then stays as it was).\n";

struct Arguments {
    std::string command, input, output, bank, stems, map;
    std::vector<std::string> channelNames;  // when the song was compiled from text
    std::vector<std::string> inputFiles;    // the files the compiled text read
    bool data = false, report = false, watch = false;
    long long from = 0, rowsPerBeat = 4;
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
    bool output, stems, report, data, play, midi;
};
constexpr CommandOptions kCommands[] = {
    {"build", true, false, false, false, false, false},
    {"dump", false, false, false, true, false, false},
    {"check", false, false, false, false, false, false},
    {"render", true, true, true, false, false, false},
    {"play", false, false, false, false, true, false},
    {"import-midi", true, false, false, false, false, true},
    {"new", false, false, false, false, false, false},
};

bool parseArguments(int argc, char** argv, Arguments& a, std::string& problem)
{
    if (argc < 2) {
        problem = "no command given (build, dump, check, render, play, import-midi or new)";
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
    std::vector<std::string> given;  // each option at most once
    bool optionsEnd = false;         // after "--" every word is a file
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (!optionsEnd && word == "--") {
            optionsEnd = true;
            continue;
        }
        if (optionsEnd || word.size() < 2 || word[0] != '-') {
            if (!a.input.empty()) {
                problem = "more than one song given ('" + a.input + "' and '" + word + "')";
                return false;
            }
            a.input = word;
            continue;
        }
        // --option=VALUE and -o=VALUE carry their value in the word.
        const std::size_t eq = word.find('=');
        const std::string arg = word.substr(0, eq);
        const bool inlineValue = eq != std::string::npos;
        // The value: after '=', else the next word unless that is an option
        // (`-o --bank` lacks its value rather than writing a file named --bank).
        auto value = [&](std::string& into) {
            if (inlineValue) {
                into = word.substr(eq + 1);
            } else if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return false;
            } else if (isOptionWord(argv[i + 1])) {
                problem = arg + " needs a value before '" + argv[i + 1] +
                          "' (a value that starts with '-' goes as " + arg + "=VALUE)";
                return false;
            } else {
                into = argv[++i];
            }
            if (into.empty()) problem = arg + " needs a value";
            return !into.empty();
        };
        auto flag = [&] {
            if (inlineValue) problem = arg + " takes no value";
            return !inlineValue;
        };
        auto applies = [&](bool yes) {
            if (!yes) problem = arg + " does not apply to " + a.command;
            return yes;
        };
        auto once = [&] {
            if (std::find(given.begin(), given.end(), arg) != given.end()) {
                problem = arg + " is given twice";
                return false;
            }
            given.push_back(arg);
            return true;
        };
        if (arg == "-o") {
            if (!applies(takes->output) || !once() || !value(a.output)) return false;
        } else if (arg == "--bank") {
            if (!once() || !value(a.bank)) return false;
        } else if (arg == "--stems") {
            if (!applies(takes->stems) || !once() || !value(a.stems)) return false;
        } else if (arg == "--report") {
            if (!applies(takes->report) || !once() || !flag()) return false;
            a.report = true;
        } else if (arg == "--data") {
            if (!applies(takes->data) || !once() || !flag()) return false;
            a.data = true;
        } else if (arg == "--watch") {
            if (!applies(takes->play) || !once() || !flag()) return false;
            a.watch = true;
        } else if (arg == "--from" || arg == "--rows-per-beat") {
            std::string text;
            if (!applies(arg == "--from" ? takes->play : takes->midi) || !once() || !value(text))
                return false;
            long long& into = arg == "--from" ? a.from : a.rowsPerBeat;
            const long long lo = arg == "--from" ? 0 : 1, hi = arg == "--from" ? 65534 : 32;
            if (!song::parseInteger(text, into) || into < lo || into > hi) {
                problem = arg + " takes a number " + std::to_string(lo) + "-" + std::to_string(hi) +
                          ", not '" + text + "'";
                return false;
            }
        } else if (arg == "--map") {
            if (!applies(takes->midi) || !once() || !value(a.map)) return false;
        } else {
            problem = "unknown option '" + word + "'";
            return false;
        }
    }
    if (a.command == "new") {  // its one file is the one it writes
        std::swap(a.input, a.output);
        if (a.output.empty()) problem = "new needs the name of the song to write";
        return !a.output.empty();
    }
    if (a.input.empty()) {
        problem = a.command + (a.command == "import-midi" ? " needs a MIDI file" : " needs a song");
        return false;
    }
    if (takes->output && a.output.empty()) {
        problem = a.command + (a.command == "build"         ? " needs -o IMAGE"
                               : a.command == "import-midi" ? " needs -o OUT.song"
                                                            : " needs -o FILE.wav");
        return false;
    }
    return true;
}

// Reads a song image or song text, each within its own size limit.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::string error;
    if (!song::readSongFile(path, bytes, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The files a command names, checked before any work: the song and the bank
// must be files, and no output may be one of them, nor the default bank
// where a song is read. 0 or the exit status.
int checkFiles(const Arguments& a)
{
    std::string error;
    const char* input = a.command == "import-midi" ? "MIDI file" : "song";
    const bool readsBank = a.command != "import-midi" && a.command != "new";
    const std::string defaultBank =
        readsBank && a.bank.empty() ? defaultSoundBankPath() : std::string();
    if (checkJobPaths({{input, a.input}, {"sound bank", a.bank}, {"map", a.map}}, a.output,
                      error) &&
        checkOutputIsNoInput({{"the sound bank", defaultBank}}, a.output, error))
        return 0;
    std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
    return 2;
}

std::string bankPath(const Arguments& a)
{
    return a.bank.empty() ? defaultSoundBankPath() : a.bank;
}

// Every file a command that reads a song reads, named or not: the song, the
// bank and the files the song text read (known once it is compiled).
std::vector<JobInput> songInputs(const Arguments& a)
{
    std::vector<JobInput> files = {{"the song", a.input}, {"the sound bank", bankPath(a)}};
    for (const std::string& file : a.inputFiles) files.push_back({"a file the song reads", file});
    return files;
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
    a.inputFiles = result.inputFiles;  // watched even when the text does not compile
    if (!result.ok) return false;
    image = std::move(result.image);
    a.channelNames = std::move(result.channelNames);
    a.sections = std::move(result.sections);
    a.inputFiles = std::move(result.inputFiles);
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
// 0, or the exit status 2 (the file cannot be read or is no song).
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
    return kind == SongKind::Image || kind == SongKind::Text ? 0 : 2;
}

// The image of `a.input`: read as it is, or compiled when it is song text.
// 0, or the exit status 2 (the file cannot be read, is no song, or its text
// does not compile).
int loadSong(Arguments& a, std::vector<std::uint8_t>& image)
{
    SongKind kind;
    if (int status = readSong(a, image, kind); status != 0) return status;
    return kind == SongKind::Image || compile(a, a.input, image) ? 0 : 2;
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
        return 2;
    }
    if (!compile(a, a.input, image)) return 2;
    if (!checkOutputIsNoInput(songInputs(a), a.output, error)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 2;
    }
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
        return 2;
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
        return 2;
    }
    for (const std::string& note : parsed.notes)
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), note.c_str());
    const Sequencer& s = *parsed.sequencer;
    using song::counted;
    std::printf("%s: ok: %s, %s, %s, %s at %d BPM and %s per beat (%.1f s)\n", a.input.c_str(),
                counted(static_cast<long long>(image.size()), "byte").c_str(),
                counted(s.channelCount(), "channel").c_str(),
                counted(static_cast<long long>(s.routes().size()), "route").c_str(),
                counted(s.songLength(), "row").c_str(), s.tempo(),
                counted(s.rowsPerBeat(), "row").c_str(),
                static_cast<double>(s.songLength()) * s.samplesPerRow() / 44100.0);
    return 0;
}

int render(Arguments& a)
{
    std::vector<std::uint8_t> image;
    if (int status = loadSong(a, image); status != 0) return status;
    installPlatformSampleSources(bankPath(a));
    // A bank sample that cannot be read would leave its instrument silent in
    // the files: its problem is kept, not warned about, and refuses the song.
    SoundBank* bank = sampleSources().bank;
    if (bank != nullptr) bank->setQuiet(true);
    // A malformed image is refused as an input, before any file is made.
    if (SongParseResult parsed = parseSong(image); !parsed.sequencer) {
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), parsed.error.c_str());
        return 2;
    }
    if (bank != nullptr && !bank->problem().empty()) {
        std::fprintf(stderr,
                     "korvo-song: %s; the song's bank instruments would be silent in the render\n",
                     bank->problem().c_str());
        return 2;
    }
    song::RenderOptions options;
    options.wavPath = a.output;
    options.stemDirectory = a.stems;
    options.channelNames = a.channelNames;
    options.sections = a.sections;
    options.inputs = songInputs(a);
    song::RenderTotals totals;
    song::MixReport report;
    std::string error;
    if (!song::renderSongFiles(image, options, totals, error, a.report ? &report : nullptr)) {
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return totals.outputIsInput ? 2 : 1;
    }
    for (const std::string& note : totals.notes)
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), note.c_str());
    const double audio = static_cast<double>(totals.frames) / 44100.0;
    std::fprintf(stderr,
                 "korvo-song: wrote %s: %.1f s of music in %.1f s (%.1fx real time); peak %.2f "
                 "dBFS, %s clamped%s%s\n",
                 a.output.c_str(), audio, totals.seconds,
                 totals.seconds > 0 ? audio / totals.seconds : 0.0,
                 20 * std::log10(std::max(totals.peak, 1) / 32768.0),
                 song::counted(totals.clampedSamples, "sample").c_str(),
                 a.stems.empty() ? "" : "; stems in ", a.stems.c_str());
    if (a.report) std::fputs(song::formatMixReport(report, a.channelNames).c_str(), stdout);
    return 0;
}

// The name of the section `row` lies in, or empty.
std::string sectionAt(const std::vector<song::SectionMark>& sections, int row)
{
    std::string name;
    for (const song::SectionMark& s : sections)
        if (s.row <= row) name = s.name;
    return name;
}

// Plays the song, showing the row and section: one updating line on a
// terminal, else a line a beat. With --watch the song is reloaded when its
// files change and loops from --from; without, it ends after its last row.
int play(Arguments& a)
{
    auto image = std::make_shared<std::vector<std::uint8_t>>();
    if (int status = loadSong(a, *image); status != 0) return status;
    installPlatformSampleSources(bankPath(a));
    SongParseResult parsed = parseSong(*image);
    if (!parsed.sequencer) {
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), parsed.error.c_str());
        return 2;
    }
    for (const std::string& note : parsed.notes)
        std::fprintf(stderr, "korvo-song: %s: %s\n", a.input.c_str(), note.c_str());
    const int length = parsed.sequencer->songLength();
    if (a.from >= length) {
        std::fprintf(stderr, "korvo-song: --from %lld is past the song's last row (%d)\n", a.from,
                     length - 1);
        return 2;
    }
    int rowsPerBeat = std::max(1, parsed.sequencer->rowsPerBeat());
    const song::SongPlayer::Parse parse = [&image] { return parseSong(*image).sequencer; };

    InterruptScope interrupt;
    song::SongPlayer player;
    std::unique_ptr<AudioDevice> device = openAudioOutput(player.loopBuffer(), "korvo-song");
    const std::string deviceName = device->name();
    if (!player.start(std::move(parsed.sequencer), std::move(device), static_cast<int>(a.from),
                      a.watch)) {
        std::fprintf(stderr, "korvo-song: the audio device %s does not play\n", deviceName.c_str());
        return 1;
    }
    const bool terminal = isTerminal(stdout);
    std::fprintf(stderr, "korvo-song: playing %s from row %lld through %s%s; Ctrl-C stops\n",
                 a.input.c_str(), a.from, deviceName.c_str(),
                 a.watch ? ", reloading on changes and looping" : "");

    FileWatcher watcher;
    std::string watchError;
    auto watchList = [&] {
        std::vector<std::string> files = a.inputFiles;
        files.push_back(a.input);
        return files;
    };
    if (a.watch) {
        if (!watcher.ok(watchError))
            std::fprintf(stderr, "korvo-song: %s; playing without reloading\n", watchError.c_str());
        watcher.watch(watchList());
    }
    bool lineOpen = false;  // a status line without its newline on the terminal
    auto newline = [&] {
        if (lineOpen) std::fputs("\r\x1b[K", stdout), std::fflush(stdout);
        lineOpen = false;
    };
    auto reload = [&] {
        std::vector<std::uint8_t> bytes;
        SongKind kind;
        newline();
        if (readSong(a, bytes, kind) != 0 ||
            (kind == SongKind::Text && !compile(a, a.input, bytes))) {
            std::fprintf(stderr, "korvo-song: %s: keeping the last good version\n",
                         a.input.c_str());
            watcher.watch(watchList());
            return;
        }
        watcher.watch(watchList());
        SongParseResult check = parseSong(bytes);
        if (!check.sequencer) {
            std::fprintf(stderr, "korvo-song: %s: %s; keeping the last good version\n",
                         a.input.c_str(), check.error.c_str());
            return;
        }
        if (static_cast<long long>(check.sequencer->songLength()) <= a.from) {
            std::fprintf(stderr,
                         "korvo-song: %s: the song now ends before row %lld; keeping the last "
                         "good version\n",
                         a.input.c_str(), a.from);
            return;
        }
        rowsPerBeat = std::max(1, check.sequencer->rowsPerBeat());
        *image = std::move(bytes);
        const int row = player.replace(parse);
        if (row < 0)
            std::fprintf(stderr, "korvo-song: reloaded %s after its end\n", a.input.c_str());
        else
            std::fprintf(stderr, "korvo-song: reloaded %s at row %d\n", a.input.c_str(), row);
    };

    int shownRow = -1, shownBeat = -1;
    while (!InterruptScope::requested() && !player.finished()) {
        player.maintain(parse);
        if (a.watch && watcher.changed(40)) {
            // Editors save in steps (write, rename, touch): wait until quiet.
            while (watcher.changed(100)) {
            }
            reload();
            shownRow = shownBeat = -1;
        } else if (!a.watch) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const int row = player.audibleRow();
        if (row < 0 || row == shownRow) continue;
        shownRow = row;
        const std::string section = sectionAt(a.sections, row);
        if (terminal) {
            std::printf("\r\x1b[Krow %5d  beat %4d%s%s", row, row / rowsPerBeat + 1,
                        section.empty() ? "" : "  ", section.c_str());
            lineOpen = true;
        } else if (row / rowsPerBeat != shownBeat) {
            std::printf("row %d  beat %d%s%s\n", row, row / rowsPerBeat + 1,
                        section.empty() ? "" : "  ", section.c_str());
        }
        shownBeat = row / rowsPerBeat;
        std::fflush(stdout);
    }
    player.stop();
    if (lineOpen) std::fputs("\n", stdout);
    std::fprintf(stderr, "korvo-song: %s\n",
                 InterruptScope::requested() ? "stopped" : "played to the end");
    return 0;
}

int newSong(const Arguments& a)
{
    // The name is UTF-8 on every platform (a char8_t string says so to std::filesystem).
    const std::u8string name(a.output.begin(), a.output.end());
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::path(name), ignored)) {
        std::fprintf(stderr, "korvo-song: %s exists; new writes only a file that does not\n",
                     a.output.c_str());
        return 1;
    }
    OutputFile out;
    std::string error;
    const std::string_view text = song::starterSong();
    if (!out.open(a.output, error) ||
        std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size() ||
        !out.commit(error)) {
        if (error.empty()) error = "cannot write " + a.output + ": " + std::strerror(errno);
        std::fprintf(stderr, "korvo-song: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(
        stderr,
        "korvo-song: wrote %s; listen to it as you edit it with\n  korvo-song play %s --watch\n",
        a.output.c_str(), a.output.c_str());
    return 0;
}

}  // namespace

// The command the command line asks for; its exit status.
static int run(int argc, char** argv)
{
    // --help and --version anywhere among the options (not after "--").
    switch (findInfoRequest(argc, argv)) {
        case InfoRequest::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case InfoRequest::Version:
            std::printf("korvo-song %s\n", kVersion);
            return 0;
        case InfoRequest::None:
            break;
    }
    Arguments a;
    std::string problem;
    if (!parseArguments(argc, argv, a, problem)) return usage(problem);
    if (int status = checkFiles(a); status != 0) return status;
    if (a.command == "build") return build(a);
    if (a.command == "dump") return dump(a);
    if (a.command == "check") return check(a);
    if (a.command == "play") return play(a);
    if (a.command == "import-midi")
        return song::runImportMidi({a.input, a.map, a.output, static_cast<int>(a.rowsPerBeat)});
    if (a.command == "new") return newSong(a);
    return render(a);
}

int main(int argc, char** argv)
{
    return korvo::runWithUtf8Arguments("korvo-song", argc, argv, run);
}

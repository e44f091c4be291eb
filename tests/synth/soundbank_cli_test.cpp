// korvo --wav (and korvo-song render) with a bank instrument and a bank: the sample is
// heard; a missing bank or an offset past its end would leave the instrument
// silent in the file, so the render is refused in one line with status 2
// before any file is written. And the exit statuses of korvo and
// korvo-soundbank, with korvo-soundbank's options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "runtime/version.h"
#include "synth/sample_sources.h"
#include "synth/song_writer.h"
#include "tests/synth/sample_source_fixtures.h"

namespace korvo {
namespace {

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// One BankGrainSampler playing a note from row 0, straight to the master.
std::vector<std::uint8_t> bankSong(std::int32_t offset)
{
    SongWriter w;
    w.tempo = 200;
    w.rowsPerBeat = 8;
    w.length = 8;
    ChannelSpec c;
    c.type = 23;
    c.voiceColumns = 1;
    c.bankSample = {1, 60, offset, 10, 4000};
    std::vector<std::uint8_t> row = {20,  120, 30, 220, 20, 100, 0,  10, 20,
                                     200, 40,  40, 0,   5,  254, 80, 40, 0x41};
    c.rows.push_back(row);
    w.route(w.addChannel(c), 0, 254);
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(w.build(image, error)) << error;
    return image;
}

struct KorvoRun {
    int status = -1;
    std::string err;
    bool silent = true;
};

KorvoRun runCommand(const std::string& command, const std::string& wav, const std::string& dir)
{
    KorvoRun r;
    const std::string errPath = dir + "korvo_bank_cli.err";
    const int status = std::system((command + " 2>" + errPath).c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<std::uint8_t> err = readAll(errPath);
    r.err.assign(err.begin(), err.end());
    std::vector<std::uint8_t> data = readAll(wav);
    for (std::size_t i = 44; i < data.size(); ++i)
        if (data[i] != 0) r.silent = false;
    std::remove(errPath.c_str());
    return r;
}

TEST(SoundBankCommandLine, BankInstrumentSoundsOrTheRenderIsRefusedInOneLine)
{
    const std::string dir =
        ::testing::TempDir() + "korvo_bank_cli_" + std::to_string(::getpid()) + "_";
    const std::string bank = dir + "bank.bin", wav = dir + "out.wav";
    const std::string good = dir + "good.song", past = dir + "past.song";
    // The bank's signature, filler up to offset 32, then the sample.
    std::vector<std::uint8_t> bytes(kSoundBankSignature, kSoundBankSignature + 8);
    bytes.resize(32, 0);
    const int count = 8000;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>((2 * count) >> (8 * i)));
    for (int i = 0; i < count; ++i) {
        auto v = static_cast<std::int16_t>(10000 * std::sin(i * 0.07));
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    writeAll(bank, bytes);
    // The same bytes behind a SoundFont's first bytes: not our bank.
    const std::string riff = dir + "soundfont.sf2";
    std::vector<std::uint8_t> soundFont = bytes;
    std::copy_n("RIFF\x10\x20\0\0", 8, soundFont.begin());
    writeAll(riff, soundFont);
    writeAll(good, bankSong(32));
    writeAll(past, bankSong(static_cast<std::int32_t>(bytes.size()) - 2));

    KorvoRun heard = runCommand(
        std::string(KORVO_BINARY) + " --wav " + wav + " --song " + good + " --soundbank " + bank,
        wav, dir);
    EXPECT_EQ(heard.status, 0);
    EXPECT_FALSE(heard.silent);
    EXPECT_EQ(heard.err.find("sound bank"), std::string::npos) << heard.err;

    struct Case {
        const char* what;
        std::string song, bank, message;
    };
    const Case cases[] = {
        {"missing bank", good, dir + "none.bin", "cannot read sound bank"},
        {"offset past the end", past, bank, "lies outside the file"},
        {"not our bank", good, riff, "soundfont.sf2 is not a korvo sound bank"},
    };
    // korvo --wav, and korvo-song render where the build has it: the same
    // refusal, each in its program's words.
    struct Program {
        std::string command, refusal;
    };
    std::vector<Program> programs = {
        {std::string(KORVO_BINARY) + " --wav " + wav + " --song SONG --soundbank BANK",
         "; the song's bank instruments would be silent in the music --wav writes\n"}};
#ifdef KORVO_SONG_BINARY
    programs.push_back({std::string(KORVO_SONG_BINARY) + " render SONG -o " + wav + " --bank BANK",
                        "; the song's bank instruments would be silent in the render\n"});
#endif
    for (const Program& program : programs) {
        for (const Case& c : cases) {
            std::string command = program.command;
            command.replace(command.find("SONG"), 4, c.song);
            command.replace(command.find("BANK"), 4, c.bank);
            SCOPED_TRACE(command);
            std::remove(wav.c_str());
            KorvoRun r = runCommand(command, wav, dir);
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(readAll(wav).empty()) << "a WAV was written";
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(program.refusal), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    for (const std::string& path : {bank, riff, wav, good, past}) std::remove(path.c_str());
}

// A DLS file as the bank: a song whose offset names a wave's length field
// sounds exactly as the same sample from the project's bank; an offset that
// names no wave is refused in one line before any file is written.
TEST(SoundBankCommandLine, ADlsBankIsReadByTheOffsetOfAWave)
{
    using namespace testing::dls;
    const std::string dir =
        ::testing::TempDir() + "korvo_dls_cli_" + std::to_string(::getpid()) + "_";
    const std::string bank = dir + "bank.bin", gm = dir + "gm.dls";
    const std::string fromBank = dir + "bank.wav", fromDls = dir + "dls.wav";
    std::vector<std::int16_t> sine(8000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<std::int16_t>(10000 * std::sin(static_cast<double>(i) * 0.07));
    Bytes ours(kSoundBankSignature, kSoundBankSignature + 8);  // the sample at offset 8
    appendU32(ours, static_cast<std::uint32_t>(2 * sine.size()));
    const Bytes samples = pcm(sine);
    ours.insert(ours.end(), samples.begin(), samples.end());
    const Bytes system =
        dls({chunk("colh", {1, 0, 0, 0}),
             list("wvpl", {list("wave", {fmt(1, 1, 16), chunk("data", samples)})})});
    const std::vector<std::int64_t> waves = dataOffsets(system);
    ASSERT_EQ(waves.size(), 1u);
    const auto wave = static_cast<std::int32_t>(waves[0]);
    writeAll(bank, ours);
    writeAll(gm, system);
    const std::string bankSongPath = dir + "bank.song", dlsSong = dir + "dls.song",
                      noWave = dir + "nowave.song";
    writeAll(bankSongPath, bankSong(8));
    writeAll(dlsSong, bankSong(wave));
    writeAll(noWave, bankSong(wave - 8));  // the 'data' chunk's identifier and size before it

    const std::string korvo = KORVO_BINARY;
    KorvoRun a = runCommand(
        korvo + " --wav " + fromBank + " --song " + bankSongPath + " --soundbank " + bank, fromBank,
        dir);
    KorvoRun b = runCommand(
        korvo + " --wav " + fromDls + " --song " + dlsSong + " --soundbank " + gm, fromDls, dir);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_FALSE(b.silent);
    EXPECT_EQ(b.err.find("sound bank"), std::string::npos) << b.err;
    EXPECT_TRUE(readAll(fromDls) == readAll(fromBank)) << "the DLS sample sounds otherwise";

    std::remove(fromDls.c_str());
    KorvoRun refused = runCommand(
        korvo + " --wav " + fromDls + " --song " + noWave + " --soundbank " + gm, fromDls, dir);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(readAll(fromDls).empty()) << "a WAV was written";
    EXPECT_NE(refused.err.find("sound bank " + gm + ": sample offset " + std::to_string(wave - 8) +
                               " is not the length field of a wave's data"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    for (const std::string& path : {bank, gm, fromBank, fromDls, bankSongPath, dlsSong, noWave})
        std::remove(path.c_str());
}

struct CommandRun {
    int status = -1;
    std::string out, err;
};

// Runs `command` (a shell command line) in `dir`.
CommandRun run(const std::string& command, const std::string& dir)
{
    const std::string out = dir + "/run.out", err = dir + "/run.err";
    const int status =
        std::system(("cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "'").c_str());
    CommandRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<std::uint8_t> o = readAll(out), e = readAll(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// README's one table of exit statuses for korvo and korvo-soundbank (the
// song tool's cases are in its own test): 2 when the command cannot start
// as given, its words or an input; 1 when an output cannot be written.
TEST(SoundBankCommandLine, ExitStatusesFollowOneRule)
{
    char pattern[] = "/tmp/korvo_bank_status_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string korvo = KORVO_BINARY;
    writeAll(dir + "/song.img", bankSong(32));
    writeAll(dir + "/text.txt", {'n', 'o', '\n'});
    ::mkdir((dir + "/folder").c_str(), 0755);
    struct Case {
        std::string command;
        int status;
        const char* out;  // a part of stdout
        const char* err;  // a part of stderr
    };
    std::vector<Case> cases = {
        {korvo + " --wav out.wav --song missing.song", 2, "", "missing.song"},
        {korvo + " --wav out.wav --song text.txt", 2, "", "text.txt"},
        {korvo + " --wav song.img --song song.img", 2, "", "destroy the input"},
        {korvo + " --wav none/out.wav --song song.img", 1, "", "none/out.wav"},
        {korvo + " --bogus", 2, "", "unknown option '--bogus'"},
    };
#ifdef KORVO_SOUNDBANK_BINARY
    const std::string bank = KORVO_SOUNDBANK_BINARY;
    const std::string version = std::string("korvo-soundbank ") + kVersion + "\n";
    const std::vector<Case> bankCases = {
        {bank + " --version", 0, version.c_str(), ""},
        {bank + " list -V", 0, version.c_str(), ""},
        {bank + " build --help", 0, "usage: korvo-soundbank build", ""},
        {bank + " list -- --help", 2, "", "--help"},
        {bank, 2, "", "no command given"},
        {bank + " bogus", 2, "", "unknown command 'bogus'"},
        {bank + " build --list x -o --soundfont", 2, "",
         "-o needs a value before '--soundfont' (a value that starts with '-' goes as -o=VALUE)"},
        {bank + " build --list x -o a.bin -o b.bin", 2, "", "-o is given twice"},
        {bank + " build --list=x -o=a.bin --list y", 2, "", "--list is given twice"},
        {bank + " build extra --list x -o a.bin", 2, "", "unexpected argument 'extra'"},
        {bank + " build -o a.bin", 2, "", "build needs --list LIST and -o BANK"},
        {bank + " list", 2, "", "list needs a bank"},
        {bank + " list a.bin b.bin", 2, "", "unexpected argument 'b.bin'"},
        {bank + " list --match x a.bin", 2, "", "--match does not apply to list"},
        {bank + " samples --list x", 2, "", "--list does not apply to samples"},
        {bank + " list missing.bin", 2, "", "missing.bin"},
        {bank + " list text.txt", 2, "", "text.txt"},
        {bank + " samples missing.sf2", 2, "", "missing.sf2"},
        {bank + " build --soundfont missing.sf2 --list text.txt -o out.bin", 2, "", "missing.sf2"},
        {bank + " build --soundfont text.txt --list text.txt -o text.txt", 2, "",
         "text.txt is an input"},
    };
    cases.insert(cases.end(), bankCases.begin(), bankCases.end());
    // With the system's SoundFont: the list's faults and the output's.
    const std::string soundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    if (::access(soundFont.c_str(), R_OK) == 0) {
        writeAll(dir + "/kick.txt", {'S', 't', 'd', ' ', 'K', 'i', 'c', 'k', '(', 'L', ')', '\n'});
        const std::string build = bank + " build --soundfont " + soundFont;
        const std::vector<Case> soundFontCases = {
            {build + " --list missing.txt -o out.bin", 2, "", "missing.txt"},
            {build + " --list text.txt -o out.bin", 2, "",
             "text.txt:1: the SoundFont has no sample 'no'"},
            {build + " --list kick.txt -o none/out.bin", 1, "", "none/out.bin"},
            {build + " --list kick.txt -o folder", 1, "", "folder"},
            {build + " --list kick.txt -o=-kick.bin", 0, "", ""},
            {bank + " list -- -kick.bin", 0, "Std Kick(L)", ""},
            // --match ignores the case of ASCII letters.
            {bank + " samples --match 'std KICK(l)'", 0, "Std Kick(L)", ""},
            {bank + " samples --match 'STD kick(L)' --match x", 2, "", "--match is given twice"},
        };
        cases.insert(cases.end(), soundFontCases.begin(), soundFontCases.end());
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandRun r = run(c.command, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
    ::rmdir((dir + "/folder").c_str());
    for (const char* name : {"song.img", "text.txt", "kick.txt", "-kick.bin"})
        std::remove((dir + "/" + name).c_str());
    EXPECT_EQ(::rmdir(dir.c_str()), 0) << "files were left in " << dir;
}

}  // namespace
}  // namespace korvo

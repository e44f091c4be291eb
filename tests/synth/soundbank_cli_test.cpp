// korvo --wav with a bank instrument and --soundbank: the bank's sample is
// heard; a missing bank or an offset past its end would leave the instrument
// silent in the file, so the render is refused in one line with status 2
// before any file is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "synth/sample_sources.h"
#include "synth/song_writer.h"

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

KorvoRun runKorvo(const std::string& arguments, const std::string& wav, const std::string& dir)
{
    KorvoRun r;
    const std::string errPath = dir + "korvo_bank_cli.err";
    const int status =
        std::system((std::string(KORVO_BINARY) + arguments + " 2>" + errPath).c_str());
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

    KorvoRun heard =
        runKorvo(" --wav " + wav + " --song " + good + " --soundbank " + bank, wav, dir);
    EXPECT_EQ(heard.status, 0);
    EXPECT_FALSE(heard.silent);
    EXPECT_EQ(heard.err.find("sound bank"), std::string::npos) << heard.err;

    struct Case {
        const char* what;
        std::string arguments, message;
    };
    const Case cases[] = {
        {"missing bank", " --wav " + wav + " --song " + good + " --soundbank " + dir + "none.bin",
         "cannot read sound bank"},
        {"offset past the end", " --wav " + wav + " --song " + past + " --soundbank " + bank,
         "lies outside the file"},
        {"not our bank", " --wav " + wav + " --song " + good + " --soundbank " + riff,
         "soundfont.sf2 is not a korvo sound bank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(wav.c_str());
        KorvoRun r = runKorvo(c.arguments, wav, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(readAll(wav).empty()) << "a WAV was written";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; the song's bank instruments would be silent in the music --wav "
                             "writes\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    for (const std::string& path : {bank, riff, wav, good, past}) std::remove(path.c_str());
}

}  // namespace
}  // namespace korvo

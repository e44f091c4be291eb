// The offline render: frame count from the song length, the same stream as
// the live output's conversion, a valid WAV header, and the korvo --wav
// command line end to end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "synth/output/pcm.h"
#include "synth/output/wav_render.h"
#include "tests/synth/song_test_util.h"
#include "tests/synth/test_devices.h"

namespace korvo {
namespace {

using testing::buildImage;
using testing::channelOf;

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Checks a 44,100 Hz 16-bit stereo PCM header and returns the data size.
std::uint32_t checkHeader(const std::vector<std::uint8_t>& b)
{
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return 0;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 2);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 176400u);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    return le32(b, 40);
}

SongWriter constantSong(int length)
{
    SongWriter w;
    w.tempo = 120;
    w.rowsPerBeat = 4;
    w.length = length;
    w.tempoTrack = {{255, 255, 255}, {255, 255, 60}};  // row 1 and later: 60 BPM
    ChannelSpec c = channelOf(1);
    std::vector<std::uint8_t> row = c.emptyRow();
    row[0] = 50;
    row[1] = 25;
    row[2] = 0;
    c.rows = {row};
    w.addChannel(c);
    w.route(1, 0, 255);
    return w;
}

TEST(WavRender, RendersTheStoredLengthWithTheLiveConversion)
{
    const std::string path =
        ::testing::TempDir() + "korvo_wav_render_" + std::to_string(::getpid()) + ".wav";
    DeviceFactory f = testing::testFactory();
    SongParseResult song = parseSong(buildImage(constantSong(3)), f);
    ASSERT_TRUE(song.sequencer) << song.error;
    WavRenderResult r = renderSongToWav(*song.sequencer, path);
    ASSERT_TRUE(r.ok) << r.error;
    const std::int64_t frames = samplesPerRowFor(120, 4) + 2 * samplesPerRowFor(60, 4);
    EXPECT_EQ(r.frames, frames);
    const auto bytes = readAll(path);
    EXPECT_EQ(checkHeader(bytes), 4 * frames);
    std::int16_t left, right;
    const float l = 0.5f, rt = 0.25f;
    convertToPcm16(&l, &left, 1, 254);
    convertToPcm16(&rt, &right, 1, 254);
    for (std::int64_t i : {std::int64_t{0}, frames / 2, frames - 1}) {
        EXPECT_EQ(static_cast<std::int16_t>(le16(bytes, 44 + 4 * i)), left) << i;
        EXPECT_EQ(static_cast<std::int16_t>(le16(bytes, 46 + 4 * i)), right) << i;
    }
    std::remove(path.c_str());
}

// A span of the music is the same stretch of a whole render, to the frame,
// also across row and tempo changes and past the song's stored end; a stop
// request ends the file early with a correct header.
TEST(WavRender, SpansAndStopsMatchTheWholeRender)
{
    const std::string path =
        ::testing::TempDir() + "korvo_wav_span_" + std::to_string(::getpid()) + ".wav";
    DeviceFactory f = testing::testFactory();
    SongWriter w = constantSong(3);
    ChannelSpec& c = w.channel(1);
    std::vector<std::uint8_t> row = c.rows[0];
    for (std::uint8_t value : {90, 10}) {
        row[0] = value;
        row[1] = static_cast<std::uint8_t>(100 - value);
        c.rows.push_back(row);
    }
    const std::vector<std::uint8_t> image = buildImage(w);
    auto render = [&](const WavRenderOptions& options) {
        SongParseResult song = parseSong(image, f);
        EXPECT_TRUE(song.sequencer) << song.error;
        if (!song.sequencer) return std::vector<std::uint8_t>();
        WavRenderResult r = renderSongToWav(*song.sequencer, path, options);
        EXPECT_TRUE(r.ok) << r.error;
        std::vector<std::uint8_t> bytes = readAll(path);
        EXPECT_EQ(checkHeader(bytes), 4 * r.frames);
        return bytes;
    };
    WavRenderOptions whole;
    whole.toFrame = 44100;  // past the song's end (about 0.6 s)
    const std::vector<std::uint8_t> all = render(whole);
    ASSERT_EQ(all.size(), 44u + 4 * 44100);
    for (auto [from, to] : {std::pair{4410, 13230}, std::pair{0, 1}, std::pair{30000, 44100}}) {
        SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
        WavRenderOptions span;
        span.fromFrame = from;
        span.toFrame = to;
        const std::vector<std::uint8_t> part = render(span);
        ASSERT_EQ(part.size(), 44u + 4 * (to - from));
        EXPECT_TRUE(std::equal(part.begin() + 44, part.end(), all.begin() + 44 + 4 * from));
    }
    // Without an end the span stops where the song does.
    WavRenderOptions tail;
    tail.fromFrame = 4410;
    const std::vector<std::uint8_t> rest = render(tail);
    const std::int64_t songFrames = samplesPerRowFor(120, 4) + 2 * samplesPerRowFor(60, 4);
    EXPECT_EQ(rest.size(), 44u + 4 * (songFrames - 4410));
    EXPECT_TRUE(std::equal(rest.begin() + 44, rest.end(), all.begin() + 44 + 4 * 4410));

    // Stopped after a few blocks: a shorter file, complete.
    int asked = 0;
    WavRenderOptions stopped = whole;
    stopped.stop = [&] { return ++asked > 3; };
    SongParseResult song = parseSong(image, f);
    ASSERT_TRUE(song.sequencer);
    WavRenderResult r = renderSongToWav(*song.sequencer, path, stopped);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.stopped);
    EXPECT_GT(r.frames, 0);
    EXPECT_LT(r.frames, 44100);
    EXPECT_EQ(checkHeader(readAll(path)), 4 * r.frames);

    // Stopped before its first frame: the file at the target stays.
    std::ofstream(path) << "previous";
    stopped.stop = [] { return true; };
    song = parseSong(image, f);
    ASSERT_TRUE(song.sequencer);
    r = renderSongToWav(*song.sequencer, path, stopped);
    EXPECT_TRUE(r.ok && r.stopped) << r.error;
    EXPECT_EQ(r.frames, 0);
    const std::vector<std::uint8_t> kept = readAll(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
    std::remove(path.c_str());
}

TEST(WavRender, EmptySongAndUnwritablePath)
{
    const std::string path =
        ::testing::TempDir() + "korvo_wav_empty_" + std::to_string(::getpid()) + ".wav";
    DeviceFactory f = testing::testFactory();
    SongParseResult song = parseSong(buildImage(constantSong(0)), f);
    ASSERT_TRUE(song.sequencer);
    WavRenderResult r = renderSongToWav(*song.sequencer, path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(checkHeader(readAll(path)), 0u);
    std::remove(path.c_str());

    WavRenderResult bad = renderSongToWav(*song.sequencer, "/nonexistent-dir/x.wav");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("cannot write /nonexistent-dir/x.wav"), std::string::npos);
}

// korvo --wav with a song image file: a master-only song needs no device.
TEST(WavRender, CommandLine)
{
    // Names of this process alone: other checkouts may run the suite at once.
    const std::string dir = ::testing::TempDir();
    const std::string tag = std::to_string(::getpid());
    const std::string song = dir + "korvo_cli_" + tag + ".song",
                      wav = dir + "korvo_cli_" + tag + ".wav";
    SongWriter w;
    w.tempo = 85;
    w.length = 4;
    std::vector<std::uint8_t> image = buildImage(w);
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const std::string korvo = KORVO_BINARY;
    const std::string quiet = " 2>/dev/null";
    EXPECT_EQ(std::system((korvo + " --wav " + wav + " --song " + song + quiet).c_str()), 0);
    EXPECT_EQ(checkHeader(readAll(wav)), 4u * 4 * 7782);
    // Without --song the show's built-in song renders, all 976 rows of it:
    // korvo_wav_render runs that command and korvo_wav_pinned pins the file's
    // bytes, its header and length among them (tests/show/CMakeLists.txt).

    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {" --wav " + wav + " --song " + dir + "missing.song", 2},  // unreadable song: usage
        {" --wav " + song + ".wav --song " + wav, 2},  // not a song: refused like any bad song
        {" --wav " + wav + " --song " + wav, 2},           // the output is the input
        {" --wav", 2},                            // usage
    };
    for (const Case& c : cases) {
        const int status = std::system((korvo + c.arguments + quiet).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
    }
    std::remove(song.c_str());
    std::remove(wav.c_str());
    std::remove((song + ".wav").c_str());
}

// korvo --wav plays an image with bytes after its last record, as it plays
// the image without them, and says in one line that they are ignored.
TEST(WavRender, CommandLineNotesTrailingBytes)
{
    const std::string dir = ::testing::TempDir();
    const std::string tag = std::to_string(::getpid());
    const std::string plain = dir + "korvo_plain_" + tag + ".song",
                      padded = dir + "korvo_padded_" + tag + ".song",
                      err = dir + "korvo_padded_" + tag + ".err",
                      wavPlain = dir + "korvo_plain_" + tag + ".wav",
                      wavPadded = dir + "korvo_padded_" + tag + ".wav";
    SongWriter w;
    w.length = 2;
    std::vector<std::uint8_t> image = buildImage(w);
    auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write(plain, image);
    std::vector<std::uint8_t> longer = image;
    longer.insert(longer.end(), 7, 0x5A);
    write(padded, longer);
    const std::string korvo = KORVO_BINARY;
    EXPECT_EQ(
        std::system((korvo + " --wav " + wavPlain + " --song " + plain + " 2>/dev/null").c_str()),
        0);
    EXPECT_EQ(
        std::system((korvo + " --wav " + wavPadded + " --song " + padded + " 2>" + err).c_str()),
        0);
    EXPECT_EQ(readAll(wavPlain), readAll(wavPadded));
    const std::vector<std::uint8_t> bytes = readAll(err);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("korvo: song image: byte " + std::to_string(image.size()) +
                        ": 7 bytes follow the last channel record; they are ignored\n"),
              std::string::npos)
        << text;
    for (const std::string& path : {plain, padded, err, wavPlain, wavPadded})
        std::remove(path.c_str());
}

}  // namespace
}  // namespace korvo

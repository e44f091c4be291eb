// The korvo-song command: its version and help, usage errors in one line with
// a pointer to the help, options that lack their value, what `check` says of
// files that are not songs, the parser's notes on stderr, and `dump` of a
// source keeping the source's channel names.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/version.h"
#include "tests/tools/song_fixture.h"
#include "tests/text_files.h"

namespace korvo::testing {
namespace {

struct SongRun {
    int status = -1;
    std::string out, err;
};

// Runs korvo-song with `arguments` in `directory`.
SongRun runSong(const std::string& arguments, const std::string& directory)
{
    const std::string out = directory + "/stdout.txt", err = directory + "/stderr.txt";
    const std::string command = "cd '" + directory + "' && " + KORVO_SONG_BINARY + " " + arguments +
                                " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    SongRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readText(out);
    r.err = readText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

std::size_t lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class KorvoSongCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvo_song_cli_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        for (const std::string& f : files_) std::remove((dir_ + "/" + f).c_str());
        ::rmdir(dir_.c_str());
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        files_.push_back(name);
    }
    void write(const std::string& name, const std::string& text)
    {
        write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    bool exists(const std::string& name) const
    {
        return ::access((dir_ + "/" + name).c_str(), F_OK) == 0;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

const char* kSource = R"(
channel lead SuperSynth
  0 C-4
end
channel room Reverb
end
route lead -> room 100
route room -> master 255
)";

TEST_F(KorvoSongCommand, VersionHelpAndUsageErrors)
{
    write("song.txt", kSource);
    struct Case {
        const char* arguments;
        int status;
        const char* out;  // a part of stdout ("" for none expected)
        const char* err;  // a part of stderr, which is then exactly two lines
    };
    const std::string version = std::string("korvo-song ") + kVersion + "\n";
    const Case cases[] = {
        {"--version", 0, version.c_str(), ""},
        {"-V", 0, version.c_str(), ""},
        {"--help", 0, "usage: korvo-song build SOURCE -o IMAGE", ""},
        {"-h", 0, "usage: korvo-song build SOURCE -o IMAGE", ""},
        {"check song.txt --help", 0, "usage: korvo-song", ""},
        {"", 2, "", "korvo-song: no command given"},
        {"bogus", 2, "", "korvo-song: unknown command 'bogus'"},
        {"bogus song.txt", 2, "", "unknown command 'bogus'"},
        {"--bogus", 2, "", "unknown option '--bogus'"},
        {"check", 2, "", "check needs a song"},
        {"check song.txt --frobnicate", 2, "", "unknown option '--frobnicate'"},
        {"check song.txt song.txt", 2, "", "more than one song given"},
        {"check song.txt --data", 2, "", "--data does not apply to check"},
        {"build song.txt --report -o x", 2, "", "--report does not apply to build"},
        {"build song.txt", 2, "", "build needs -o IMAGE"},
        {"render song.txt", 2, "", "render needs -o FILE.wav"},
        {"build song.txt -o --bank", 2, "", "-o needs a value"},
        {"build song.txt -o", 2, "", "-o needs a value"},
        {"render song.txt --stems -o out.wav", 2, "", "--stems needs a value"},
        {"check song.txt --bank", 2, "", "--bank needs a value"},
        {"play song.txt --from", 2, "", "--from needs a value"},
        {"play song.txt --from x", 2, "", "--from takes a number 0-65534, not 'x'"},
        {"render song.txt --watch -o x.wav", 2, "", "--watch does not apply to render"},
        {"import-midi x.mid", 2, "", "import-midi needs -o OUT.song"},
        {"import-midi -o x.song", 2, "", "import-midi needs a MIDI file"},
        {"import-midi x.mid --rows-per-beat 0 -o x.song", 2, "", "takes a number 1-32"},
        {"check song.txt --map m", 2, "", "--map does not apply to check"},
        {"new", 2, "", "new needs the name of the song to write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SongRun r = runSong(c.arguments, dir_);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("\nsee korvo-song --help\n"), std::string::npos) << r.err;
            EXPECT_EQ(lines(r.err), 2u) << r.err;
        }
    }
    // The option that lacked its value was not taken as a file name.
    EXPECT_FALSE(exists("--bank"));
    EXPECT_FALSE(exists("-o"));
}

TEST_F(KorvoSongCommand, CheckSaysWhatAFileIsWhenItIsNoSong)
{
    std::vector<std::uint8_t> noise(4096);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    write("empty.song", std::vector<std::uint8_t>{});
    write("noise.bin", noise);
    write("song.txt", kSource);
    write("comments.txt", "# nothing but a comment\n");
    song::CompileResult compiled = compileText(kSource);
    ASSERT_TRUE(compiled.ok) << compiled.errorText();
    write("song.img", compiled.image);
    std::vector<std::uint8_t> padded = compiled.image;
    padded.insert(padded.end(), {1, 2, 3});
    write("padded.img", padded);
    write("broken.img",
          std::vector<std::uint8_t>(compiled.image.begin(), compiled.image.begin() + 12));

    struct Case {
        const char* arguments;
        int status;
        const char* out;  // a part of stdout ("" for none expected)
        std::string err;  // a part of the one line on stderr ("" for none)
    };
    const Case cases[] = {
        {"check empty.song", 1, "", "empty.song: empty file, not a song image or song text"},
        {"dump empty.song", 1, "", "empty.song: empty file"},
        {"build empty.song -o out.img", 1, "", "empty.song: empty file"},
        {"check noise.bin", 1, "", "noise.bin: not a song image or song text (binary data)"},
        {"render noise.bin -o out.wav", 1, "", "(binary data)"},
        {"check song.txt", 0, "song.txt: ok: ", ""},
        // Song text, but no song: only the master bus would play.
        {"check comments.txt", 1, "", "comments.txt:1:1: error: the song has no channels"},
        {"build comments.txt -o out.img", 1, "", "the song has no channels"},
        {"check song.img", 0, "song.img: ok: ", ""},
        {"check broken.img", 1, "", "broken.img: bad song image"},
        {"check padded.img", 0, "padded.img: ok: ",
         "korvo-song: padded.img: song image: byte " + std::to_string(compiled.image.size()) +
             ": 3 bytes follow the last channel record; they are ignored\n"},
        {"build song.img -o out.img", 1, "", "song.img is a song image already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SongRun r = runSong(c.arguments, dir_);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
        }
    }
    EXPECT_FALSE(exists("out.img"));
    EXPECT_FALSE(exists("out.wav"));
}

TEST_F(KorvoSongCommand, DumpOfASourceKeepsItsChannelNames)
{
    write("song.txt", kSource);
    const SongRun source = runSong("dump song.txt", dir_);
    ASSERT_EQ(source.status, 0) << source.err;
    for (const char* expected :
         {"channel lead SuperSynth", "channel room Reverb", "route lead -> room 100",
          "route room -> master 255", "order lead room master"})
        EXPECT_NE(source.out.find(expected), std::string::npos) << expected << "\n" << source.out;
    EXPECT_EQ(source.out.find(" c1"), std::string::npos) << source.out;

    // An image keeps no names: its channels are numbered.
    song::CompileResult compiled = compileText(kSource);
    ASSERT_TRUE(compiled.ok);
    write("song.img", compiled.image);
    const SongRun image = runSong("dump song.img", dir_);
    ASSERT_EQ(image.status, 0) << image.err;
    EXPECT_NE(image.out.find("route c1 -> c2 100"), std::string::npos) << image.out;
}

TEST_F(KorvoSongCommand, UserTextReachesTheTerminalEscaped)
{
    write("song.txt", std::string("section 0 \"in\x1b[2Jtro\"\n") + kSource);
    const SongRun report = runSong("render song.txt -o out.wav --report", dir_);
    files_.push_back("out.wav");
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("in\\x1b[2Jtro"), std::string::npos) << report.out;
    EXPECT_EQ(report.out.find('\x1b'), std::string::npos);

    const SongRun usage = runSong("bo\x1bgus", dir_);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("unknown command 'bo\\x1bgus'"), std::string::npos) << usage.err;
}

// `new` writes a starter song that builds, and never over an existing file;
// `import-midi` writes song text that builds, reports what it moved on
// stderr, and names a malformed file's problem in one line without writing.
TEST_F(KorvoSongCommand, NewAndImportMidiWriteSongsThatBuild)
{
    SongRun r = runSong("new start.song", dir_);
    files_.push_back("start.song");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korvo-song play start.song --watch"), std::string::npos) << r.err;
    r = runSong("check start.song", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    r = runSong("new start.song", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvo-song: start.song exists; new writes only a file that does not\n");

    // One track: C4 a tenth of a row late and D4 half a row late.
    const std::vector<std::uint8_t> midi = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,  // format 0, 96 pulses a beat
        'M', 'T', 'r', 'k', 0, 0, 0, 20,                    //
        2, 0x90, 60, 100,   96, 0x80, 60, 0,                // C4 at pulse 2
        12, 0x90, 62, 100,  84, 0x80, 62, 0,                // D4 at pulse 110
        0, 0xFF, 0x2F, 0};
    write("tune.mid", midi);
    write("tune.map", std::string("melodic WaveSynth voices 2\n"));
    r = runSong("import-midi tune.mid --map tune.map -o tune.song", dir_);
    files_.push_back("tune.song");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korvo-song: tune.mid: bar 1 beat 2: track 1 channel 1: D4 (MIDI 62) "
                         "moved by 0.42 of a row to row 5\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("wrote tune.song: 1 channels, 2 notes"), std::string::npos) << r.err;
    r = runSong("dump tune.song", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("WaveSynth"), std::string::npos) << r.out;

    std::vector<std::uint8_t> cut(midi.begin(), midi.end() - 5);
    write("cut.mid", cut);
    r = runSong("import-midi cut.mid -o cut.song", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvo-song: cut.mid: the chunk at byte 14 claims 20 bytes but 15 remain\n");
    EXPECT_FALSE(exists("cut.song"));
    r = runSong("import-midi tune.mid --map start.song -o x.song", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("start.song:1"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
}

}  // namespace
}  // namespace korvo::testing

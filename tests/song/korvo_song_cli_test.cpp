// The korvo-song command: its version and help, usage errors in one line with
// a pointer to the help, options that lack their value or are given twice,
// values and files that start with '-', the exit statuses of README's table,
// a failed write named with its reason, what `check` says of files that are
// not songs, the parser's notes on stderr, and `dump` of a source keeping
// the source's channel names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/version.h"
#include "tests/song/song_fixture.h"
#include "song/user_text.h"
#include "tests/text_files.h"

namespace korvo::testing {
namespace {

struct SongRun {
    int status = -1;
    std::string out, err;
};

// Runs korvo-song with `arguments` in `directory`, after the shell commands
// `before` (limits for it, say).
SongRun runSong(const std::string& arguments, const std::string& directory,
                const std::string& before = "")
{
    const std::string out = directory + "/stdout.txt", err = directory + "/stderr.txt";
    const std::string command = "cd '" + directory + "' && " + before + KORVO_SONG_BINARY + " " +
                                arguments + " >'" + out + "' 2>'" + err + "'";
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
        {"build song.txt -o --bank", 2, "", "-o needs a value before '--bank' (a value that "
                                            "starts with '-' goes as -o=VALUE)"},
        {"build song.txt -o=", 2, "", "-o needs a value"},
        {"build song.txt -o a.img -o b.img", 2, "", "-o is given twice"},
        {"build song.txt -o=a.img --bank x --bank=y", 2, "", "--bank is given twice"},
        {"render song.txt --report --report -o x.wav", 2, "", "--report is given twice"},
        {"dump song.txt --data=yes", 2, "", "--data takes no value"},
        {"play song.txt --from -1", 2, "", "--from takes a number 0-65534, not '-1'"},
        {"play song.txt --from=-1", 2, "", "--from takes a number 0-65534, not '-1'"},
        {"play song.txt --from 1 --from 2", 2, "", "--from is given twice"},
        {"check song.txt -- song.txt", 2, "", "more than one song given"},
        {"check -- --bogus song.txt", 2, "", "more than one song given ('--bogus' and"},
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
        {"check empty.song", 2, "", "empty.song: empty file, not a song image or song text"},
        {"dump empty.song", 2, "", "empty.song: empty file"},
        {"build empty.song -o out.img", 2, "", "empty.song: empty file"},
        {"check noise.bin", 2, "", "noise.bin: not a song image or song text (binary data)"},
        {"render noise.bin -o out.wav", 2, "", "(binary data)"},
        {"check song.txt", 0, "song.txt: ok: ", ""},
        // Song text, but no song: only the master bus would play.
        {"check comments.txt", 2, "", "comments.txt:1:1: error: the song has no channels"},
        {"build comments.txt -o out.img", 2, "", "the song has no channels"},
        {"check song.img", 0, "song.img: ok: ", ""},
        {"check broken.img", 2, "", "broken.img: bad song image"},
        {"render broken.img -o out.wav", 2, "", "broken.img: bad song image"},
        {"check padded.img", 0, "padded.img: ok: ",
         "korvo-song: padded.img: song image: byte " + std::to_string(compiled.image.size()) +
             ": 3 bytes follow the last channel record; they are ignored\n"},
        {"build song.img -o out.img", 2, "", "song.img is a song image already"},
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

// The exit statuses of README's table: 2 when the command cannot start as
// given (its words or an input), 1 when an output cannot be written; and
// values and files that start with '-'.
TEST_F(KorvoSongCommand, ExitStatusesFollowOneRule)
{
    write("song.txt", kSource);
    write("bad.song", "channel lead SuperSynth\n  0 X-9\nend\n");
    write("tune.mid", std::vector<std::uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
    write("-dash.song", kSource);
    ::mkdir((dir_ + "/folder").c_str(), 0755);
    struct Case {
        const char* arguments;
        int status;
        const char* err;  // a part of stderr
    };
    const Case cases[] = {
        {"bogus", 2, "unknown command"},
        {"check missing.song", 2, "cannot read song missing.song"},
        {"build bad.song -o out.img", 2, "bad.song:2:5: error"},
        {"render bad.song -o out.wav", 2, "bad.song:2:5: error"},
        {"play song.txt --from 900", 2, "--from 900 is past the song's last row"},
        {"import-midi missing.mid -o out.song", 2, "cannot read MIDI file missing.mid"},
        {"import-midi tune.mid -o out.song", 2, "tune.mid: "},
        {"import-midi tune.mid --map missing.map -o out.song", 2, "cannot read map missing.map"},
        {"build song.txt --bank folder -o out.img", 2, "it is a directory"},
        {"render song.txt -o song.txt", 2, "destroy the input"},
        {"build song.txt -o folder", 1, "it is a directory"},
        {"render song.txt -o none/out.wav", 1, "none/out.wav"},
        {"new song.txt", 1, "song.txt exists"},
        {"import-midi tune.mid -o song.txt", 1, "song.txt exists"},
        {"check -- -dash.song", 0, ""},
        {"build -o=-dash.img -- -dash.song", 0, ""},
        {"build -dash.song -o x.img", 2, "unknown option '-dash.song'"},
        {"render song.txt -o -dash.wav", 0, "wrote -dash.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const SongRun r = runSong(c.arguments, dir_);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(lines(r.err), c.status == 2 && r.err.find("--help") != std::string::npos
                                        ? 2u
                                        : 1u)
                << r.err;
        }
    }
    files_.insert(files_.end(), {"-dash.img", "-dash.wav"});
    EXPECT_TRUE(exists("-dash.img"));
    EXPECT_TRUE(exists("-dash.wav"));
    for (const char* name : {"out.img", "out.wav", "out.song"}) EXPECT_FALSE(exists(name)) << name;
    ::rmdir((dir_ + "/folder").c_str());
}

// A write that fails part-way (here the file size limit, as a full disk
// would) is one line naming the file and the system's reason; nothing is
// left behind.
TEST_F(KorvoSongCommand, AFailedWriteNamesTheFileAndTheReason)
{
    write("long.txt", "length 4000\n" + std::string(kSource));  // 8 minutes
    struct Case {
        const char* arguments;
        const char* err;
    };
    const Case cases[] = {
        {"render long.txt -o out.wav", "korvo-song: cannot write out.wav: File too large\n"},
        // A stem takes twice the mix's bytes, so it reaches the limit first.
        {"render long.txt -o out.wav --stems stems",
         "korvo-song: cannot write stems/01-lead.wav: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // With SIGXFSZ ignored a write past the file size limit fails with EFBIG.
        const SongRun r = runSong(c.arguments, dir_, "trap '' XFSZ && ulimit -f 256 && ");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(exists("out.wav"));
        EXPECT_FALSE(exists("stems"));
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"long.txt"});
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

    // Names of any width line up in the report's columns, and a name cut to
    // its column is never cut inside a character.
    const std::string name = "a\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c \xe6\x97\xa5\xe6\x9c\xac\xff";
    write("wide.txt", "section 0 \"" + name + "\"\n" + kSource);
    const SongRun wide = runSong("render wide.txt -o out.wav --report", dir_);
    ASSERT_EQ(wide.status, 0) << wide.err;
    std::size_t start = 0;
    for (std::size_t end; (end = wide.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = wide.out.substr(start, end - start);
        EXPECT_EQ(song::escapeText(line), line) << "valid UTF-8 without control bytes";
    }
    const std::size_t row = wide.out.find('\n') + 1;
    EXPECT_EQ(wide.out.substr(row, wide.out.find('\n', row) - row).rfind(song::fitText(name, 12) + " ", 0),
              0u)
        << wide.out;
    EXPECT_NE(wide.out.find(" " + song::fitText(name, 10, true) + "       song\n"), std::string::npos)
        << wide.out;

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
    EXPECT_NE(r.err.find("wrote tune.song: 1 channel, 2 notes"), std::string::npos) << r.err;
    r = runSong("dump tune.song", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("WaveSynth"), std::string::npos) << r.out;

    std::vector<std::uint8_t> cut(midi.begin(), midi.end() - 5);
    write("cut.mid", cut);
    r = runSong("import-midi cut.mid -o cut.song", dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "korvo-song: cut.mid: the chunk at byte 14 claims 20 bytes but 15 remain\n");
    EXPECT_FALSE(exists("cut.song"));
    r = runSong("import-midi tune.mid --map start.song -o x.song", dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("start.song:1"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;

    // As `new`, import-midi never writes over a song.
    const std::string before = readText(dir_ + "/start.song");
    r = runSong("import-midi tune.mid -o start.song", dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "korvo-song: start.song exists; import-midi writes only a file that does not\n");
    EXPECT_EQ(readText(dir_ + "/start.song"), before);
}

}  // namespace
}  // namespace korvo::testing

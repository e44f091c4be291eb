// korvo-song and the files it names: songs and banks that are not files are
// one line and exit 2, an output that is the input or cannot be written is
// refused before compiling or rendering, and a command ended by a signal
// leaves the previous output intact and no temporary file beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/platform/program_run.h"
#include "tests/temp_folder.h"
#include "tests/text_files.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readText;

const char* kSong = R"(
tempo 170
rows-per-beat 4
length 16
channel lead WaveSynth voices 1 active 0..7
  set wave1=saw level1=200 attack=1 decay=10 sustain=128 release=5 env-time=10
  0 C-4
  4 E-4
end
route lead -> master 255
)";

class SongFiles : public testing::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::ofstream(path("song.song")) << kSong;
    }
    ProgramRun song(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> args = {KORVO_SONG_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return ProgramRun(args, path("song.err"));
    }
};

TEST_F(SongFiles, InputsOutputsAndTheirChecks)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    fs::create_directory(dir_ / "sub");
    // A sample file that is a device is refused, not read without end.
    std::ofstream(path("device.song"))
        << "tempo 120\nlength 16\nchannel a GrainSampler\n  sample gsm file \"/dev/zero\"\nend\n";
    ASSERT_EQ(link(path("song.song").c_str(), path("same.song").c_str()), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"check", path("folder")}, 2, "it is a directory, not a file"},
        {{"dump", path("fifo")}, 2, "it is a FIFO, not a file"},
        {{"render", "/dev/zero", "-o", path("out.wav")}, 2, "it is a character device"},
        {{"build", path("folder"), "-o", path("out.mvm")}, 2, "it is a directory"},
        {{"build", path("device.song"), "-o", path("out.mvm")}, 2, "is not a WAV file"},
        {{"check", path("song.song"), "--bank", path("fifo")}, 2, "it is a FIFO"},
        {{"build", path("song.song"), "-o", path("song.song")}, 2, "destroy the input"},
        {{"build", path("song.song"), "-o", path("sub/../same.song")}, 2, "destroy the input"},
        {{"render", path("song.song"), "-o", path("song.song")}, 2, "destroy the input"},
        {{"build", path("song.song"), "-o", path("folder")}, 1, "it is a directory"},
        {{"render", path("song.song"), "-o", path("none/out.wav")}, 1, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments.back());
        ProgramRun run = song(c.arguments);
        EXPECT_EQ(run.wait(30), c.status);
        const std::string err = run.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(readText(path("song.song")), kSong);
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"device.song", "fifo", "folder", "same.song", "song.err",
                                                     "song.song", "sub"}));

    // A good build and render replace their outputs and leave nothing else.
    std::ofstream(path("out.mvm")) << "previous";
    ProgramRun build = song({"build", path("song.song"), "-o", path("out.mvm")});
    EXPECT_EQ(build.wait(), 0) << build.err();
    EXPECT_EQ(readText(path("out.mvm")).compare(0, 3, "MVM"), 0);
    ProgramRun render =
        song({"render", path("out.mvm"), "-o", path("out.wav"), "--stems", path("stems")});
    EXPECT_EQ(render.wait(), 0) << render.err();
    EXPECT_EQ(names(dir_ / "stems"), std::vector<std::string>{"01-WaveSynth.wav"});
    EXPECT_EQ(names(dir_),
              (std::vector<std::string>{"device.song", "fifo", "folder", "out.mvm", "out.wav", "same.song",
                                        "song.err", "song.song", "stems", "sub"}));
}

// A 16-bit mono WAV file of `frames` frames of a quiet square wave.
std::string monoWav(std::uint32_t frames)
{
    std::string bytes;
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    bytes += "RIFF";
    le(36 + 2 * frames, 4);
    bytes += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4), le(2, 2), le(16, 2);
    bytes += "data";
    le(2 * frames, 4);
    for (std::uint32_t i = 0; i < frames; ++i) le(i / 50 % 2 ? 0x1000 : 0xF000, 2);
    return bytes;
}

// Song text that reads two sample files beside it, 01-kick.wav and
// voice.wav; its stems are 01-kick.wav and 02-VOICE.wav.
std::string samplerSong(const std::string& voice)
{
    return "tempo 170\nlength 16\nchannel kick DrumSampler\n  slot 0 k file \"01-kick.wav\"\n"
           "  hits k \"x...x...\"\nend\nchannel " +
           voice +
           " GrainSampler\n  sample pcm file \"voice.wav\"\n  0 C-4\nend\n"
           "route kick -> master 255\nroute " +
           voice + " -> master 255\n";
}

// The files a job reads without naming them (the sample files song text
// reads, the song itself among the stems, the default bank beside the
// program) are no outputs either: refused before anything is written.
TEST_F(SongFiles, UnnamedInputsAreNoOutputs)
{
    const std::string kick = monoWav(2000), voice = monoWav(3000);
    testing::writeText(path("01-kick.wav"), kick);
    testing::writeText(path("voice.wav"), voice);
    testing::writeText(path("beat.song"), samplerSong("voice"));
    fs::create_directory(dir_ / "stc");
    testing::writeText(path("stc/01-lead.wav"), kSong);
    testing::writeText(path("tune.mid"), "MThd");
    testing::writeText(path("tune.map"), "melodic WaveSynth\n");
    // korvo-song beside a bank of its own, as the Windows zip holds them.
    fs::create_directory(dir_ / "bin");
    fs::copy_file(KORVO_SONG_BINARY, dir_ / "bin/korvo-song");
    testing::writeText(path("bin/korvo-soundbank.bin"), "the bank");
    const std::string beat = path("beat.song");
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"render", beat, "-o", path("mix.wav"), "--stems", path(".")},
         "01-kick.wav is a file the song reads"},
        {{"render", beat, "-o", path("01-kick.wav")}, "01-kick.wav is a file the song reads"},
        {{"render", beat, "-o", path("sub/../voice.wav")}, "is a file the song reads"},
        {{"build", beat, "-o", path("voice.wav")}, "voice.wav is a file the song reads"},
        {{"build", beat, "-o", path("01-kick.wav")}, "01-kick.wav is a file the song reads"},
        {{"render", path("stc/01-lead.wav"), "-o", path("mix.wav"), "--stems", path("stc")},
         "01-lead.wav is the song"},
        {{"import-midi", path("tune.mid"), "--map", path("tune.map"), "-o", path("tune.map")},
         "is the map"},
        {{"render", beat, "-o", path("bin/korvo-soundbank.bin")}, "is the sound bank"},
        {{"build", beat, "-o", path("bin/korvo-soundbank.bin")}, "is the sound bank"},
    };
    fs::create_directory(dir_ / "sub");
    testing::writeText(path("song.err"), "");
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[3]);
        std::vector<std::string> args = {path("bin/korvo-song")};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run(args, path("song.err"));
        EXPECT_EQ(run.wait(30), 2);
        const std::string err = run.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("destroy the input"), std::string::npos) << err;
        EXPECT_EQ(names(), before);
    }
    EXPECT_EQ(readText(path("01-kick.wav")), kick);
    EXPECT_EQ(readText(path("voice.wav")), voice);
    EXPECT_EQ(readText(path("stc/01-lead.wav")), kSong);
    EXPECT_EQ(names(dir_ / "stc"), std::vector<std::string>{"01-lead.wav"});
    EXPECT_EQ(readText(path("tune.map")), "melodic WaveSynth\n");
    EXPECT_EQ(readText(path("bin/korvo-soundbank.bin")), "the bank");
}

// A stem folder holds exactly the stems of the last render: a file named
// like a stem that the render does not make (a renamed channel's) is refused
// in one line and kept, never deleted; other files stay as they are.
TEST_F(SongFiles, StemsOfEarlierRendersAreRefusedNotDeleted)
{
    testing::writeText(path("01-kick.wav"), monoWav(2000));
    testing::writeText(path("voice.wav"), monoWav(3000));
    testing::writeText(path("beat.song"), samplerSong("voice"));
    ProgramRun first =
        song({"render", path("beat.song"), "-o", path("mix.wav"), "--stems", path("stems")});
    ASSERT_EQ(first.wait(), 0) << first.err();
    EXPECT_EQ(names(dir_ / "stems"), (std::vector<std::string>{"01-kick.wav", "02-voice.wav"}));
    testing::writeText(path("stems/notes.txt"), "mine");
    testing::writeText(path("stems/1-take.wav"), "mine");
    const std::string oldVoice = readText(path("stems/02-voice.wav"));
    const std::string oldMix = readText(path("mix.wav"));

    // The second channel renamed: its old stem would stay and misdescribe the mix.
    testing::writeText(path("beat.song"), samplerSong("vox"));
    ProgramRun renamed =
        song({"render", path("beat.song"), "-o", path("mix.wav"), "--stems", path("stems")});
    EXPECT_EQ(renamed.wait(), 1);
    const std::string err = renamed.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("holds 02-voice.wav, named like a stem this render does not make"),
              std::string::npos)
        << err;
    EXPECT_EQ(readText(path("stems/02-voice.wav")), oldVoice);
    EXPECT_EQ(readText(path("mix.wav")), oldMix);
    EXPECT_EQ(names(dir_ / "stems"),
              (std::vector<std::string>{"01-kick.wav", "02-voice.wav", "1-take.wav", "notes.txt"}));

    // Once the user removes it, the folder holds exactly this render's stems.
    fs::remove(dir_ / "stems/02-voice.wav");
    ProgramRun again =
        song({"render", path("beat.song"), "-o", path("mix.wav"), "--stems", path("stems")});
    EXPECT_EQ(again.wait(), 0) << again.err();
    EXPECT_EQ(names(dir_ / "stems"),
              (std::vector<std::string>{"01-kick.wav", "02-vox.wav", "1-take.wav", "notes.txt"}));
    EXPECT_EQ(readText(path("stems/notes.txt")), "mine");

    // The mix may lie in the stem folder, but not as one of the stems.
    ProgramRun inside =
        song({"render", path("beat.song"), "-o", path("stems/mix.wav"), "--stems", path("stems")});
    EXPECT_EQ(inside.wait(), 0) << inside.err();
    ProgramRun stem = song(
        {"render", path("beat.song"), "-o", path("stems/02-vox.wav"), "--stems", path("stems")});
    EXPECT_EQ(stem.wait(), 1);
    EXPECT_NE(stem.err().find("is also the stem of channel 2"), std::string::npos) << stem.err();
}

TEST_F(SongFiles, SignalsLeaveThePreviousOutput)
{
    // The show's song takes long enough to render to be stopped part-way.
    fs::create_directory(dir_ / "stems");
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(path("out.wav")) << "previous";
        ProgramRun run = song({"render", KORVO_SHOW_SONG, "--bank", KORVO_SOUNDBANK_PATH, "-o",
                               path("out.wav"), "--stems", path("stems")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool writing = false;
        while (!writing && run.running() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(dir_))
                if (entry.path().filename().string().rfind(".out.wav.", 0) == 0 &&
                    fs::file_size(entry.path()) > 100000)
                    writing = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(writing) << run.err();
        run.signal(signal);
        EXPECT_EQ(run.wait(), 128 + signal);
        EXPECT_EQ(readText(path("out.wav")), "previous");
        EXPECT_EQ(names(dir_),
                  (std::vector<std::string>{"out.wav", "song.err", "song.song", "stems"}));
        EXPECT_TRUE(fs::is_empty(dir_ / "stems"));
    }
}

}  // namespace
}  // namespace korvo

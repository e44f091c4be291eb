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

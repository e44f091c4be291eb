// korvo's jobs and the files they name: inputs that are not files are one
// line and exit 2 (never a crash or an endless read), an output that is an
// input or cannot be written is refused before any work, and a writing job
// ended by a signal leaves the previous file intact and nothing beside it,
// except Ctrl-C in --wav and --render, which finishes a valid, shorter file
// and exits 130. What SIGKILL leaves the next run of that output removes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/byte_order.h"
#include "tests/platform/program_run.h"
#include "tests/temp_folder.h"
#include "tests/text_files.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readText;
using testing::writeText;

class KorvoFiles : public testing::TempFolderTest {
protected:
    // The size of the temporary file beside `target`, -1 while there is none.
    std::int64_t temporarySize(const std::string& target) const
    {
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("." + target + ".", 0) == 0)
                return static_cast<std::int64_t>(fs::file_size(entry.path()));
        }
        return -1;
    }
    // Waits until the temporary file beside `target` holds `bytes`; false when
    // the program ends or takes too long first.
    bool waitForTemporary(const ProgramRun& run, const std::string& target, std::int64_t bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline && run.running()) {
            if (temporarySize(target) >= bytes) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    ProgramRun korvo(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> args = {KORVO_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return ProgramRun(args, path("korvo.err"));
    }
};

int lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(KorvoFiles, InputsThatAreNotFilesAreOneLineAndStatus2)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    const std::string wav = path("out.wav");
    const std::vector<std::vector<std::string>> cases = {
        {"--wav", wav, "--song", path("folder")},
        {"--wav", wav, "--song", path("fifo")},
        {"--wav", wav, "--song", "/dev/zero"},
        {"--wav", wav, "--soundbank", path("folder")},
        {"--wav", wav, "--soundbank", path("fifo")},
        {"--render", path("out.mp4"), "--song", path("folder")},
        {"--render", path("out.mp4"), "--soundbank", "/dev/zero"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[1] + " " + arguments[3]);
        ProgramRun run = korvo(arguments);
        EXPECT_EQ(run.wait(60), 2);
        const std::string err = run.err();
        EXPECT_EQ(lines(err), 1) << err;
        EXPECT_NE(err.find("not a file"), std::string::npos) << err;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "folder", "korvo.err"}));
}

TEST_F(KorvoFiles, OutputsThatAreInputsOrUnwritableAreRefusedFirst)
{
    writeText(path("song.mvm"), "not touched");
    fs::create_directory(dir_ / "folder");
    fs::create_directory(dir_ / "sub");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"--wav", path("song.mvm"), "--song", path("song.mvm")}, 2, "destroy the input"},
        {{"--wav", path("sub/../song.mvm"), "--song", path("song.mvm")}, 2, "destroy the input"},
        {{"--wav", path("song.mvm"), "--soundbank", path("song.mvm")}, 2, "destroy the input"},
        {{"--render", path("song.mvm"), "--song", path("song.mvm")}, 2, "destroy the input"},
        {{"--wav", path("folder")}, 1, "it is a directory"},
        {{"--wav", path("none/out.wav")}, 1, "does not exist"},
        {{"--render", path("folder")}, 1, "it is a directory"},
        {{"--render", "/dev/null"}, 1, "it is a character device"},
        {{"--frame", "0", "--png", path("folder")}, 1, "it is a directory"},
        {{"--frame", "0", "--png", path("none/out.png")}, 1, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        ProgramRun run = korvo(c.arguments);
        // Refused before the song is rendered or the renderer is created:
        // well within the time a render of the song would take.
        EXPECT_EQ(run.wait(30), c.status);
        const std::string err = run.err();
        EXPECT_EQ(lines(err), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(readText(path("song.mvm")), "not touched");
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "korvo.err", "song.mvm", "sub"}));
}

// The files a job reads without naming them are no outputs either: the
// sample files song text reads, and the default sound bank beside the
// program (the Windows zip's layout). Refused before anything is written.
TEST_F(KorvoFiles, UnnamedInputsAreNoOutputs)
{
    // A 16-bit mono WAV of 1000 frames, read by the song text below (under
    // names that --png and --render would otherwise take).
    std::string wav = "RIFF";
    auto le = [&wav](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    le(36 + 2000, 4);
    wav += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(2000, 4);
    for (int i = 0; i < 1000; ++i) le(i / 40 % 2 ? 0x1000 : 0xF000, 2);
    writeText(path("kick.png"), wav);
    writeText(path("voice.mp4"), wav);
    writeText(path("beat.song"),
              "tempo 170\nlength 16\nchannel kick DrumSampler\n  slot 0 k file \"kick.png\"\n"
              "  hits k \"x...x...\"\nend\nchannel voice GrainSampler\n"
              "  sample pcm file \"voice.mp4\"\n  0 C-4\nend\n"
              "route kick -> master 255\nroute voice -> master 255\n");
    fs::create_directory(dir_ / "bin");
    fs::copy_file(KORVO_BINARY, dir_ / "bin/korvo");
    writeText(path("bin/korvo-soundbank.bin"), "the bank");
    writeText(path("korvo.err"), "");
    const std::string beat = path("beat.song");
    const std::vector<std::vector<std::string>> cases = {
        {"--wav", path("kick.png"), "--song", beat},
        {"--wav", path("bin/../voice.mp4"), "--song", beat},
        {"--render", path("voice.mp4"), "--song", beat},
        {"--frame", "0", "--png", path("kick.png"), "--song", beat},
        {"--wav", path("bin/korvo-soundbank.bin")},
        {"--wav", path("bin/korvo-soundbank.bin"), "--song", beat},
        {"--render", path("bin/korvo-soundbank.bin")},
    };
    const std::vector<std::string> before = names();
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        std::vector<std::string> args = {path("bin/korvo")};
        args.insert(args.end(), arguments.begin(), arguments.end());
        ProgramRun run(args, path("korvo.err"));
        EXPECT_EQ(run.wait(30), 2);
        const std::string err = run.err();
        EXPECT_EQ(lines(err), 1) << err;
        EXPECT_NE(err.find("destroy the input"), std::string::npos) << err;
        EXPECT_EQ(names(), before);
    }
    EXPECT_EQ(readText(path("kick.png")), wav);
    EXPECT_EQ(readText(path("voice.mp4")), wav);
    EXPECT_EQ(readText(path("bin/korvo-soundbank.bin")), "the bank");
}

// The frames in the data chunk of a 16-bit stereo WAV whose header must
// agree with the file's size.
std::int64_t wavFrames(const std::string& path)
{
    const std::string bytes = readText(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return -1;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint32_t data = loadLe32(p + 40);
    if (loadLe32(p + 4) != 36 + data || data + 44 != bytes.size()) return -1;
    return data / 4;
}

TEST_F(KorvoFiles, WavSpanAndInterruption)
{
    // --from and --to: exactly that span.
    {
        ProgramRun run = korvo({"--wav", path("span.wav"), "--from", "1000", "--to", "1500"});
        EXPECT_EQ(run.wait(), 0) << run.err();
        EXPECT_EQ(wavFrames(path("span.wav")), 22050);
        // The speed is over the music rendered before the span too, and says so.
        EXPECT_NE(
            run.err().find("wrote " + path("span.wav") + ": 0.5 s of music (1.0 to 1.5 s) in "),
            std::string::npos)
            << run.err();
        EXPECT_NE(run.err().find(", 1.5 s rendered from the song's start ("), std::string::npos)
            << run.err();
    }
    // SIGTERM part-way: the previous file stays, nothing else is left.
    writeText(path("out.wav"), "previous");
    {
        ProgramRun run = korvo({"--wav", path("out.wav")});
        ASSERT_TRUE(waitForTemporary(run, "out.wav", 100000)) << run.err();
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 143);
    }
    EXPECT_EQ(readText(path("out.wav")), "previous");
    EXPECT_EQ(names(), (std::vector<std::string>{"korvo.err", "out.wav", "span.wav"}));
    // Ctrl-C: a valid, shorter WAV and status 130.
    {
        ProgramRun run = korvo({"--wav", path("out.wav")});
        ASSERT_TRUE(waitForTemporary(run, "out.wav", 100000)) << run.err();
        run.signal(SIGINT);
        EXPECT_EQ(run.wait(), 130);
        EXPECT_NE(run.err().find("interrupted"), std::string::npos) << run.err();
    }
    const std::int64_t frames = wavFrames(path("out.wav"));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 172 * 44100);
    EXPECT_EQ(names(), (std::vector<std::string>{"korvo.err", "out.wav", "span.wav"}));
}

TEST_F(KorvoFiles, RenderInterruption)
{
    const std::vector<std::string> capture = {"--render", path("out.mp4"), "--size",
                                              "128x72",   "--fps",         "10"};
    // SIGTERM, SIGQUIT, and SIGPIPE (`korvo --render ... 2>&1 | head -1`):
    // the previous file stays, no partial file.
    writeText(path("out.mp4"), "previous");
    rlimit noCore{0, 0};  // SIGQUIT dumps no core
    setrlimit(RLIMIT_CORE, &noCore);
    for (int signal : {SIGTERM, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        {
            ProgramRun run = korvo(capture);
            // FFmpeg writes in 32 KiB pieces: frames are being encoded.
            ASSERT_TRUE(waitForTemporary(run, "out.mp4", 32768)) << run.err();
            run.signal(signal);
            EXPECT_EQ(run.wait(), 128 + signal);
        }
        EXPECT_EQ(readText(path("out.mp4")), "previous");
        EXPECT_EQ(names(), (std::vector<std::string>{"korvo.err", "out.mp4"}));
    }
    // SIGKILL leaves the temporary; the next render of the same file removes it.
    {
        ProgramRun run = korvo(capture);
        ASSERT_TRUE(waitForTemporary(run, "out.mp4", 32768)) << run.err();
        run.signal(SIGKILL);
        EXPECT_EQ(run.wait(), 128 + SIGKILL);
    }
    EXPECT_EQ(names().size(), 3u);
    {
        ProgramRun run =
            korvo({"--render", path("out.mp4"), "--size", "128x72", "--fps", "10", "--to", "500"});
        EXPECT_EQ(run.wait(), 0) << run.err();
    }
    EXPECT_EQ(readText(path("out.mp4")).compare(4, 4, "ftyp"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"korvo.err", "out.mp4"}));
    writeText(path("out.mp4"), "previous");
    // Ctrl-C: a shorter video in place and status 130.
    {
        ProgramRun run = korvo(capture);
        ASSERT_TRUE(waitForTemporary(run, "out.mp4", 32768)) << run.err();
        run.signal(SIGINT);
        EXPECT_EQ(run.wait(), 130);
        EXPECT_NE(run.err().find("interrupted; wrote the first"), std::string::npos) << run.err();
    }
    const std::string video = readText(path("out.mp4"));
    EXPECT_GT(video.size(), 32768u);
    EXPECT_EQ(video.compare(4, 4, "ftyp"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"korvo.err", "out.mp4"}));
}

}  // namespace
}  // namespace korvo

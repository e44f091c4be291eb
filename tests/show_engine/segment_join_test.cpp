// A span rendered as segments by separate korvo processes and joined is the
// same video as one --render of the span: frames, duration, streams and
// timestamps; pictures within encoding noise; the music the same. Segments
// out of order are put in order; a missing one is named with the command
// that makes it; files that are not whole segments of one capture are refused
// in one line, and the join then leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/capture/media_probe.h"
#include "tests/platform/program_run.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

// 21.5 s to 23.5 s at 30 fps: 60 frames around the cut from scene 1 to
// scene 2 at 22,588 ms; 3 segments of 20 frames, the second across the cut.
const std::vector<std::string> kSpan = {"--size", "320x180", "--fps", "30",
                                        "--from", "21500",   "--to",  "23500"};
constexpr int kFrames = 60;

// Timestamps and layout of a file's streams.
struct Layout {
    std::vector<std::string> streams;    // "video h264 320x180", "audio aac 44100 2"
    std::vector<std::int64_t> videoPts;  // in 1/fps units, in presentation order
    double duration = 0;
};

Layout layout(const std::string& path)
{
    Layout l;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return l;
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        std::string text = av_get_media_type_string(p->codec_type);
        text += std::string(" ") + avcodec_get_name(p->codec_id);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO)
            text += " " + std::to_string(p->width) + "x" + std::to_string(p->height);
        else
            text += " " + std::to_string(p->sample_rate) + " " +
                    std::to_string(p->ch_layout.nb_channels);
        l.streams.push_back(text);
    }
    l.duration = double(format->duration) / AV_TIME_BASE;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* s = format->streams[packet->stream_index];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            l.videoPts.push_back(av_rescale_q(packet->pts, s->time_base, AVRational{1, 30}));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    // Packets come in decoding order, which differs where the encoder chose
    // other frame types (at segment boundaries).
    std::sort(l.videoPts.begin(), l.videoPts.end());
    return l;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SegmentJoin : public ::testing::Test {
protected:
    // The renders and the join of the segments in order are shared by the
    // tests: one folder for the suite.
    static void SetUpTestSuite()
    {
        dir_ = fs::path(::testing::TempDir()) / ("korvo_segment_join_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::vector<std::string> whole = {"--render", path("whole.mp4")};
        whole.insert(whole.end(), kSpan.begin(), kSpan.end());
        wholeStatus_ = run(whole);
        for (int k = 0; k < 3; ++k) segmentStatus_[k] = renderSegment(k, path(part(k)));
        joinStatus_ = join(path("joined.mp4"), {part(0), part(1), part(2)}, &joinErr_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    static std::string part(int k) { return "part-" + std::to_string(k) + ".mp4"; }

    static int run(const std::vector<std::string>& arguments, std::string* err = nullptr)
    {
        std::vector<std::string> args = {KORVO_BINARY};
        args.insert(args.end(), arguments.begin(), arguments.end());
        ProgramRun program(args, path("korvo.err"));
        const int status = program.wait(600);
        if (err != nullptr) *err = program.err();
        fs::remove(path("korvo.err"));
        return status;
    }
    static int renderSegment(int k, const std::string& file)
    {
        std::vector<std::string> args = {"--render", file, "--segment", std::to_string(k) + "/3"};
        args.insert(args.end(), kSpan.begin(), kSpan.end());
        return run(args);
    }
    static int join(const std::string& out, const std::vector<std::string>& parts,
                    std::string* err = nullptr)
    {
        std::vector<std::string> args = {"--join", out};
        for (const std::string& p : parts) args.push_back(path(p));
        return run(args, err);
    }
    // What the folder holds besides the expected files: nothing is left behind.
    static std::vector<std::string> names()
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir_))
            all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }

    void SetUp() override
    {
        ASSERT_EQ(wholeStatus_, 0);
        for (int status : segmentStatus_) ASSERT_EQ(status, 0);
    }

    static fs::path dir_;
    static int wholeStatus_;
    static int segmentStatus_[3];
    static int joinStatus_;
    static std::string joinErr_;
};

fs::path SegmentJoin::dir_;
int SegmentJoin::wholeStatus_ = -1;
int SegmentJoin::segmentStatus_[3] = {-1, -1, -1};
int SegmentJoin::joinStatus_ = -1;
std::string SegmentJoin::joinErr_;

TEST_F(SegmentJoin, SegmentsAreVideoOnlyRunsOfTheSpan)
{
    std::size_t frames = 0;
    for (int k = 0; k < 3; ++k) {
        const Layout l = layout(path(part(k)));
        EXPECT_EQ(l.streams, (std::vector<std::string>{"video h264 320x180"}));
        ASSERT_EQ(l.videoPts.size(), 20u);
        // Each starts at its own time 0 (the join rebases it).
        EXPECT_EQ(*std::min_element(l.videoPts.begin(), l.videoPts.end()), 0);
        // A closed GOP from the first frame: every frame decodes on its own.
        EXPECT_EQ(probe(path(part(k))).frames.size(), 20u);
        frames += l.videoPts.size();
    }
    EXPECT_EQ(frames, std::size_t(kFrames));
}

TEST_F(SegmentJoin, TheJoinIsTheSingleRender)
{
    ASSERT_EQ(joinStatus_, 0) << joinErr_;
    const Layout whole = layout(path("whole.mp4"));
    const Layout joined = layout(path("joined.mp4"));
    EXPECT_EQ(joined.streams, whole.streams);
    EXPECT_EQ(joined.streams,
              (std::vector<std::string>{"video h264 320x180", "audio aac 44100 2"}));
    EXPECT_EQ(joined.videoPts, whole.videoPts);
    ASSERT_EQ(joined.videoPts.size(), std::size_t(kFrames));
    EXPECT_NEAR(joined.duration, whole.duration, 0.001);

    const Probe a = probe(path("whole.mp4"));
    const Probe b = probe(path("joined.mp4"));
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(b.videoSeconds, a.videoSeconds);
    ASSERT_EQ(a.frames.size(), std::size_t(kFrames));
    ASSERT_EQ(b.frames.size(), a.frames.size());
    // The pictures differ only by how the encoder treated them: it decides
    // each frame with the frames after it in view, which differ near a
    // segment's end. Two encodings of the same pictures of this span (film
    // noise, fades) measure 38 to 46 dB per frame apart, 44 on average.
    double worst = 99, sum = 0;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const double p = psnr(a.frames[i], b.frames[i]);
        worst = std::min(worst, p);
        sum += std::min(p, 60.0);
        EXPECT_GE(p, 37.0) << "frame " << i;
    }
    EXPECT_GE(sum / double(a.frames.size()), 42.0);
    RecordProperty("worst_psnr_db", std::to_string(worst));
    // Up to where the encoder's view first differs (well into segment 0), the
    // decoded frames are the same, bit for bit.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(a.frames[i], b.frames[i]) << "frame " << i;

    // The same music through the same encoder: equal within codec noise, with
    // no gap or click at the segment boundaries (a shift of one sample would
    // be far above this).
    ASSERT_EQ(b.audio.size(), a.audio.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < a.audio.size(); ++i) {
        signal += double(a.audio[i]) * a.audio[i];
        noise += double(a.audio[i] - b.audio[i]) * (a.audio[i] - b.audio[i]);
    }
    ASSERT_GT(signal, 0);
    EXPECT_LT(noise, signal * 1e-6) << "signal " << signal << " noise " << noise;
}

TEST_F(SegmentJoin, SegmentsInAnyOrderGiveTheSameFile)
{
    ASSERT_EQ(joinStatus_, 0) << joinErr_;
    std::string err;
    ASSERT_EQ(join(path("shuffled.mp4"), {part(2), part(0), part(1)}, &err), 0) << err;
    EXPECT_EQ(readBytes(path("shuffled.mp4")), readBytes(path("joined.mp4")));
}

TEST_F(SegmentJoin, AMissingSegmentIsNamedWithTheCommandThatMakesIt)
{
    const fs::path spare = dir_ / "spare";
    fs::create_directories(spare);
    fs::copy_file(path(part(0)), spare / part(0));
    fs::copy_file(path(part(2)), spare / part(2));
    std::string err;
    const std::string out = (spare / "out.mp4").string();
    std::vector<std::string> args = {"--join", out, (spare / part(2)).string(),
                                     (spare / part(0)).string()};
    EXPECT_EQ(run(args, &err), 1);
    const std::string command = "korvo --render " + (spare / part(1)).string() +
                                " --segment 1/3 --size 320x180 --fps 30 --from 21500 --to 23500";
    EXPECT_EQ(err, "korvo: segment 1/3 is missing; make it with: " + command + "\n");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(std::distance(fs::directory_iterator(spare), fs::directory_iterator()), 2);

    // That very command (with this build's korvo) makes the segment the join wants.
    std::vector<std::string> words;
    std::istringstream split(command.substr(std::string("korvo ").size()));
    for (std::string w; split >> w;) words.push_back(w);
    ASSERT_EQ(run(words, &err), 0) << err;
    args.push_back((spare / part(1)).string());
    ASSERT_EQ(run(args, &err), 0) << err;
    EXPECT_EQ(layout(out).videoPts.size(), std::size_t(kFrames));
    fs::remove_all(spare);
}

TEST_F(SegmentJoin, FilesThatAreNotWholeSegmentsOfOneCaptureAreRefused)
{
    // Truncated copies (the last frame a byte short, or a few bytes, up to a
    // third of the file gone), a foreign MP4 (the single render), a text
    // file, one segment twice, and a segment of another capture (another
    // frame rate).
    const std::string bytes = readBytes(path(part(1)));
    std::vector<std::string> cuts;
    for (std::size_t cut :
         {std::size_t(1), std::size_t(8), std::size_t(95), std::size_t(595), bytes.size() / 3}) {
        cuts.push_back("cut-" + std::to_string(cut) + ".mp4");
        std::ofstream(path(cuts.back()), std::ios::binary) << bytes.substr(0, bytes.size() - cut);
    }
    std::ofstream(path("notes.txt")) << "not a video\n";
    std::vector<std::string> other = {"--render", path("other.mp4"), "--segment", "1/3",
                                      "--size",   "320x180",         "--fps",     "10",
                                      "--from",   "21500",           "--to",      "23500"};
    ASSERT_EQ(run(other), 0);
    struct Case {
        std::vector<std::string> parts;
        std::string message;
    };
    std::vector<Case> cases;
    for (const std::string& cut : cuts)
        cases.push_back({{part(0), cut, part(2)}, path(cut) + ": truncated"});
    const Case others[] = {
        {{part(0), "whole.mp4", part(2)}, path("whole.mp4") + ": not a korvo segment"},
        {{part(0), "notes.txt", part(2)}, path("notes.txt") + ": not a readable MP4"},
        {{part(0), part(1), part(1), part(2)},
         path(part(1)) + ": segment 1/3 again (also " + path(part(1)) + ")"},
        {{part(0), "other.mp4", part(2)},
         path("other.mp4") + ": made with other settings than " + path(part(0)) +
             " (10 fps, not 30)"},
        {{part(0), "nothing-here.mp4"}, path("nothing-here.mp4") + ": no such file"},
    };
    cases.insert(cases.end(), std::begin(others), std::end(others));
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string err;
        EXPECT_EQ(join(path("bad.mp4"), c.parts, &err), 1);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("korvo: " + c.message, 0), 0u) << err;
        EXPECT_EQ(names(), before);
    }
}

}  // namespace
}  // namespace korvo

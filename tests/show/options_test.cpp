#include "show/options.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvo {
namespace {

ParseResult parse(std::initializer_list<const char*> words, Options& options)
{
    std::vector<const char*> argv = {"korvo"};
    argv.insert(argv.end(), words);
    return parseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(Options, FlagsAndErrors)
{
    Options o;
    EXPECT_TRUE(parse({"--help"}, o).ok);
    EXPECT_TRUE(o.help);
    Options v;
    EXPECT_TRUE(parse({"--version"}, v).ok);
    EXPECT_TRUE(v.version);

    Options bad;
    ParseResult r = parse({"--bogus"}, bad);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("--bogus"), std::string::npos);
    EXPECT_FALSE(parse({"--help=yes"}, bad).ok);
}

TEST(Options, UsageListsEveryOption)
{
    std::string usage = usageText();
    EXPECT_NE(usage.find("--help"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

TEST(Options, ShowAndCaptureOptions)
{
    Options o;
    ParseResult r = parse(
        {"--render", "out.mp4", "--size", "320x180", "--fps=30", "--from", "1000", "--to", "3000"},
        o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(o.renderPath, "out.mp4");
    EXPECT_TRUE(o.sizeGiven);
    EXPECT_EQ(o.width, 320u);
    EXPECT_EQ(o.height, 180u);
    EXPECT_EQ(o.fps, 30u);
    EXPECT_EQ(o.fromMs, 1000u);
    EXPECT_EQ(o.toMs, 3000u);
    Options w;
    ASSERT_TRUE(parse({"--windowed", "--size", "320x180"}, w).ok);
    EXPECT_EQ(w.windowStyle, 0);

    Options f;
    ASSERT_TRUE(parse({"--frame", "31000", "--png", "a.png"}, f).ok);
    EXPECT_TRUE(f.frame);
    EXPECT_EQ(f.frameMs, 31000u);
    Options d;
    ASSERT_TRUE(parse({}, d).ok);
    EXPECT_EQ(d.fps, 60u);
    EXPECT_EQ(d.toMs, 172000u);
    EXPECT_EQ(d.windowStyle, -1);
}

TEST(Options, BadValuesAreOneLineErrors)
{
    const std::vector<std::vector<const char*>> bad = {
        {"--size", "1280"},
        {"--size", "0x0"},
        {"--size", "12x9000000"},
        {"--size", "axb"},
        {"--fps", "0"},
        {"--fps", "-3"},
        {"--fps", "30fps"},
        {"--from", "5000", "--to", "5000"},
        {"--to", "999999"},
        {"--frame", "100"},
        {"--png", "x.png"},
        {"--windowed", "--borderless"},
        {"--frame", "1", "--png", "a", "--render", "b"},
        {"--render"},
    };
    for (const auto& words : bad) {
        std::vector<const char*> argv = {"korvo"};
        argv.insert(argv.end(), words.begin(), words.end());
        Options o;
        ParseResult r = parseOptions(int(argv.size()), argv.data(), o);
        EXPECT_FALSE(r.ok) << words[0];
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_FALSE(r.error.empty());
    }
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

ParseResult parseWords(const std::vector<std::string>& words, Options& options)
{
    std::vector<const char*> argv = {"korvo"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

// Parses and, for the show, resolves with or without a display, as main does.
ParseResult parseAndResolve(const std::vector<std::string>& words, bool display, Options& o)
{
    ParseResult r = parseWords(words, o);
    if (r.ok) r = resolveShowJob(o, display);
    return r;
}

TEST(Options, ShortFormsOfHelpAndVersion)
{
    Options h, v;
    ASSERT_TRUE(parse({"-h"}, h).ok);
    EXPECT_TRUE(h.help);
    ASSERT_TRUE(parse({"-V"}, v).ok);
    EXPECT_TRUE(v.version);
    // --help wins over the checks of a job (but not over unknown words).
    Options o;
    EXPECT_TRUE(parse({"--wav", "a.wav", "--fps", "30", "-h"}, o).ok);
    EXPECT_FALSE(parse({"-h", "--bogus"}, o).ok);
    usageText();
    EXPECT_NE(usageText().find("-h, --help"), std::string::npos);
    EXPECT_NE(usageText().find("-V, --version"), std::string::npos);
}

TEST(Options, UsageErrorsSayWhatIsWrongInOneLine)
{
    struct Case {
        std::vector<std::string> words;
        const char* expected;  // part of the error line
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"song.mvm"}, "unexpected argument 'song.mvm'"},
        {{"--windowed=yes"}, "option --windowed takes no value"},
        {{"--render"}, "option --render needs FILE"},
        {{"--png", "--size", "640x360", "--frame", "0"}, "option --png needs FILE before '--size'"},
        {{"--frame", "0", "--png", "--size", "640x360"}, "goes as --png=VALUE"},
        {{"--song", "-h"}, "option --song needs SONG before '-h'"},
        {{"--song", "--"}, "option --song needs SONG before '--'"},
        {{"--fps", "-3"}, "option --fps needs a whole number from 1 to 240"},
        {{"--size", "16x15"}, "each 16 to 16384"},
        {{"--size", "16385x100"}, "each 16 to 16384"},
        {{"--wav", "a", "--render", "b"}, "give only one of --frame, --render, --wav and --join"},
        {{"--join", "a", "b", "--render", "c"}, "give only one of"},
        {{"--frame", "5"}, "--frame needs --png FILE"},
        {{"--from", "3000", "--to", "2000", "--render", "a.mp4"}, "--from must be earlier"},
        // A repeated option would silently take the last value.
        {{"--render", "a.mp4", "--from", "1000", "--from", "2000"}, "option --from is given twice"},
        {{"--wav", "a.wav", "--wav=b.wav"}, "option --wav is given twice"},
        {{"--windowed", "--windowed"}, "option --windowed is given twice"},
        {{"-h", "--help"}, "option --help is given twice"},
        {{"--song", "a", "--wav", "a.wav", "--song", "b"}, "option --song is given twice"},
    };
    for (const Case& c : cases) {
        Options o;
        ParseResult r = parseWords(c.words, o);
        EXPECT_FALSE(r.ok) << c.words[0];
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("usage:"), std::string::npos) << r.error;
    }
}

TEST(Options, ValuesThatStartWithADashNeedTheEqualsFormOrOneDash)
{
    struct Case {
        std::vector<std::string> words;
        std::string png;
    };
    const Case cases[] = {
        {{"--frame", "0", "--png=--weird"}, "--weird"},
        {{"--frame", "0", "--png", "./-x.png"}, "./-x.png"},
        {{"--frame", "0", "--png", "-x.png"}, "-x.png"},
        {{"--frame", "0", "--png=-h"}, "-h"},
        {{"--frame", "0", "--png=a=b.png"}, "a=b.png"},
    };
    for (const Case& c : cases) {
        Options o;
        ParseResult r = parseWords(c.words, o);
        ASSERT_TRUE(r.ok) << c.png << ": " << r.error;
        EXPECT_EQ(o.pngPath, c.png);
    }
    Options s;
    ASSERT_TRUE(parseWords({"--song=--x.song"}, s).ok);
    EXPECT_EQ(s.songPath, "--x.song");
}

// Builds the words of a job ("show" resolves with or without a display).
struct JobWords {
    const char* label;  // as the usage's [...] lists name it
    std::vector<std::string> words;
    bool display;
    Job job;
};

const JobWords kJobs[] = {
    {"frame", {"--frame", "1000", "--png", "a.png"}, false, Job::Frame},
    {"render", {"--render", "a.mp4"}, false, Job::Render},
    {"wav", {"--wav", "a.wav"}, false, Job::Wav},
    {"join", {"--join", "a.mp4", "a0.mp4", "a1.mp4"}, false, Job::Join},
    {"show", {}, true, Job::Live},
    {"capture", {}, false, Job::Capture},
};

// Parses and, for the show, resolves as main does.
ParseResult parseJob(const JobWords& job, const std::vector<std::string>& extra, Options& o)
{
    std::vector<std::string> words = job.words;
    words.insert(words.end(), extra.begin(), extra.end());
    return parseAndResolve(words, job.display, o);
}

// The jobs the usage says an option applies to: its [...] list, or every job.
std::string usageJobs(const std::string& option)
{
    const std::string usage = usageText();
    std::size_t at = usage.find("\n  " + option + " ");
    if (at == std::string::npos) return {};
    std::size_t end = std::min(usage.find("\n  -", at + 1), usage.find("\n\n", at + 1));
    std::string entry = usage.substr(at, end - at);
    std::size_t open = entry.rfind('[');
    return open == std::string::npos ? "frame, render, wav, join, show, capture"
                                     : entry.substr(open, entry.find(']', open) - open);
}

TEST(Options, EachOptionAppliesToTheJobsTheUsageNames)
{
    const std::vector<std::vector<std::string>> options = {
        {"--song", "s.song"}, {"--soundbank", "b.bin"}, {"--size", "640x360"}, {"--fps", "30"},
        {"--from", "1000"},   {"--to", "2000"},         {"--windowed"},        {"--fullscreen"},
        {"--borderless"},     {"--no-dialog"},          {"--segment", "0/2"},
    };
    for (const auto& option : options) {
        const std::string jobs = usageJobs(option[0]);
        ASSERT_FALSE(jobs.empty()) << option[0];
        for (const JobWords& job : kJobs) {
            Options o;
            ParseResult r = parseJob(job, option, o);
            // Without a display an option of the live show only asks for the
            // live show (whose window then fails), not for a capture.
            const bool asksForLive = job.job == Job::Capture && jobs == "[show";
            const bool listed = jobs.find(job.label) != std::string::npos || asksForLive;
            EXPECT_EQ(r.ok, listed) << option[0] << " with " << job.label << ": " << r.error;
            if (r.ok) {
                EXPECT_EQ(o.job, asksForLive ? Job::Live : job.job)
                    << option[0] << " with " << job.label;
            } else {
                EXPECT_NE(r.error.find("option " + option[0] + " does not apply to"),
                          std::string::npos)
                    << r.error;
                EXPECT_EQ(r.error.find('\n'), std::string::npos);
            }
        }
    }
}

TEST(Options, OptionsThatDoNotApplyAreRefusedNamingTheJobsTheyApplyTo)
{
    struct Case {
        std::vector<std::string> words;
        bool display;
        const char* expected;
    };
    const Case cases[] = {
        {{"--wav", "out.wav", "--fps", "30"},
         false,
         "option --fps does not apply to --wav (only to --render and the capture without a "
         "display)"},
        {{"--frame", "0", "--png", "x.png", "--fps", "30"},
         false,
         "option --fps does not apply to --frame"},
        {{"--windowed", "--fps", "5"}, false, "option --fps does not apply to the live show"},
        {{"--fps", "5"}, true, "option --fps does not apply to the live show"},
        {{"--wav", "a.wav", "--loop"}, false, "option --loop does not apply to --wav"},
        {{"--loop"}, false, "option --loop does not apply to the capture without a display"},
        {{"--render", "a.mp4", "--no-dialog"},
         false,
         "option --no-dialog does not apply to --render"},
        {{"--wav", "a.wav", "--size", "640x360"}, false, "option --size does not apply to --wav"},
        {{"--frame", "0", "--png", "x.png", "--to", "100"},
         false,
         "option --to does not apply to --frame"},
    };
    for (const Case& c : cases) {
        Options o;
        ParseResult r = parseAndResolve(c.words, c.display, o);
        EXPECT_FALSE(r.ok) << c.expected;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
}

// The live show plays a span and may loop it; --loop alone does not ask for
// a window, so without a display it is refused with the capture.
TEST(Options, TheLiveShowTakesASpanAndLoop)
{
    Options o;
    ParseResult r = parseAndResolve({"--windowed", "--from", "75000", "--to", "80000", "--loop"},
                                    false, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(o.job, Job::Live);
    EXPECT_EQ(o.fromMs, 75000u);
    EXPECT_EQ(o.toMs, 80000u);
    EXPECT_TRUE(o.loop);
    Options d;
    r = parseAndResolve({"--from", "1000"}, true, d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(d.job, Job::Live);
    EXPECT_FALSE(d.loop);
    EXPECT_EQ(d.toMs, 172000u);
}

TEST(Options, TheShowIsLiveWithADisplayOrAWindowAskedForElseACapture)
{
    struct Case {
        std::vector<std::string> words;
        bool display;
        Job job;
        std::uint32_t width, height, fps;
    };
    const Case cases[] = {
        {{}, true, Job::Live, 1920, 1080, 60},
        {{}, false, Job::Capture, 640, 360, 30},
        {{"--size", "1280x720", "--fps", "24"}, false, Job::Capture, 1280, 720, 24},
        {{"--windowed"}, false, Job::Live, 1920, 1080, 60},
        {{"--no-dialog"}, false, Job::Live, 1920, 1080, 60},
        {{"--size", "641x361"}, true, Job::Live, 641, 361, 60},
    };
    for (const Case& c : cases) {
        Options o;
        ParseResult r = parseWords(c.words, o);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(o.job, Job::Show);
        r = resolveShowJob(o, c.display);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(o.job, c.job);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.fps, c.fps);
        EXPECT_EQ(o.renderPath, c.job == Job::Capture ? "korvo.mp4" : "");
    }
}

TEST(Options, SizesTheShowOrTheEncoderCannotTakeAreRefusedWithTheLimit)
{
    struct Case {
        std::vector<std::string> words;
        bool display;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {{"--frame", "0", "--png", "a.png", "--size", "7680x4320"}, false, true, ""},
        {{"--frame", "0", "--png", "a.png", "--size", "8192x8192"}, false, true, ""},
        {{"--frame", "0", "--png", "a.png", "--size", "16384x16384"},
         false,
         false,
         "--size 16384x16384 needs 13.5 GiB of GPU memory; the most is 4.0 GiB"},
        {{"--frame", "0", "--png", "a.png", "--size", "9000x9000"}, false, false, "the most is"},
        {{"--size", "16384x9216"}, true, false, "the most is 4.0 GiB"},
        {{"--render", "a.mp4", "--size", "16384x16"}, false, true, ""},
        {{"--frame", "0", "--png", "a.png", "--size", "641x361"}, false, true, ""},
        {{"--render", "a.mp4", "--size", "641x360"},
         false,
         false,
         "--render needs an even width and height for H.264, not 641x360"},
        {{"--render", "a.mp4", "--size", "640x17"}, false, false, "not 640x17"},
        {{"--size", "641x360"},
         false,
         false,
         "the capture without a display needs an even width and height"},
    };
    for (const Case& c : cases) {
        Options o;
        ParseResult r = parseAndResolve(c.words, c.display, o);
        EXPECT_EQ(r.ok, c.ok) << c.words.back() << ": " << r.error;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace korvo

namespace korvo {
namespace {

TEST(Options, SegmentsOfARender)
{
    struct Case {
        std::vector<std::string> words;
        const char* error;  // nullptr: accepted
        std::uint32_t k, n;
    };
    // 1000..3000 ms at 30 fps: 60 frames.
    const std::vector<std::string> span = {"--render", "a.mp4", "--fps", "30",
                                           "--from",   "1000",  "--to",  "3000"};
    const Case cases[] = {
        {{"--segment", "0/1"}, nullptr, 0, 1},
        {{"--segment", "2/3"}, nullptr, 2, 3},
        {{"--segment=59/60"}, nullptr, 59, 60},
        {{"--segment", "0/61"},
         "the span has only 60 frames at 30 fps, so N may be at most 60",
         0,
         0},
        {{"--segment", "3/3"}, "K counts from 0 and must be below N (0 to 2)", 0, 0},
        {{"--segment", "0/0"}, "N must be at least 1", 0, 0},
        {{"--segment", "1"}, "option --segment needs K/N", 0, 0},
        {{"--segment", "a/3"}, "option --segment needs K/N", 0, 0},
        {{"--segment", "1/"}, "option --segment needs K/N", 0, 0},
        {{"--segment", "-1/3"}, "option --segment needs K/N", 0, 0},
        {{"--segment", "1/3/4"}, "option --segment needs K/N", 0, 0},
        {{"--segment", "99999999999/3"}, "option --segment needs K/N", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = span;
        words.insert(words.end(), c.words.begin(), c.words.end());
        Options o;
        ParseResult r = parseAndResolve(words, false, o);
        SCOPED_TRACE(c.words.back());
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_TRUE(o.segmentGiven);
            EXPECT_EQ(o.segmentIndex, c.k);
            EXPECT_EQ(o.segmentCount, c.n);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }
    // The whole show at the default 60 fps has 10,320 frames.
    Options whole;
    ASSERT_TRUE(
        parseAndResolve({"--render", "a.mp4", "--segment", "10319/10320"}, false, whole).ok);
    Options tooMany;
    EXPECT_FALSE(parseAndResolve({"--render", "a.mp4", "--segment", "0/10321"}, false, tooMany).ok);
}

TEST(Options, JoinTakesTheSegmentsAfterItsOutput)
{
    Options o;
    ParseResult r =
        parseAndResolve({"--join", "out.mp4", "b.mp4", "--song", "s.song", "a.mp4"}, false, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(o.job, Job::Join);
    EXPECT_EQ(o.joinPath, "out.mp4");
    EXPECT_EQ(o.joinSegments, (std::vector<std::string>{"b.mp4", "a.mp4"}));
    EXPECT_EQ(o.songPath, "s.song");

    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    const Case cases[] = {
        {{"--join", "out.mp4"}, "--join needs the segment files after OUT"},
        {{"a.mp4", "--join", "out.mp4", "b.mp4"}, "unexpected argument 'a.mp4'"},
        {{"--join", "out.mp4", "a.mp4", "--size", "640x360"}, "option --size does not apply"},
        {{"--join", "out.mp4", "a.mp4", "--segment", "0/2"}, "option --segment does not apply"},
        {{"--wav", "a.wav", "b.wav"}, "unexpected argument 'b.wav'"},
    };
    for (const Case& c : cases) {
        Options bad;
        ParseResult refused = parseAndResolve(c.words, false, bad);
        EXPECT_FALSE(refused.ok) << c.error;
        EXPECT_NE(refused.error.find(c.error), std::string::npos) << refused.error;
    }
}

}  // namespace
}  // namespace korvo

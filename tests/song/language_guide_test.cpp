// The documents against what sounds: the DrumSynth table of LANGUAGE.md
// (frequencies and lengths) is checked against renders of the real device,
// and every song example in LANGUAGE.md and README.md compiles without
// warnings, plays every channel and clips neither in the mix nor in a stem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "synth/song_parser.h"
#include "tests/song/song_fixture.h"
#include "song/song_render.h"
#include "song/vocabulary.h"

namespace korvo::testing {
namespace {

std::string readDocument(const std::string& relative)
{
    std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/" + relative);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text under the heading line `heading` up to the next heading.
std::string section(const std::string& doc, const std::string& heading)
{
    const std::size_t at = doc.find("\n" + heading + "\n");
    if (at == std::string::npos) return {};
    const std::size_t from = at + heading.size() + 2;
    const std::size_t to = doc.find("\n#", from);
    return doc.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The Value column of the table row of `parameter`.
std::string tableValue(const std::string& table, const std::string& parameter)
{
    const std::size_t at = table.find("| `" + parameter + "` |");
    if (at == std::string::npos) return {};
    const std::size_t end = table.find('\n', at);
    std::string row = table.substr(at, end - at);
    row.pop_back();  // the closing '|'
    return row.substr(row.rfind('|') + 1);
}

// The first number that `pattern` captures in `text`; NaN without a match.
double captured(const std::string& text, const std::string& pattern, int group = 1)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return std::nan("");
    return std::stod(m[group].str());
}

struct Render {
    std::vector<std::vector<float>> channels;  // left, by channel 1, 2, ...
    song::RenderTotals totals;
    std::vector<float> channelPeak;  // both sides
    std::vector<std::string> names;
};

Render renderText(const std::string& text)
{
    Render out;
    song::CompileResult r = compileText(text);
    EXPECT_TRUE(r.ok) << r.errorText() << "\n" << text;
    for (const song::Diagnostic& d : r.diagnostics)
        if (d.warning) ADD_FAILURE() << d.text() << "\n" << text;
    if (!r.ok) return out;
    out.names = r.channelNames;
    SongParseResult parsed = parseSong(r.image);
    EXPECT_TRUE(parsed.sequencer) << parsed.error;
    if (!parsed.sequencer) return out;
    const int count = parsed.sequencer->channelCount();
    out.channels.resize(static_cast<std::size_t>(count - 1));
    out.channelPeak.assign(static_cast<std::size_t>(count - 1), 0.0f);
    out.totals = song::renderSong(*parsed.sequencer, [&](const Sequencer& seq, const float*,
                                                         const std::int16_t*, int frames) {
        for (int c = 1; c < count; ++c) {
            const float* b = seq.channel(c).buffer;
            auto& left = out.channels[static_cast<std::size_t>(c - 1)];
            float& peak = out.channelPeak[static_cast<std::size_t>(c - 1)];
            for (int i = 0; i < frames; ++i) {
                left.push_back(b[2 * i]);
                peak = std::max({peak, std::abs(b[2 * i]), std::abs(b[2 * i + 1])});
            }
        }
        return true;
    });
    return out;
}

// Seconds until the last sample that is not 0.
double soundingSeconds(const std::vector<float>& x)
{
    std::size_t last = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f) last = i + 1;
    return static_cast<double>(last) / 44100.0;
}

// One DrumSynth hit at row 0 of a two-second song, with `settings`.
std::vector<float> drumHit(const std::string& settings, const std::string& part)
{
    const Render r = renderText("tempo 120\nlength 16\nchannel d DrumSynth\n  set " + settings +
                                "\n  0 " + part + "=254\nend\nroute d -> master 128\n");
    return r.channels.empty() ? std::vector<float>{} : r.channels[0];
}

TEST(LanguageGuide, DrumSynthTableMatchesWhatSounds)
{
    const std::string table = section(readDocument("song/LANGUAGE.md"), "### DrumSynth");
    ASSERT_FALSE(table.empty());
    const std::string number = R"(([0-9]+(?:\.[0-9]+)?))";
    const double kickUnit = captured(tableValue(table, "kick-pitch"), "P × " + number + " Hz");
    const double snareUnit = captured(tableValue(table, "snare-pitch"), "P × " + number + " Hz");
    const std::string sweep = tableValue(table, "kick-sweep");
    const double sweepUnit = captured(sweep, R"(\(2 × pitch − sweep\) × )" + number + " Hz");
    ASSERT_FALSE(std::isnan(kickUnit) || std::isnan(snareUnit) || std::isnan(sweepUnit)) << table;
    EXPECT_EQ(captured(sweep, "settles at pitch × " + number + " Hz"), kickUnit) << sweep;

    // Settled kicks over most of their length; the sweep's and the snare's
    // start over their first cycles, where the pitch curve has hardly moved.
    const struct {
        const char* settings;
        const char* part;
        double documented;
        double from, cycles;
    } pitches[] = {
        {"kick-pitch=3 kick-time=254", "kick", 3 * kickUnit, 0.02, 16},
        {"kick-pitch=40 kick-time=254", "kick", 40 * kickUnit, 0.02, 200},
        {"kick-pitch=10 kick-sweep=0 kick-pitch-time=254 kick-time=254", "kick", 20 * sweepUnit,
         0.0, 3.5},
        {"kick-pitch=30 kick-sweep=40 kick-pitch-time=254 kick-time=254", "kick", 20 * sweepUnit,
         0.0, 3.5},
        {"snare-pitch=20 snare-tone=254 snare-pitch-time=254 snare-time=254", "snare",
         20 * snareUnit, 0.0, 3.5},
        {"snare-pitch=60 snare-tone=254 snare-pitch-time=254 snare-time=254", "snare",
         60 * snareUnit, 0.0, 3.5},
    };
    for (const auto& c : pitches) {
        SCOPED_TRACE(c.settings);
        const std::vector<float> x = drumHit(c.settings, c.part);
        const double to = c.from + c.cycles / c.documented;
        const double hz = frequency(x, c.from, to);
        std::printf("%-66s documented %7.2f Hz, measured %7.2f Hz\n", c.settings, c.documented, hz);
        EXPECT_NEAR(hz / c.documented, 1.0, 0.02) << hz << " Hz";
    }

    // Lengths: P / 256 s.
    for (const char* part : {"kick", "snare", "hat"}) {
        const std::string time = std::string(part) + "-time";
        const double per = captured(tableValue(table, time), "P / ([0-9]+) s");
        ASSERT_FALSE(std::isnan(per)) << time;
        const std::vector<float> x = drumHit("kick-pitch=20 " + time + "=100", part);
        EXPECT_NEAR(soundingSeconds(x), 100 / per, 0.002) << time;
    }
}

struct Example {
    std::string document;
    int line;
    std::string text;
};

// The fenced blocks of a document that are song texts: those with a channel
// of a device type (the syntax outlines name TYPE instead).
std::vector<Example> songExamples(const std::string& document)
{
    std::istringstream in(readDocument(document));
    std::vector<Example> out;
    bool inside = false;
    int number = 0, start = 0;
    std::string block, line;
    const std::regex channel(R"(^channel (?![0-9]+ )\S+ (\S+))");  // a map names MIDI channels
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (inside) {
                std::istringstream lines(block);
                bool song = false;
                for (std::string l; std::getline(lines, l);) {
                    std::smatch m;
                    if (std::regex_search(l, m, channel) && song::deviceTypeByName(m[1].str()) >= 0)
                        song = true;
                }
                if (song) out.push_back({document, start, block});
            }
            inside = !inside;
            block.clear();
            start = number + 1;
            continue;
        }
        if (inside) block += line + "\n";
    }
    return out;
}

TEST(LanguageGuide, EverySongExampleRendersWithoutClipping)
{
    std::vector<Example> examples = songExamples("song/LANGUAGE.md");
    EXPECT_GE(examples.size(), 2u);  // the opening example and the drum channel
    for (const Example& e : songExamples("README.md")) examples.push_back(e);
    for (const Example& e : examples) {
        SCOPED_TRACE(e.document + ":" + std::to_string(e.line));
        const Render r = renderText(e.text);
        ASSERT_FALSE(r.channels.empty());
        EXPECT_GT(r.totals.frames, 0);
        EXPECT_EQ(r.totals.clampedSamples, 0);
        EXPECT_LT(r.totals.peak, 32767);
        std::printf("%s:%d mix peak %6.2f dBFS\n", e.document.c_str(), e.line,
                    20 * std::log10(std::max(r.totals.peak, 1) / 32768.0));
        for (std::size_t c = 0; c < r.channelPeak.size(); ++c) {
            std::printf("%s:%d %-10s stem peak %6.2f dBFS\n", e.document.c_str(), e.line,
                        r.names[c].c_str(), 20 * std::log10(std::max(r.channelPeak[c], 1e-9f)));
            EXPECT_LE(r.channelPeak[c], 1.0f) << r.names[c] << " clips in its stem";
            EXPECT_GT(r.channelPeak[c], 0.01f) << r.names[c] << " is silent";
        }
    }
}

}  // namespace
}  // namespace korvo::testing

// Sample files of other rates in a GrainSampler: converted to 44,100 Hz with
// one warning, so a 48 kHz sine plays at its own pitch and builds and renders
// to the same bytes every time; a build without a converter refuses the file
// in one error naming its rate, as every build refuses a conversion longer
// than a sample plays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synth/song_parser.h"
#include "tests/song/song_fixture.h"
#include "song/sample_rate.h"
#include "song/song_render.h"
#include "song/wav_file.h"

namespace korvo::testing {
namespace {

// Four seconds of a 440 Hz sine at `rate`, as a 16-bit mono WAV file.
void writeSine(const std::string& path, std::uint32_t rate)
{
    std::vector<std::int16_t> pcm(4 * rate);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] =
            static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440.0 * i / rate)));
    song::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 1, rate, song::WavWriter::Sample::Int16, error)) << error;
    w.write(pcm.data(), pcm.size());
    ASSERT_TRUE(w.close(error)) << error;
}

// One grain from the middle of the sample, held for the whole song: the
// sample as it is, at C-4.
std::string grainSong(const std::string& path)
{
    return R"(tempo 120
length 16
channel voice GrainSampler
  sample pcm file ")" +
           path + R"("
  set interval=254 position=128 volume=254 grain-sustain=254 grain-hold=200
  set sustain=254 hold=200
  0 C-4
end
route voice -> master 200
)";
}

// Rising zero crossings (after the signal has been below -30 % of the
// peak) between two times in seconds.
double frequency(const std::vector<std::int16_t>& left, double from, double to)
{
    const std::size_t a = static_cast<std::size_t>(from * 44100),
                      b = std::min(left.size(), static_cast<std::size_t>(to * 44100));
    int peak = 0;
    for (std::size_t i = a; i < b; ++i) peak = std::max(peak, std::abs(int(left[i])));
    bool armed = false;
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
        const double x0 = left[i - 1], x1 = left[i];
        if (x1 < -0.3 * peak) armed = true;
        if (armed && x0 < 0 && x1 >= 0) {
            const double t = static_cast<double>(i - 1) + x0 / (x0 - x1);
            if (first < 0) first = t;
            last = t;
            ++crossings;
            armed = false;
        }
    }
    return crossings > 1 ? (crossings - 1) * 44100.0 / (last - first) : 0;
}

std::vector<std::int16_t> renderLeft(const std::vector<std::uint8_t>& image)
{
    SongParseResult parsed = parseSong(image);
    EXPECT_TRUE(parsed.sequencer) << parsed.error;
    std::vector<std::int16_t> left;
    if (!parsed.sequencer) return left;
    song::renderSong(*parsed.sequencer,
                     [&](const Sequencer&, const float*, const std::int16_t* pcm, int frames) {
                         for (int i = 0; i < frames; ++i) left.push_back(pcm[2 * i]);
                         return true;
                     });
    return left;
}

TEST(SampleRates, AGrainSamplerFileOfAnotherRatePlaysAtItsPitch)
{
    for (std::uint32_t rate : {48000u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        TempFile wav(".wav");
        writeSine(wav.path(), rate);
        const std::string text = grainSong(wav.path());
        const song::CompileResult first = compileText(text), second = compileText(text);
        if (rate != 44100 && !song::convertsSampleRates()) {
            ASSERT_FALSE(first.ok);
            ASSERT_EQ(first.diagnostics.size(), 1u);
            EXPECT_NE(first.diagnostics[0].message.find("is at " + std::to_string(rate) +
                                                        " Hz; convert it to 44,100 Hz"),
                      std::string::npos)
                << first.errorText();
            continue;
        }
        ASSERT_TRUE(first.ok) << first.errorText();
        if (rate == 44100) {
            EXPECT_TRUE(first.diagnostics.empty()) << first.errorText();
        } else {
            ASSERT_EQ(first.diagnostics.size(), 1u) << first.errorText();
            EXPECT_TRUE(first.diagnostics[0].warning);
            EXPECT_NE(first.diagnostics[0].message.find("is at " + std::to_string(rate) +
                                                        " Hz; converted to 44,100 Hz"),
                      std::string::npos)
                << first.errorText();
        }
        EXPECT_EQ(first.image, second.image);
        const std::vector<std::int16_t> left = renderLeft(first.image);
        EXPECT_EQ(left, renderLeft(second.image));
        const double hz = frequency(left, 0.1, 1.9);
        std::printf("%u Hz file: the 440 Hz sine plays at %.3f Hz\n", rate, hz);
        EXPECT_NEAR(hz, 440.0, 0.5);
    }
}

// A rate so low that the converted sample would be longer than a sample
// plays is refused before anything is converted.
TEST(SampleRates, AConversionLongerThanASamplePlaysIsRefused)
{
    TempFile wav(".wav");
    const std::vector<std::int16_t> pcm(8000, 100);
    song::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(wav.path(), 1, 20, song::WavWriter::Sample::Int16, error)) << error;
    w.write(pcm.data(), pcm.size());
    ASSERT_TRUE(w.close(error)) << error;
    const song::CompileResult r = compileText(grainSong(wav.path()));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u) << r.errorText();
    EXPECT_NE(r.diagnostics[0].message.find(
                  "is at 20 Hz; at 44,100 Hz it would be 17640000 samples (1 to 16,777,216 play)"),
              std::string::npos)
        << r.errorText();
}

}  // namespace
}  // namespace korvo::testing

// The song tools' own loudness meter against libebur128 on the same signals,
// fed in uneven pieces: integrated loudness (with both gates at work) and
// short-term loudness along the way agree within 0.01 LU.
#include "song/loudness_meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvo {
namespace {

// The one sample rate for building signals and for both meters, so that both meters get the same
// frame counts.
constexpr int kRate = 44100;

// Builds interleaved left/right 16-bit PCM: f gets the time in seconds and a channel of 0 or 1,
// and its result is scaled by 32767 and rounded; 1.3 s gives 57330 frames, or 114660 samples.
std::vector<std::int16_t> makeSignal(double seconds, const std::function<double(double, int)>& f)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> pcm(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double v = std::round(f(static_cast<double>(i) / kRate, c) * 32767.0);
            pcm[2 * i + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(v);
        }
    return pcm;
}

TEST(LoudnessMeter, AgreesWithLibebur128)
{
    std::uint32_t noise = 1;
    // Seeded linear congruential generator shared by both noise cases, so each run produces the
    // same signals.
    auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 give a value from 0 up to just under 2, so the result
        // falls in [-1, 1).
        return static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    };
    struct Case {
        const char* name;
        double seconds;
        std::function<double(double, int)> f;
    };
    const Case cases[] = {
        {"1 kHz sine at -20 dBFS", 6.0,
         [](double t, int) { return 0.1 * std::sin(2 * M_PI * 1000 * t); }},
        {"40 Hz and 8 kHz, channels apart", 5.0,
         [](double t, int c) {
             // A different tone on each side, at two ends of the spectrum, so the per-channel
             // filtering and the sum over channels are both tested.
             return c == 0 ? 0.5 * std::sin(2 * M_PI * 40 * t) : 0.05 * std::sin(2 * M_PI * 8000 * t);
         }},
        {"noise, loud then quiet then silent", 12.0,
         [&random](double t, int) { return random() * (t < 4 ? 0.5 : t < 8 ? 0.02 : 0.0); }},
        {"shorter than the short-term window", 1.3,
         [&random](double, int) { return 0.3 * random(); }},
        {"silence", 2.0, [](double, int) { return 0.0; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::int16_t> pcm = makeSignal(c.seconds, c.f);
        const std::size_t frames = pcm.size() / 2;
        LoudnessMeter ours(kRate);
        ebur128_state* theirs = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_S);
        ASSERT_NE(theirs, nullptr);
        std::size_t done = 0, piece = 1;
        while (done < frames) {
            // Uneven piece sizes between 1 and 9000 frames, cut to what remains: piece 1 is 998
            // frames, piece 2 is 1995 and piece 10 is 971.
            const std::size_t n = std::min(frames - done, piece * 997 % 9000 + 1);
            ours.addFrames(pcm.data() + 2 * done, n);
            ebur128_add_frames_short(theirs, pcm.data() + 2 * done, n);
            done += n;
            ++piece;
            double st = 0.0;
            ASSERT_EQ(ebur128_loudness_shortterm(theirs, &st), EBUR128_SUCCESS);
            // A non-finite short-term value from libebur128, as in silence, must be non-finite in
            // ours too.
            if (std::isfinite(st))
                ASSERT_NEAR(ours.shortTerm(), st, 0.01) << c.name << " at frame " << done;
            else
                ASSERT_FALSE(std::isfinite(ours.shortTerm())) << c.name << " at frame " << done;
        }
        double integrated = 0.0;
        ASSERT_EQ(ebur128_loudness_global(theirs, &integrated), EBUR128_SUCCESS);
        if (std::isfinite(integrated))
            EXPECT_NEAR(ours.integrated(), integrated, 0.01) << c.name;
        else
            EXPECT_FALSE(std::isfinite(ours.integrated())) << c.name;
        ebur128_destroy(&theirs);
    }
}

}  // namespace
}  // namespace korvo

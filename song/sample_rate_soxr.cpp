// Sample-rate conversion with libsoxr (see sample_rate.h): its high-quality
// recipe on one thread, in floats, rounded to 16 bits here without dither so
// the same file always gives the same samples.
#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "song/sample_rate.h"

namespace korvo::song {

bool convertsSampleRates()
{
    return true;
}

bool convertTo44100(std::span<const std::int16_t> pcm, std::uint32_t rate,
                    std::vector<std::int16_t>& out, std::string& error)
{
    constexpr double kRate = 44100.0;
    std::vector<float> in(pcm.size());
    std::transform(pcm.begin(), pcm.end(), in.begin(),
                   [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
    std::vector<float> converted(
        static_cast<std::size_t>(std::llround(static_cast<double>(pcm.size()) * kRate / rate)));
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::size_t used = 0, made = 0;
    if (const soxr_error_t failed =
            soxr_oneshot(rate, kRate, 1, in.data(), in.size(), &used, converted.data(),
                         converted.size(), &made, &io, &quality, &runtime)) {
        error = std::string("the rate converter failed: ") + failed;
        return false;
    }
    converted.resize(made);
    out.resize(made);
    std::transform(converted.begin(), converted.end(), out.begin(), [](float v) {
        return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L));
    });
    return true;
}

}  // namespace korvo::song

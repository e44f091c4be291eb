// Loudness of a stereo 16-bit signal by EBU R 128 / ITU-R BS.1770: K-weighted
// (a high-shelf and a high-pass biquad, designed for the sample rate), mean
// square over 400 ms blocks every 100 ms, gated integrated loudness (absolute
// gate -70 LUFS, relative gate -10 LU) and short-term loudness over the last
// 3 s. For platforms without a loudness library; agrees with libebur128
// within 0.01 LU (checked by the song tools' tests on Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvo {

class LoudnessMeter {
public:
    explicit LoudnessMeter(int sampleRate);

    void addFrames(const std::int16_t* interleavedStereo, std::size_t frames);

    // LUFS; -infinity when nothing is loud enough to measure.
    double integrated() const;
    double shortTerm() const;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1[2] = {0.0, 0.0}, z2[2] = {0.0, 0.0};
        double process(int channel, double x);
    };
    double windowEnergy(std::size_t frames) const;  // mean square of the last `frames`

    Biquad shelf_, highPass_;
    std::vector<double> energy_;  // per-frame weighted energy, ring of 3 s
    std::size_t ringPos_ = 0;
    std::int64_t frames_ = 0;
    std::size_t blockFrames_, stepFrames_;
    std::vector<double> blocks_;  // mean square of every 400 ms block
};

}  // namespace korvo

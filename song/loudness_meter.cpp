// EBU R 128 loudness (see loudness_meter.h).
#include "song/loudness_meter.h"

#include <cmath>

namespace korvo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Mean square to LUFS with the BS.1770 offset: 1.0 gives -0.691 and 0.001 gives -30.691. Silence,
// or any value of 0 or less, gives -infinity.
double toLufs(double meanSquare)
{
    return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10(meanSquare) : -HUGE_VAL;
}

}  // namespace

// Channel c (0 or 1) picks its own delay state, so left and right go through one set of
// coefficients independently.
double LoudnessMeter::Biquad::process(int c, double x)
{
    // Transposed direct form II.
    const double y = b0 * x + z1[c];
    z1[c] = b1 * x - a1 * y + z2[c];
    z2[c] = b2 * x - a2 * y;
    return y;
}

// A step is the sample rate over 10, rounded, and a block is four steps. At 44100 that is 4410 and
// 17640 frames, and the ring holds 132300 frames.
LoudnessMeter::LoudnessMeter(int sampleRate)
    : energy_(static_cast<std::size_t>(sampleRate) * 3, 0.0),
      blockFrames_(static_cast<std::size_t>((sampleRate + 5) / 10) * 4),
      stepFrames_(static_cast<std::size_t>((sampleRate + 5) / 10))
{
    const double rate = sampleRate;
    // The BS.1770 pre-filter: a high shelf of +4 dB above about 1.7 kHz.
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // Prewarps the corner frequency for the bilinear transform. The coefficients are divided
        // by a0 and stored in the order b0, b1, b2, a1, a2.
        const double k = std::tan(kPi * f0 / rate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                  (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                  (1.0 - k / q + k * k) / a0};
    }
    // The RLB weighting: a high-pass at about 38 Hz.
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(kPi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        // The numerator 1, -2, 1 is (1 - z^-1)^2, a double zero at DC.
        highPass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
}

// Frames are interleaved left then right. A frame's energy is the sum over both channels of the
// squared weighted sample, scaled to [-1, 1).
void LoudnessMeter::addFrames(const std::int16_t* pcm, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i) {
        double e = 0.0;
        for (int c = 0; c < 2; ++c) {
            const double x = pcm[2 * i + static_cast<std::size_t>(c)] / 32768.0;
            const double y = highPass_.process(c, shelf_.process(c, x));
            e += y * y;
        }
        energy_[ringPos_] = e;
        ringPos_ = ringPos_ + 1 == energy_.size() ? 0 : ringPos_ + 1;
        ++frames_;
        // The first block closes once 400 ms are in, then one closes every step. At 44100 that is
        // after frames 17640, 22050, 26460 and so on, so neighbouring blocks overlap by three
        // quarters.
        if (frames_ >= static_cast<std::int64_t>(blockFrames_) &&
            (frames_ - static_cast<std::int64_t>(blockFrames_)) % static_cast<std::int64_t>(stepFrames_) == 0)
            blocks_.push_back(windowEnergy(blockFrames_));
    }
}

// Walks back from ringPos_, the next slot to write, so it sums the newest `frames` values.
// `frames` must not exceed the ring's size.
double LoudnessMeter::windowEnergy(std::size_t frames) const
{
    double sum = 0.0;
    std::size_t at = ringPos_;
    for (std::size_t i = 0; i < frames; ++i) {
        at = at == 0 ? energy_.size() - 1 : at - 1;
        sum += energy_[at];
    }
    return sum / static_cast<double>(frames);
}

double LoudnessMeter::integrated() const
{
    // -70 LUFS expressed as a mean square, undoing toLufs's offset.
    const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    double sum = 0.0;
    std::size_t count = 0;
    for (double z : blocks_)
        if (z >= absoluteGate) sum += z, ++count;
    if (count == 0) return -HUGE_VAL;
    const double relativeGate = sum / static_cast<double>(count) * 0.1;  // -10 LU
    sum = 0.0;
    count = 0;
    for (double z : blocks_)
        if (z >= absoluteGate && z >= relativeGate) sum += z, ++count;
    return count == 0 ? -HUGE_VAL : toLufs(sum / static_cast<double>(count));
}

double LoudnessMeter::shortTerm() const
{
    // Averages the whole 3 s ring. Until 3 s of frames have arrived, the unwritten slots are still
    // 0 and count in the mean.
    return toLufs(windowEnergy(energy_.size()));
}

}  // namespace korvo

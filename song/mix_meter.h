// The stereo loudness meter of the mix checks (44,100 Hz, 16-bit). Each
// platform's build picks one implementation: the platform's loudness library
// where it has one (mix_meter_ebur128.cpp), our own meter elsewhere
// (mix_meter_own.cpp); both agree within 0.01 LU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvo::song {

class MixMeter {
public:
    MixMeter();
    ~MixMeter();
    MixMeter(const MixMeter&) = delete;
    MixMeter& operator=(const MixMeter&) = delete;

    void add(const std::int16_t* interleavedStereo, std::size_t frames);
    // LUFS; -infinity when there is nothing loud enough to measure.
    double integrated() const;
    double shortTerm() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvo::song

// Builds without a rate converter refuse sample files of other rates (see
// sample_rate.h).
#include "song/sample_rate.h"

namespace korvo::song {

bool convertsSampleRates()
{
    return false;
}

bool convertTo44100(std::span<const std::int16_t>, std::uint32_t, std::vector<std::int16_t>&,
                    std::string& error)
{
    error = "this build has no sample-rate converter";
    return false;
}

}  // namespace korvo::song

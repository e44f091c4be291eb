// Sample-rate conversion of the sample files a song embeds for players that
// assume 44,100 Hz. Each platform's build picks one implementation: libsoxr
// where the platform has a rate converter (sample_rate_soxr.cpp), a refusal
// elsewhere (sample_rate_none.cpp), so such files are converted or refused,
// never played at the wrong pitch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo::song {

// True when this build converts sample rates.
bool convertsSampleRates();

// Converts 16-bit mono samples at `rate` Hz to 44,100 Hz: the same input
// gives the same samples. False with a one-line `error` when this build has
// no converter or the conversion fails.
bool convertTo44100(std::span<const std::int16_t> pcm, std::uint32_t rate,
                    std::vector<std::int16_t>& out, std::string& error);

}  // namespace korvo::song

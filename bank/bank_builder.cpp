// Sound-bank building (see bank_builder.h). Rate conversion uses FFmpeg's
// resampler, which keeps the converted sample aligned with its source, so
// loop points scale with the rate.
#include "bank/bank_builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace korvo::bank {

bool readBankList(const std::string& path, std::vector<BankListEntry>& entries, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the bank list " + path;
        return false;
    }
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos || text[first] == '#') continue;
        const std::size_t last = text.find_last_not_of(" \t\r");
        entries.push_back({text.substr(first, last - first + 1), line});
    }
    return true;
}

std::vector<std::int16_t> resampleTo44100(const std::vector<std::int16_t>& pcm, std::uint32_t rate)
{
    if (rate == kBankRate || pcm.empty()) return pcm;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kBankRate, &mono, AV_SAMPLE_FMT_S16,
                            static_cast<int>(rate), 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return {};
    }
    // Computed in 64 bits so that the size times 44,100 cannot overflow; 1,000 samples at 22,050
    // Hz give 2,000.
    const std::int64_t expected =
        static_cast<std::int64_t>(pcm.size()) * kBankRate / static_cast<std::int64_t>(rate);
    // The 4096 extra slots give both the conversion and the flush below room beyond the expected
    // length.
    std::vector<std::int16_t> out(static_cast<std::size_t>(expected) + 4096);
    const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(pcm.data());
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data());
    // Converts all input in one call; the result is the count of output samples written, or
    // negative on failure.
    int produced =
        swr_convert(swr, &dst, static_cast<int>(out.size()), &in, static_cast<int>(pcm.size()));
    if (produced >= 0) {
        // Flush what the filter still holds.
        std::uint8_t* rest = reinterpret_cast<std::uint8_t*>(out.data() + produced);
        // Passing no input drains what the resampler still buffers into the space after the first
        // output.
        const int tail =
            swr_convert(swr, &rest, static_cast<int>(out.size()) - produced, nullptr, 0);
        if (tail > 0) produced += tail;
    }
    swr_free(&swr);
    if (produced < 0) return {};
    // Anything beyond the expected length is cut, so the output is the input length times the rate
    // ratio, 2,000 in the case above.
    out.resize(static_cast<std::size_t>(std::min<std::int64_t>(produced, expected)));
    return out;
}

// Stops at the first failure, leaving any samples already collected in `samples`; each entry keeps
// the SoundFont name, root key and loop flag.
bool collectBankSamples(Sf2File& soundFont, const std::vector<BankListEntry>& entries,
                        const std::string& listPath, std::vector<BankSampleData>& samples,
                        std::string& error)
{
    for (const BankListEntry& entry : entries) {
        const Sf2Sample* s = soundFont.find(entry.name);
        if (s == nullptr) {
            error = listPath + ":" + std::to_string(entry.line) +
                    ": the SoundFont has no sample '" + entry.name + "'";
            return false;
        }
        std::vector<std::int16_t> pcm;
        if (!soundFont.read(*s, pcm, error)) return false;
        BankSampleData data;
        data.info.name = s->name;
        data.info.rate = kBankRate;
        data.info.rootKey = s->rootKey;
        data.info.loops = s->loops;
        // Ratio of new to old rate, used to move the loop points; 22,050 Hz gives 2.0.
        const double scale = static_cast<double>(kBankRate) / s->rate;
        data.pcm = resampleTo44100(pcm, s->rate);
        if (data.pcm.empty()) {
            error =
                "cannot convert sample '" + s->name + "' from " + std::to_string(s->rate) + " Hz";
            return false;
        }
        const auto last = static_cast<std::int64_t>(data.pcm.size()) - 1;
        auto scaled = [&](std::uint32_t at) {
            // SoundFont loop points count from the start of the whole sample-data chunk, so they
            // are made relative to this sample first: start 1,000, loopStart 1,500 and scale 2.0
            // give 1,000, clamped to the last converted sample.
            const std::int64_t relative = static_cast<std::int64_t>(at) - s->start;
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::llround(relative * scale), 0, last));
        };
        data.info.loopStart = scaled(s->loopStart);
        data.info.loopEnd = scaled(s->loopEnd);
        // A loop left empty or reversed by scaling and clamping turns looping off and spans the
        // whole sample instead.
        if (data.info.loopEnd <= data.info.loopStart) {
            data.info.loops = false;
            data.info.loopStart = 0;
            data.info.loopEnd = static_cast<std::int32_t>(last);
        }
        samples.push_back(std::move(data));
    }
    return true;
}

}  // namespace korvo::bank

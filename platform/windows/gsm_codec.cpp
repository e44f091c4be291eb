// Each conversion opens the driver and a non-real-time stream and converts the
// whole sample in one stream header: samples are decoded once, at song
// parsing, never on the render thread.
#include "platform/windows/gsm_codec.h"

// In this order: msacm.h builds on mmreg.h, both on windows.h.
#include <windows.h>

#include <mmreg.h>

#include <msacm.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvo {

namespace {

struct DriverSearch {
    HACMDRIVERID found = nullptr;
    bool formatSeen = false;
};

BOOL CALLBACK onFormat(HACMDRIVERID, LPACMFORMATDETAILSA details, DWORD_PTR instance, DWORD)
{
    const WAVEFORMATEX* f = details->pwfx;
    if (f->wFormatTag == kGsm610FormatTag && f->nChannels == 1 && f->nSamplesPerSec == 44100)
        reinterpret_cast<DriverSearch*>(instance)->formatSeen = true;
    return TRUE;
}

BOOL CALLBACK onDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD)
{
    auto* search = reinterpret_cast<DriverSearch*>(instance);
    if (search->found) return TRUE;  // the first match is kept
    HACMDRIVER driver = nullptr;
    if (acmDriverOpen(&driver, id, 0) != MMSYSERR_NOERROR) return TRUE;
    DWORD maxFormatSize = 0;
    if (acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &maxFormatSize) == MMSYSERR_NOERROR &&
        maxFormatSize >= sizeof(WAVEFORMATEX)) {
        std::vector<std::uint8_t> format(maxFormatSize);
        ACMFORMATDETAILSA details{};
        details.cbStruct = sizeof details;
        details.dwFormatTag = WAVE_FORMAT_UNKNOWN;  // every format the driver has
        details.pwfx = reinterpret_cast<WAVEFORMATEX*>(format.data());
        details.cbwfx = maxFormatSize;
        search->formatSeen = false;
        acmFormatEnumA(driver, &details, onFormat, instance, 0);
        if (search->formatSeen) search->found = id;
    }
    acmDriverClose(driver, 0);
    return TRUE;
}

HACMDRIVERID findGsmDriver()
{
    DriverSearch search;
    acmDriverEnum(onDriver, reinterpret_cast<DWORD_PTR>(&search), 0);
    return search.found;
}

GSM610WAVEFORMAT gsmFormat(const WaveFormat& f)
{
    GSM610WAVEFORMAT g{};
    g.wfx.wFormatTag = f.formatTag;
    g.wfx.nChannels = f.channels;
    g.wfx.nSamplesPerSec = f.samplesPerSecond;
    g.wfx.nAvgBytesPerSec = f.averageBytesPerSecond;
    g.wfx.nBlockAlign = f.blockAlign;
    g.wfx.wBitsPerSample = f.bitsPerSample;
    g.wfx.cbSize = sizeof(g.wSamplesPerBlock);
    g.wSamplesPerBlock = f.samplesPerBlock;
    return g;
}

WAVEFORMATEX pcmFormat(std::uint32_t sampleRate)
{
    WAVEFORMATEX p{};
    p.wFormatTag = WAVE_FORMAT_PCM;
    p.nChannels = 1;
    p.nSamplesPerSec = sampleRate;
    p.nAvgBytesPerSec = sampleRate * 2;
    p.nBlockAlign = 2;
    p.wBitsPerSample = 16;
    return p;
}

// Converts `in` from `from` to `to` in one stream header on the GSM driver and
// returns the bytes written into `out` (0 when the driver or the stream cannot
// be opened).
std::size_t convert(WAVEFORMATEX* from, WAVEFORMATEX* to, std::vector<std::uint8_t>& in,
                    std::uint8_t* out, std::size_t outBytes, DWORD convertFlags)
{
    HACMDRIVERID id = findGsmDriver();
    if (!id) return 0;
    HACMDRIVER driver = nullptr;
    if (acmDriverOpen(&driver, id, 0) != MMSYSERR_NOERROR) return 0;
    std::size_t produced = 0;
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, driver, from, to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) ==
        MMSYSERR_NOERROR) {
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = in.data();
        header.cbSrcLength = static_cast<DWORD>(in.size());
        header.pbDst = out;
        header.cbDstLength = static_cast<DWORD>(outBytes);
        if (acmStreamPrepareHeader(stream, &header, 0) == MMSYSERR_NOERROR) {
            if (acmStreamConvert(stream, &header, convertFlags) == MMSYSERR_NOERROR)
                produced = std::min<std::size_t>(header.cbDstLengthUsed, outBytes);
            acmStreamUnprepareHeader(stream, &header, 0);
        }
        acmStreamClose(stream, 0);
    }
    acmDriverClose(driver, 0);
    return produced;
}

}  // namespace

bool AcmGsmCodec::available()
{
    return findGsmDriver() != nullptr;
}

std::size_t AcmGsmCodec::decode(const WaveFormat& format, const std::uint8_t* data,
                                std::size_t length, std::int16_t* destination,
                                std::size_t capacityBytes)
{
    if (!isMonoGsm610(format) || data == nullptr || destination == nullptr) return 0;
    const std::size_t blocks = length / kGsm610BlockBytes;  // a partial block is ignored
    const std::size_t capacity = capacityBytes / 2 * 2;     // whole samples
    if (blocks == 0 || capacity == 0) return 0;
    // The whole sample is decoded into a buffer of its own and cut at the
    // capacity afterwards, so a short destination still gets whole blocks'
    // samples up to its end.
    std::vector<std::uint8_t> in(data, data + blocks * kGsm610BlockBytes);
    std::vector<std::uint8_t> pcm(blocks * kGsm610BlockSamples * 2);
    GSM610WAVEFORMAT from = gsmFormat(format);
    WAVEFORMATEX to = pcmFormat(format.samplesPerSecond);
    std::size_t produced = convert(&from.wfx, &to, in, pcm.data(), pcm.size(), 0) / 2 * 2;
    produced = std::min(produced, capacity);
    std::memcpy(destination, pcm.data(), produced);
    return produced;
}

std::vector<std::uint8_t> AcmGsmCodec::encode(const std::int16_t* samples, std::size_t count,
                                              std::uint32_t sampleRate, WaveFormat& format)
{
    format = gsm610Format(sampleRate);
    const std::size_t blocks = (count + kGsm610BlockSamples - 1) / kGsm610BlockSamples;
    if (blocks == 0) return {};
    // Whole blocks in: the last one padded with silence.
    std::vector<std::uint8_t> in(blocks * kGsm610BlockSamples * 2, 0);
    if (count > 0) std::memcpy(in.data(), samples, count * 2);
    std::vector<std::uint8_t> out(blocks * kGsm610BlockBytes);
    WAVEFORMATEX from = pcmFormat(sampleRate);
    GSM610WAVEFORMAT to = gsmFormat(format);
    const std::size_t produced = convert(&from, &to.wfx, in, out.data(), out.size(),
                                         ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
    if (produced != out.size()) return {};
    return out;
}

}  // namespace korvo

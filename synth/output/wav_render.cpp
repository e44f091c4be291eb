// Offline song render into a WAV file (see wav_render.h).
#include "synth/output/wav_render.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/byte_order.h"
#include "synth/output/pcm.h"

namespace korvo {

namespace {

constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

void wavHeader(std::uint8_t h[44], std::uint32_t dataBytes, int channels, int sampleRate,
               int bitsPerSample)
{
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    std::memcpy(h, "RIFF", 4);
    storeLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    storeLe32(h + 16, 16);
    storeLe16(h + 20, 1);  // PCM
    storeLe16(h + 22, static_cast<std::uint32_t>(channels));
    storeLe32(h + 24, static_cast<std::uint32_t>(sampleRate));
    storeLe32(h + 28, static_cast<std::uint32_t>(sampleRate) * blockAlign);
    storeLe16(h + 32, blockAlign);
    storeLe16(h + 34, static_cast<std::uint32_t>(bitsPerSample));
    std::memcpy(h + 36, "data", 4);
    storeLe32(h + 40, dataBytes);
}

WavRenderResult renderSongToWav(Sequencer& sequencer, const std::string& path)
{
    WavRenderResult result;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        result.error = "cannot write " + path + ": " + std::strerror(errno);
        return result;
    }
    const auto started = std::chrono::steady_clock::now();
    std::uint8_t header[44];
    wavHeader(header, 0);
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;

    std::unique_ptr<float[]> block(new float[2 * kMaxBlockFrames]);
    std::unique_ptr<std::int16_t[]> pcm(new std::int16_t[2 * kMaxBlockFrames]);
    std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(kMaxBlockFrames));
    std::uint64_t dataBytes = 0;
    // The first pass starts row 0; the loop ends when the row after the
    // song's last has started.
    while (ok && sequencer.rowCounter() <= sequencer.songLength()) {
        const int frames = renderPcmBlock(sequencer, kMaxBlockFrames, block.get(), pcm.get());
        if (frames == 0) continue;
        const std::size_t n = 4 * static_cast<std::size_t>(frames);
        if (dataBytes + n > kMaxDataBytes) {
            result.error = path + ": the song is too long for a WAV file";
            std::fclose(file);
            std::remove(path.c_str());
            return result;
        }
        for (std::size_t i = 0; i < n / 2; ++i)
            storeLe16(&bytes[2 * i], static_cast<std::uint16_t>(pcm[i]));
        ok = std::fwrite(bytes.data(), 1, n, file) == n;
        dataBytes += n;
        result.frames += frames;
    }
    wavHeader(header, static_cast<std::uint32_t>(dataBytes));
    ok = ok && std::fseek(file, 0, SEEK_SET) == 0 &&
         std::fwrite(header, 1, sizeof header, file) == sizeof header;
    ok = std::fclose(file) == 0 && ok;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!ok) {
        result.error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(path.c_str());
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace korvo

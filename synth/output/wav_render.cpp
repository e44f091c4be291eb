// Offline song render into a WAV file (see wav_render.h).
#include "synth/output/wav_render.h"

#include <algorithm>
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

WavRenderResult renderSongToWav(Sequencer& sequencer, OutputFile& file,
                                const WavRenderOptions& options)
{
    WavRenderResult result;
    auto failed = [&](const std::string& message) {
        result.error = message;
        file.discard();
        return result;
    };
    if (!file.isOpen()) return failed("cannot write " + file.path() + ": no file is open");
    std::FILE* out = file.stream();
    const auto started = std::chrono::steady_clock::now();
    sequencer.setRenderThreads(offlineRenderThreads());
    std::uint8_t header[44];
    wavHeader(header, 0);
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;

    std::unique_ptr<float[]> block(new float[2 * kMaxBlockFrames]);
    std::unique_ptr<std::int16_t[]> pcm(new std::int16_t[2 * kMaxBlockFrames]);
    std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(kMaxBlockFrames));
    std::uint64_t dataBytes = 0;
    std::int64_t position = 0;  // song frames rendered so far
    // Without an end the first pass starts row 0 and the loop ends when the
    // row after the song's last has started.
    auto more = [&] {
        return options.toFrame >= 0 ? position < options.toFrame
                                    : sequencer.rowCounter() <= sequencer.songLength();
    };
    while (ok && more()) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        const int want = options.toFrame >= 0 ? static_cast<int>(std::min<std::int64_t>(
                                                    kMaxBlockFrames, options.toFrame - position))
                                              : kMaxBlockFrames;
        const int frames = renderPcmBlock(sequencer, want, block.get(), pcm.get());
        if (frames == 0) continue;
        const std::int64_t blockStart = position;
        position += frames;
        if (position <= options.fromFrame) continue;
        const std::int64_t skip = std::max<std::int64_t>(0, options.fromFrame - blockStart);
        const std::size_t n = 4 * static_cast<std::size_t>(frames - skip);
        if (dataBytes + n > kMaxDataBytes)
            return failed(file.path() + ": the song is too long for a WAV file");
        for (std::size_t i = 0; i < n / 2; ++i)
            storeLe16(&bytes[2 * i], static_cast<std::uint16_t>(pcm[2 * skip + i]));
        ok = std::fwrite(bytes.data(), 1, n, out) == n;
        dataBytes += n;
        result.frames += frames - skip;
    }
    // Stopped before any of the span: nothing to keep, the target stays.
    if (result.stopped && result.frames == 0) {
        file.discard();
        result.ok = true;
        return result;
    }
    wavHeader(header, static_cast<std::uint32_t>(dataBytes));
    ok = ok && std::fseek(out, 0, SEEK_SET) == 0 &&
         std::fwrite(header, 1, sizeof header, out) == sizeof header;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!ok) return failed("cannot write " + file.path() + ": " + std::strerror(errno));
    if (!file.commit(result.error)) return result;
    result.ok = true;
    return result;
}

WavRenderResult renderSongToWav(Sequencer& sequencer, const std::string& path,
                                const WavRenderOptions& options)
{
    OutputFile file;
    WavRenderResult result;
    if (!file.open(path, result.error)) return result;
    return renderSongToWav(sequencer, file, options);
}

}  // namespace korvo

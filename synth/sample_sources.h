// Where the sample instruments get the sound they play when the song does not
// carry it as plain PCM: GSM 6.10 data embedded in the song (decoded by a
// platform codec behind `GsmCodec`) and 16-bit samples read by byte offset
// from a sound-bank file (`SoundBank`). The synthesizer stays platform-free:
// the program installs the platform's codec and its bank once with
// `setSampleSources` before the song is parsed, and the devices reach them
// through `sampleSources()` while they are being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gsm_codec.h"
#include "synth/dls_wave_pool.h"

namespace korvo {

// The longest sample an instrument plays (about six minutes at 44.1 kHz):
// sample positions are floats, which address every sample up to 2^24.
constexpr std::int32_t kMaxSampleCount = 1 << 24;

// A sample as the instruments hold it: `count` 16-bit samples followed by two
// zero samples, so that interpolation one or two samples past the end (a grain
// starting at the last sample reads i + 1) stays inside the data and hears
// silence.
struct PaddedSample {
    std::vector<std::int16_t> data;  // count + 2 entries once filled
    std::uint32_t count = 0;

    static constexpr std::uint32_t kPadding = 2;
    // Zeroed storage for `n` samples plus the padding.
    void resize(std::uint32_t n);
    bool empty() const { return count == 0; }
};

// The first eight bytes of the project's sound-bank file. A bank file starts
// with them or is a DLS file (synth/dls_wave_pool.h); anything else (a
// SoundFont, another program's file) is not read, since its bytes at the
// song's offsets would play as noise.
inline constexpr char kSoundBankSignature[8] = {'K', 'V', 'S', 'B', 'A', 'N', 'K', '1'};

// A sound-bank file: 16-bit mono samples addressed by the byte offset of a
// 32-bit little-endian byte length L that is followed by L bytes of PCM. The
// file is either the project's bank (kSoundBankSignature) or a DLS file such
// as the operating system's General MIDI bank, whose offsets point at the
// size field of a wave's 'data' chunk. The file is opened on the first read,
// its kind checked (a DLS file's chunks walked once), and kept open. Every
// read is bounded by the file's size, and in a DLS file an offset must be
// that of a wave of 16-bit mono PCM in its wave pool: an offset or length
// that does not fit refuses that sample with one line on stderr and never
// reads beyond the file.
class SoundBank {
public:
    explicit SoundBank(std::string path);
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    const std::string& path() const { return path_; }
    // Opens the file if it is not open yet. A bank that cannot be opened, is
    // neither the project's bank nor a DLS file, or is a DLS file whose
    // chunks do not fit says so on stderr once, the first time it is asked
    // for, and every bank instrument stays silent.
    bool available();
    // Reads the sample whose length field lies at `offset` into `sample`
    // (L / 2 samples, an odd last byte ignored, plus the padding). Returns
    // false and leaves `sample` empty when the bank is missing or the sample
    // does not lie wholly inside the file (in a DLS file: is not a wave of
    // 16-bit mono PCM) or holds no samples.
    bool readSample(std::int64_t offset, PaddedSample& sample);

    // Quiet: a sample that cannot be read is only recorded in `problem`, not
    // said on stderr, for a job that refuses to go on without it.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Why the first sample asked for could not be read (one line, without
    // the consequence); empty while every sample asked for was read.
    const std::string& problem() const { return problem_; }

private:
    // Records the first problem and, unless quiet, says it and `consequence`.
    void fail(const std::string& problem, const char* consequence);
    // In a DLS file: true when `offset` is the length field of a wave of
    // 16-bit mono PCM; otherwise says why (fail) and returns false.
    bool dlsWaveReadable(std::int64_t offset);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
    bool triedOpen_ = false;
    bool quiet_ = false;
    bool dls_ = false;
    std::vector<DlsWave> dlsWaves_;  // by offset, when dls_
    std::string problem_;
};

// The platform services the sample instruments use while they are built.
// Either may be null: GSM samples then stay silent, bank instruments silent.
struct SampleSources {
    GsmCodec* gsm = nullptr;
    SoundBank* bank = nullptr;
};

void setSampleSources(const SampleSources& sources);
const SampleSources& sampleSources();

// Decodes a GSM 6.10 sample of the song through the installed codec (see
// `GsmCodec::decode`). A format other than mono GSM 6.10, or no codec, leaves
// the destination as it is (silent) with one line on stderr naming `what`.
std::size_t decodeGsm(const WaveFormat& format, const std::uint8_t* data, std::size_t length,
                      std::int16_t* destination, std::size_t capacityBytes, const char* what);

// One warning line on stderr, prefixed with the program's name.
void synthWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korvo

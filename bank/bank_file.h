// The project's sound-bank file, which stands in for the operating system's
// General MIDI bank: a small header, an index of named samples, then each
// sample as a 32-bit little-endian byte length followed by that many bytes of
// 16-bit mono PCM at 44,100 Hz. The player reads a sample by the byte offset
// of its length field alone (synth/sample_sources.h), so the header and index
// are invisible to it; the song compiler reads the index to turn sample names
// into the offsets, root notes and loop points a song stores.
//
//   0   8 bytes  "KVSBANK1"
//   8   uint32   sample count M
//   12  uint32   index size in bytes
//   16  index:   M entries of { uint32 offset, uint32 sample count, uint32 rate,
//                int32 loop start, int32 loop end, uint8 root key, uint8 flags
//                (bit 0: the sample loops), uint8 name length, name bytes }
//   ... samples: { uint32 byte length L, L bytes of PCM } at the offsets above
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "synth/sample_sources.h"

namespace korvo::bank {

// The signature the player checks before it reads a sample.
inline constexpr const char (&kBankMagic)[8] = kSoundBankSignature;
constexpr std::uint32_t kBankRate = 44100;

struct BankSample {
    std::string name;
    std::uint32_t offset = 0;  // of the 32-bit length field
    std::uint32_t count = 0;   // samples
    std::uint32_t rate = kBankRate;
    std::int32_t loopStart = 0;  // samples from the start of the sample
    std::int32_t loopEnd = 0;
    std::uint8_t rootKey = 60;  // MIDI key at which the sample sounds at its own pitch
    bool loops = false;         // the source instrument plays it looped
};

// A sample to be written: its index entry (offset and count are filled in by
// writeBank) and its PCM.
struct BankSampleData {
    BankSample info;
    std::vector<std::int16_t> pcm;
};

// Writes a bank into `file` (opened by the caller before the samples are
// gathered, which checks the target) and commits it; false with a one-line
// `error` when the file cannot be written or two samples share a name.
bool writeBank(OutputFile& file, std::vector<BankSampleData>& samples, std::string& error);
// The same into the file at `path`.
bool writeBank(const std::string& path, std::vector<BankSampleData>& samples, std::string& error);

// Reads a bank's index and its samples, every read bounded by the file.
class BankReader {
public:
    BankReader() = default;
    ~BankReader();
    BankReader(const BankReader&) = delete;
    BankReader& operator=(const BankReader&) = delete;

    // False with a one-line `error` when the file is missing, is not a bank or
    // its index does not fit the file.
    bool open(const std::string& path, std::string& error);
    const std::string& path() const { return path_; }
    const std::vector<BankSample>& samples() const { return samples_; }
    const BankSample* find(std::string_view name) const;
    // The PCM of `sample`; false with `error` when it cannot be read.
    bool read(const BankSample& sample, std::vector<std::int16_t>& pcm, std::string& error);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
    std::vector<BankSample> samples_;
};

}  // namespace korvo::bank

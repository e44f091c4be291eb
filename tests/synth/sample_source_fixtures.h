// Test fixtures for the sample sources: sound-bank files written to the
// test's temporary folder (removed again at the end), DLS files put together
// chunk by chunk, and a scope that installs sample sources and restores the
// previous ones.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/sample_sources.h"

namespace korvo::testing {

// A file with the given bytes, removed when the object goes.
class TempBankFile {
public:
    explicit TempBankFile(const std::vector<std::uint8_t>& bytes)
        : path_(::testing::TempDir() + "korvo_bank_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter_++) + ".bin")
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path_;
        if (f == nullptr) return;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempBankFile() { std::remove(path_.c_str()); }
    TempBankFile(const TempBankFile&) = delete;
    TempBankFile& operator=(const TempBankFile&) = delete;

    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

// An open bank whose one sample, with these values, starts at byte offset 8
// (the bank's eight-byte signature, the sample's 32-bit byte length,
// little-endian 16-bit values).
class OneSampleBank {
public:
    static constexpr std::int32_t kOffset = 8;

    explicit OneSampleBank(const std::vector<std::int16_t>& values)
        : file_(bytes(values)), bank_(std::make_unique<SoundBank>(file_.path()))
    {
    }
    SoundBank* bank() { return bank_.get(); }

    // The bank file holding `values` as its one sample.
    static std::vector<std::uint8_t> bytes(const std::vector<std::int16_t>& values)
    {
        std::vector<std::uint8_t> b(kSoundBankSignature, kSoundBankSignature + kOffset);
        const auto length = static_cast<std::uint32_t>(2 * values.size());
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        for (std::int16_t v : values) {
            const auto u = static_cast<std::uint16_t>(v);
            b.push_back(static_cast<std::uint8_t>(u));
            b.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        return b;
    }

private:
    TempBankFile file_;
    std::unique_ptr<SoundBank> bank_;
};

// Installs sample sources for the scope and restores the previous ones.
class SourcesScope {
public:
    explicit SourcesScope(SampleSources sources) : saved_(sampleSources())
    {
        setSampleSources(sources);
    }
    ~SourcesScope() { setSampleSources(saved_); }
    SourcesScope(const SourcesScope&) = delete;
    SourcesScope& operator=(const SourcesScope&) = delete;

private:
    SampleSources saved_;
};

// DLS files for the tests: RIFF chunks (identifier, 32-bit size, payload
// padded to an even length) put together as in the system's General MIDI
// bank.
namespace dls {

using Bytes = std::vector<std::uint8_t>;

inline void appendU32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void appendU16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline Bytes chunk(const char* id, const Bytes& payload)
{
    Bytes b(id, id + 4);
    appendU32(b, static_cast<std::uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0) b.push_back(0);
    return b;
}

inline Bytes concat(const char* type, std::initializer_list<Bytes> parts)
{
    Bytes b(type, type + 4);
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

inline Bytes list(const char* type, std::initializer_list<Bytes> children)
{
    return chunk("LIST", concat(type, children));
}

// The whole file: RIFF form 'DLS '.
inline Bytes dls(std::initializer_list<Bytes> children)
{
    return chunk("RIFF", concat("DLS ", children));
}

// The 18-byte wave format of a DLS wave at 22,050 Hz.
inline Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits)
{
    Bytes b;
    appendU16(b, tag);
    appendU16(b, channels);
    appendU32(b, 22050);
    appendU32(b, 22050u * channels * bits / 8);
    appendU16(b, channels * bits / 8u);
    appendU16(b, bits);
    appendU16(b, 0);
    return chunk("fmt ", b);
}

// Little-endian 16-bit samples.
inline Bytes pcm(const std::vector<std::int16_t>& values)
{
    Bytes b;
    for (std::int16_t v : values) appendU16(b, static_cast<std::uint16_t>(v));
    return b;
}

// The offsets of the size fields after each 'data' identifier, in file
// order: the offsets a song gives for the waves.
inline std::vector<std::int64_t> dataOffsets(const Bytes& b)
{
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::equal(b.begin() + i, b.begin() + i + 4, "data"))
            offsets.push_back(static_cast<std::int64_t>(i) + 4);
    return offsets;
}

}  // namespace dls

}  // namespace korvo::testing

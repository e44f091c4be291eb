// Test fixtures for the sample sources: sound-bank files written to the
// test's temporary folder (removed again at the end), and a scope that
// installs sample sources and restores the previous ones.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

}  // namespace korvo::testing

// Reads the sample headers and 16-bit sample data of a SoundFont 2 file (a
// RIFF 'sfbk' file), the form in which Debian installs the system's General
// MIDI sound bank. Only what the sound-bank builder needs is read: each
// sample's name, rate, loop points and root key (from the first instrument
// zone that plays it, falling back to the sample header), and its PCM. Every
// size and index in the file is checked against the file and its chunks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::bank {

struct Sf2Sample {
    std::string name;
    std::uint32_t start = 0, end = 0;  // in samples of the sample-data chunk
    std::uint32_t loopStart = 0, loopEnd = 0;
    std::uint32_t rate = 0;
    std::uint8_t rootKey = 60;  // MIDI key of the sample's own pitch
    bool loops = false;         // an instrument zone plays it looped
    bool rom = false;           // data lives in a ROM, not in the file
};

class Sf2File {
public:
    Sf2File() = default;
    ~Sf2File();
    Sf2File(const Sf2File&) = delete;
    Sf2File& operator=(const Sf2File&) = delete;

    // False with a one-line `error` when the file cannot be opened or is not
    // a well-formed SoundFont.
    bool open(const std::string& path, std::string& error);
    const std::vector<Sf2Sample>& samples() const { return samples_; }
    const Sf2Sample* find(std::string_view name) const;
    // The sample's PCM (start ... end).
    bool read(const Sf2Sample& sample, std::vector<std::int16_t>& pcm, std::string& error);

private:
    bool readBytes(std::int64_t at, std::size_t n, std::vector<std::uint8_t>& out);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t dataAt_ = 0;        // file offset of the 16-bit sample data
    std::uint32_t dataSamples_ = 0;  // samples in it
    std::vector<Sf2Sample> samples_;
};

}  // namespace korvo::bank

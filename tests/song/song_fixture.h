// Helpers for the song-tool tests: compile text with the real GSM codec and
// an optional bank, read an image back with the song parser (placeholder
// devices, so every record's rows can be inspected), and temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_samples.h"
#include "synth/song_parser.h"
#include "song/song_compiler.h"
#include "song/song_disassembler.h"

namespace korvo::testing {

using song::inertDevices;

// A file in the test's temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& suffix)
    {
        static int counter = 0;
        // Forward slashes: the path is also written into song texts.
        path_ = std::filesystem::path(::testing::TempDir()).generic_string() + "korvo_song_" +
                std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    void write(const std::vector<std::uint8_t>& bytes) const
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

private:
    std::string path_;
};

inline song::CompileResult compileText(const std::string& text, const std::string& bank = {},
                                       const std::string& base = {})
{
    song::CompileOptions options;
    options.bankPath = bank;
    options.gsm = &platformGsmCodec();
    options.baseDirectory = base;
    return song::compileSong(text, "test.song", options);
}

// Compiles `text`, expecting success, and parses the image.
inline std::unique_ptr<Sequencer> buildSong(const std::string& text, const std::string& bank = {},
                                            std::vector<std::uint8_t>* imageOut = nullptr)
{
    song::CompileResult r = compileText(text, bank);
    EXPECT_TRUE(r.ok) << r.errorText();
    if (!r.ok) return nullptr;
    SongParseResult parsed = parseSong(r.image, inertDevices(), 1);
    EXPECT_TRUE(parsed.sequencer) << parsed.error;
    if (imageOut != nullptr) *imageOut = r.image;
    return std::move(parsed.sequencer);
}

// The frequency of the signal between two times (seconds): rising zero
// crossings, each counted once the signal has been below -30 % of the peak.
inline double frequency(const std::vector<float>& x, double from, double to)
{
    const std::size_t a = static_cast<std::size_t>(from * 44100), b =
        std::min(x.size(), static_cast<std::size_t>(to * 44100));
    float peak = 0;
    for (std::size_t i = a; i < b; ++i) peak = std::max(peak, std::abs(x[i]));
    if (peak <= 0) return 0;
    bool armed = false;
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
        if (x[i] < -0.3f * peak) armed = true;
        if (armed && x[i - 1] < 0 && x[i] >= 0) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
            armed = false;
        }
    }
    return crossings > 1 ? (crossings - 1) * 44100.0 / (last - first) : 0;
}

}  // namespace korvo::testing

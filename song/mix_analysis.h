// Measures a song's mix while it renders: loudness by EBU R 128 (integrated
// over the song and per section, short-term maximum per section, through
// libebur128), the peak and the samples the 16-bit conversion clamped, the
// longest near-silent stretch, and how loud each channel gets (its loudest
// 0.4 s window of RMS), overall and per section. The song tools print it as
// a report; the show song's tests check the mix with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synth/sequencer.h"
#include "song/song_compiler.h"

namespace korvo::song {

struct SectionReport {
    std::string name;
    int firstRow = 0, lastRow = 0;
    double startSeconds = 0, endSeconds = 0;
    double integratedLufs = -100;    // of the section alone
    double maxShortTermLufs = -100;  // loudest 3-second window ending inside it
    double peakDbfs = -100;          // of the 16-bit output
    std::vector<double> channelDb;   // per channel 1 ... N-1: loudest RMS window, dBFS
};

struct MixReport {
    double integratedLufs = -100;
    double peakDbfs = -100;
    std::int64_t clampedSamples = 0;
    std::int64_t frames = 0;
    // The longest run of 0.1 s windows under -60 dBFS RMS lying between 2 s
    // and 168 s, and where it starts.
    double longestQuietSeconds = 0;
    double longestQuietAt = 0;
    std::vector<double> channelDb;  // per channel 1 ... N-1 over the whole song
    std::vector<SectionReport> sections;
};

class MixAnalyzer {
public:
    // `sections` in row order; without any the whole song is one section.
    MixAnalyzer(const Sequencer& song, std::vector<SectionMark> sections);
    ~MixAnalyzer();
    MixAnalyzer(const MixAnalyzer&) = delete;
    MixAnalyzer& operator=(const MixAnalyzer&) = delete;

    // Takes one rendered block (call it as a render observer).
    void add(const Sequencer& song, const float* mix, const std::int16_t* pcm, int frames);
    MixReport finish(std::int64_t clampedSamples);

private:
    void closeWindows(bool force);
    void startSection(std::size_t index);
    void endSection();

    int channels_ = 0;
    int samplesPerRow_ = 0;
    std::int64_t frame_ = 0;
    std::vector<SectionMark> marks_;
    std::size_t section_ = 0;
    MixReport report_;
    struct Meters;  // the loudness meters of the song and of the current section
    std::unique_ptr<Meters> meters_;
    // Windows: 0.1 s for loudness and silence, 0.4 s for channel RMS.
    std::int64_t shortFrames_ = 0, longFrames_ = 0;
    double mixEnergy_ = 0;
    int peak_ = 0;
    int sectionPeak_ = 0;  // of the current section
    std::vector<double> channelEnergy_;
    std::int64_t quietRun_ = 0, quietRunStart_ = 0;
};

// A table of the report: one line per section, then the whole song.
std::string formatMixReport(const MixReport& report, const std::vector<std::string>& channelNames);

}  // namespace korvo::song

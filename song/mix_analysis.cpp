// Mix measurement while a song renders (see mix_analysis.h).
#include "song/mix_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "song/mix_meter.h"
#include "song/user_text.h"

namespace korvo::song {

namespace {

// Measures a song's mix while it renders. add() takes each interleaved stereo 16-bit block and
// feeds it to a song-wide loudness meter and a per-section one. It also sums mix energy over 0.1 s
// windows and per-channel energy over 0.4 s windows. closeWindows turns each full window into
// short-term loudness, tracking of quiet stretches and per-channel RMS maxima. A section changes
// at the first block whose starting row reaches the next mark. The constructor adds a row-0
// "start" mark when one is missing. Calls run constructor, add in render order, then finish once;
// formatMixReport prints the result.
constexpr int kRate = 44100;
constexpr std::int64_t kShortWindow = kRate / 10;       // 0.1 s
constexpr std::int64_t kLongWindow = 4 * kShortWindow;  // 0.4 s
// Windows quieter than -60 dBFS RMS count toward a quiet stretch, but only when they lie between 2
// s and 168 s.
constexpr double kQuietDb = -60.0;
constexpr double kQuietFrom = 2.0, kQuietTo = 168.0;  // seconds

double toDb(double amplitude)
{
    // Silence gives -100 dB, since the log of zero is not finite.
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -100.0;
}

double lufs(double value)
{
    // A non-finite meter value, such as the loudness of pure silence, is shown as -100.
    return std::isfinite(value) ? value : -100.0;
}

}  // namespace


struct MixAnalyzer::Meters {
    std::unique_ptr<MixMeter> song, part;
};

MixAnalyzer::MixAnalyzer(const Sequencer& song, std::vector<SectionMark> sections)
    : channels_(song.channelCount() - 1),
      samplesPerRow_(song.samplesPerRow()),
      marks_(std::move(sections)),
      meters_(std::make_unique<Meters>())
{
    if (marks_.empty() || marks_.front().row > 0) marks_.insert(marks_.begin(), {0, "start"});
    meters_->song = std::make_unique<MixMeter>();
    report_.channelDb.assign(static_cast<std::size_t>(channels_), -100.0);
    channelEnergy_.assign(static_cast<std::size_t>(channels_), 0.0);
    startSection(0);
}

MixAnalyzer::~MixAnalyzer() = default;

void MixAnalyzer::startSection(std::size_t index)
{
    section_ = index;
    SectionReport s;
    s.name = marks_[index].name;
    s.firstRow = marks_[index].row;
    s.startSeconds = static_cast<double>(frame_) / kRate;
    s.channelDb.assign(static_cast<std::size_t>(channels_), -100.0);
    report_.sections.push_back(std::move(s));
    // Each section gets a new meter, so its integrated loudness covers only its own audio.
    meters_->part = std::make_unique<MixMeter>();
}

void MixAnalyzer::endSection()
{
    SectionReport& s = report_.sections.back();
    s.endSeconds = static_cast<double>(frame_) / kRate;
    // The section ends where the next row begins. With 5512 samples per row and frame_ 55120, that
    // row is 10, so lastRow is 9.
    s.lastRow = static_cast<int>(frame_ / samplesPerRow_) - 1;
    if (meters_->part != nullptr) s.integratedLufs = lufs(meters_->part->integrated());
    meters_->part.reset();
    // Peaks are scaled to 16-bit full scale, so a peak of 16384 reads about -6.0 dBFS.
    s.peakDbfs = std::max(s.peakDbfs, toDb(sectionPeak_ / 32768.0));
    peak_ = std::max(peak_, sectionPeak_);
    sectionPeak_ = 0;
}

void MixAnalyzer::closeWindows(bool force)
{
    SectionReport& s = report_.sections.back();
    if (shortFrames_ == kShortWindow || (force && shortFrames_ > 0)) {
        s.maxShortTermLufs = std::max(s.maxShortTermLufs, lufs(meters_->song->shortTerm()));
        // Energy sums both stereo samples of each frame, hence the 2 × frames divisor.
        const double rms = std::sqrt(mixEnergy_ / (2.0 * static_cast<double>(shortFrames_)));
        const double end = static_cast<double>(frame_) / kRate;
        const double start = end - static_cast<double>(shortFrames_) / kRate;
        if (toDb(rms / 32768.0) < kQuietDb && start >= kQuietFrom && end <= kQuietTo) {
            // Consecutive quiet windows join into one run; any louder or out-of-range window ends
            // it.
            if (quietRun_ == 0) quietRunStart_ = frame_ - shortFrames_;
            quietRun_ += shortFrames_;
            const double seconds = static_cast<double>(quietRun_) / kRate;
            if (seconds > report_.longestQuietSeconds) {
                report_.longestQuietSeconds = seconds;
                report_.longestQuietAt = static_cast<double>(quietRunStart_) / kRate;
            }
        } else {
            quietRun_ = 0;
        }
        mixEnergy_ = 0;
        shortFrames_ = 0;
    }
    // Forced closes at section ends flush partial windows. The next windows then start on the
    // section boundary.
    if (longFrames_ == kLongWindow || (force && longFrames_ > 0)) {
        for (int c = 0; c < channels_; ++c) {
            const double db =
                toDb(std::sqrt(channelEnergy_[c] / (2.0 * static_cast<double>(longFrames_))));
            s.channelDb[c] = std::max(s.channelDb[c], db);
            report_.channelDb[c] = std::max(report_.channelDb[c], db);
            channelEnergy_[c] = 0;
        }
        longFrames_ = 0;
    }
}

void MixAnalyzer::add(const Sequencer& song, const float* mix, const std::int16_t* pcm, int frames)
{
    (void)mix;
    // A block lies inside one row; a new section starts with its first row.
    const int row = static_cast<int>(frame_ / samplesPerRow_);
    if (section_ + 1 < marks_.size() && row >= marks_[section_ + 1].row) {
        closeWindows(true);
        endSection();
        startSection(section_ + 1);
    }
    for (int done = 0; done < frames;) {
        const int n =
            static_cast<int>(std::min<std::int64_t>(frames - done, kShortWindow - shortFrames_));
        const std::int16_t* p = pcm + 2 * done;
        meters_->song->add(p, static_cast<std::size_t>(n));
        meters_->part->add(p, static_cast<std::size_t>(n));
        for (int i = 0; i < 2 * n; ++i) {
            const double v = p[i];
            mixEnergy_ += v * v;
            sectionPeak_ = std::max(sectionPeak_, std::abs(static_cast<int>(p[i])));
        }
        for (int c = 0; c < channels_; ++c) {
            // Channel RMS comes straight from the float buffer values, without the 32768 scaling
            // used for the mix.
            const float* b = song.channel(c + 1).buffer + 2 * done;
            double e = 0;
            for (int i = 0; i < 2 * n; ++i) e += static_cast<double>(b[i]) * b[i];
            channelEnergy_[c] += e;
        }
        done += n;
        frame_ += n;
        shortFrames_ += n;
        longFrames_ += n;
        closeWindows(false);
    }
}

MixReport MixAnalyzer::finish(std::int64_t clampedSamples)
{
    // Partial windows and the last section must be closed before the song-wide values are read.
    closeWindows(true);
    endSection();
    report_.integratedLufs = lufs(meters_->song->integrated());
    report_.peakDbfs = toDb(peak_ / 32768.0);
    report_.clampedSamples = clampedSamples;
    report_.frames = frame_;
    return report_;
}

std::string formatMixReport(const MixReport& r, const std::vector<std::string>& names)
{
    auto name = [&](int c) {
        // Channels without a name are shown as c1, c2, … by their 1-based position.
        return c < static_cast<int>(names.size()) ? names[c] : "c" + std::to_string(c + 1);
    };
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-12s %9s %13s %9s %9s %9s\n", "section", "rows", "seconds",
                  "LUFS", "max S", "peak");
    out += line;
    for (const SectionReport& s : r.sections) {
        char rows[32], seconds[32];
        std::snprintf(rows, sizeof rows, "%d-%d", s.firstRow, s.lastRow);
        std::snprintf(seconds, sizeof seconds, "%.1f-%.1f", s.startSeconds, s.endSeconds);
        std::snprintf(line, sizeof line, "%s %9s %13s %9.1f %9.1f %9.1f\n",
                      fitText(s.name, 12).c_str(), rows, seconds, s.integratedLufs,
                      s.maxShortTermLufs, s.peakDbfs);
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "song: %.1f LUFS integrated, peak %.2f dBFS, %s clamped, longest "
                  "quiet stretch %.1f s (at %.1f s)\n",
                  r.integratedLufs, r.peakDbfs, counted(r.clampedSamples, "sample").c_str(),
                  r.longestQuietSeconds, r.longestQuietAt);
    out += line;

    // Each channel's loudest 0.4 s (RMS, dBFS) per section; '.' below -50.
    out += "\nchannels (loudest 0.4 s RMS in dBFS; '.' below -50):\n";
    std::snprintf(line, sizeof line, "%-12s", "");
    out += line;
    for (const SectionReport& s : r.sections) out += " " + fitText(s.name, 10, true);
    out += "       song\n";
    for (int c = 0; c < static_cast<int>(r.channelDb.size()); ++c) {
        out += fitText(name(c), 12);
        for (const SectionReport& s : r.sections) {
            const double db = c < static_cast<int>(s.channelDb.size()) ? s.channelDb[c] : -100.0;
            // Sections show '.' for -50 dBFS and below, which includes the -100 used for silence
            // or a missing entry. The song column always prints its number.
            if (db > -50.0)
                std::snprintf(line, sizeof line, " %10.1f", db);
            else
                std::snprintf(line, sizeof line, " %10s", ".");
            out += line;
        }
        std::snprintf(line, sizeof line, " %10.1f\n", r.channelDb[c]);
        out += line;
    }
    return out;
}

}  // namespace korvo::song

// Offline song rendering for the tools (see song_render.h).
#include "song/song_render.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "synth/output/pcm.h"
#include "synth/song_parser.h"
#include "song/mix_analysis.h"
#include "song/wav_file.h"

namespace korvo::song {

RenderTotals renderSong(Sequencer& sequencer, const BlockObserver& observer)
{
    RenderTotals totals;
    const auto started = std::chrono::steady_clock::now();
    const int largest = sequencer.maxBlockFrames();
    std::unique_ptr<float[]> block(new float[2 * static_cast<std::size_t>(largest)]);
    std::unique_ptr<std::int16_t[]> pcm(new std::int16_t[2 * static_cast<std::size_t>(largest)]);
    // The first pass starts row 0; the render ends when the row after the
    // song's last one starts, as in the player's offline render.
    while (sequencer.rowCounter() <= sequencer.songLength()) {
        const double gain = sequencer.masterGain() * 127.0;  // in force for this block
        const int frames = renderPcmBlock(sequencer, largest, block.get(), pcm.get());
        if (frames == 0) continue;
        for (int i = 0; i < 2 * frames; ++i) {
            const double v = gain * block[i];
            if (v >= 32768.0 || v <= -32769.0) ++totals.clampedSamples;
            totals.peak = std::max(totals.peak, std::abs(static_cast<int>(pcm[i])));
        }
        totals.frames += frames;
        if (observer && !observer(sequencer, block.get(), pcm.get(), frames)) break;
    }
    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return totals;
}

namespace {

std::string stemName(const Sequencer& s, int channel, const std::vector<std::string>& names)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", channel);
    const std::string name = channel - 1 < static_cast<int>(names.size())
                                 ? names[channel - 1]
                                 : deviceType(s.channel(channel).type).name;
    return number + name + ".wav";
}

// A path as std::filesystem takes it: the tools' paths are UTF-8 everywhere.
std::filesystem::path fsPath(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// True when both paths name the same file, existing or not.
bool sameTarget(const std::string& a, const std::string& b)
{
    if (sameFile(a, b)) return true;
    std::error_code ignored;
    return std::filesystem::absolute(fsPath(a), ignored).lexically_normal() ==
           std::filesystem::absolute(fsPath(b), ignored).lexically_normal();
}

// True when `name` has the form of a stem file: two or more digits, '-', a
// name and ".wav" in any case (a case-blind file system matches it so).
bool looksLikeStem(const std::string& name)
{
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits < 2 || name.size() < digits + 6 || name[digits] != '-') return false;
    std::string ending = name.substr(name.size() - 4);
    for (char& ch : ending) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ending == ".wav";
}

// The stem folder may hold other files, but no stem that this render does
// not make (`stems`, or the mix when it is written there). False with a
// one-line `error` naming the first such file.
bool checkStemFolder(const std::string& directory, const std::vector<std::string>& stems,
                     const std::string& mix, std::string& error)
{
    std::error_code failure;
    std::filesystem::directory_iterator it(fsPath(directory), failure);
    if (failure) return true;  // not there yet, or not a folder: said when it is made
    std::vector<std::string> stale;
    for (; !failure && it != std::filesystem::directory_iterator(); it.increment(failure)) {
        std::u8string u8;
        try {
            u8 = it->path().filename().u8string();
        } catch (const std::filesystem::filesystem_error&) {
            continue;  // a Windows name with no UTF-8 spelling is no stem of ours
        }
        const std::string name(u8.begin(), u8.end());
        if (!looksLikeStem(name)) continue;
        const std::string path = directory + "/" + name;
        bool made = sameFile(path, mix);
        for (const std::string& stem : stems)
            made = made || fsPath(stem).filename().u8string() == u8 || sameFile(path, stem);
        if (!made) stale.push_back(name);
    }
    if (stale.empty()) return true;
    std::sort(stale.begin(), stale.end());
    error = "cannot write the stems to " + directory + ": it holds " + stale.front() +
            (stale.size() > 1 ? " and " + std::to_string(stale.size() - 1) + " more" : "") +
            ", named like a stem this render does not make (from an earlier render?); remove " +
            (stale.size() > 1 ? "them" : "it") + " or choose an empty folder";
    return false;
}

}  // namespace

bool renderSongFiles(std::span<const std::uint8_t> image, const RenderOptions& options,
                     RenderTotals& totals, std::string& error, MixReport* report)
{
    totals.outputIsInput = false;
    SongParseResult parsed = parseSong(image);
    if (!parsed.sequencer) {
        error = parsed.error;
        return false;
    }
    Sequencer& s = *parsed.sequencer;
    s.setRenderThreads(offlineRenderThreads());
    std::unique_ptr<MixAnalyzer> analyzer;
    if (report != nullptr) analyzer = std::make_unique<MixAnalyzer>(s, options.sections);

    // Every output is checked before any is written.
    std::vector<std::string> stemPaths;
    if (!options.stemDirectory.empty())
        for (int c = 1; c < s.channelCount(); ++c)
            stemPaths.push_back(options.stemDirectory + "/" + stemName(s, c, options.channelNames));
    if (!checkOutputIsNoInput(options.inputs, options.wavPath, error)) {
        totals.outputIsInput = true;
        return false;
    }
    for (std::size_t k = 0; k < stemPaths.size(); ++k) {
        if (!checkOutputIsNoInput(options.inputs, stemPaths[k], error)) {
            totals.outputIsInput = true;
            return false;
        }
        if (sameTarget(stemPaths[k], options.wavPath)) {
            error = options.wavPath + " is also the stem of channel " + std::to_string(k + 1) +
                    "; give the mix another name";
            return false;
        }
    }
    if (!options.stemDirectory.empty() &&
        !checkStemFolder(options.stemDirectory, stemPaths, options.wavPath, error))
        return false;

    WavWriter mix;
    if (!mix.open(options.wavPath, 2, 44100, WavWriter::Sample::Int16, error)) return false;

    std::vector<std::unique_ptr<WavWriter>> stems;
    // Every file is written under a temporary name and put in place at the
    // end, all of them or (on failure) none; a stem folder made here and left
    // empty goes too.
    bool madeFolder = false;
    auto fail = [&] {
        mix.discard();
        for (auto& stem : stems) stem->discard();
        std::error_code ignored;
        if (madeFolder) std::filesystem::remove(fsPath(options.stemDirectory), ignored);
        return false;
    };
    if (!options.stemDirectory.empty()) {
        // An existing folder is used as it is; anything else in the way fails.
        std::error_code failure;
        madeFolder = std::filesystem::create_directory(fsPath(options.stemDirectory), failure);
        if (failure) {
            error = "cannot create " + options.stemDirectory + ": " + failure.message();
            return fail();
        }
        for (const std::string& path : stemPaths) {
            stems.push_back(std::make_unique<WavWriter>());
            if (!stems.back()->open(path, 2, 44100, WavWriter::Sample::Float32, error))
                return fail();
        }
    }
    bool ok = true;
    totals =
        renderSong(s, [&](const Sequencer& seq, const float*, const std::int16_t* pcm, int frames) {
            if (analyzer) analyzer->add(seq, nullptr, pcm, frames);
            ok = mix.write(pcm, 2 * static_cast<std::size_t>(frames)) && ok;
            // Each channel's buffer holds its output for this block; channels that
            // did not play were cleared at the start of the block.
            for (std::size_t k = 0; k < stems.size(); ++k)
                ok = stems[k]->write(seq.channel(static_cast<int>(k) + 1).buffer,
                                     2 * static_cast<std::size_t>(frames)) &&
                     ok;
            return ok;
        });
    totals.notes = std::move(parsed.notes);
    if (!ok) {
        // The first file a write failed on, with the system's reason.
        error = mix.failure();
        for (std::size_t k = 0; k < stems.size() && error.empty(); ++k) error = stems[k]->failure();
        if (error.empty()) error = "cannot write " + options.wavPath;
        return fail();
    }
    for (auto& stem : stems)
        if (!stem->close(error)) return fail();
    if (!mix.close(error)) return fail();
    if (analyzer) *report = analyzer->finish(totals.clampedSamples);
    return true;
}

}  // namespace korvo::song

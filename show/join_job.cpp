#include "show/join_job.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/capture/segment_join.h"
#include "platform/capture/video_writer.h"
#include "platform/file_io.h"
#include "show/bank_check.h"
#include "show/job_file_checks.h"
#include "show/segment.h"
#include "show/job_song.h"
#include "show/span_music.h"
#include "synth/sequencer.h"

namespace korvo {

namespace {

// A word for a shell command line, quoted when it needs to be.
std::string shellWord(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_./=:+,@%") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string segmentName(const SegmentInfo& s)
{
    return std::to_string(s.index) + "/" + std::to_string(s.count);
}

// How `s` differs from `reference` in what every segment of one capture
// shares; empty when it does not.
std::string settingsDifference(const SegmentInfo& s, const SegmentInfo& reference)
{
    auto size = [](const SegmentInfo& x) {
        return std::to_string(x.width) + "x" + std::to_string(x.height);
    };
    auto span = [](const SegmentInfo& x) {
        return std::to_string(x.fromMs) + " to " + std::to_string(x.toMs) + " ms";
    };
    if (size(s) != size(reference)) return "size " + size(s) + ", not " + size(reference);
    if (s.fps != reference.fps)
        return std::to_string(s.fps) + " fps, not " + std::to_string(reference.fps);
    if (span(s) != span(reference)) return "span " + span(s) + ", not " + span(reference);
    if (s.count != reference.count)
        return "one of " + std::to_string(s.count) + " segments, not " +
               std::to_string(reference.count);
    if (s.version != reference.version) return "korvo " + s.version + ", not " + reference.version;
    return {};
}

int refuse(const std::string& line)
{
    std::fprintf(stderr, "korvo: %s\n", line.c_str());
    return 1;
}

}  // namespace

std::string segmentFileName(const std::string& example, std::int64_t exampleK, std::int64_t k)
{
    const std::size_t slash = example.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string digits = std::to_string(exampleK);
    // The last run of digits in the file name (not the folder) that is exampleK.
    std::size_t end = example.size();
    while (end > base) {
        std::size_t last = example.find_last_of("0123456789", end - 1);
        if (last == std::string::npos || last < base) break;
        std::size_t first = last;
        while (first > base && example[first - 1] >= '0' && example[first - 1] <= '9') --first;
        const std::string run = example.substr(first, last + 1 - first);
        // "part-02" keeps its width.
        const std::string stripped =
            run.substr(std::min(run.find_first_not_of('0'), run.size() - 1));
        if (stripped == digits) {
            std::string replacement = std::to_string(k);
            if (replacement.size() < run.size())
                replacement.insert(0, run.size() - replacement.size(), '0');
            return example.substr(0, first) + replacement + example.substr(last + 1);
        }
        end = first;
    }
    return example.substr(0, base) + "segment-" + std::to_string(k) + ".mp4";
}

int runJoinJob(const Options& options)
{
    const std::string& out = options.joinPath;
    if (int status = checkJobFiles(options, out); status != 0) return status;
    for (const std::string& segment : options.joinSegments) {
        if (sameFile(segment, out)) {
            std::fprintf(stderr,
                         "korvo: %s is the segment %s; writing it would destroy the input\n",
                         out.c_str(), segment.c_str());
            return 2;
        }
    }
    std::string muxer, why;
    if (!chooseVideoContainer(out, muxer, why)) {
        std::fprintf(stderr, "korvo: --join %s: %s\n", out.c_str(), why.c_str());
        return 2;
    }
    BankCheck bank(options);
    SongInput song = prepareSong(options.songPath, options.soundBankPath, out);
    std::fputs(song.messages.c_str(), stderr);
    if (!song.ok || bank.refused()) return 2;
    const std::string songHash = songImageHash(song.image.data(), song.image.size());

    // Every segment read and checked before OUT is touched.
    std::vector<SegmentInfo> segments;
    std::string error;
    for (const std::string& path : options.joinSegments) {
        SegmentInfo info;
        if (!readSegmentInfo(path, info, error)) return refuse(path + ": " + error);
        segments.push_back(std::move(info));
    }
    const SegmentInfo& reference = segments.front();
    const std::int64_t total =
        spanFrameCount(reference.fromMs, reference.toMs, static_cast<std::uint32_t>(reference.fps));
    std::map<std::int64_t, const SegmentInfo*> byIndex;
    for (const SegmentInfo& s : segments) {
        if (std::string why = settingsDifference(s, reference); !why.empty())
            return refuse(s.path + ": made with other settings than " + reference.path + " (" +
                          why + ")");
        if (s.song != songHash)
            return refuse(s.path + ": made from another song than the one this join plays " +
                          "(give the --song the segments were rendered with)");
        const SegmentRange expected = segmentRange(total, s.index, s.count);
        if (s.first != expected.first || s.last != expected.end - 1)
            return refuse(s.path + ": its frames " + std::to_string(s.first) + " to " +
                          std::to_string(s.last) + " are not those of segment " + segmentName(s) +
                          " (" + std::to_string(expected.first) + " to " +
                          std::to_string(expected.end - 1) + ")");
        if (auto [at, added] = byIndex.emplace(s.index, &s); !added)
            return refuse(s.path + ": segment " + segmentName(s) + " again (also " +
                          at->second->path + ")");
    }
    std::vector<std::int64_t> missing;
    for (std::int64_t k = 0; k < reference.count; ++k)
        if (byIndex.count(k) == 0) missing.push_back(k);
    if (!missing.empty()) {
        const std::int64_t k = missing.front();
        std::string command =
            "korvo --render " + shellWord(segmentFileName(reference.path, reference.index, k)) +
            " --segment " + std::to_string(k) + "/" + std::to_string(reference.count) + " --size " +
            std::to_string(reference.width) + "x" + std::to_string(reference.height) + " --fps " +
            std::to_string(reference.fps) + " --from " + std::to_string(reference.fromMs) +
            " --to " + std::to_string(reference.toMs);
        if (!options.songPath.empty()) command += " --song " + shellWord(options.songPath);
        std::string others;
        if (missing.size() > 1)
            others = " (" + std::to_string(missing.size() - 1) + " more missing)";
        return refuse("segment " + std::to_string(k) + "/" + std::to_string(reference.count) +
                      " is missing" + others + "; make it with: " + command);
    }
    std::vector<SegmentInfo> ordered;
    for (const auto& [k, s] : byIndex) ordered.push_back(*s);

    SegmentJoiner joiner;
    if (!joiner.open(out, ordered, error)) return refuse(error);
    const auto fps = static_cast<std::uint32_t>(reference.fps);
    const std::int64_t audioStart = spanAudioStart(reference.fromMs);
    const std::int64_t audioEnd = spanAudioEnd(reference.fromMs, total - 1, fps);
    song.sequencer->setRenderThreads(offlineRenderThreads());
    SpanMusic music(*song.sequencer, audioStart);
    auto toJoiner = [&](const std::int16_t* samples, std::size_t frames) {
        return joiner.writeAudio(samples, frames);
    };
    // The music goes in ahead of each video packet, so the file interleaves
    // the two as a single capture does.
    double seconds = 0;
    while (joiner.nextVideoPacket(seconds)) {
        const std::int64_t until =
            std::min(audioEnd, audioStart + static_cast<std::int64_t>(seconds * 44100.0));
        if (!music.feedUntil(until, toJoiner) || !joiner.writeVideoPacket()) break;
    }
    if (!joiner.failed()) music.feedUntil(audioEnd, toJoiner);
    if (!joiner.finish(error)) return refuse(error);
    std::fprintf(
        stderr, "korvo: wrote %s: %lld segments, %lld frames, %ux%u at %u fps, music %u to %u ms\n",
        out.c_str(), static_cast<long long>(ordered.size()), static_cast<long long>(total),
        reference.width, reference.height, fps, reference.fromMs, reference.toMs);
    return 0;
}

}  // namespace korvo

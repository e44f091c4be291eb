// The song compiler (see song_compiler.h and LANGUAGE.md). Two passes: the
// first splits the text into lines of tokens and collects the top-level
// statements and the bodies of patterns, channels and the tempo track; the
// second fills each channel's rows by running its body (expanding the
// patterns it plays), resolves samples, routes and the processing order, and
// hands everything to the song writer. The passes' parts live in
// song/compiler/ (see compiler.h); this file runs them.
#include "song/song_compiler.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/file_io.h"
#include "song/compiler/compiler.h"
#include "song/user_text.h"
#include "synth/song_writer.h"

namespace korvo::song {

// Messages quote user text through shownText; the whole line is escaped once
// more so that nothing from a file name or a sample file's header reaches the
// terminal raw.
std::string Diagnostic::text() const
{
    std::string s = escapeText(file);
    if (line > 0) s += ":" + std::to_string(line) + ":" + std::to_string(column);
    return s + (warning ? ": warning: " : ": error: ") + escapeText(message);
}

std::string CompileResult::errorText() const
{
    std::string s;
    for (const Diagnostic& d : diagnostics) s += d.text() + "\n";
    return s;
}
namespace compiler {

namespace {

// "64 MiB", or a byte count that is no whole number of MiB.
std::string sizeText(std::uint64_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

CompileResult Compiler::run(std::string_view source)
{
    CompileResult result;
    tokenize(skipByteOrderMark(source));
    readTopLevel();
    if (channels_.empty() && errors_ == 0) {
        // Only the master bus: nothing would sound.
        Token start;
        start.line = 1;
        start.column = 1;
        error(start, "the song has no channels (define one with 'channel NAME TYPE' ... 'end')");
    }
    // The image's size, known before any row is written: the header, then
    // each channel with its samples and the rows its statements reach.
    std::uint64_t size = 4 + 1 + 1 + 4 + 1 + 2 * (channels_.size() + 1) + 1 + 3 * routes_.size() +
                         2 + 3 * tempoTrack_.size();
    const long long lastRow = length_ >= 0 ? length_ - 1 : kMaxRow;  // later rows are refused
    bool fits = true;
    long long writes = 0;
    for (auto& c : channels_) {
        if (errors_ > kMaxErrors) break;
        loadSamples(*c);
        const Reach reach = bodyReach(*c, c->body);
        writes += reach.writes;
        if (writes > kMaxRowWrites) {
            error(c->at, "channel '" + shownText(c->name) + "' takes the song past the " +
                             std::to_string(kMaxRowWrites) +
                             " row writes it may make (every placement of a pattern counted, "
                             "overlapping ones too)");
            fits = false;
            break;
        }
        const long long rows =
            std::max<long long>(c->explicitRows, std::min(reach.last, lastRow) + 1);
        size += imageBytes(*c, rows);
        if (size > options_.maxImageBytes) {
            error(c->at, "channel '" + shownText(c->name) + "' takes the song image past the " +
                             sizeText(options_.maxImageBytes) + " it may have (" +
                             std::to_string(size) + " bytes with its " + std::to_string(rows) +
                             " rows of " + std::to_string(c->rowBytes) + " bytes)");
            fits = false;
            break;
        }
        c->reached = rows;
    }
    for (auto& c : channels_) {
        if (!fits || errors_ > kMaxErrors) break;
        buildChannel(*c);
    }

    SongWriter writer;
    writer.tempo = static_cast<std::uint8_t>(tempo_);
    writer.rowsPerBeat = static_cast<std::uint8_t>(rowsPerBeat_);
    writer.tempoTrack = tempoTrack_;
    std::vector<std::uint8_t> order;
    if (resolveOrder(order)) writer.order = order;
    if (routes_.size() > 255) error(routes_[255].at, "a song holds at most 255 routes");

    if (errors_ == 0) {
        int longest = 0;
        for (auto& c : channels_) {
            longest = std::max(longest, static_cast<int>(c->spec.rows.size()));
            // Warn about channels whose sound goes nowhere or that get nothing.
            bool out = false, in = false;
            for (const RouteDef& r : routes_) {
                if (r.from.text == c->name) out = true;
                if (r.to.text == c->name) in = true;
            }
            if (!out) warning(c->at, "channel '" + shownText(c->name) + "' is routed nowhere");
            if (!in && deviceType(c->type).role != DeviceRole::Instrument)
                warning(c->at, "effect channel '" + shownText(c->name) + "' receives no route");
            writer.addChannel(std::move(c->spec));  // the rows are not copied
        }
        writer.length = static_cast<std::int32_t>(length_ >= 0 ? length_ : longest);
        for (const RouteDef& r : routes_)
            writer.route(channelNamed(r.from)->number,
                         r.to.text == "master" ? 0 : channelNamed(r.to)->number, r.level);
        std::string why;
        if (!writer.build(result.image, why)) {
            Token start;
            start.line = 1;
            start.column = 1;
            error(start, why);
            result.image.clear();
        } else if (result.image.size() > options_.maxImageBytes) {
            // Known before the rows were written; kept so that no image the
            // tools refuse is ever handed out.
            Token start;
            start.line = 1;
            start.column = 1;
            error(start, "the song image takes " + std::to_string(result.image.size()) +
                             " bytes, more than the " + sizeText(options_.maxImageBytes) +
                             " it may have");
        }
    }
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         return std::tie(a.line, a.column) < std::tie(b.line, b.column);
                     });
    if (errors_ > kMaxErrors)
        diagnostics_.push_back({file_, 0, 0, "too many errors; stopping", false});
    result.diagnostics = std::move(diagnostics_);
    result.ok = errors_ == 0;
    if (!result.ok) result.image.clear();
    result.bankSamples.assign(bankNames_.begin(), bankNames_.end());
    result.inputFiles.assign(inputFiles_.begin(), inputFiles_.end());
    for (const auto& c : channels_) result.channelNames.push_back(c->name);
    std::stable_sort(sections_.begin(), sections_.end(),
                     [](const SectionMark& a, const SectionMark& b) { return a.row < b.row; });
    result.sections = sections_;
    return result;
}

}  // namespace compiler

CompileResult compileSong(std::string_view source, const std::string& fileName,
                          const CompileOptions& options)
{
    compiler::Compiler compiler(fileName, options);
    return compiler.run(source);
}

bool readSongFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    // The first bytes tell which limit applies, so that a file too large for
    // it is refused before it is read.
    std::int64_t size = 0;
    std::FILE* file = openRegularFile(path, "song", size, error);
    if (file == nullptr) return false;
    std::uint8_t head[sizeof kSongMagic] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    const bool image = isSongImage(std::span<const std::uint8_t>(head, got));
    if (!readRegularFile(path, image ? kMaxSongImageBytes : kMaxSongTextBytes,
                         image ? "song image" : "song text", bytes, error))
        return false;
    if (isSongImage(bytes) && bytes.size() > kMaxSongImageBytes) {  // replaced meanwhile
        error = "cannot read song image " + path + ": it is larger than the " +
                std::to_string(kMaxSongImageBytes >> 20) + " MiB a song image may have";
        return false;
    }
    return true;
}

CompileResult compileSongFile(const std::string& path, const CompileOptions& options)
{
    std::vector<std::uint8_t> text;
    std::string error;
    if (!readRegularFile(path, kMaxSongTextBytes, "song text", text, error)) {
        // The diagnostic names the file already: keep the reason alone.
        const std::string named = "cannot read song text " + path + ": ";
        if (error.rfind(named, 0) == 0) error = "cannot read: " + error.substr(named.size());
        CompileResult r;
        r.diagnostics.push_back({path, 0, 0, error});
        r.inputFiles.push_back(path);
        return r;
    }
    CompileResult r = compileSong(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), path, options);
    r.inputFiles.insert(std::lower_bound(r.inputFiles.begin(), r.inputFiles.end(), path), path);
    return r;
}

}  // namespace korvo::song

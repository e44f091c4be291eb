// The song compiler's top-level statements: the song's header values, the
// channel, pattern and tempo-track blocks, routes, sections and the order line
// (see compiler.h).
#include "song/compiler/compiler.h"

#include <algorithm>

#include "song/user_text.h"

namespace korvo::song::compiler {

// Gathers the lines after a block's opener and returns the index that the caller continues after.
// That is the 'end' line; or the line before a new channel, pattern or tempo-track opener, so that
// opener is read next; or lines_.size() at the end of input.
std::size_t Compiler::collectBlock(std::size_t start, Body& body)
{
    for (std::size_t k = start + 1; k < lines_.size(); ++k) {
        const Token& first = lines_[k][0];
        // Only an unquoted end closes the block; a quoted one is an ordinary body line.
        if (!first.quoted && first.text == "end") {
            if (lines_[k].size() > 1) error(lines_[k][1], "'end' stands alone on its line");
            return k;
        }
        if (!first.quoted &&
            (first.text == "channel" || first.text == "pattern" || first.text == "tempo-track")) {
            error(lines_[start][0], "'" + shownText(lines_[start][0].text) + "' has no 'end'");
            // k - 1 makes readTopLevel's ++k land on the new opener.
            return k - 1;
        }
        body.push_back(&lines_[k]);
    }
    error(lines_[start][0], "'" + shownText(lines_[start][0].text) + "' has no 'end'");
    return lines_.size();
}

// Walks the lines once. Header values are stored, each block is handed with its body to its
// reader, and routes, sections and the order line are only recorded here.
void Compiler::readTopLevel()
{
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        const Line& line = lines_[k];
        const Token& key = line[0];
        long long v = 0;
        if (key.quoted) {
            error(key, "a statement starts with a keyword, not a string");
        } else if (key.text == "tempo") {
            // A later tempo line replaces an earlier one; the same holds for rows-per-beat and
            // length.
            if (headerNumber(line, 1, 255, v)) tempo_ = static_cast<int>(v);
        } else if (key.text == "rows-per-beat") {
            if (headerNumber(line, 1, 255, v)) rowsPerBeat_ = static_cast<int>(v);
        } else if (key.text == "length") {
            // Allows kMaxRow + 1, one more than the highest row index.
            if (headerNumber(line, 0, kMaxRow + 1, v)) {
                length_ = v;
            }
        } else if (key.text == "channel" || key.text == "pattern" || key.text == "tempo-track") {
            Body body;
            const std::size_t end = collectBlock(k, body);
            if (key.text == "channel")
                readChannelHeader(line, std::move(body));
            else if (key.text == "pattern")
                readPatternHeader(line, std::move(body));
            else
                readTempoTrack(line, body);
            // Skips past the block; when collectBlock returned lines_.size(), the loop ends.
            k = end;
        } else if (key.text == "route") {
            readRoute(line);
        } else if (key.text == "section") {
            long long row = 0;
            if (line.size() != 3 || !line[2].quoted) {
                error(key, "expected 'section ROW \"NAME\"'");
            } else if (number(line[1], 0, kMaxRow, row, "row")) {
                // Sections are kept in the order written; repeats are not checked here.
                sections_.push_back({static_cast<int>(row), line[2].text});
            }
        } else if (key.text == "order") {
            // A second order line is reported but still replaces the first; only a pointer into
            // lines_ is kept.
            if (order_ != nullptr) error(key, "the processing order is given twice");
            order_ = &line;
        } else if (key.text == "end") {
            error(key, "'end' without a block to close");
        } else {
            error(key, "unknown statement '" + shownText(key.text) +
                           "' (expected tempo, rows-per-beat, length, tempo-track, pattern, "
                           "channel, route, order or section)");
        }
    }
}

// Builds a ChannelDef from 'channel NAME TYPE' plus key/value settings. It is appended only when
// every check passes, so a refused header drops its body too.
void Compiler::readChannelHeader(const Line& line, Body body)
{
    if (line.size() < 3) {
        error(line[0], "expected 'channel NAME TYPE'");
        return;
    }
    auto c = std::make_unique<ChannelDef>();
    c->at = line[0];
    c->name = line[1].text;
    c->body = std::move(body);
    if (line[1].quoted || !isIdentifier(c->name) || c->name == "master") {
        error(line[1], "'" + shownText(c->name) +
                           "' cannot name a channel (ASCII letters, digits, '-' and '_', "
                           "from a letter or '_'; 'master' is the master bus)");
        return;
    }
    for (const auto& other : channels_)
        if (other->name == c->name) {
            error(line[1], "channel '" + shownText(c->name) + "' is defined twice (first at line " +
                               std::to_string(other->at.line) + ")");
            return;
        }
    c->type = deviceTypeByName(line[2].text);
    if (c->type < 0) {
        std::string names;
        // The list of valid names skips type 0 and types that do not exist.
        for (int t = 1; t < kDeviceTypeCount; ++t)
            if (deviceType(t).exists())
                names += std::string(names.empty() ? "" : ", ") + deviceType(t).name;
        error(line[2],
              "unknown device type '" + shownText(line[2].text) + "' (one of " + names + ")");
        return;
    }
    const DeviceTypeInfo& info = deviceType(c->type);
    const DeviceVocabulary& vocab = vocabulary(c->type);
    c->notes = vocab.notes;
    // Column layouts start with one voice, and other layouts with none, unless voices is given.
    c->voices =
        (vocab.notes == NoteLayout::Columns || vocab.notes == NoteLayout::DrumColumns) ? 1 : 0;
    for (std::size_t i = 3; i < line.size(); i += 2) {
        const Token& key = line[i];
        if (i + 1 >= line.size()) {
            error(key, "'" + shownText(key.text) + "' needs a value");
            return;
        }
        const Token& value = line[i + 1];
        long long v = 0, a = 0, b = 0;
        if (key.text == "voices") {
            if (!number(value, 0, kMaxVoiceColumns, v, "voice count")) return;
            c->voices = static_cast<int>(v);
        } else if (key.text == "active") {
            if (value.text == "always") {
                a = -1;
                b = kMaxRow;
            } else if (std::string problem;
                       !parseRange(value.text, a, b, true, -1, kMaxRow, "row", problem)) {
                error(value, !problem.empty() ? "active range: " + problem
                                              : "expected an active range 'FIRST..LAST' (rows "
                                                "from 0; 'start', 'end' or 'always')");
                return;
            }
            // Rows are stored one higher than written. For example, 0..15 gives first 1 and last
            // 16, and always gives 0 and kMaxRow + 1.
            c->first = static_cast<int>(a + 1);
            c->last = static_cast<int>(b + 1);
            // A reversed range is kept and only warned about.
            if (a > b)
                warning(value, "active range '" + shownText(value.text) +
                                   "' ends before it starts: the channel never sounds");
        } else if (key.text == "rows") {
            if (!number(value, 0, kMaxRow + 1, v, "row count")) return;
            c->explicitRows = static_cast<int>(v);
        } else {
            error(key,
                  "unknown channel setting '" + shownText(key.text) + "' (voices, active or rows)");
            return;
        }
    }
    c->parameterCount = static_cast<int>(vocab.parameters.size());
    // Depends on the final voice count, so it is computed after all settings.
    c->rowBytes = info.rowBytes(c->voices);
    c->spec.type = static_cast<std::uint8_t>(c->type);
    c->spec.voiceColumns = static_cast<std::uint8_t>(c->voices);
    c->spec.firstRow = static_cast<std::uint16_t>(c->first);
    c->spec.lastRow = static_cast<std::uint16_t>(c->last);
    // Channels are numbered from 1. The check comes after numbering and allows at most 254.
    c->number = static_cast<int>(channels_.size()) + 1;
    if (c->number > 254) {
        error(line[0], "a song holds at most 254 channels besides the master bus");
        return;
    }
    channels_.push_back(std::move(c));
}

// Records a named pattern with its length and stores its body with it.
void Compiler::readPatternHeader(const Line& line, Body body)
{
    if (line.size() != 3) {
        error(line[0], "expected 'pattern NAME LENGTH'");
        return;
    }
    auto p = std::make_unique<PatternDef>();
    p->at = line[1];
    p->name = line[1].text;
    p->body = std::move(body);
    if (line[1].quoted || !isIdentifier(p->name)) {
        error(line[1], "'" + shownText(p->name) +
                           "' cannot name a pattern (ASCII letters, digits, '-' and '_', from a "
                           "letter or '_')");
        return;
    }
    long long v = 0;
    if (!number(line[2], 1, kMaxRow + 1, v, "pattern length")) return;
    p->length = static_cast<int>(v);
    // Checked after the length, so a bad length is reported before a repeated name.
    if (patterns_.count(p->name)) {
        error(line[1], "pattern '" + shownText(p->name) + "' is defined twice (first at line " +
                           std::to_string(patterns_[p->name]->at.line) + ")");
        return;
    }
    patterns_[p->name] = std::move(p);
}

// Builds the tempo track from rows of 'ROW name=value ...'. A given entries count fixes its size;
// otherwise the size is one past the highest row set. Rows that are not written stay default
// entries, and a row given twice merges, with later fields winning.
void Compiler::readTempoTrack(const Line& line, const Body& body)
{
    long long entries = -1;
    if (line.size() == 3 && line[1].text == "entries") {
        if (!number(line[2], 0, 65535, entries, "entry count")) return;
    } else if (line.size() != 1) {
        error(line[1], "expected 'tempo-track' or 'tempo-track entries N'");
        return;
    }
    // A second track is reported but still replaces the first.
    if (!tempoTrack_.empty()) error(line[0], "the tempo track is given twice");
    std::map<int, TempoEntry> rows;
    int highest = -1;
    for (const Line* l : body) {
        long long row = 0;
        // A line whose row is bad is skipped whole.
        if (!number((*l)[0], 0, 65534, row, "row")) continue;
        // operator[] creates a default entry the first time a row is seen.
        TempoEntry& e = rows[static_cast<int>(row)];
        highest = std::max(highest, static_cast<int>(row));
        for (std::size_t i = 1; i < l->size(); ++i) {
            const Token& t = (*l)[i];
            const std::size_t eq = t.text.find('=');
            const std::string name = t.text.substr(0, eq);
            std::uint8_t* field = name == "gain"            ? &e.gain
                                  : name == "rows-per-beat" ? &e.rowsPerBeat
                                  : name == "tempo"         ? &e.tempo
                                                            : nullptr;
            if (t.quoted || eq == std::string::npos || field == nullptr) {
                error(t, "expected gain=, rows-per-beat= or tempo= in a tempo-track row");
                continue;
            }
            int byte = 0;
            std::string why;
            if (!parseValue(name == "gain" ? ValueKind::Byte : ValueKind::TempoByte,
                            t.text.substr(eq + 1), byte, why)) {
                error(t, shownText(name) + ": " + why);
                continue;
            }
            *field = static_cast<std::uint8_t>(byte);
        }
    }
    // For example, rows 0 and 7 with no count give 8 entries, and an empty body gives 0.
    if (entries < 0) entries = highest + 1;
    // An explicit count must reach past the highest row that was set.
    if (highest >= entries) {
        error(line[0], "the tempo track has " + counted(entries, "entry", "entries") +
                           " but sets row " + std::to_string(highest));
        return;
    }
    tempoTrack_.assign(static_cast<std::size_t>(entries), TempoEntry{});
    for (const auto& [row, e] : rows) tempoTrack_[row] = e;
}

// Checks only the shape and a level of 0 ... 255; FROM and TO are stored as tokens, unchecked.
void Compiler::readRoute(const Line& line)
{
    if (line.size() != 5 || line[2].text != "->") {
        error(line[0], "expected 'route FROM -> TO LEVEL'");
        return;
    }
    RouteDef r;
    r.at = line[0];
    r.from = line[1];
    r.to = line[3];
    long long level = 0;
    if (!number(line[4], 0, 255, level, "route level")) return;
    r.level = static_cast<int>(level);
    routes_.push_back(r);
}

}  // namespace korvo::song::compiler

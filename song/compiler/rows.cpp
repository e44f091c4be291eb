// The song compiler's channel and pattern bodies: rows and their cells,
// set, play, hits and ramp, written into a channel's rows (see compiler.h).
#include "song/compiler/compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "song/user_text.h"

namespace korvo::song::compiler {

// Returns a pointer to the first cell of a row, growing cells so the row exists. New cells get -1,
// meaning not set by the source. For example, with rowBytes 6, row 3 needs 24 cells and its
// pointer is at offset 18. A later resize can move the storage, so the pointer has to be used
// before the next rowAt call. Callers check the row with rowInRange first, because a negative row
// is never refused here.
std::int16_t* Compiler::rowAt(ChannelDef& c, int row)
{
    const std::size_t end =
        static_cast<std::size_t>(row + 1) * static_cast<std::size_t>(c.rowBytes);
    if (c.cells.size() < end) c.cells.resize(end, -1);
    // rowCount is one past the highest row written. buildChannel uses it as the number of rows the
    // source needs.
    c.rowCount = std::max(c.rowCount, row + 1);
    return c.cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(c.rowBytes);
}

// Reports the first limit the row breaks and returns false. The pattern's end is checked first,
// with the row shown relative to the placement's base. Next comes the absolute row range, then the
// song length. A negative p.end or length_ skips that check.
bool Compiler::rowInRange(const Token& at, int row, const Placement& p)
{
    if (p.end >= 0 && row >= p.end) {
        error(at,
              "row " + std::to_string(row - p.base) + " is past the end of pattern '" +
                  p.pattern->name + "' (length " + std::to_string(p.pattern->length) + ")",
              p.context);
        return false;
    }
    if (row < 0 || row > kMaxRow) {
        error(at, "row " + std::to_string(row) + " is outside 0 ... 65534", p.context);
        return false;
    }
    if (length_ >= 0 && row >= length_) {
        error(at,
              "row " + std::to_string(row) + " is past the song's length (" +
                  counted(length_, "row") + ")",
              p.context);
        return false;
    }
    return true;
}

// Splits a NAME=VALUE token at its first '=' and looks the name up in the channel type's
// parameters. On success, index is the parameter's cell in the row and byte is the value. Every
// caller shown passes only tokens containing '='.
bool Compiler::parameter(ChannelDef& c, const Token& t, int& index, int& byte, const Placement& p)
{
    const std::size_t eq = t.text.find('=');
    const std::string name = t.text.substr(0, eq);
    index = findParameter(c.type, name);
    if (index < 0) {
        error(t,
              std::string(deviceType(c.type).name) + " has no parameter '" + shownText(name) +
                  "' (it has: " + parameterList(c.type) + ")",
              p.context);
        return false;
    }
    std::string why;
    if (!parseValue(vocabulary(c.type).parameters[index].kind, t.text.substr(eq + 1), byte, why)) {
        error(t, shownText(name) + ": " + why, p.context);
        return false;
    }
    return true;
}

// Turns one note token into bytes: one byte for a single note, or five (note, slot, volume,
// command, value) for drum columns. The transpose is applied to the note. On failure an error is
// reported and false is returned.
bool Compiler::parseCell(ChannelDef& c, const Token& t, int transpose,
                         std::vector<std::uint8_t>& bytes, const std::string& context)
{
    const std::string& s = t.text;
    bytes.clear();
    if (c.notes == NoteLayout::None) {
        error(t, std::string(deviceType(c.type).name) + " rows take no notes, only parameters",
              context);
        return false;
    }
    const bool drum = c.notes == NoteLayout::DrumColumns;
    const std::size_t width = drum ? 5 : 1;
    if (!s.empty() && s.front() == '[') {  // raw bytes: [77] or [65,3,0,0,0]
        // The text between the brackets. Without a closing ']' it is empty, and the check below
        // reports the missing bracket through its width message.
        std::string inner = s.substr(1, s.size() >= 2 && s.back() == ']' ? s.size() - 2 : 0);
        std::stringstream in(inner);
        std::string part;
        while (std::getline(in, part, ',')) {
            long long v = 0;
            // A part that is a number out of 0 to 255 gets a range error. Any other bad part
            // clears bytes, so the width check below reports the cell.
            if (!parseInteger(part, v) || v < 0 || v > 255) {
                if (looksLikeInteger(part)) {
                    error(t, outsideRange("raw byte", part, 0, 255), context);
                    return false;
                }
                bytes.clear();
                break;
            }
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
        if (bytes.size() != width || s.back() != ']') {
            error(t,
                  "a raw cell holds " + std::to_string(width) + " byte" +
                      (width > 1 ? "s: [note,slot,volume,command,value]" : ": [note]"),
                  context);
            return false;
        }
        // A first byte of 0 or 255 carries no pitch (buildChannel fills open note bytes with 0,
        // and a drum OFF is 255), so only those raw cells may stand in a transposed placement.
        if (transpose != 0 && bytes[0] != 0 && bytes[0] != 255) {
            error(t, "a raw cell cannot be transposed", context);
            return false;
        }
        return true;
    }
    if (!drum) {
        std::uint8_t note = 0;
        if (!parseNote(s, note)) {
            error(t, notNoteMessage(s) + " (C-4, D#5, Eb3, OFF; '.' for none)", context);
            return false;
        }
        if (!transposeNote(note, transpose)) {
            error(t,
                  shownText(s) + " transposed by " + std::to_string(transpose) +
                      " leaves octaves 0-15",
                  context);
            return false;
        }
        bytes.push_back(note);
        return true;
    }
    // A drum cell: OFF, or SLOT[:NOTE][@VOLUME][+start N|+delay N].
    if (s == "OFF") {
        bytes = {255, 0, 0, 0, 0};
        return true;
    }
    // The slot name runs up to the first ':', '@' or '+'. Each mark then starts one part that ends
    // at the next mark. For example, "kick:C-5@200+delay3" gives slot kick, note C-5, volume 200
    // and a delay of 3. A repeated mark overwrites the earlier value.
    std::size_t end = s.find_first_of(":@+");
    const std::string slot = s.substr(0, end);
    auto found = c.slotNames.find(slot);
    if (found == c.slotNames.end()) {
        std::string names;
        for (const auto& [name, n] : c.slotNames) names += (names.empty() ? "" : ", ") + name;
        error(t,
              "no sample slot named '" + shownText(slot) + "'" +
                  (names.empty() ? " (define slots with 'slot N NAME ...' before using them)"
                                 : " (slots: " + names + ")"),
              context);
        return false;
    }
    // These are the values used when their mark is absent; volume stays 0 when no '@' part is
    // given.
    std::uint8_t note = kSampleRootNote, volume = 0, command = 0, value = 0;
    while (end != std::string::npos) {
        const char mark = s[end];
        const std::size_t next = s.find_first_of(":@+", end + 1);
        const std::string part =
            s.substr(end + 1, next == std::string::npos ? next : next - end - 1);
        long long v = 0;
        if (mark == ':') {
            // 255 is refused, so OFF can only stand alone as a whole drum cell, not after a slot.
            if (!parseNote(part, note) || note == 255) {
                error(t, notNoteMessage(part), context);
                return false;
            }
        } else if (mark == '@') {
            if (!parseInteger(part, v) || v < 1 || v > 255) {
                error(
                    t,
                    (looksLikeInteger(part) ? outsideRange("volume", part, 1, 255)
                                            : "volume '" + shownText(part) + "' is not a number") +
                        " (128 plays the sample as it is)",
                    context);
                return false;
            }
            volume = static_cast<std::uint8_t>(v);
        } else {
            // rfind(..., 0) == 0 is a prefix test, and substr(5) is the number after the
            // five-letter word.
            const bool start = part.rfind("start", 0) == 0, delay = part.rfind("delay", 0) == 0;
            // A number out of range gets the range message. Anything else that is not a valid
            // startN or delayN falls through to the general message below.
            if ((start || delay) && looksLikeInteger(part.substr(5)) &&
                (!parseInteger(part.substr(5), v) || v < 0 || v > 254)) {
                error(t, outsideRange(start ? "+start" : "+delay", part.substr(5), 0, 254),
                      context);
                return false;
            }
            if ((!start && !delay) || !parseInteger(part.substr(5), v) || v < 0 || v > 254) {
                error(t,
                      "expected +startN or +delayN with N 0 ... 254, found '+" + shownText(part) +
                          "'",
                      context);
                return false;
            }
            command = start ? kDrumCommandStartOffset : kDrumCommandDelay;
            value = static_cast<std::uint8_t>(v);
        }
        end = next;
    }
    if (!transposeNote(note, transpose)) {
        error(t, "the note transposed by " + std::to_string(transpose) + " leaves octaves 0-15",
              context);
        return false;
    }
    bytes = {note, static_cast<std::uint8_t>(found->second), volume, command, value};
    return true;
}

// Writes a parsed cell into a row. Single-note rows keep their note right after the parameters.
// Voice columns start at parameterCount + column * width; for example, 4 parameters, width 5 and
// column 2 start at 14. Writing bytes identical to what is already there is accepted, so
// overlapping placements of the same notes pass. Different bytes over any set cell are an error.
void Compiler::putCell(ChannelDef& c, const Token& at, int row, int column,
                       const std::vector<std::uint8_t>& bytes, const Placement& p)
{
    int first = 0;
    if (c.notes == NoteLayout::SingleNote) {
        if (column != 0) {
            error(at, "MonoSynth rows hold one note", p.context);
            return;
        }
        first = c.parameterCount;
    } else {
        if (column >= c.voices) {
            error(at,
                  "column " + std::to_string(column) + " does not exist: channel '" +
                      shownText(c.name) + "' has " + std::to_string(c.voices) + " voice column" +
                      (c.voices == 1 ? "" : "s"),
                  p.context);
            return;
        }
        // The width comes from the parsed bytes, which is 1 or 5 depending on the layout.
        first = c.parameterCount + column * static_cast<int>(bytes.size());
    }
    std::int16_t* r = rowAt(c, row);
    bool same = true, empty = true;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        // A cell counts as occupied if any of its bytes was set, even when only some were.
        if (r[first + k] >= 0) empty = false;
        if (r[first + k] != bytes[k]) same = false;
    }
    if (!empty && !same) {
        error(at,
              "row " + std::to_string(row) + " column " + std::to_string(column) + " of channel '" +
                  c.name + "' already holds another note",
              p.context);
        return;
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) r[first + k] = bytes[k];
}

// A row statement: the number is an offset from the placement's base. After it, NAME=VALUE sets a
// parameter without moving to another column, a rest skips a column, and anything else is a cell
// in the current column. For example, "4 C-4 . E-4" at base 16 with column shift 1 puts C-4 at row
// 20, column 1 and E-4 at column 3.
void Compiler::runRowLine(ChannelDef& c, const Line& line, const Placement& p)
{
    long long offset = 0;
    if (!number(line[0], 0, kMaxRow, offset, "row", p.context)) return;
    const int row = p.base + static_cast<int>(offset);
    if (!rowInRange(line[0], row, p)) return;
    int column = p.columnShift;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Token& t = line[i];
        if (!t.quoted && t.text.find('=') != std::string::npos) {
            int index = 0, byte = 0;
            if (parameter(c, t, index, byte, p)) rowAt(c, row)[index] = byte;
            continue;
        }
        if (!t.quoted && isRest(t.text)) {
            ++column;
            continue;
        }
        if (parseCell(c, t, p.transpose, bytes, p.context)) putCell(c, t, row, column, bytes, p);
        // The column advances even when the cell fails, so the cells after it keep their columns.
        ++column;
    }
}

// Writes parameters at the placement's base row, which is offset 0. A token without '=' is
// reported and skipped, and the others are still applied.
void Compiler::runSet(ChannelDef& c, const Line& line, const Placement& p)
{
    if (line.size() < 2) {
        error(line[0], "'set' takes parameters: set NAME=VALUE ...", p.context);
        return;
    }
    if (!rowInRange(line[0], p.base, p)) return;
    for (std::size_t i = 1; i < line.size(); ++i) {
        int index = 0, byte = 0;
        if (line[i].text.find('=') == std::string::npos) {
            error(line[i], "expected NAME=VALUE", p.context);
            continue;
        }
        if (parameter(c, line[i], index, byte, p)) rowAt(c, p.base)[index] = byte;
    }
}

void Compiler::runPlay(ChannelDef& c, const Line& line, const Placement& p)
{
    if (line.size() < 2) {
        error(line[0],
              "expected 'play PATTERN [at ROW] [times N] [every N] [transpose N] "
              "[column N]'",
              p.context);
        return;
    }
    auto found = patterns_.find(line[1].text);
    if (found == patterns_.end()) {
        error(line[1], "no pattern named '" + shownText(line[1].text) + "'", p.context);
        return;
    }
    const PatternDef& pattern = *found->second;
    // every defaults to the pattern's length, so repeats follow one another without gaps or
    // overlap.
    long long at = 0, times = 1, every = pattern.length, transpose = 0, column = 0;
    for (std::size_t i = 2; i < line.size(); i += 2) {
        const Token& key = line[i];
        if (i + 1 >= line.size()) {
            error(key, "'" + shownText(key.text) + "' needs a value", p.context);
            return;
        }
        const Token& v = line[i + 1];
        bool ok = false;
        if (key.text == "at")
            ok = number(v, 0, kMaxRow, at, "row", p.context);
        else if (key.text == "times")
            ok = number(v, 1, kMaxRow, times, "repeat count", p.context);
        else if (key.text == "every")
            ok = number(v, 1, kMaxRow, every, "row step", p.context);
        else if (key.text == "transpose")
            ok = number(v, -191, 191, transpose, "transpose", p.context);
        else if (key.text == "column")
            ok = number(v, 0, kMaxVoiceColumns - 1, column, "column", p.context);
        else
            error(key,
                  "unknown play setting '" + shownText(key.text) +
                      "' (at, times, every, transpose or column)",
                  p.context);
        if (!ok) return;
    }
    // The stack holds the names of the patterns being played around this one. Finding this name on
    // it means the pattern would play itself without end.
    if (std::find(p.stack.begin(), p.stack.end(), pattern.name) != p.stack.end()) {
        error(line[1], "pattern '" + shownText(pattern.name) + "' plays itself", p.context);
        return;
    }
    if (p.stack.size() >= kMaxPatternDepth) {
        error(line[1], "patterns nest deeper than " + std::to_string(kMaxPatternDepth) + " levels",
              p.context);
        return;
    }
    // The row after the last placement ends, relative to p.base. For example, length 16 with at 4,
    // times 3 and every 8 gives 4 + 16 + 16 = 36. Inside a pattern, this has to fit before the
    // enclosing placement's end.
    const long long span = at + (times - 1) * every + pattern.length;
    if (p.end >= 0 && p.base + span > p.end) {
        error(line[0],
              "the placement runs to row " + std::to_string(span) + ", past the end of pattern '" +
                  p.pattern->name + "' (length " + std::to_string(p.pattern->length) + ")",
              p.context);
        return;
    }
    // Each repeat is run in full, even when repeats overlap. Transpose, column shift and the stack
    // add up through the nesting, and inner.end lets rowInRange refuse rows past this pattern.
    for (long long k = 0; k < times; ++k) {
        Placement inner;
        inner.base = p.base + static_cast<int>(at + k * every);
        inner.transpose = p.transpose + static_cast<int>(transpose);
        inner.columnShift = p.columnShift + static_cast<int>(column);
        inner.end = inner.base + pattern.length;
        inner.pattern = &pattern;
        inner.stack = p.stack;
        inner.stack.push_back(pattern.name);
        inner.context = " (pattern '" + shownText(pattern.name) + "' played at row " +
                        std::to_string(inner.base) + " on channel '" + shownText(c.name) +
                        "', line " + std::to_string(line[0].line) + ")";
        runBody(c, pattern.body, inner);
        // Stops repeating once too many errors have been reported, so a broken pattern is not
        // reported once for every repeat.
        if (errors_ > kMaxErrors) return;
    }
}

// Places a value or a cell on each hit of a step string. Unquoted words and the one quoted step
// string are separated first. words[0] is the target: if it names a parameter, the next word is
// its value; otherwise the target is a note cell. The remaining words are key/value settings.
void Compiler::runHits(ChannelDef& c, const Line& line, const Placement& p)
{
    // hits TARGET [VALUE] "STEPS" [accent VALUE] [at ROW] [every N] [column N]; the step
    // string may stand anywhere after the target and value.
    const Token* steps = nullptr;
    std::vector<const Token*> words;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (!line[i].quoted) {
            words.push_back(&line[i]);
        } else if (steps == nullptr) {
            steps = &line[i];
        } else {
            error(line[i], "hits take one step string", p.context);
            return;
        }
    }
    if (words.empty() || steps == nullptr) {
        error(line[0],
              "expected 'hits TARGET [VALUE] \"x..X\" [accent VALUE] [at ROW] "
              "[every N] [column N]'",
              p.context);
        return;
    }
    const Token& target = *words[0];
    const int index = findParameter(c.type, target.text);
    std::size_t i = 1;
    int value = 0, accent = -1;
    std::vector<std::uint8_t> cell, accentCell;
    const ValueKind kind = index >= 0 ? vocabulary(c.type).parameters[index].kind : ValueKind::Byte;
    if (index >= 0) {
        std::string why;
        if (i >= words.size() || !parseValue(kind, words[i]->text, value, why)) {
            error(i < words.size() ? *words[i] : target,
                  "hits on parameter '" + shownText(target.text) + "' need a value" +
                      (why.empty() ? "" : ": " + why),
                  p.context);
            return;
        }
        ++i;
    } else if (c.notes == NoteLayout::None) {
        error(target,
              std::string(deviceType(c.type).name) + " has no parameter '" +
                  shownText(target.text) + "' (it has: " + parameterList(c.type) + ")",
              p.context);
        return;
    } else if (c.notes != NoteLayout::DrumColumns && target.text[0] != '[' &&
               !parseNote(target.text, cell.emplace_back())) {
        error(target,
              std::string(deviceType(c.type).name) + " has no parameter '" +
                  shownText(target.text) + "', and it is not a note",
              p.context);
        return;
    } else if (!parseCell(c, target, p.transpose, cell, p.context)) {
        return;
    }
    long long at = 0, every = 1, column = 0;
    for (; i < words.size(); i += 2) {
        const Token& key = *words[i];
        if (i + 1 >= words.size()) {
            error(key, "'" + shownText(key.text) + "' needs a value", p.context);
            return;
        }
        const Token& v = *words[i + 1];
        bool ok = false;
        // A parameter target takes an accent value of the same kind. A note target takes another
        // cell, which 'X' steps use instead of the target.
        if (key.text == "accent") {
            if (index >= 0) {
                std::string why;
                ok = parseValue(kind, v.text, accent, why);
                if (!ok) error(v, "accent: " + why, p.context);
            } else {
                ok = parseCell(c, v, p.transpose, accentCell, p.context);
            }
        } else if (key.text == "at") {
            ok = number(v, 0, kMaxRow, at, "row", p.context);
        } else if (key.text == "every") {
            ok = number(v, 1, kMaxRow, every, "row step", p.context);
        } else if (key.text == "column") {
            ok = number(v, 0, kMaxVoiceColumns - 1, column, "column", p.context);
        } else {
            error(
                key,
                "unknown hits setting '" + shownText(key.text) + "' (accent, at, every or column)",
                p.context);
        }
        if (!ok) return;
    }
    int step = 0;
    // '|' and spaces are skipped without using a step. Every other character uses one step, and
    // the row is base + at + step * every. For example, "x.X. |x..." with every 2 writes rows 0, 4
    // (accented) and 8.
    for (std::size_t k = 0; k < steps->text.size(); ++k) {
        const char ch = steps->text[k];
        if (ch == '|' || ch == ' ') continue;
        const int row = p.base + static_cast<int>(at + step * every);
        ++step;
        if (ch == '.' || ch == '-' || ch == '_') continue;
        Token where = *steps;
        where.column = steps->column + 1 + static_cast<int>(k);
        // A bad character stops the statement, but the hits before it stay written.
        if (ch != 'x' && ch != 'X') {
            error(where,
                  "'" + shownText(std::string_view(&ch, 1)) +
                      "' is not a step ('x' hit, 'X' accent, '.' rest, "
                      "'|' bar line)",
                  p.context);
            return;
        }
        // Stops at the first hit outside the placement or the song, leaving the earlier hits in
        // place.
        if (!rowInRange(where, row, p)) return;
        const bool accented = ch == 'X';
        if (index >= 0) {
            rowAt(c, row)[index] = accented && accent >= 0 ? accent : value;
        } else {
            putCell(c, where, row, p.columnShift + static_cast<int>(column),
                    accented && !accentCell.empty() ? accentCell : cell, p);
        }
    }
}

// Writes interpolated values into one parameter over a range of rows, rounding each to the nearest
// integer. For example, from 0 to 100 over rows 0..10 every 4 writes 0 at 0, 40 at 4, 80 at 8 and
// 100 at 10. A row whose rounded value matches the previous one is not written, so a slow ramp
// writes only where its value changes.
void Compiler::runRamp(ChannelDef& c, const Line& line, const Placement& p)
{
    // ramp NAME from A to B rows R1..R2 [every N]
    if ((line.size() != 8 && line.size() != 10) || line[2].text != "from" || line[4].text != "to" ||
        line[6].text != "rows" || (line.size() == 10 && line[8].text != "every")) {
        error(line[0], "expected 'ramp PARAMETER from A to B rows FIRST..LAST [every N]'",
              p.context);
        return;
    }
    const int index = findParameter(c.type, line[1].text);
    if (index < 0) {
        error(line[1],
              std::string(deviceType(c.type).name) + " has no parameter '" +
                  shownText(line[1].text) + "' (it has: " + parameterList(c.type) + ")",
              p.context);
        return;
    }
    const ValueKind kind = vocabulary(c.type).parameters[index].kind;
    int from = 0, to = 0;
    std::string why;
    // 255 is the value parseValue gives for keep, so it is refused at either end. An empty why
    // tells that case apart from a parse failure.
    if (!parseValue(kind, line[3].text, from, why) || from == 255) {
        error(line[3], "ramp start: " + (why.empty() ? "'keep' cannot be ramped" : why), p.context);
        return;
    }
    if (!parseValue(kind, line[5].text, to, why) || to == 255) {
        error(line[5], "ramp end: " + (why.empty() ? "'keep' cannot be ramped" : why), p.context);
        return;
    }
    long long r1 = 0, r2 = 0, every = 1;
    std::string problem;
    if (!parseRange(line[7].text, r1, r2, false, 0, kMaxRow, "row", problem) || r2 < r1) {
        error(line[7], problem.empty() ? "expected rows FIRST..LAST with FIRST <= LAST" : problem,
              p.context);
        return;
    }
    if (line.size() == 10 && !number(line[9], 1, kMaxRow, every, "row step", p.context)) return;
    int previous = -1;
    for (long long r = r1;; r += every) {
        const bool last = r >= r2;
        // The last step is clamped to the range's end, so the final row always gets the end value,
        // even when every does not divide the range.
        if (last) r = r2;
        const int row = p.base + static_cast<int>(r);
        if (!rowInRange(line[7], row, p)) return;
        // A one-row range gets t = 1, which writes the end value.
        const double t =
            r2 == r1 ? 1.0 : static_cast<double>(r - r1) / static_cast<double>(r2 - r1);
        const int v = static_cast<int>(std::lround(from + (to - from) * t));
        if (v != previous) rowAt(c, row)[index] = v;
        previous = v;
        if (last) break;
    }
}

// Dispatches one statement on its first word. A leading digit means a row line. sample, slot and
// hex are refused inside patterns, and at channel level buildChannel skips them, so the last three
// branches run only for top-level lines handed to runLine some other way.
void Compiler::runLine(ChannelDef& c, const Line& line, const Placement& p)
{
    const Token& key = line[0];
    const bool inPattern = p.pattern != nullptr;
    if (!key.quoted && !key.text.empty() && (std::isdigit(static_cast<unsigned char>(key.text[0]))))
        runRowLine(c, line, p);
    else if (key.text == "set")
        runSet(c, line, p);
    else if (key.text == "play")
        runPlay(c, line, p);
    else if (key.text == "hits")
        runHits(c, line, p);
    else if (key.text == "ramp")
        runRamp(c, line, p);
    else if (!inPattern && key.text == "sample")
        runSample(c, line);
    else if (!inPattern && key.text == "slot")
        runSlot(c, line);
    else if (!inPattern && key.text == "hex")
        runHex(c, line);
    else if (inPattern && (key.text == "sample" || key.text == "slot" || key.text == "hex"))
        error(key, "'" + shownText(key.text) + "' belongs in a channel, not in a pattern",
              p.context);
    else
        error(key,
              "unknown statement '" + shownText(key.text) +
                  "' (a row number, set, play, hits, ramp" +
                  (inPattern ? "" : ", sample, slot or hex") + ")",
              p.context);
}

// Stops once more than kMaxErrors errors have been reported. runPlay checks the same count after
// each placement, so nested runs unwind too.
void Compiler::runBody(ChannelDef& c, const Body& body, const Placement& p)
{
    for (const Line* line : body) {
        runLine(c, *line, p);
        if (errors_ > kMaxErrors) return;
    }
}

// Runs the rest of a channel's body (its samples are loaded) into its rows.
void Compiler::buildChannel(ChannelDef& c)
{
    // Cells are pre-sized for c.reached rows, and rowAt grows them if a row lies beyond.
    // Pre-sizing does not touch rowCount, so rowCount still counts only rows actually written.
    c.cells.assign(static_cast<std::size_t>(c.reached) * static_cast<std::size_t>(c.rowBytes), -1);
    Placement top;
    for (const Line* line : c.body) {
        const std::string& key = (*line)[0].text;
        // slot, sample and hex lines are skipped here.
        if (key != "slot" && key != "sample" && key != "hex") runLine(c, *line, top);
        if (errors_ > kMaxErrors) return;
    }
    if (!c.sampleErrors && c.playsOneSample() && !c.hasSample)
        error(c.at,
              "channel '" + shownText(c.name) + "' plays a sample but has no 'sample' statement");
    if (!c.sampleErrors && c.prefix() == PrefixKind::DrumSlots && c.spec.drumSlots.empty())
        warning(c.at, "DrumSampler channel '" + shownText(c.name) + "' has no sample slots");

    const int needed = c.rowCount;
    int count = needed;
    // A non-negative explicitRows sets how many rows are stored. It may be more than the source
    // writes but not fewer.
    if (c.explicitRows >= 0) {
        if (c.explicitRows < needed) {
            error(c.at, "channel '" + shownText(c.name) + "' stores " +
                            counted(c.explicitRows, "row") + " but sets row " +
                            std::to_string(needed - 1));
            return;
        }
        count = c.explicitRows;
    }
    // Rows the source leaves open keep their parameters (255) and hold no notes (0).
    std::vector<std::uint8_t> empty(static_cast<std::size_t>(c.rowBytes), 0);
    // A parameter byte of 255 keeps the previous value, and a note byte of 0 holds no note.
    std::fill(empty.begin(), empty.begin() + c.parameterCount, 255);
    c.spec.rows.assign(static_cast<std::size_t>(count), empty);
    const std::size_t width = static_cast<std::size_t>(c.rowBytes);
    // Only cells the source set, which are not negative, replace the empty-row defaults.
    for (std::size_t row = 0; row < static_cast<std::size_t>(needed); ++row)
        for (std::size_t k = 0; k < width; ++k)
            if (const std::int16_t v = c.cells[row * width + k]; v >= 0)
                c.spec.rows[row][k] = static_cast<std::uint8_t>(v);
    // Swapping with an empty vector frees the cells' memory.
    std::vector<std::int16_t>().swap(c.cells);
}

}  // namespace korvo::song::compiler

// The song compiler (see song_compiler.h and LANGUAGE.md). Two passes: the
// first splits the text into lines of tokens and collects the top-level
// statements and the bodies of patterns, channels and the tempo track; the
// second fills each channel's rows by running its body (expanding the
// patterns it plays), resolves samples, routes and the processing order, and
// hands everything to the song writer.
#include "song/song_compiler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>

#include "runtime/byte_order.h"
#include "platform/file_io.h"
#include "synth/sample_sources.h"
#include "synth/song_writer.h"
#include "bank/bank_file.h"
#include "song/sample_rate.h"
#include "song/user_text.h"
#include "song/vocabulary.h"
#include "song/wav_file.h"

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

namespace {

constexpr int kMaxErrors = 30;
// The rows a song may write, every placement of a pattern counted (those that
// overlap too): twice every row of 254 channels, and a bound on the time a
// few nested repeats can take.
constexpr long long kMaxRowWrites = 1ll << 25;
constexpr int kMaxPatternDepth = 16;
constexpr int kMaxRow = 65534;  // rows are stored in a 16-bit count
constexpr int kDefaultFadeSamples = 256;

struct Token {
    std::string text;
    int line = 0;
    int column = 0;
    bool quoted = false;
};

struct Line {
    std::vector<Token> tokens;
    const Token& operator[](std::size_t i) const { return tokens[i]; }
    std::size_t size() const { return tokens.size(); }
};

using Body = std::vector<const Line*>;

struct PatternDef {
    std::string name;
    int length = 0;
    Token at;
    Body body;
};

struct RouteDef {
    Token from, to;
    int level = 0;
    Token at;
};

// Where a pending `hex` line's bytes go and what the data must amount to.
struct HexTarget {
    std::vector<std::uint8_t>* bytes = nullptr;
    Token at;
    bool compressed = true;
    std::int64_t samples = 0;
};

struct ChannelDef {
    std::string name;
    int type = 0;
    int number = 0;
    int voices = 0;
    int first = 0, last = 65535;
    int explicitRows = -1;
    Token at;
    Body body;

    int rowBytes = 0;
    int parameterCount = 0;
    NoteLayout notes = NoteLayout::None;
    // Rows 0 ... rowCount - 1, rowBytes each, -1 where the source set nothing;
    // sized before the body runs from the rows it reaches.
    std::vector<std::int16_t> cells;
    int rowCount = 0;       // the highest row set, plus one
    long long reached = 0;  // the rows its statements reach, known before they run

    ChannelSpec spec;  // type, range, voices and the prefix data
    bool hasSample = false;
    bool sampleErrors = false;  // a sample statement failed (and was reported)
    std::map<std::string, int> slotNames;
    std::vector<HexTarget> hexTargets;
};

// Where a body is being run: rows are offset by `base`, notes transposed,
// columns shifted; `end` is the first row past the pattern being expanded.
struct Placement {
    int base = 0;
    int transpose = 0;
    int columnShift = 0;
    int end = -1;  // -1: a channel body
    const PatternDef* pattern = nullptr;
    std::vector<std::string> stack;  // patterns being expanded, for cycles
    std::string context;             // " (in pattern ... )" for messages
};

bool isIdentifier(std::string_view s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

bool isRest(std::string_view s)
{
    return !s.empty() && s.find_first_not_of(".-") == std::string_view::npos;
}

// "A..B" with integers from `lo` to `hi`; where `named`, `start` and `end`
// stand for -1 and kMaxRow. False when the text is not such a range, with
// `problem` set to the range message when a number lies outside lo ... hi.
bool parseRange(std::string_view text, long long& a, long long& b, bool named, long long lo,
                long long hi, const char* what, std::string& problem)
{
    const std::size_t dots = text.find("..");
    if (dots == std::string_view::npos) return false;
    auto end = [&](std::string_view part, std::string_view word, long long wordValue,
                   long long& v) {
        if (named && part == word) {
            v = wordValue;
            return true;
        }
        if (parseInteger(part, v) && v >= lo && v <= hi) return true;
        if (looksLikeInteger(part)) problem = outsideRange(what, part, lo, hi);
        return false;
    };
    return end(text.substr(0, dots), "start", -1, a) &&
           end(text.substr(dots + 2), "end", kMaxRow, b);
}

// What running a body does to a channel's rows, known before it runs.
struct Reach {
    long long last = -1;   // the highest row it sets, -1 for none (-2: being worked out)
    long long writes = 0;  // the rows it writes, each placement counted, capped
};

// More writes than a song may make (see kMaxRowWrites) stand for all above it.
constexpr long long kWritesCap = 1ll << 40;

class Compiler {
public:
    Compiler(std::string file, const CompileOptions& options)
        : file_(std::move(file)), options_(options)
    {
    }

    CompileResult run(std::string_view source);

private:
    // Messages.
    void error(const Token& at, const std::string& message, const std::string& context = {});
    void warning(const Token& at, const std::string& message);
    bool failed() const { return errors_ > 0; }

    // Pass 1.
    void tokenize(std::string_view source);
    void readTopLevel();
    std::size_t collectBlock(std::size_t start, Body& body);
    void readChannelHeader(const Line& line, Body body);
    void readPatternHeader(const Line& line, Body body);
    void readTempoTrack(const Line& line, const Body& body);
    void readRoute(const Line& line);
    bool headerNumber(const Line& line, long long lo, long long hi, long long& value);

    // Pass 2.
    void loadSamples(ChannelDef& c);
    void buildChannel(ChannelDef& c);
    std::uint64_t imageBytes(const ChannelDef& c, long long rows) const;
    Reach bodyReach(const ChannelDef& c, const Body& body);
    Reach lineReach(const ChannelDef& c, const Line& line);
    Reach patternReach(const ChannelDef& c, const PatternDef& pattern);
    void runBody(ChannelDef& c, const Body& body, const Placement& p);
    void runLine(ChannelDef& c, const Line& line, const Placement& p);
    void runRowLine(ChannelDef& c, const Line& line, const Placement& p);
    void runSet(ChannelDef& c, const Line& line, const Placement& p);
    void runPlay(ChannelDef& c, const Line& line, const Placement& p);
    void runHits(ChannelDef& c, const Line& line, const Placement& p);
    void runRamp(ChannelDef& c, const Line& line, const Placement& p);
    void runSample(ChannelDef& c, const Line& line);
    void runSlot(ChannelDef& c, const Line& line);
    void runHex(ChannelDef& c, const Line& line);
    void finishHex(ChannelDef& c);

    bool number(const Token& t, long long lo, long long hi, long long& value, const char* what,
                const std::string& context = {});
    bool rowInRange(const Token& at, int row, const Placement& p);
    std::int16_t* rowAt(ChannelDef& c, int row);
    bool parameter(ChannelDef& c, const Token& t, int& index, int& byte, const Placement& p);
    bool parseCell(ChannelDef& c, const Token& t, int transpose, std::vector<std::uint8_t>& bytes,
                   const std::string& context);
    void putCell(ChannelDef& c, const Token& at, int row, int column,
                 const std::vector<std::uint8_t>& bytes, const Placement& p);

    // Samples.
    bool loadSource(const Line& line, std::size_t& i, std::vector<std::int16_t>& pcm,
                    std::uint32_t& rate, bool& fromBank);
    bool shapeOptions(const Line& line, std::size_t& i, std::vector<std::int16_t>& pcm);
    bank::BankReader* bank(const Token& at);
    bool convertSampleFile(const Token& name, std::vector<std::int16_t>& pcm, std::uint32_t& rate);
    bool encodeGsm(const Token& at, const std::vector<std::int16_t>& pcm, std::uint32_t rate,
                   std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& format);
    bool parseFormat(const Token& t, std::vector<std::uint8_t>& format);

    // Routes and order.
    ChannelDef* channelNamed(const Token& t);
    bool resolveOrder(std::vector<std::uint8_t>& order);

    std::string file_;
    CompileOptions options_;
    std::vector<Line> lines_;
    std::vector<Diagnostic> diagnostics_;
    std::set<std::tuple<int, int, std::string>> reported_;
    int errors_ = 0;

    int tempo_ = 125;
    int rowsPerBeat_ = 4;
    long long length_ = -1;
    std::vector<TempoEntry> tempoTrack_;
    std::vector<std::unique_ptr<ChannelDef>> channels_;
    std::map<std::string, std::unique_ptr<PatternDef>> patterns_;
    std::vector<RouteDef> routes_;
    const Line* order_ = nullptr;
    std::vector<SectionMark> sections_;
    // The highest row a pattern sets, by channel type (-2 while it is worked out).
    std::map<std::pair<int, const PatternDef*>, Reach> reach_;

    std::unique_ptr<bank::BankReader> bank_;
    bool bankFailed_ = false;
    std::set<std::string> bankNames_;
    std::set<std::string> inputFiles_;  // sample files and the bank, as read
};

void Compiler::error(const Token& at, const std::string& message, const std::string& context)
{
    const std::string text = message + context;
    if (!reported_.insert({at.line, at.column, message}).second) return;
    if (++errors_ > kMaxErrors) return;
    diagnostics_.push_back({file_, at.line, at.column, text, false});
}

void Compiler::warning(const Token& at, const std::string& message)
{
    diagnostics_.push_back({file_, at.line, at.column, message, true});
}

void Compiler::tokenize(std::string_view source)
{
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos <= source.size()) {
        std::size_t eol = source.find('\n', pos);
        if (eol == std::string_view::npos) eol = source.size();
        std::string_view text = source.substr(pos, eol - pos);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        ++lineNumber;
        Line line;
        std::size_t i = 0;
        while (i < text.size()) {
            const char ch = text[i];
            if (ch == ' ' || ch == '\t') {
                ++i;
                continue;
            }
            if (ch == '#') break;  // a comment runs to the end of the line
            Token t;
            t.line = lineNumber;
            t.column = static_cast<int>(i) + 1;
            if (ch == '"') {
                t.quoted = true;
                std::size_t j = i + 1;
                bool closed = false;
                for (; j < text.size(); ++j) {
                    if (text[j] == '\\' && j + 1 < text.size()) {
                        t.text += text[++j];
                    } else if (text[j] == '"') {
                        closed = true;
                        break;
                    } else {
                        t.text += text[j];
                    }
                }
                if (!closed) {
                    error(t, "the string has no closing quote");
                    break;
                }
                i = j + 1;
            } else {
                std::size_t j = i;
                while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '"') ++j;
                t.text = std::string(text.substr(i, j - i));
                i = j;
            }
            line.tokens.push_back(std::move(t));
        }
        if (!line.tokens.empty()) lines_.push_back(std::move(line));
        if (eol == source.size()) break;
        pos = eol + 1;
    }
}

bool Compiler::number(const Token& t, long long lo, long long hi, long long& value,
                      const char* what, const std::string& context)
{
    if (!t.quoted && !parseInteger(t.text, value) && looksLikeInteger(t.text)) {
        error(t, outsideRange(what, t.text, lo, hi), context);
        return false;
    }
    if (t.quoted || !parseInteger(t.text, value)) {
        error(t, std::string("expected ") + what + ", found '" + shownText(t.text) + "'", context);
        return false;
    }
    if (value < lo || value > hi) {
        error(t,
              std::string(what) + " " + std::to_string(value) + " is outside " +
                  std::to_string(lo) + " ... " + std::to_string(hi),
              context);
        return false;
    }
    return true;
}

bool Compiler::headerNumber(const Line& line, long long lo, long long hi, long long& value)
{
    if (line.size() != 2) {
        error(line[0], "'" + shownText(line[0].text) + "' takes one number");
        return false;
    }
    return number(line[1], lo, hi, value, line[0].text.c_str());
}

std::size_t Compiler::collectBlock(std::size_t start, Body& body)
{
    for (std::size_t k = start + 1; k < lines_.size(); ++k) {
        const Token& first = lines_[k][0];
        if (!first.quoted && first.text == "end") {
            if (lines_[k].size() > 1) error(lines_[k][1], "'end' stands alone on its line");
            return k;
        }
        if (!first.quoted &&
            (first.text == "channel" || first.text == "pattern" || first.text == "tempo-track")) {
            error(lines_[start][0], "'" + shownText(lines_[start][0].text) + "' has no 'end'");
            return k - 1;
        }
        body.push_back(&lines_[k]);
    }
    error(lines_[start][0], "'" + shownText(lines_[start][0].text) + "' has no 'end'");
    return lines_.size();
}

void Compiler::readTopLevel()
{
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        const Line& line = lines_[k];
        const Token& key = line[0];
        long long v = 0;
        if (key.quoted) {
            error(key, "a statement starts with a keyword, not a string");
        } else if (key.text == "tempo") {
            if (headerNumber(line, 1, 255, v)) tempo_ = static_cast<int>(v);
        } else if (key.text == "rows-per-beat") {
            if (headerNumber(line, 1, 255, v)) rowsPerBeat_ = static_cast<int>(v);
        } else if (key.text == "length") {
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
            k = end;
        } else if (key.text == "route") {
            readRoute(line);
        } else if (key.text == "section") {
            long long row = 0;
            if (line.size() != 3 || !line[2].quoted) {
                error(key, "expected 'section ROW \"NAME\"'");
            } else if (number(line[1], 0, kMaxRow, row, "row")) {
                sections_.push_back({static_cast<int>(row), line[2].text});
            }
        } else if (key.text == "order") {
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
            c->first = static_cast<int>(a + 1);
            c->last = static_cast<int>(b + 1);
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
    c->rowBytes = info.rowBytes(c->voices);
    c->spec.type = static_cast<std::uint8_t>(c->type);
    c->spec.voiceColumns = static_cast<std::uint8_t>(c->voices);
    c->spec.firstRow = static_cast<std::uint16_t>(c->first);
    c->spec.lastRow = static_cast<std::uint16_t>(c->last);
    c->number = static_cast<int>(channels_.size()) + 1;
    if (c->number > 254) {
        error(line[0], "a song holds at most 254 channels besides the master bus");
        return;
    }
    channels_.push_back(std::move(c));
}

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
    if (patterns_.count(p->name)) {
        error(line[1], "pattern '" + shownText(p->name) + "' is defined twice (first at line " +
                           std::to_string(patterns_[p->name]->at.line) + ")");
        return;
    }
    patterns_[p->name] = std::move(p);
}

void Compiler::readTempoTrack(const Line& line, const Body& body)
{
    long long entries = -1;
    if (line.size() == 3 && line[1].text == "entries") {
        if (!number(line[2], 0, 65535, entries, "entry count")) return;
    } else if (line.size() != 1) {
        error(line[1], "expected 'tempo-track' or 'tempo-track entries N'");
        return;
    }
    if (!tempoTrack_.empty()) error(line[0], "the tempo track is given twice");
    std::map<int, TempoEntry> rows;
    int highest = -1;
    for (const Line* l : body) {
        long long row = 0;
        if (!number((*l)[0], 0, 65534, row, "row")) continue;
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
    if (entries < 0) entries = highest + 1;
    if (highest >= entries) {
        error(line[0], "the tempo track has " + counted(entries, "entry", "entries") +
                           " but sets row " + std::to_string(highest));
        return;
    }
    tempoTrack_.assign(static_cast<std::size_t>(entries), TempoEntry{});
    for (const auto& [row, e] : rows) tempoTrack_[row] = e;
}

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

// ---- channel bodies -------------------------------------------------------

std::int16_t* Compiler::rowAt(ChannelDef& c, int row)
{
    const std::size_t end =
        static_cast<std::size_t>(row + 1) * static_cast<std::size_t>(c.rowBytes);
    if (c.cells.size() < end) c.cells.resize(end, -1);
    c.rowCount = std::max(c.rowCount, row + 1);
    return c.cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(c.rowBytes);
}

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
        std::string inner = s.substr(1, s.size() >= 2 && s.back() == ']' ? s.size() - 2 : 0);
        std::stringstream in(inner);
        std::string part;
        while (std::getline(in, part, ',')) {
            long long v = 0;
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
    std::uint8_t note = 0x41, volume = 0, command = 0, value = 0;
    while (end != std::string::npos) {
        const char mark = s[end];
        const std::size_t next = s.find_first_of(":@+", end + 1);
        const std::string part =
            s.substr(end + 1, next == std::string::npos ? next : next - end - 1);
        long long v = 0;
        if (mark == ':') {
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
            const bool start = part.rfind("start", 0) == 0, delay = part.rfind("delay", 0) == 0;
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
            command = start ? 9 : 237;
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
        first = c.parameterCount + column * static_cast<int>(bytes.size());
    }
    std::int16_t* r = rowAt(c, row);
    bool same = true, empty = true;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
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
        ++column;
    }
}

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
    if (std::find(p.stack.begin(), p.stack.end(), pattern.name) != p.stack.end()) {
        error(line[1], "pattern '" + shownText(pattern.name) + "' plays itself", p.context);
        return;
    }
    if (p.stack.size() >= kMaxPatternDepth) {
        error(line[1], "patterns nest deeper than " + std::to_string(kMaxPatternDepth) + " levels",
              p.context);
        return;
    }
    const long long span = at + (times - 1) * every + pattern.length;
    if (p.end >= 0 && p.base + span > p.end) {
        error(line[0],
              "the placement runs to row " + std::to_string(span) + ", past the end of pattern '" +
                  p.pattern->name + "' (length " + std::to_string(p.pattern->length) + ")",
              p.context);
        return;
    }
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
        if (errors_ > kMaxErrors) return;
    }
}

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
    for (std::size_t k = 0; k < steps->text.size(); ++k) {
        const char ch = steps->text[k];
        if (ch == '|' || ch == ' ') continue;
        const int row = p.base + static_cast<int>(at + step * every);
        ++step;
        if (ch == '.' || ch == '-' || ch == '_') continue;
        Token where = *steps;
        where.column = steps->column + 1 + static_cast<int>(k);
        if (ch != 'x' && ch != 'X') {
            error(where,
                  "'" + shownText(std::string_view(&ch, 1)) +
                      "' is not a step ('x' hit, 'X' accent, '.' rest, "
                      "'|' bar line)",
                  p.context);
            return;
        }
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
        if (last) r = r2;
        const int row = p.base + static_cast<int>(r);
        if (!rowInRange(line[7], row, p)) return;
        const double t =
            r2 == r1 ? 1.0 : static_cast<double>(r - r1) / static_cast<double>(r2 - r1);
        const int v = static_cast<int>(std::lround(from + (to - from) * t));
        if (v != previous) rowAt(c, row)[index] = v;
        previous = v;
        if (last) break;
    }
}

bank::BankReader* Compiler::bank(const Token& at)
{
    if (!options_.bankPath.empty()) inputFiles_.insert(options_.bankPath);
    if (bank_) return bank_.get();
    if (bankFailed_) {
        error(at, "no sound bank (see the first error)");
        return nullptr;
    }
    auto reader = std::make_unique<bank::BankReader>();
    std::string why;
    if (options_.bankPath.empty()) {
        why = "no sound bank given (build it with korvo-soundbank and pass --bank)";
    } else if (reader->open(options_.bankPath, why)) {
        bank_ = std::move(reader);
        return bank_.get();
    }
    bankFailed_ = true;
    error(at, why);
    return nullptr;
}

// `bank "NAME"` or `file "PATH"` at line[i]; advances i past them.
bool Compiler::loadSource(const Line& line, std::size_t& i, std::vector<std::int16_t>& pcm,
                          std::uint32_t& rate, bool& fromBank)
{
    if (i + 1 >= line.size() || !line[i + 1].quoted ||
        (line[i].text != "bank" && line[i].text != "file")) {
        error(i < line.size() ? line[i] : line[0], "expected bank \"NAME\" or file \"PATH\"");
        return false;
    }
    const Token& name = line[i + 1];
    fromBank = line[i].text == "bank";
    i += 2;
    std::string why;
    if (fromBank) {
        bank::BankReader* b = bank(name);
        if (b == nullptr) return false;
        const bank::BankSample* s = b->find(name.text);
        if (s == nullptr) {
            error(name,
                  "the sound bank " + b->path() + " has no sample '" + shownText(name.text) + "'");
            return false;
        }
        bankNames_.insert(name.text);
        if (!b->read(*s, pcm, why)) {
            error(name, why);
            return false;
        }
        rate = s->rate;
        return true;
    }
    // A relative name is read from the song file's folder (or the given base).
    // Paths are UTF-8 on every platform: a char8_t string says so to
    // std::filesystem, which on Windows throws for bytes that are not UTF-8.
    // Such a name is taken as written, and reading it says what is wrong.
    const auto fsPath = [](const std::string& p) {
        return std::filesystem::path(std::u8string(p.begin(), p.end()));
    };
    std::string path = name.text;
    bool relative = false;
    std::u8string folder;
    try {
        relative = !path.empty() && !fsPath(path).is_absolute();
        if (relative) folder = fsPath(file_).parent_path().u8string();
    } catch (const std::filesystem::filesystem_error&) {
        relative = false;
    }
    if (relative) {
        std::string base = options_.baseDirectory;
        if (base.empty()) {
            base.assign(folder.begin(), folder.end());
            if (base.empty()) base = ".";
        }
        path = base + "/" + path;
    }
    inputFiles_.insert(path);
    if (!readMonoWav(path, pcm, rate, why)) {
        error(name, why);
        return false;
    }
    return true;
}

// [from N] [length N] [fade N] [gain PERCENT] applied to `pcm`, starting at
// line[i]; stops at the first other word.
bool Compiler::shapeOptions(const Line& line, std::size_t& i, std::vector<std::int16_t>& pcm)
{
    long long from = 0, length = -1, fade = -1, gain = 100;
    for (; i + 1 < line.size(); i += 2) {
        const std::string& key = line[i].text;
        long long* target = key == "from"     ? &from
                            : key == "length" ? &length
                            : key == "fade"   ? &fade
                            : key == "gain"   ? &gain
                                              : nullptr;
        if (target == nullptr) break;
        if (!number(line[i + 1], 0, 1 << 26, *target, key.c_str())) return false;
    }
    if (from >= static_cast<long long>(pcm.size())) {
        error(line[0], "the sample has " + counted(static_cast<long long>(pcm.size()), "sample") +
                           "; 'from' starts past its end");
        return false;
    }
    pcm.erase(pcm.begin(), pcm.begin() + from);
    const bool cut = length >= 0 && length < static_cast<long long>(pcm.size());
    if (cut) pcm.resize(static_cast<std::size_t>(length));
    if (fade < 0) fade = cut ? kDefaultFadeSamples : 0;
    fade = std::min<long long>(fade, static_cast<long long>(pcm.size()));
    for (long long k = 0; k < fade; ++k) {
        const std::size_t at = pcm.size() - 1 - static_cast<std::size_t>(k);
        pcm[at] = static_cast<std::int16_t>(pcm[at] * (k + 0.5) / fade);
    }
    if (gain != 100)
        for (std::int16_t& v : pcm)
            v = static_cast<std::int16_t>(std::clamp<long long>(v * gain / 100, -32768, 32767));
    if (pcm.empty()) {
        error(line[0], "the sample is empty");
        return false;
    }
    return true;
}

// A GrainSampler plays its sample as 44,100 Hz: a file of another rate
// is converted (after its cut, which counts the file's own samples), or
// refused where this build has no converter. Bank samples are at 44,100 Hz.
bool Compiler::convertSampleFile(const Token& name, std::vector<std::int16_t>& pcm,
                                 std::uint32_t& rate)
{
    if (rate == 44100) return true;
    const std::string file =
        "sample file '" + shownText(name.text) + "' is at " + std::to_string(rate) + " Hz";
    // A sample plays at most 2^24 samples: a longer one is not made.
    const double length = static_cast<double>(pcm.size()) * 44100.0 / rate;
    if (length > static_cast<double>(1 << 24) || length < 1.0) {
        error(name, file + "; at 44,100 Hz it would be " + std::to_string(std::llround(length)) +
                        " samples (1 to 16,777,216 play)");
        return false;
    }
    std::string why;
    std::vector<std::int16_t> converted;
    if (!convertTo44100(pcm, rate, converted, why) || converted.empty()) {
        error(name, file + "; convert it to 44,100 Hz (" +
                        (why.empty() ? "the converter made no samples" : why) + ")");
        return false;
    }
    warning(name, file + "; converted to 44,100 Hz");
    pcm = std::move(converted);
    rate = 44100;
    return true;
}

bool Compiler::encodeGsm(const Token& at, const std::vector<std::int16_t>& pcm, std::uint32_t rate,
                         std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& format)
{
    if (options_.gsm == nullptr) {
        error(at, "no GSM 6.10 encoder is available to this compiler");
        return false;
    }
    WaveFormat f;
    data = options_.gsm->encode(pcm.data(), pcm.size(), rate, f);
    format.assign(kWaveFormatBytes, 0);
    f.write(format.data());
    if (data.empty()) {
        error(at, "the GSM 6.10 encoder failed");
        return false;
    }
    return true;
}

bool Compiler::parseFormat(const Token& t, std::vector<std::uint8_t>& format)
{
    if (t.text.size() != 2 * kWaveFormatBytes) {
        error(t, "a wave format is 40 hex digits (20 bytes)");
        return false;
    }
    format.assign(kWaveFormatBytes, 0);
    for (std::size_t k = 0; k < kWaveFormatBytes; ++k) {
        long long v = 0;
        if (!parseInteger("0x" + t.text.substr(2 * k, 2), v)) {
            error(t, "a wave format is 40 hex digits (20 bytes)");
            return false;
        }
        format[k] = static_cast<std::uint8_t>(v);
    }
    return true;
}

namespace {

std::vector<std::uint8_t> pcmBytes(const std::vector<std::int16_t>& pcm)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 * pcm.size());
    for (std::int16_t v : pcm) appendLe16(out, static_cast<std::uint16_t>(v));
    return out;
}

}  // namespace

void Compiler::runSample(ChannelDef& c, const Line& line)
{
    if (c.type != 21 && c.type != 23) {
        error(line[0], std::string("'sample' belongs to GrainSampler and BankGrainSampler "
                                   "channels; use 'slot' for a DrumSampler"));
        return;
    }
    if (c.hasSample) {
        error(line[0], "channel '" + shownText(c.name) + "' already has its sample");
        return;
    }
    c.hasSample = true;
    if (line.size() < 2) {
        error(line[0], "'sample' needs a source");
        return;
    }
    std::size_t i = 1;
    if (c.type == 23) {
        // sample bank "NAME" | sample offset N, then root / loop / loop-points /
        // forward-grains / flags.
        BankSampleRef& ref = c.spec.bankSample;
        int loop = 0;
        long long loopStart = 0, loopEnd = 0, root = 60, flags = -1;
        bool forward = false;
        if (line[1].text == "bank" && line.size() > 2 && line[2].quoted) {
            bank::BankReader* b = bank(line[2]);
            if (b == nullptr) return;
            const bank::BankSample* s = b->find(line[2].text);
            if (s == nullptr) {
                error(line[2], "the sound bank " + b->path() + " has no sample '" +
                                   shownText(line[2].text) + "'");
                return;
            }
            bankNames_.insert(line[2].text);
            ref.bankOffset = static_cast<std::int32_t>(s->offset);
            root = s->rootKey;
            loop = s->loops ? 1 : 0;
            loopStart = s->loops ? s->loopStart : 0;
            loopEnd = s->loops ? s->loopEnd : static_cast<long long>(s->count) - 1;
            i = 3;
        } else if (line[1].text == "offset" && line.size() > 2) {
            long long offset = 0;
            if (!number(line[2], 0, 0x7fffffff, offset, "bank offset")) return;
            ref.bankOffset = static_cast<std::int32_t>(offset);
            i = 3;
        } else {
            error(line[1], "expected sample bank \"NAME\" or sample offset N");
            return;
        }
        for (; i < line.size(); ++i) {
            const Token& key = line[i];
            if (key.text == "forward-grains") {
                forward = true;
                continue;
            }
            if (i + 1 >= line.size()) {
                error(key, "'" + shownText(key.text) + "' needs a value");
                return;
            }
            const Token& v = line[++i];
            if (key.text == "root") {
                if (!number(v, -128, 127, root, "root note")) return;
            } else if (key.text == "loop") {
                if (!parseLoopMode(v.text, loop)) {
                    error(v, looksLikeInteger(v.text)
                                 ? outsideRange("loop mode", v.text, 0, 255)
                                 : "expected a loop mode: none, forward or pingpong");
                    return;
                }
            } else if (key.text == "loop-points") {
                std::string problem;
                if (!parseRange(v.text, loopStart, loopEnd, false, 0, 0x7fffffff, "loop point",
                                problem) ||
                    loopEnd < loopStart) {
                    error(v,
                          problem.empty() ? "expected loop points START..END in samples" : problem);
                    return;
                }
            } else if (key.text == "flags") {
                if (!number(v, 0, 255, flags, "flags")) return;
            } else {
                error(key, "unknown sample setting '" + shownText(key.text) +
                               "' (root, loop, loop-points, forward-grains or flags)");
                return;
            }
        }
        ref.rootNote = static_cast<std::int8_t>(root);
        ref.loopStart = static_cast<std::int32_t>(loopStart);
        ref.loopEnd = static_cast<std::int32_t>(loopEnd);
        ref.flags = flags >= 0 ? static_cast<std::uint8_t>(flags)
                               : static_cast<std::uint8_t>((loop & 3) | (forward ? 4 : 0));
        return;
    }

    // GrainSampler: sample gsm|pcm SOURCE [shape] [loop MODE], or the raw
    // gsm-data / pcm-data forms followed by hex lines.
    SampleSpec& s = c.spec.sample;
    const std::string& kind = line[1].text;
    long long rate = 44100, samples = -1;
    int loop = 0;
    std::vector<std::uint8_t> format;
    auto readTail = [&](std::size_t from) {
        for (std::size_t k = from; k < line.size(); k += 2) {
            const Token& key = line[k];
            if (k + 1 >= line.size()) {
                error(key, "'" + shownText(key.text) + "' needs a value");
                return false;
            }
            const Token& v = line[k + 1];
            if (key.text == "loop") {
                if (!parseLoopMode(v.text, loop)) {
                    error(v, looksLikeInteger(v.text)
                                 ? outsideRange("loop mode", v.text, 0, 255)
                                 : "expected a loop mode: none, forward or pingpong");
                    return false;
                }
            } else if (key.text == "rate") {
                if (!number(v, 1, 1000000, rate, "sample rate")) return false;
            } else if (key.text == "samples") {
                if (!number(v, 0, 0x7fffffff, samples, "sample count")) return false;
            } else if (key.text == "format") {
                if (!parseFormat(v, format)) return false;
            } else {
                error(key, "unknown sample setting '" + shownText(key.text) + "'");
                return false;
            }
        }
        return true;
    };
    if (kind == "gsm" || kind == "pcm") {
        std::vector<std::int16_t> pcm;
        std::uint32_t sourceRate = 0;
        bool fromBank = false;
        i = 2;
        if (!loadSource(line, i, pcm, sourceRate, fromBank) || !shapeOptions(line, i, pcm) ||
            !readTail(i) || (!fromBank && !convertSampleFile(line[3], pcm, sourceRate)))
            return;
        s.loopMode = static_cast<std::uint8_t>(loop);
        s.sampleCount = static_cast<std::int32_t>(pcm.size());
        if (kind == "gsm") {
            s.compressed = true;
            encodeGsm(line[1], pcm, sourceRate, s.data, s.waveFormat);
        } else {
            s.compressed = false;
            s.waveFormat = pcmWaveFormat(sourceRate);
            s.data = pcmBytes(pcm);
        }
        return;
    }
    if (kind == "gsm-data" || kind == "pcm-data") {
        if (!readTail(2)) return;
        if (samples < 0) {
            error(line[1], "'" + shownText(kind) + "' needs 'samples N'");
            return;
        }
        s.compressed = kind == "gsm-data";
        s.loopMode = static_cast<std::uint8_t>(loop);
        s.sampleCount = static_cast<std::int32_t>(samples);
        if (format.empty()) {
            format = s.compressed ? gsmWaveFormat(static_cast<std::uint32_t>(rate))
                                  : pcmWaveFormat(static_cast<std::uint32_t>(rate));
        }
        s.waveFormat = format;
        c.hexTargets.push_back({&s.data, line[1], s.compressed, samples});
        return;
    }
    error(line[1],
          "expected sample gsm|pcm bank \"NAME\", sample gsm|pcm file \"PATH\", "
          "gsm-data or pcm-data");
}

void Compiler::runSlot(ChannelDef& c, const Line& line)
{
    if (c.type != 18) {
        error(line[0], "'slot' belongs to DrumSampler channels");
        return;
    }
    if (line.size() < 4) {
        error(line[0], "expected 'slot N NAME bank \"SAMPLE\"' (or file \"PATH\", or gsm-data)");
        return;
    }
    long long number = 0;
    if (!this->number(line[1], 0, kMaxDrumSlots - 1, number, "slot number")) return;
    const Token& name = line[2];
    std::uint8_t probe = 0;
    if (name.quoted || !isIdentifier(name.text) || parseNote(name.text, probe)) {
        error(name,
              "'" + shownText(name.text) +
                  "' cannot name a slot (ASCII letters, digits, '-' and '_', from a letter or "
                  "'_', and not a note)");
        return;
    }
    for (const DrumSlotSpec& other : c.spec.drumSlots)
        if (other.slot == number) {
            error(line[1], "slot " + std::to_string(number) + " is defined twice");
            return;
        }
    if (!c.slotNames.emplace(name.text, static_cast<int>(number)).second) {
        error(name, "slot name '" + shownText(name.text) + "' is used twice");
        return;
    }
    DrumSlotSpec slot;
    slot.slot = static_cast<std::uint8_t>(number);
    std::size_t i = 3;
    if (line[3].text == "gsm-data") {
        long long rate = 44100, samples = -1;
        std::vector<std::uint8_t> format;
        for (i = 4; i < line.size(); i += 2) {
            if (i + 1 >= line.size()) {
                error(line[i], "'" + shownText(line[i].text) + "' needs a value");
                return;
            }
            const Token& v = line[i + 1];
            if (line[i].text == "rate") {
                if (!this->number(v, 1, 1000000, rate, "sample rate")) return;
            } else if (line[i].text == "samples") {
                if (!this->number(v, 0, 0x7fffffff, samples, "sample count")) return;
            } else if (line[i].text == "format") {
                if (!parseFormat(v, format)) return;
            } else {
                error(line[i], "unknown slot setting '" + shownText(line[i].text) +
                                   "' (rate, samples or format)");
                return;
            }
        }
        if (samples < 0) {
            error(line[3], "'gsm-data' needs 'samples N'");
            return;
        }
        if (format.empty()) format = gsmWaveFormat(static_cast<std::uint32_t>(rate));
        slot.sampleCount = static_cast<std::int32_t>(samples);
        slot.waveFormat = format;
        c.spec.drumSlots.push_back(slot);
        c.hexTargets.push_back({&c.spec.drumSlots.back().data, line[3], true, samples});
        return;
    }
    std::vector<std::int16_t> pcm;
    std::uint32_t rate = 0;
    bool fromBank = false;
    if (!loadSource(line, i, pcm, rate, fromBank) || !shapeOptions(line, i, pcm)) return;
    if (i < line.size()) {
        error(line[i],
              "unknown slot setting '" + shownText(line[i].text) + "' (from, length, fade, gain)");
        return;
    }
    slot.sampleCount = static_cast<std::int32_t>(pcm.size());
    if (!encodeGsm(line[2], pcm, rate, slot.data, slot.waveFormat)) return;
    c.spec.drumSlots.push_back(std::move(slot));
}

void Compiler::runHex(ChannelDef& c, const Line& line)
{
    if (c.hexTargets.empty()) {
        error(line[0], "'hex' continues a gsm-data or pcm-data sample");
        return;
    }
    std::vector<std::uint8_t>& out = *c.hexTargets.back().bytes;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const std::string& h = line[i].text;
        for (std::size_t k = 0; k < h.size(); k += 2) {
            long long v = 0;
            if (k + 1 >= h.size() || !parseInteger("0x" + h.substr(k, 2), v)) {
                Token where = line[i];
                where.column += static_cast<int>(k);
                error(where, "expected pairs of hex digits");
                return;
            }
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
}

void Compiler::finishHex(ChannelDef& c)
{
    for (const HexTarget& h : c.hexTargets) {
        const std::int64_t bytes = static_cast<std::int64_t>(h.bytes->size());
        if (h.compressed) {
            const std::int64_t most = maxGsm610Samples(bytes);
            if (bytes == 0 || h.samples > most)
                error(h.at, "the GSM data (" + counted(bytes, "byte") + " in 'hex' lines) " +
                                "cannot hold " + counted(h.samples, "sample"));
        } else if (bytes != 2 * h.samples) {
            error(h.at, "the PCM data has " + counted(bytes, "byte") + " in 'hex' lines; " +
                            counted(h.samples, "sample") + (h.samples == 1 ? " needs " : " need ") +
                            std::to_string(2 * h.samples));
        }
    }
    c.hexTargets.clear();
}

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

void Compiler::runBody(ChannelDef& c, const Body& body, const Placement& p)
{
    for (const Line* line : body) {
        runLine(c, *line, p);
        if (errors_ > kMaxErrors) return;
    }
}

// ---- the size of the image ------------------------------------------------
//
// A few lines can place a pattern thousands of times on each of 254 channels,
// so the rows each channel reaches are read from its statements, without
// running them, and the image's size is known before any row is written.
// A statement that does not parse reaches no row (running it reports why).

namespace {

// "64 MiB", or a byte count that is no whole number of MiB.
std::string sizeText(std::uint64_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool quietNumber(const Token& t, long long lo, long long hi, long long& value)
{
    return !t.quoted && parseInteger(t.text, value) && value >= lo && value <= hi;
}

}  // namespace

// The highest row, from the start of `body`, that running it sets, and the
// rows it writes.
Reach Compiler::bodyReach(const ChannelDef& c, const Body& body)
{
    Reach all;
    for (const Line* line : body) {
        const Reach r = lineReach(c, *line);
        all.last = std::max(all.last, r.last);
        all.writes = std::min(all.writes + r.writes, kWritesCap);
    }
    return all;
}

Reach Compiler::patternReach(const ChannelDef& c, const PatternDef& pattern)
{
    const auto key = std::make_pair(c.type, &pattern);
    if (auto known = reach_.find(key); known != reach_.end())
        return known->second.last == -2 ? Reach{} : known->second;  // a pattern that plays itself
    reach_[key].last = -2;
    Reach r = bodyReach(c, pattern.body);
    r.last = std::min<long long>(r.last, pattern.length - 1);  // later rows are refused
    reach_[key] = r;
    return r;
}

// Mirrors what runLine and the statements it runs pass to rowAt.
Reach Compiler::lineReach(const ChannelDef& c, const Line& line)
{
    const Token& key = line[0];
    if (key.quoted || key.text.empty()) return {};
    long long v = 0;
    if (std::isdigit(static_cast<unsigned char>(key.text[0]))) {
        if (!quietNumber(key, 0, kMaxRow, v)) return {};
        for (std::size_t i = 1; i < line.size(); ++i)
            if (line[i].quoted || !isRest(line[i].text)) return {v, 1};
        return {};
    }
    if (key.text == "set") {
        for (std::size_t i = 1; i < line.size(); ++i)
            if (line[i].text.find('=') != std::string::npos) return {0, 1};
        return {};
    }
    if (key.text == "play") {
        if (line.size() < 2) return {};
        auto found = patterns_.find(line[1].text);
        if (found == patterns_.end()) return {};
        long long at = 0, times = 1, every = found->second->length;
        for (std::size_t i = 2; i < line.size(); i += 2) {
            if (i + 1 >= line.size()) return {};
            const std::string& name = line[i].text;
            const Token& value = line[i + 1];
            const bool ok = name == "at"          ? quietNumber(value, 0, kMaxRow, at)
                            : name == "times"     ? quietNumber(value, 1, kMaxRow, times)
                            : name == "every"     ? quietNumber(value, 1, kMaxRow, every)
                            : name == "transpose" ? quietNumber(value, -191, 191, v)
                            : name == "column"    ? quietNumber(value, 0, kMaxVoiceColumns - 1, v)
                                                  : false;
            if (!ok) return {};
        }
        const Reach inner = patternReach(c, *found->second);
        // Each placement is run, overlapping or not.
        return {inner.last < 0 ? -1 : at + (times - 1) * every + inner.last,
                std::min(times * (1 + inner.writes), kWritesCap)};
    }
    if (key.text == "hits") {
        const Token* steps = nullptr;
        std::vector<const Token*> words;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (!line[i].quoted)
                words.push_back(&line[i]);
            else if (steps == nullptr)
                steps = &line[i];
            else
                return {};
        }
        if (words.empty() || steps == nullptr) return {};
        long long at = 0, every = 1;
        for (std::size_t i = findParameter(c.type, words[0]->text) >= 0 ? 2 : 1; i < words.size();
             i += 2) {
            if (i + 1 >= words.size()) return {};
            const std::string& name = words[i]->text;
            if ((name == "at" && !quietNumber(*words[i + 1], 0, kMaxRow, at)) ||
                (name == "every" && !quietNumber(*words[i + 1], 1, kMaxRow, every)))
                return {};
        }
        long long step = 0, last = -1, hits = 0;
        for (const char ch : steps->text) {
            if (ch == '|' || ch == ' ') continue;
            if (ch == 'x' || ch == 'X') {
                last = step;
                ++hits;
            } else if (ch != '.' && ch != '-' && ch != '_') {
                break;  // not a step: the statement stops there
            }
            ++step;
        }
        return {last < 0 ? -1 : at + last * every, hits};
    }
    if (key.text == "ramp") {
        if ((line.size() != 8 && line.size() != 10) || line[2].text != "from" ||
            line[4].text != "to" || line[6].text != "rows" ||
            (line.size() == 10 && line[8].text != "every"))
            return {};
        const int index = findParameter(c.type, line[1].text);
        if (index < 0) return {};
        const ValueKind kind = vocabulary(c.type).parameters[index].kind;
        int from = 0, to = 0;
        std::string why;
        long long r1 = 0, r2 = 0, every = 1;
        if (!parseValue(kind, line[3].text, from, why) || from == 255 ||
            !parseValue(kind, line[5].text, to, why) || to == 255 ||
            !parseRange(line[7].text, r1, r2, false, 0, kMaxRow, "row", why) || r2 < r1 ||
            (line.size() == 10 && !quietNumber(line[9], 1, kMaxRow, every)))
            return {};
        // The rows where the value changes are written, as in runRamp.
        long long last = -1, written = 0;
        int previous = -1;
        for (long long r = r1;; r += every) {
            const bool end = r >= r2;
            if (end) r = r2;
            const double t =
                r2 == r1 ? 1.0 : static_cast<double>(r - r1) / static_cast<double>(r2 - r1);
            const int value = static_cast<int>(std::lround(from + (to - from) * t));
            if (value != previous) {
                last = r;
                ++written;
            }
            previous = value;
            if (end) break;
        }
        return {last, written};
    }
    return {};
}

// The bytes channel `c` takes in the image with `rows` rows: header, prefix, rows.
std::uint64_t Compiler::imageBytes(const ChannelDef& c, long long rows) const
{
    std::uint64_t bytes =
        7 + static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(c.rowBytes);
    switch (deviceType(c.type).prefix) {
        case PrefixKind::BankSample:
            bytes += 14;
            break;
        case PrefixKind::EmbeddedSample:
            bytes += 26 + (c.spec.sample.compressed ? 4 : 0) + c.spec.sample.data.size();
            break;
        case PrefixKind::DrumSlots:
            bytes += 1;
            for (const DrumSlotSpec& slot : c.spec.drumSlots) bytes += 29 + slot.data.size();
            break;
        case PrefixKind::None:
            break;
    }
    return bytes;
}

// Runs the sample statements (slot, sample and their hex lines) of a channel:
// they come first so that rows may name the slots wherever they stand.
void Compiler::loadSamples(ChannelDef& c)
{
    Placement top;
    const int errorsBefore = errors_;
    for (const Line* line : c.body) {
        const std::string& key = (*line)[0].text;
        if (key == "slot" || key == "sample" || key == "hex") {
            if (key != "hex") finishHex(c);
            runLine(c, *line, top);
        } else {
            finishHex(c);
        }
    }
    finishHex(c);
    // A sample statement that failed has been reported: the channel is not
    // also said to lack one.
    c.sampleErrors = errors_ > errorsBefore;
}

// Runs the rest of a channel's body (its samples are loaded) into its rows.
void Compiler::buildChannel(ChannelDef& c)
{
    c.cells.assign(static_cast<std::size_t>(c.reached) * static_cast<std::size_t>(c.rowBytes), -1);
    Placement top;
    for (const Line* line : c.body) {
        const std::string& key = (*line)[0].text;
        if (key != "slot" && key != "sample" && key != "hex") runLine(c, *line, top);
        if (errors_ > kMaxErrors) return;
    }
    if (!c.sampleErrors && (c.type == 21 || c.type == 23) && !c.hasSample)
        error(c.at,
              "channel '" + shownText(c.name) + "' plays a sample but has no 'sample' statement");
    if (!c.sampleErrors && c.type == 18 && c.spec.drumSlots.empty())
        warning(c.at, "DrumSampler channel '" + shownText(c.name) + "' has no sample slots");

    const int needed = c.rowCount;
    int count = needed;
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
    std::fill(empty.begin(), empty.begin() + c.parameterCount, 255);
    c.spec.rows.assign(static_cast<std::size_t>(count), empty);
    const std::size_t width = static_cast<std::size_t>(c.rowBytes);
    for (std::size_t row = 0; row < static_cast<std::size_t>(needed); ++row)
        for (std::size_t k = 0; k < width; ++k)
            if (const std::int16_t v = c.cells[row * width + k]; v >= 0)
                c.spec.rows[row][k] = static_cast<std::uint8_t>(v);
    std::vector<std::int16_t>().swap(c.cells);
}

ChannelDef* Compiler::channelNamed(const Token& t)
{
    for (auto& c : channels_)
        if (c->name == t.text) return c.get();
    return nullptr;
}

bool Compiler::resolveOrder(std::vector<std::uint8_t>& order)
{
    const int n = static_cast<int>(channels_.size()) + 1;
    auto nameOf = [&](int ch) { return ch == 0 ? std::string("master") : channels_[ch - 1]->name; };
    std::vector<std::pair<int, int>> edges;  // source, destination (0 excluded)
    std::vector<const RouteDef*> edgeRoute;
    bool ok = true;
    for (const RouteDef& r : routes_) {
        ChannelDef* from = channelNamed(r.from);
        ChannelDef* to = r.to.text == "master" ? nullptr : channelNamed(r.to);
        if (r.from.text == "master") {
            error(r.from, "the master bus is the output; it routes nowhere");
            ok = false;
            continue;
        }
        if (from == nullptr) {
            error(r.from, "no channel named '" + shownText(r.from.text) + "'");
            ok = false;
        }
        if (to == nullptr && r.to.text != "master") {
            error(r.to, "no channel named '" + shownText(r.to.text) + "'");
            ok = false;
        }
        if (from == nullptr || (to == nullptr && r.to.text != "master")) continue;
        if (from == to) {
            error(r.to, "channel '" + shownText(from->name) + "' cannot route into itself");
            ok = false;
            continue;
        }
        if (to != nullptr && deviceType(to->type).role == DeviceRole::Instrument)
            warning(r.to, "route into instrument '" + shownText(to->name) +
                              "', which overwrites its input with its own sound");
        if (to != nullptr) {
            edges.push_back({from->number, to->number});
            edgeRoute.push_back(&r);
        }
    }
    if (!ok) return false;

    if (order_ != nullptr) {
        const Line& line = *order_;
        std::vector<bool> seen(n, false);
        std::vector<int> position(n, -1);
        for (std::size_t i = 1; i < line.size(); ++i) {
            const Token& t = line[i];
            const ChannelDef* c = t.text == "master" ? nullptr : channelNamed(t);
            if (c == nullptr && t.text != "master") {
                error(t, "no channel named '" + shownText(t.text) + "'");
                return false;
            }
            const int ch = c == nullptr ? 0 : c->number;
            if (seen[ch]) {
                error(t, "the processing order lists '" + shownText(t.text) + "' twice");
                return false;
            }
            seen[ch] = true;
            position[ch] = static_cast<int>(i - 1);
            order.push_back(static_cast<std::uint8_t>(ch));
        }
        for (int ch = 0; ch < n; ++ch)
            if (!seen[ch]) {
                error(line[0], "the processing order leaves out '" + shownText(nameOf(ch)) + "'");
                return false;
            }
        if (order.back() != 0) {
            error(line.tokens.back(), "the processing order ends with the master bus");
            return false;
        }
        for (std::size_t e = 0; e < edges.size(); ++e)
            if (position[edges[e].second] < position[edges[e].first]) {
                error(edgeRoute[e]->at, "route " + shownText(nameOf(edges[e].first)) + " -> " +
                                            shownText(nameOf(edges[e].second)) +
                                            " runs against the processing order; its signal "
                                            "would be lost");
                ok = false;
            }
        return ok;
    }

    // Derived order: every source before its destinations, earlier channels
    // first, the master bus last.
    std::vector<int> pending(n, 0);
    for (const auto& [from, to] : edges) ++pending[to];
    std::vector<bool> placed(n, false);
    while (static_cast<int>(order.size()) < n - 1) {
        int next = -1;
        for (int ch = 1; ch < n && next < 0; ++ch)
            if (!placed[ch] && pending[ch] == 0) next = ch;
        if (next < 0) {
            for (std::size_t e = 0; e < edges.size(); ++e)
                if (!placed[edges[e].first]) {
                    error(edgeRoute[e]->at, "the routes form a loop through '" +
                                                shownText(nameOf(edges[e].first)) +
                                                "'; a signal cannot return to a channel");
                    return false;
                }
            return false;
        }
        placed[next] = true;
        order.push_back(static_cast<std::uint8_t>(next));
        for (const auto& [from, to] : edges)
            if (from == next) --pending[to];
    }
    order.push_back(0);
    return true;
}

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

}  // namespace

CompileResult compileSong(std::string_view source, const std::string& fileName,
                          const CompileOptions& options)
{
    Compiler compiler(fileName, options);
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

// The song compiler's own header (see song_compiler.h for what it does): the
// tokens and lines of the source, what the first pass collects, and the
// Compiler whose members live in the files of this folder by what they
// handle:
//   tokenizer.cpp   messages, the tokenizer, numbers
//   statements.cpp  top-level statements: tempo, channel, pattern, tempo-track, route, ...
//   rows.cpp        channel and pattern bodies: rows and cells, set, play, hits, ramp
//   samples.cpp     sample, slot and hex statements, the sound bank, sample files, GSM
//   image_size.cpp  the rows each channel reaches, known before they are written
//   order.cpp       routes and the processing order
// song/song_compiler.cpp runs the passes and hands the result to the song writer.
// Nothing outside the compiler includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bank/bank_file.h"
#include "song/song_compiler.h"
#include "song/vocabulary.h"
#include "synth/song_format.h"
#include "synth/song_writer.h"

namespace korvo::song::compiler {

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

    // The samples the type's record holds, as the song format has them.
    PrefixKind prefix() const { return deviceType(type).prefix; }
    // A GrainSampler or BankGrainSampler: one sample, set by `sample`.
    bool playsOneSample() const
    {
        return prefix() == PrefixKind::EmbeddedSample || prefix() == PrefixKind::BankSample;
    }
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

// A name of a channel, pattern or slot: ASCII letters, digits, '-' and '_',
// from a letter or '_'.
bool isIdentifier(std::string_view s);
// A rest: dots and dashes only.
bool isRest(std::string_view s);
// "A..B" with integers from `lo` to `hi`; where `named`, `start` and `end`
// stand for -1 and kMaxRow. False when the text is not such a range, with
// `problem` set to the range message when a number lies outside lo ... hi.
bool parseRange(std::string_view text, long long& a, long long& b, bool named, long long lo,
                long long hi, const char* what, std::string& problem);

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
    const bank::BankSample* bankSample(const Token& name, bank::BankReader*& reader);
    bool loopMode(const Token& t, int& mode);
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

}  // namespace korvo::song::compiler

// The song compiler's image size, known before any row is written (see
// compiler.h). A few lines can place a pattern thousands of times on each of
// 254 channels, so the rows each channel reaches are read from its
// statements, without running them. A statement that does not parse reaches
// no row (running it reports why).
#include "song/compiler/compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "song/user_text.h"

namespace korvo::song::compiler {

namespace {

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

}  // namespace korvo::song::compiler

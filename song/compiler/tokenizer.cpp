// The song compiler's messages, tokenizer and number checks (see compiler.h).
#include "song/compiler/compiler.h"

#include <cctype>

#include "song/user_text.h"

namespace korvo::song::compiler {

// True for a name that starts with an ASCII letter or '_' and goes on with letters, digits, '_' or
// '-'. For example, "bass-2" and "_x" pass, while "2bass", "a.b" and "" fail.
bool isIdentifier(std::string_view s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

// True only for a non-empty run of '.' and '-' in any mix, such as "...", "---" or ".-".
bool isRest(std::string_view s)
{
    return !s.empty() && s.find_first_not_of(".-") == std::string_view::npos;
}

// Splits at the first ".." into a and b, and returns false without touching `problem` when there
// is none. Each side must be an integer in lo..hi, or, with `named`, the word "start" (a only,
// giving -1) or "end" (b only, giving kMaxRow). For example, "4..end" gives a = 4 and b = kMaxRow.
// `problem` is set only for a side shaped like an integer but rejected. If a fails, b is never
// read.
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

// The key for duplicates is line, column and message; the context is left out of it. Duplicates
// are dropped before counting. Past kMaxErrors, errors are still counted but no longer stored.
void Compiler::error(const Token& at, const std::string& message, const std::string& context)
{
    const std::string text = message + context;
    if (!reported_.insert({at.line, at.column, message}).second) return;
    if (++errors_ > kMaxErrors) return;
    diagnostics_.push_back({file_, at.line, at.column, text, false});
}

// Warnings are neither deduplicated nor limited.
void Compiler::warning(const Token& at, const std::string& message)
{
    diagnostics_.push_back({file_, at.line, at.column, message, true});
}

// Splits the source at '\n' and drops a trailing '\r'. A Line is stored only when it holds tokens,
// while lineNumber counts every line, so each token keeps its real place in the file.
void Compiler::tokenize(std::string_view source)
{
    int lineNumber = 0;
    std::size_t pos = 0;
    // The `<=` lets an empty source, or a last line with no '\n', be read once. The break further
    // down ends the loop after the final line.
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
            // Columns are 1-based byte offsets into the line, and a tab counts as one.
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
                    // An unclosed string ends the line: tokens before it are kept and the rest of
                    // the line is dropped.
                    break;
                }
                i = j + 1;
            } else {
                // A bare word runs to a space, tab or '"', so abc"d" gives two tokens. A '#'
                // inside a word is part of it.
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

// A header line is its keyword plus one number, and the keyword's own text names the value in
// messages. line[0] always exists, because tokenize stores no empty lines.
bool Compiler::headerNumber(const Line& line, long long lo, long long hi, long long& value)
{
    if (line.size() != 2) {
        error(line[0], "'" + shownText(line[0].text) + "' takes one number");
        return false;
    }
    return number(line[1], lo, hi, value, line[0].text.c_str());
}

}  // namespace korvo::song::compiler

// The equivalent text of renderer/shader_fallback.h. The text is searched in
// a copy whose comments and string literals are blanked (same length, line
// breaks kept), so positions in the copy are positions in the text.
#include "renderer/shader_fallback.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace korvo {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string withoutComments(std::string_view text)
{
    std::string code(text);
    auto blank = [&code](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < code.size(); ++i)
            if (code[i] != '\n') code[i] = ' ';
    };
    std::size_t i = 0;
    while (i < code.size()) {
        if (code.compare(i, 2, "//") == 0) {
            std::size_t end = code.find('\n', i);
            if (end == npos) end = code.size();
            blank(i, end);
            i = end;
        } else if (code.compare(i, 2, "/*") == 0) {
            std::size_t end = code.find("*/", i + 2);
            end = end == npos ? code.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (code[i] == '"') {
            std::size_t end = i + 1;
            while (end < code.size() && code[end] != '"' && code[end] != '\n')
                end += code[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, code.size());
            blank(i, end);
            i = end;
        } else {
            ++i;
        }
    }
    return code;
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::size_t skipSpace(const std::string& code, std::size_t at)
{
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    return at;
}

// True when `word` stands at `at` as a whole identifier.
bool wordAt(const std::string& code, std::size_t at, std::string_view word)
{
    if (at > code.size() || code.compare(at, word.size(), word) != 0) return false;
    if (at > 0 && isIdentifierChar(code[at - 1])) return false;
    std::size_t end = at + word.size();
    return end >= code.size() || !isIdentifierChar(code[end]);
}

// Every position where `word` stands as a whole identifier.
std::vector<std::size_t> wordPositions(const std::string& code, std::string_view word)
{
    std::vector<std::size_t> found;
    for (std::size_t at = code.find(word); at != npos; at = code.find(word, at + 1))
        if (wordAt(code, at, word)) found.push_back(at);
    return found;
}

// The bracket closing the one at `open`, counting only its own kind; npos
// when it is not closed.
std::size_t closing(const std::string& code, std::size_t open)
{
    const char o = code[open];
    const char c = o == '(' ? ')' : o == '[' ? ']' : o == '{' ? '}' : '>';
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == o) ++depth;
        if (code[i] == c && --depth == 0) return i;
    }
    return npos;
}

std::string trimmed(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// The comma-separated arguments between `open` and `close`, split at depth 0.
std::vector<std::string> arguments(const std::string& code, std::size_t open, std::size_t close)
{
    std::vector<std::string> args;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open + 1; i < close; ++i) {
        char c = code[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            args.push_back(trimmed(std::string_view(code).substr(start, i - start)));
            start = i + 1;
        }
    }
    args.push_back(trimmed(std::string_view(code).substr(start, close - start)));
    return args;
}

struct Edit {
    std::size_t at, length;
    std::string replacement;
};

// The one RWTexture2D's GetDimensions statements, and its declaration
// preceded by the output-size constant buffer.
bool outputSizeEdits(const std::string& code, std::vector<Edit>& edits)
{
    struct Declaration {
        std::size_t at;
        std::string name;
    };
    std::vector<Declaration> declarations;
    for (std::size_t at : wordPositions(code, "RWTexture2D")) {
        std::size_t p = skipSpace(code, at + 11);
        if (p < code.size() && code[p] == '<') {
            std::size_t end = closing(code, p);
            if (end == npos) return false;
            p = skipSpace(code, end + 1);
        }
        std::size_t nameEnd = p;
        while (nameEnd < code.size() && isIdentifierChar(code[nameEnd])) ++nameEnd;
        if (nameEnd == p) return false;
        declarations.push_back({at, code.substr(p, nameEnd - p)});
    }
    if (declarations.size() != 1) return false;

    const std::string& name = declarations[0].name;
    std::vector<Edit> statements;
    for (std::size_t at : wordPositions(code, name)) {
        std::size_t p = skipSpace(code, at + name.size());
        if (p >= code.size() || code[p] != '.') continue;
        p = skipSpace(code, p + 1);
        if (!wordAt(code, p, "GetDimensions")) continue;
        std::size_t open = skipSpace(code, p + 13);
        if (open >= code.size() || code[open] != '(') continue;
        std::size_t close = closing(code, open);
        if (close == npos) continue;
        std::size_t semicolon = skipSpace(code, close + 1);
        if (semicolon >= code.size() || code[semicolon] != ';') continue;
        std::vector<std::string> args = arguments(code, open, close);
        if (args.size() != 2 || args[0].empty() || args[1].empty()) continue;
        std::string replacement = std::string("{ ") + args[0] + " = " + kOutputSizeVariableName +
                                  ".x; " + args[1] + " = " + kOutputSizeVariableName + ".y; }";
        // The statement's line breaks stay, so later lines keep their numbers.
        replacement.append(static_cast<std::size_t>(std::count(
                               code.begin() + std::ptrdiff_t(at),
                               code.begin() + std::ptrdiff_t(semicolon), '\n')),
                           '\n');
        statements.push_back({at, semicolon + 1 - at, replacement});
    }
    if (statements.empty()) return false;
    edits.push_back({declarations[0].at, 0,
                     std::string("cbuffer ") + kOutputSizeBufferName + " : register(b" +
                         std::to_string(kOutputSizeSlot) + ") { uint2 " +
                         kOutputSizeVariableName + "; }; "});
    edits.insert(edits.end(), statements.begin(), statements.end());
    return true;
}

// The end of the statement starting at `at` (one past its last character):
// a braced block, or up to its semicolon; npos when the text ends first.
std::size_t statementEnd(const std::string& code, std::size_t at)
{
    if (at >= code.size()) return npos;
    if (code[at] == '{') {
        std::size_t end = closing(code, at);
        return end == npos ? npos : end + 1;
    }
    int depth = 0;
    for (std::size_t i = at; i < code.size(); ++i) {
        if (code[i] == '(' || code[i] == '{') ++depth;
        if (code[i] == ')' || code[i] == '}') --depth;
        if (code[i] == ';' && depth == 0) return i + 1;
    }
    return npos;
}

// Blanks [unroll] and [unroll(n)] on loops whose body holds a break (also
// one of an inner loop or switch: dropping a hint never changes a result).
bool unrollEdits(const std::string& code, std::vector<Edit>& edits)
{
    bool any = false;
    for (std::size_t open = code.find('['); open != npos; open = code.find('[', open + 1)) {
        std::size_t p = skipSpace(code, open + 1);
        if (!wordAt(code, p, "unroll")) continue;
        p = skipSpace(code, p + 6);
        if (p < code.size() && code[p] == '(') {
            std::size_t end = closing(code, p);
            if (end == npos) continue;
            p = skipSpace(code, end + 1);
        }
        if (p >= code.size() || code[p] != ']') continue;
        const std::size_t attributeEnd = p + 1;
        p = skipSpace(code, attributeEnd);
        std::size_t bodyStart = npos;
        if (wordAt(code, p, "for") || wordAt(code, p, "while")) {
            std::size_t header = skipSpace(code, p + (code[p] == 'f' ? 3 : 5));
            if (header >= code.size() || code[header] != '(') continue;
            std::size_t end = closing(code, header);
            if (end == npos) continue;
            bodyStart = skipSpace(code, end + 1);
        } else if (wordAt(code, p, "do")) {
            bodyStart = skipSpace(code, p + 2);
        } else {
            continue;
        }
        std::size_t bodyEnd = statementEnd(code, bodyStart);
        if (bodyEnd == npos) continue;
        std::string body = code.substr(bodyStart, bodyEnd - bodyStart);
        if (wordPositions(body, "break").empty()) continue;
        edits.push_back({open, attributeEnd - open, std::string(attributeEnd - open, ' ')});
        any = true;
    }
    return any;
}

}  // namespace

std::string FallbackText::description() const
{
    std::string d;
    if (outputSizeFromConstant) d = "the output size from a constant";
    if (unrollHintsDropped) d += std::string(d.empty() ? "" : ", ") + "the unroll hint dropped";
    return d;
}

FallbackText fallbackShaderText(std::string_view text, bool computeStage)
{
    const std::string code = withoutComments(text);
    std::vector<Edit> edits;
    FallbackText out;
    if (computeStage) out.outputSizeFromConstant = outputSizeEdits(code, edits);
    out.unrollHintsDropped = unrollEdits(code, edits);
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    out.text.assign(text);
    for (const Edit& e : edits) out.text.replace(e.at, e.length, e.replacement);
    return out;
}

CompiledText compileSpecifiedFirst(std::string_view text, bool computeStage,
                                   const std::function<bool(std::string_view)>& compile,
                                   FallbackText* fallback)
{
    if (compile(text)) return CompiledText::Specified;
    FallbackText equivalent = fallbackShaderText(text, computeStage);
    if (!equivalent.changed()) return CompiledText::None;
    bool ok = compile(equivalent.text);
    if (fallback) *fallback = std::move(equivalent);
    return ok ? CompiledText::Fallback : CompiledText::None;
}

}  // namespace korvo

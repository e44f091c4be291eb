// Escaping, shortening and recognising user text (see user_text.h).
#include "song/user_text.h"

#include <algorithm>
#include <vector>

namespace korvo::song {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (1-4), or 0 when
// the bytes there are not one: a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a code point past U+10FFFF.
std::size_t utf8Length(std::string_view s, char32_t& codePoint)
{
    // Every caller passes a non-empty `s`. decodeUtf8 checks for empty input first, and the other
    // callers take a substr at a position below the text's size.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t cp = 0, least = 0;
    // The lead byte's top bits give the length and the payload bits to keep. For example, 0xE2
    // matches 1110xxxx, so n is 3 and cp starts at 0x02. `least` is the smallest code point that
    // needs n bytes, which is how overlong forms are caught below.
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
        least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
        least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of `s` is rejected here, before any of its missing bytes are
    // read.
    if (s.size() < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    // For example, C0 80 decodes to 0, which is below least (0x80), so it is rejected as overlong.
    // ED A0 80 decodes to 0xD800, which is a surrogate.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return n;
}

// These are the C0 controls, DEL and the C1 controls: code points written as \xNN bytes rather
// than passed to the terminal.
bool isControl(char32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// The terminal columns a printable character takes: none for combining
// marks and zero-width characters, two for East Asian wide and fullwidth
// characters and pictographs, else one.
std::size_t columns(char32_t cp)
{
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kZero[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
        {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
        {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
    };
    static constexpr Range kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
        {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    // kZero is searched before kWide, so a code point in both tables would count as zero columns.
    for (const Range& r : kZero)
        if (cp >= r.first && cp <= r.last) return 0;
    for (const Range& r : kWide)
        if (cp >= r.first && cp <= r.last) return 2;
    return 1;
}

// Each byte becomes four characters with lowercase hex digits; for example, byte 0x1B becomes
// "\x1b".
void appendEscaped(std::string& out, std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
}

// Escapes at most `limit` characters of `text`; sets `cut` when more follow.
std::string escapeUpTo(std::string_view text, std::size_t limit, bool& cut)
{
    // An invalid byte counts as one character. The limit is checked before the next character is
    // decoded, so `cut` is set only when something remains after `limit` characters. Text of
    // exactly `limit` characters is not cut.
    std::string out;
    std::size_t at = 0, characters = 0;
    while (at < text.size()) {
        if (characters == limit) {
            cut = true;
            return out;
        }
        char32_t cp = 0;
        const std::size_t n = utf8Length(text.substr(at), cp);
        // An invalid byte is taken alone, so decoding resumes at the very next byte and one bad
        // byte cannot swallow valid characters after it.
        const std::size_t take = n == 0 ? 1 : n;
        if (n == 0 || isControl(cp))
            appendEscaped(out, text.substr(at, take));
        else
            out.append(text.substr(at, take));
        at += take;
        ++characters;
    }
    cut = false;
    return out;
}

}  // namespace

std::size_t decodeUtf8(std::string_view s, char32_t& codePoint)
{
    return s.empty() ? 0 : utf8Length(s, codePoint);
}

std::string escapeText(std::string_view text)
{
    bool cut = false;
    // A text has at most as many characters as bytes, so a limit of text.size() is never reached
    // and nothing is cut.
    return escapeUpTo(text, text.size(), cut);
}

std::string shownText(std::string_view text, std::size_t limit)
{
    bool cut = false;
    std::string out = escapeUpTo(text, limit, cut);
    if (cut) out += "\u2026";
    return out;
}

std::string fitText(std::string_view text, std::size_t width, bool alignRight)
{
    // Each character as shown (escaped where escapeText escapes it) and its columns.
    struct Shown {
        std::string text;
        std::size_t columns;
    };
    std::vector<Shown> shown;
    std::size_t total = 0;
    // The first pass splits the text into shown pieces with the same escaping as escapeUpTo. The
    // total width decides between copying everything and cutting.
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8Length(text.substr(at), cp);
        Shown s;
        if (n == 0 || isControl(cp)) {
            appendEscaped(s.text, text.substr(at, n == 0 ? 1 : n));
            // An escaped piece is plain ASCII, four columns per byte, so its width equals its
            // length.
            s.columns = s.text.size();
        } else {
            s.text = text.substr(at, n);
            s.columns = columns(cp);
        }
        at += n == 0 ? 1 : n;
        total += s.columns;
        shown.push_back(std::move(s));
    }
    std::string out;
    std::size_t used = 0;
    if (total <= width) {
        for (const Shown& s : shown) out += s.text;
        used = total;
    } else if (width > 0) {
        for (const Shown& s : shown) {
            // One column is kept for the "…". With width 5 and one-column characters, four are
            // copied and the ellipsis makes five. A wide character that would need the fourth and
            // fifth columns stops the loop at 3, and one space of padding follows. When width is
            // 0, nothing is written at all.
            if (used + s.columns > width - 1) break;
            out += s.text;
            used += s.columns;
        }
        out += "\u2026";
        ++used;
    }
    // `used` never exceeds `width` in any branch, so this subtraction cannot wrap.
    const std::string pad(width - used, ' ');
    return alignRight ? pad + out : out + pad;
}

std::string_view skipByteOrderMark(std::string_view text)
{
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // substr(0, 3) shortens to the whole text when it is under three bytes, so short input simply
    // compares unequal.
    return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

bool looksLikeText(std::span<const std::uint8_t> bytes)
{
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()),
                             std::min<std::size_t>(bytes.size(), 64 * 1024));
    std::size_t odd = 0, at = 0;
    while (at < s.size()) {
        char32_t cp = 0;
        std::size_t n = utf8Length(s.substr(at), cp);
        if (n == 0) {
            // A character cut by the 64 KiB window is not held against the text.
            if (s.size() < bytes.size() && s.size() - at < 4) break;
            n = 1;
            ++odd;
        } else if (cp == 0) {
            return false;
        } else if (isControl(cp) && cp != '\t' && cp != '\n' && cp != '\r' && cp != '\f') {
            ++odd;
        }
        at += n;
    }
    // `odd` counts each invalid byte and each disallowed control character. The test allows one
    // per 32 bytes examined; for example, 100 bytes allow 3 (96 ≤ 100) but not 4 (128 > 100).
    return odd * 32 <= s.size();
}

}  // namespace korvo::song

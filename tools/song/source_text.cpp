// Escaping, shortening and recognising song source (see source_text.h).
#include "tools/song/source_text.h"

#include <algorithm>

namespace korvo::song {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (1-4), or 0 when
// the bytes there are not one: a stray continuation byte, a cut sequence, an
// overlong form, a surrogate or a code point past U+10FFFF.
std::size_t utf8Length(std::string_view s, char32_t& codePoint)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t cp = 0, least = 0;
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
    if (s.size() < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return n;
}

bool isControl(char32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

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
    std::string out;
    std::size_t at = 0, characters = 0;
    while (at < text.size()) {
        if (characters == limit) {
            cut = true;
            return out;
        }
        char32_t cp = 0;
        const std::size_t n = utf8Length(text.substr(at), cp);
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

std::string escapeText(std::string_view text)
{
    bool cut = false;
    return escapeUpTo(text, text.size(), cut);
}

std::string shownText(std::string_view text, std::size_t limit)
{
    bool cut = false;
    std::string out = escapeUpTo(text, limit, cut);
    if (cut) out += "\u2026";
    return out;
}

std::string_view skipByteOrderMark(std::string_view text)
{
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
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
    return odd * 32 <= s.size();
}

}  // namespace korvo::song

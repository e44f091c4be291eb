// User text as the tools quote it and recognise it: text quoted in a
// message (a word of song source, a file name) is escaped (control bytes and
// invalid UTF-8 as \xNN) and shortened, so a stray byte or a kilobyte-long
// word cannot garble the terminal or bury the message; and a file's bytes
// are told to be text or binary data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvo::song {

// The longest piece of user text a message quotes whole, in characters.
constexpr std::size_t kShownCharacters = 32;

// The length of the valid UTF-8 character at the start of `s` (1-4), with its
// code point, or 0 where the bytes there are not one.
std::size_t decodeUtf8(std::string_view s, char32_t& codePoint);

// `text` with every control byte (below 0x20, 0x7F, the C1 controls) and
// every byte that is not part of valid UTF-8 written as \xNN; valid UTF-8
// characters stay as they are.
std::string escapeText(std::string_view text);
// escapeText of the first `limit` characters of `text`, followed by "…" when
// it is longer.
std::string shownText(std::string_view text, std::size_t limit = kShownCharacters);

// escapeText of `text` made exactly `width` terminal columns wide: cut (with
// "…") where it is wider, else padded with spaces on the right, or on the
// left with `alignRight`. Wide (East Asian) characters count two columns,
// combining marks none, so table columns line up.
std::string fitText(std::string_view text, std::size_t width, bool alignRight = false);

// "1 channel", "2 channels": `n` and the noun in its number (the plural is
// the singular with "s" unless given).
inline std::string counted(long long n, std::string_view singular, std::string_view plural = {})
{
    std::string text = std::to_string(n) + " ";
    if (n == 1)
        text += singular;
    else if (plural.empty())
        text.append(singular).append("s");
    else
        text += plural;
    return text;
}

// `text` without the UTF-8 byte-order mark some editors write at its start.
std::string_view skipByteOrderMark(std::string_view text);

// True when `bytes` read as text: no NUL byte, and control bytes (other than
// tab, line feed, carriage return and form feed) and invalid UTF-8 make up
// at most one byte in 32 of the first 64 KiB.
bool looksLikeText(std::span<const std::uint8_t> bytes);

}  // namespace korvo::song

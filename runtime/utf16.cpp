#include "runtime/utf16.h"

#include <cstdint>

namespace korvo {

bool utf16ToUtf8(std::u16string_view wide, std::string& text)
{
    text.clear();
    text.reserve(wide.size());
    for (std::size_t k = 0; k < wide.size(); ++k) {
        std::uint32_t c = wide[k];
        if (c >= 0xdc00 && c <= 0xdfff) {
            text.clear();
            return false;  // a low surrogate first
        }
        if (c >= 0xd800 && c <= 0xdbff) {
            const std::uint32_t low = k + 1 < wide.size() ? wide[k + 1] : 0;
            if (low < 0xdc00 || low > 0xdfff) {
                text.clear();
                return false;  // a high surrogate without its low one
            }
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++k;
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return true;
}

bool utf8ToUtf16(std::string_view text, std::u16string& wide)
{
    wide.clear();
    wide.reserve(text.size());
    auto refuse = [&] {
        wide.clear();
        return false;
    };
    for (std::size_t k = 0; k < text.size();) {
        const std::uint32_t lead = static_cast<unsigned char>(text[k]);
        if (lead < 0x80) {
            wide += static_cast<char16_t>(lead);
            ++k;
            continue;
        }
        // The sequence's length and the smallest value it may carry (a smaller
        // one is an overlong form).
        std::size_t length = 0;
        std::uint32_t c = 0, least = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2, c = lead & 0x1f, least = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3, c = lead & 0x0f, least = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return refuse();  // a continuation byte, 0xc0/0xc1 or past 0xf4
        }
        if (text.size() - k < length) return refuse();
        for (std::size_t j = 1; j < length; ++j) {
            const std::uint32_t next = static_cast<unsigned char>(text[k + j]);
            if ((next & 0xc0) != 0x80) return refuse();
            c = (c << 6) | (next & 0x3f);
        }
        if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return refuse();
        if (c < 0x10000) {
            wide += static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            wide += static_cast<char16_t>(0xd800 + (c >> 10));
            wide += static_cast<char16_t>(0xdc00 + (c & 0x3ff));
        }
        k += length;
    }
    return true;
}

}  // namespace korvo

// UTF-8, the programs' spelling of every path and text, and UTF-16, the
// Windows API's: strict conversions both ways, so that a name either arrives
// exactly as spelt or is refused with a message, never altered.
#pragma once

#include <string>
#include <string_view>

namespace korvo {

// UTF-16 to UTF-8. False, with `text` cleared, when `wide` holds a surrogate
// without its partner (Windows file names may: they are not checked).
bool utf16ToUtf8(std::u16string_view wide, std::string& text);

// UTF-8 to UTF-16. False, with `wide` cleared, for bytes that are not UTF-8:
// a stray or missing continuation byte, an overlong form, an encoded
// surrogate, or a value past U+10FFFF.
bool utf8ToUtf16(std::string_view text, std::u16string& wide);

}  // namespace korvo

// Text between the programs' UTF-8 and the wide-character Windows API
// (wchar_t is a UTF-16 unit there). Every path the platform layer hands to
// the system goes through widen(), every name it gets back through narrow().
#pragma once

#include <string>
#include <string_view>

namespace korvo {

// UTF-8 to UTF-16; false, with `wide` cleared, for bytes that are not UTF-8.
bool widen(std::string_view text, std::wstring& wide);

// UTF-16 to UTF-8; false, with `text` cleared, for an unpaired surrogate.
bool narrow(std::wstring_view wide, std::string& text);

// Text to show (a window title, a message box): as widen(), but each byte
// that does not start valid UTF-8 becomes U+FFFD instead of refusing the
// whole text; null is "".
std::wstring widenForDisplay(const char* text);

// The full path of the running program in UTF-8, of any length; "" when the
// system cannot say or the path has no UTF-8 spelling.
std::string modulePath();

}  // namespace korvo

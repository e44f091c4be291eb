#include "platform/windows/wide_text.h"

#include <windows.h>

#include <vector>

#include "runtime/utf16.h"

namespace korvo {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows spells text in 16-bit units");

bool widen(std::string_view text, std::wstring& wide)
{
    std::u16string units;
    const bool ok = utf8ToUtf16(text, units);
    wide.assign(reinterpret_cast<const wchar_t*>(units.data()), units.size());
    return ok;
}

bool narrow(std::wstring_view wide, std::string& text)
{
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()), text);
}

std::wstring widenForDisplay(const char* text)
{
    std::wstring wide;
    if (text == nullptr || widen(text, wide)) return wide;
    const std::string_view bytes = text;
    for (std::size_t k = 0; k < bytes.size();) {
        // The one sequence of 1 to 4 bytes at k that is UTF-8, if any.
        std::wstring piece;
        std::size_t length = 1;
        while (length <= 4 && k + length <= bytes.size() && !widen(bytes.substr(k, length), piece))
            ++length;
        if (length <= 4 && k + length <= bytes.size()) {
            wide += piece;
            k += length;
        } else {
            wide += L'\xfffd';
            ++k;
        }
    }
    return wide;
}

std::string modulePath()
{
    // The length is known only once the buffer holds it: a path that fills
    // the buffer may be cut short, so it is read again into twice the space,
    // up to the 32767 characters of the longest Windows path.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            std::string path;
            return narrow(std::wstring_view(buffer.data(), n), path) ? path : std::string();
        }
        if (buffer.size() > 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace korvo

#include "platform/text_backend.h"

#include <cstdio>

namespace korvo {

namespace {
TextBackend* installedBackend = nullptr;
}

void setTextBackend(TextBackend* backend)
{
    installedBackend = backend;
}

TextBackend* textBackend()
{
    return installedBackend;
}

TextBackend* requireTextBackend()
{
    static bool reported = false;
    if (!installedBackend && !reported) {
        reported = true;
        std::fprintf(stderr, "korvo: no font backend installed; text is left out\n");
    }
    return installedBackend;
}

std::u16string_view textUpToNul(const char16_t* text, std::size_t capacity)
{
    std::size_t n = 0;
    while (n < capacity && text[n] != 0) ++n;
    return {text, n};
}

template <typename Char>
static void copyBounded(Char* destination, std::size_t capacity, const Char* source)
{
    if (capacity == 0) return;
    std::size_t n = 0;
    if (source)
        for (; n + 1 < capacity && source[n] != 0; ++n) destination[n] = source[n];
    for (std::size_t i = n; i < capacity; ++i) destination[i] = 0;
}

void copyBoundedText(char16_t* destination, std::size_t capacity, const char16_t* source)
{
    copyBounded(destination, capacity, source);
}

void copyBoundedText(char* destination, std::size_t capacity, const char* source)
{
    copyBounded(destination, capacity, source);
}

}  // namespace korvo

#include "runtime/utf16.h"

#include <string>

#include <gtest/gtest.h>

namespace korvo {
namespace {

// Text both ways: every valid string converts and converts back unchanged.
TEST(Utf16, ValidTextRoundTrips)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"empty", "", u""},
        {"ASCII with a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two-byte forms", "J\xc3\xb6rg \xc2\x80\xdf\xbf", u"J\u00f6rg \u0080\u07ff"},
        {"three-byte forms", "\xe0\xa0\x80 \xe2\x98\x83 \xef\xbf\xbf", u"\u0800 \u2603 \uffff"},
        {"next to the surrogates", "\xed\x9f\xbf\xee\x80\x80", u"\ud7ff\ue000"},
        {"surrogate pairs", "\xf0\x90\x80\x80\xf0\x9f\x8e\xb9\xf4\x8f\xbf\xbf",
         u"\U00010000\U0001f3b9\U0010ffff"},
        {"a Windows path", "C:\\Users\\J\xc3\xb6rg \xe2\x98\x83\\korvo-soundbank.bin",
         u"C:\\Users\\J\u00f6rg \u2603\\korvo-soundbank.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string wide = u"left over";
        ASSERT_TRUE(utf8ToUtf16(c.utf8, wide));
        EXPECT_EQ(wide, c.utf16);
        std::string text = "left over";
        ASSERT_TRUE(utf16ToUtf8(c.utf16, text));
        EXPECT_EQ(text, c.utf8);
    }
}

// A path as long as Windows allows (32767 units), of one-, two-, three- and
// four-byte letters.
TEST(Utf16, LongPathsRoundTrip)
{
    std::u16string wide;
    while (wide.size() < 32760) wide += u"\\J\u00f6rg \u2603\U0001f3b9";
    std::string text;
    ASSERT_TRUE(utf16ToUtf8(wide, text));
    EXPECT_EQ(text.size(), wide.size() / 9 * 14);  // 9 units: 1+1+2+1+1+1+3+4 bytes
    std::u16string back;
    ASSERT_TRUE(utf8ToUtf16(text, back));
    EXPECT_EQ(back, wide);
}

// A surrogate without its partner has no UTF-8 spelling: refused, and the
// output is left empty rather than holding a substitute.
TEST(Utf16, UnpairedSurrogatesAreRefused)
{
    const std::u16string cases[] = {
        std::u16string(1, char16_t(0xd800)),                          // a high one alone
        u"name" + std::u16string(1, char16_t(0xdbff)),                // a high one at the end
        std::u16string(1, char16_t(0xdc00)) + u"name",                // a low one first
        u"a" + std::u16string({char16_t(0xdfff), char16_t(0xd800)}),  // the pair reversed
        std::u16string({char16_t(0xd800), char16_t(0xd800), char16_t(0xdc00)}),  // two highs
        u"x" + std::u16string({char16_t(0xd83c), u'y'}),  // a letter after a high one
    };
    for (const std::u16string& wide : cases) {
        SCOPED_TRACE(wide.size());
        std::string text = "left over";
        EXPECT_FALSE(utf16ToUtf8(wide, text));
        EXPECT_EQ(text, "");
    }
}

// Bytes that are not UTF-8 are refused, never turned into another name.
TEST(Utf16, InvalidUtf8IsRefused)
{
    const char* cases[] = {
        "\x80",              // a continuation byte first
        "a\xbf",             // a stray continuation byte
        "\xc3",              // a lead byte at the end
        "\xc3(",             // a lead byte without its continuation
        "\xe2\x98",          // a three-byte form cut short
        "\xf0\x9f\x8e",      // a four-byte form cut short
        "\xc0\xaf",          // an overlong '/'
        "\xc1\xbf",          // an overlong two-byte form
        "\xe0\x80\xaf",      // an overlong three-byte form
        "\xf0\x80\x80\xaf",  // an overlong four-byte form
        "\xed\xa0\x80",      // an encoded high surrogate
        "\xed\xbf\xbf",      // an encoded low surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xf5\x80\x80\x80",  // a lead byte past 0xf4
        "\xff",              // never in UTF-8
        "J\xf6rg",           // Latin-1, as an ANSI code page spells it
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::u16string wide = u"left over";
        EXPECT_FALSE(utf8ToUtf16(text, wide));
        EXPECT_EQ(wide, u"");
    }
}

}  // namespace
}  // namespace korvo

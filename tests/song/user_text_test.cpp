// Source text in messages: control bytes and invalid UTF-8 escaped, long
// words shortened by characters; and text told apart from binary data.
#include "song/user_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvo::song {
namespace {

TEST(UserText, EscapesControlBytesAndInvalidUtf8)
{
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"cutoff", "cutoff"},
        {"", ""},
        {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x99\xaf \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x99\xaf \xf0\x9f\x8e\xb5"},
        {"\xc2\x85next-line", "\\xc2\\x85next-line"},  // a C1 control, valid UTF-8
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut \xe2\x99", "cut \\xe2\\x99"},            // a sequence cut by the end
        {"\x80 stray", "\\x80 stray"},                 // a lone continuation byte
        {"\xc0\xaf overlong", "\\xc0\\xaf overlong"},  // '/' in two bytes
        {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
        {"\xf4\x90\x80\x80 past", "\\xf4\\x90\\x80\\x80 past"},  // beyond U+10FFFF
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeText(c.text), c.escaped) << c.escaped;
        EXPECT_EQ(shownText(c.text), c.escaped) << "short text is shown whole";
    }
}

// A table column of names: as wide on the terminal as asked, whatever the
// characters (wide ones count two columns, combining marks none), never a
// cut character or raw invalid byte; and counts with their noun.
TEST(UserText, FitsTextToTerminalColumns)
{
    const std::string e = "\xe2\x80\xa6";  // the ellipsis of a cut
    struct Case {
        std::string text;
        std::size_t width;
        bool right;
        std::string fitted;
    };
    const Case cases[] = {
        {"intro", 8, false, "intro   "},
        {"intro", 8, true, "   intro"},
        {"intro", 5, false, "intro"},
        {"chorus-two", 6, false, "choru" + e},
        {"\xc3\x9c" "berleitung", 12, false, "\xc3\x9c" "berleitung "},  // two bytes, one column
        {"e\xcc\x81t\xc3\xa9", 4, false, "e\xcc\x81t\xc3\xa9 "},      // a combining accent: none
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 8, false, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e  "},  // 3 wide: 6
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, false, "\xe6\x97\xa5\xe6\x9c\xac" + e},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4, false, "\xe6\x97\xa5" + e + " "},  // no half character
        {"a\xff", 6, false, "a\\xff "},
        {"ab\xff\xfe", 6, false, "ab" + e + "   "},  // an escape is not cut
        {"a\x1b[2J", 10, true, "  a\\x1b[2J"},
        {"", 3, false, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escapeText(c.text) + " in " + std::to_string(c.width));
        const std::string fitted = fitText(c.text, c.width, c.right);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_EQ(escapeText(fitted), fitted) << "valid UTF-8 without control bytes";
    }
    EXPECT_EQ(counted(1, "channel"), "1 channel");
    EXPECT_EQ(counted(0, "channel"), "0 channels");
    EXPECT_EQ(counted(2, "entry", "entries"), "2 entries");
    EXPECT_EQ(counted(1, "entry", "entries"), "1 entry");
}

TEST(UserText, ShortensByCharacters)
{
    const std::string ellipsis = "\xe2\x80\xa6";
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::string(32, 'a') + ellipsis},
        {std::string(100000, 'x'), std::string(32, 'x') + ellipsis},
        // 40 two-byte characters: 32 of them, not 16.
        {[] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "\xc3\xa9";
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "\xc3\xa9";
             return s + ellipsis;
         }()},
        // An escaped byte counts as one character.
        {std::string(31, 'b') + "\x01\x02", std::string(31, 'b') + "\\x01" + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(shownText(c.text), c.shown);
    EXPECT_EQ(shownText("abcdef", 3), "abc" + ellipsis);
}

TEST(UserText, TellsTextFromBinaryData)
{
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    std::vector<std::uint8_t> noise(1000);
    std::uint32_t x = 7;
    for (std::uint8_t& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    std::vector<std::uint8_t> noNul = noise;
    for (std::uint8_t& b : noNul)
        if (b == 0) b = 1;
    std::string manyControls;
    for (int i = 0; i < 100; ++i) manyControls += i % 10 == 0 ? "\x01" : "a";
    std::string fewControls;
    for (int i = 0; i < 100; ++i) fewControls += i % 50 == 0 ? "\x01" : "a";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool text;
    };
    const Case cases[] = {
        {"song text", bytes("tempo 85\r\nchannel a SuperSynth\n\tset cutoff=3\nend\n\f"), true},
        {"UTF-8 comment", bytes("# caf\xc3\xa9 \xe2\x99\xaf\ntempo 90\n"), true},
        {"a stray byte in long text", bytes(std::string(200, 'a') + "\xff"), true},
        {"few control bytes", bytes(fewControls), true},
        {"a NUL byte", bytes(std::string("tempo 85\n\0", 10)), false},
        {"random bytes", noise, false},
        {"random bytes without NUL", noNul, false},
        {"many control bytes", bytes(manyControls), false},
        {"a Latin-1 comment in song text",
         bytes("# caf\xe9\ntempo 85\nchannel a SuperSynth\n  set cutoff=3\nend\n"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(looksLikeText(c.bytes), c.text) << c.what;
}

}  // namespace
}  // namespace korvo::song

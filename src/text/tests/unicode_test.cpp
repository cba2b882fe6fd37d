/*
 * Tests UTF-8 validation, lossy repair, and White_Space trimming and stripping. Each test is a
 * table of inputs and expected outputs.
 */
#include "qorvel/text/unicode.h"

#include <gtest/gtest.h>

using namespace qorvel::text;

// The index is where the bad sequence starts, and the byte count runs up to the byte that breaks
// it. Overlongs, surrogates and values above U+10FFFF already fail on their lead byte or second
// byte, so they report one byte.
TEST(Utf8Check, DescribesFirstBadSequence) {
    struct Case {
        std::string bytes;
        std::optional<std::string> error;
    } cases[] = {
        {"", std::nullopt},
        {"plain ascii", std::nullopt},
        {"مرحبا 😀", std::nullopt},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 1"},         // overlong
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ok\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
        {"\xC3", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_error(c.bytes), c.error) << c.bytes;
}

// A bad subpart of several bytes gives a single U+FFFD: "\xE2\x82x" keeps its 'x', and a truncated
// emoji at the end becomes one replacement character.
TEST(Utf8Lossy, ReplacesEachBadSubpart) {
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\uFFFD"
              "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\uFFFDx");
    EXPECT_EQ(utf8_lossy("end\xF0\x9F"), "end\uFFFD");
    EXPECT_EQ(utf8_lossy("سلام"), "سلام");
}

// \v, \f, U+0085, U+1680 and the U+2000 block count as White_Space; U+200B does not, so it stops
// the trim.
TEST(WhitespaceTrim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {" \t\r\n\v\fabc\r\n", "abc"},
        {"\u00A0\u3000abc\u2028\u0085\u200A\u202F\u205F\u1680", "abc"},
        {"a b\nc", "a b\nc"},
        {" \n \u2003 ", ""},
        {"\u200Babc", "\u200Babc"},  // zero-width space is not White_Space
        {"x\u00A0", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

// Whitespace is removed inside the text as well, not only at its ends.
TEST(WhitespaceStrip, RemovesEveryWhiteSpace) {
    EXPECT_EQ(strip_unicode_whitespace("ab cd\u00A0ef\r"), "abcdef");
    EXPECT_EQ(strip_unicode_whitespace("  "), "");
}

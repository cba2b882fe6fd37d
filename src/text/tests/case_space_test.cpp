#include <gtest/gtest.h>

#include "qorvel/text/unicode.h"

namespace qorvel::text {
namespace {

TEST(Unicode, FullLowerCaseMapping) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"Program MANAGER", "program manager"},
        {"\xE2\x84\xAA", "k"},                     // KELVIN SIGN -> k
        {"\xC4\xB0", "i\xCC\x87"},                 // İ -> i + combining dot above
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},  // ΟΣ -> ος (final sigma)
        {"ΣΑΣ ΟΔΟΣ. Σ", "σας οδος. σ"},            // final only after a letter, at a word's end
        {"ΟΔΟΣ'Α ΟΔΟΣ'", "οδοσ'α οδος'"},          // apostrophes are skipped over both ways
        {"ΠΡΩΤΟΣ\xCC\x81", "πρωτος\xCC\x81"},      // and combining marks
        {"ПРИВЕТ Ёж", "привет ёж"},
        {"ÀÉÎÕÜ Ÿ Ǆ ǅ", "àéîõü ÿ ǆ ǆ"},
        {"IJK ıİ", "ijk ıi\xCC\x87"},              // root locale: no Turkish rules
        {"ԱԲԳ ႠႡ", "աբգ ⴀⴁ"},                      // Armenian, Georgian Asomtavruli
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the BMP
        {"Ⅻ ⓐⒶ", "ⅻ ⓐⓐ"},
        {"Ａ Ｚ", "ａ ｚ"},
        {"ẞ Ω \xE1\xB2\x90 Ꭰ", "ß ω \xE1\x83\x90 ꭰ"},  // capital sharp s, ohm sign, Mtavruli, Cherokee
        {"Game.EXE", "game.exe"},
        {"\xD8\xA7\xD9\x84\xD8\xB4\xD8\xA7\xD8\xB4\xD8\xA9", "\xD8\xA7\xD9\x84\xD8\xB4\xD8\xA7\xD8\xB4\xD8\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.want) << c.in;
}

TEST(Unicode, TrimsWhiteSpaceProperty) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {" \t\n word \r", "word"},
        {"\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8", "x y"},  // NBSP, ideographic space, line separator
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},  // zero-width space is not White_Space
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.want) << c.in;
    EXPECT_TRUE(is_blank("\xE2\x80\x83\t"));
    EXPECT_FALSE(is_blank(" . "));
}

}  // namespace
}  // namespace qorvel::text

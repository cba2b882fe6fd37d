/*
 * Tests two limits from qorvel::limits: shorten, which cuts a UTF-8 text to a number of characters
 * and appends an ellipsis, and json_depth_error, which refuses JSON that nests too deep by
 * scanning the text before any parse. Each test walks a table of cases, so a new edge case is one
 * more row.
 */
#include <gtest/gtest.h>

#include "qorvel/core/json.h"
#include "qorvel/core/limits.h"

using namespace qorvel::limits;

TEST(Shorten, CutsLongTextsBetweenCharacters) {
    const std::string ellipsis = "\xE2\x80\xA6";
    // These rows count max in characters, not bytes: the two-byte input with max 3 keeps 6 bytes,
    // and the four-byte emoji with max 1 keeps 4. A cut therefore never splits a sequence.
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc" + ellipsis},
        {"\xD9\x82\xD9\x88\xD8\xB1\xD9\x81\xD9\x84", 3, "\xD9\x82\xD9\x88\xD8\xB1" + ellipsis},  // Arabic, 2 bytes each
        {"\xF0\x9F\x9A\x80\xF0\x9F\x9A\x80", 1, "\xF0\x9F\x9A\x80" + ellipsis},                  // 4-byte emoji
        {std::string(10'000'000, 'x'), kEchoChars, std::string(kEchoChars, 'x') + ellipsis},
    };
    for (const auto& c : cases) EXPECT_EQ(shorten(c.in, c.max), c.out) << c.in.substr(0, 20);
}

TEST(JsonDepth, RefusesDeepNestingBeforeAnyParse) {
    // nested(n) is n openers followed by n closers, so its depth is exactly n.
    const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    struct Case {
        std::string json;
        bool ok;
    } cases[] = {
        {"{}", true},
        {nested(kMaxJsonDepth), true},
        {nested(kMaxJsonDepth + 1), false},
        {"{\"junk\":" + nested(100'000) + "}", false},
        {std::string(4'000'000, '['), false},                      // never closed
        {"{\"s\":\"" + std::string(1000, '[') + "\"}", true},      // brackets in a string
        {"{\"s\":\"\\\"" + std::string(1000, '{') + "\"}", true},  // after an escaped quote
        {"[\"\\\\\"," + nested(kMaxJsonDepth) + "]", false},       // escaped backslash ends the string
        {std::string(1000, ']') + nested(kMaxJsonDepth), true},    // stray closers do not lend depth
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!json_depth_error(c.json).has_value(), c.ok) << c.json.substr(0, 40);
        // Each byte is widened on its own to UTF-16. That gives the same text only because every
        // case is ASCII.
        const std::u16string wide(c.json.begin(), c.json.end());
        EXPECT_EQ(!json_depth_error(wide).has_value(), c.ok) << c.json.substr(0, 40);
    }
    EXPECT_EQ(*json_depth_error(nested(200)), "arrays and objects nest deeper than 128 levels");
    // What passes the scan parses and copies safely.
    auto parsed = qorvel::Json::parse(nested(kMaxJsonDepth));
    qorvel::Json copy = parsed;
    EXPECT_EQ(copy, parsed);
}

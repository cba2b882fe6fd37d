/*
 * Tests the Base64 functions. Known vectors are encoded and round-tripped through strict decoding,
 * then a table of inputs gives either the decoded bytes or the exact error text.
 */
#include "qorvel/text/base64.h"

#include <gtest/gtest.h>

using namespace qorvel;

TEST(Base64, EncodesPadded) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"\xFB\xFF", "+/8="},
                 {std::string(100, 'a'), std::string(132, '?')}};
    for (const auto& c : cases) {
        const std::string enc = base64::encode(c.in);
        // '?' is not a Base64 symbol, so an expected text containing it means the output itself is
        // not compared, only its length and round trip.
        if (c.out.find('?') == std::string::npos) {
            EXPECT_EQ(enc, c.out);
        }
        // Padded output is a whole number of four-character groups: 100 input bytes give 4 * ((100
        // + 2) / 3) = 136 characters.
        EXPECT_EQ(enc.size(), 4 * ((c.in.size() + 2) / 3));
        // No line breaks may appear, because the strict decoder rejects them as symbols.
        EXPECT_EQ(enc.find('\n'), std::string::npos);
        auto back = base64::decode_strict(enc);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.in);
    }
}

// The error text comes from the first rule broken, with symbols checked before length and length
// before padding. So "Zm9vY" reports the length, and "Zg=A" reports padding because its '=' is not
// at the end.
TEST(Base64, StrictDecodingTable) {
    struct Case {
        std::string in;
        bool ok;
        std::string out_or_error;
    } cases[] = {
        {"", true, ""},
        {"Zm9vYg==", true, "foob"},
        {"Zm8=", true, "fo"},
        {"+/8=", true, "\xFB\xFF"},
        {"Zm9vYg", false, "Invalid input length."},  // padding left off
        {"Zm9vY", false, "Invalid input length."},
        {"Zm9v\nYg==", false, "Invalid symbol 10, offset 4."},  // inner line break
        {"Zm9v Yg==", false, "Invalid symbol 32, offset 4."},
        {"-_8=", false, "Invalid symbol 45, offset 0."},  // URL-safe alphabet
        {"Zm9v\xD8\xA7", false, "Invalid symbol 216, offset 4."},
        {"Zg=A", false, "Invalid padding."},
        {"Z===", false, "Invalid padding."},
        {"====", false, "Invalid padding."},
        {"Zg==Zg==", false, "Invalid padding."},
        {"Zh==", false, "Invalid last symbol 104, offset 1."},  // unused bits set
        {"Zm9=", false, "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        auto r = base64::decode_strict(c.in);
        // ASSERT stops the test before *r or error() is read on the wrong kind of result.
        ASSERT_EQ(r.ok(), c.ok) << c.in;
        EXPECT_EQ(c.ok ? *r : r.error(), c.out_or_error) << c.in;
    }
}

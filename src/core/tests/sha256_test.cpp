/*
 * Tests the SHA-256 hasher against known digests, both in one call and fed in pieces, and the
 * Base64 encoder against known texts.
 */
#include "qorvel/core/sha256.h"

#include <gtest/gtest.h>

#include "qorvel/core/base64.h"

using namespace qorvel;

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xff\0", 3), "2c8d07cd986f58eb210bd800133d6645c7340c59865377c8ea431cebca0b3113"},
    };
    for (const auto& c : cases) {
        auto whole = sha256(c.input);
        ASSERT_TRUE(whole);
        EXPECT_EQ(to_hex(*whole), c.hex) << c.input.substr(0, 16);
        Sha256 pieces;
        // 4093 is not a multiple of the 64-byte SHA-256 block, so piece ends fall inside blocks
        // and update must carry partial blocks over. The empty input makes no update call at all.
        for (size_t i = 0; i < c.input.size(); i += 4093) pieces.update(std::string_view(c.input).substr(i, 4093));
        auto split = pieces.finish();
        ASSERT_TRUE(split);
        EXPECT_EQ(*split, *whole);
    }
}

TEST(Base64, StandardAlphabetPadded) {
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
        {std::string(120, 'x'), nullptr},
    };
    for (const auto& [in, out] : cases) {
        if (out) {
            EXPECT_EQ(base64_encode(in), out);
        } else {
            EXPECT_EQ(base64_encode(in).find_first_of("\r\n"), std::string::npos);  // one line, however long
        }
    }
    // Three input bytes become four characters: 120 bytes make 40 groups, which is 160 characters,
    // with no padding and no line breaks.
    EXPECT_EQ(base64_encode(std::string(120, 'x')).size(), 160u);
}

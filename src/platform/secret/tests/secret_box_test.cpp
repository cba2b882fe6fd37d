/*
 * Tests secret_box on its own, with no key store. Sealed text must open again with the same key,
 * and each blob must start with the byte 0xFF. Sealing the same text twice must give different
 * blobs. Opening must fail with another key, after any one byte is altered, after truncation and
 * on empty input, and sealing must fail with a key that is too short.
 */
#include "qorvel/platform/secret_box.h"

#include <gtest/gtest.h>

using namespace qorvel::platform;

TEST(SecretBox, RoundTripsAnyBytes) {
    auto key = secret_box::random_key();
    ASSERT_TRUE(key);
    // The explicit length keeps the embedded NUL, which a plain C-string constructor would stop
    // at.
    for (std::string plain : {std::string(), std::string("{\"accessToken\":\"a\"}"), std::string("سلام \0 x", 11),
                              std::string(100000, 'z')}) {
        auto blob = secret_box::seal(*key, plain);
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ(static_cast<unsigned char>((*blob)[0]), 0xFF);
        auto back = secret_box::open(*key, *blob);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, plain);
    }
}

TEST(SecretBox, FreshNonceEachSeal) {
    auto key = secret_box::random_key();
    // Equal blobs here would mean the same nonce was used twice under one key.
    EXPECT_NE(*secret_box::seal(*key, "same"), *secret_box::seal(*key, "same"));
}

TEST(SecretBox, RejectsOtherKeysDamageAndTruncation) {
    auto key = secret_box::random_key();
    auto other = secret_box::random_key();
    const std::string blob = *secret_box::seal(*key, "token-payload");
    EXPECT_FALSE(secret_box::open(*other, blob));
    // Flips the lowest bit of each byte in turn, including the leading 0xFF, and requires every
    // such blob to be refused.
    for (std::size_t i = 0; i < blob.size(); ++i) {
        std::string bad = blob;
        bad[i] ^= 0x01;
        EXPECT_FALSE(secret_box::open(*key, bad)) << "flipped byte " << i;
    }
    EXPECT_FALSE(secret_box::open(*key, blob.substr(0, blob.size() - 1)));
    EXPECT_FALSE(secret_box::open(*key, blob.substr(0, 10)));
    EXPECT_FALSE(secret_box::open(*key, ""));
    // A 5-byte key is not the key size that seal accepts.
    EXPECT_FALSE(secret_box::seal("short", "x"));
}

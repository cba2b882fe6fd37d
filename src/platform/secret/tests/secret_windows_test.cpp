// DPAPI in current-user scope, as the session store uses it.
#include <gtest/gtest.h>

#include "qorvel/platform/secret.h"

using namespace qorvel::platform;

// The cases cover empty input, a lone NUL, embedded NULs, non-ASCII text and 1 MiB of patterned
// bytes.
TEST(SecretWindows, RoundTrips) {
    std::string big(1 << 20, '\0');
    // Each byte is the low byte of (i*131) ^ (i>>7). For example, i = 1 gives 0x83, and i = 128
    // gives 16768 ^ 1 = 0x4181, which stores 0x81.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 131) ^ (i >> 7));
    const std::string cases[] = {
        "", std::string("\0", 1), std::string("a\0b\0\0", 5), "ليلى 🎧 {\"accessToken\":\"t\"}", big,
    };
    for (const auto& plain : cases) {
        auto blob = protect_for_user(plain);
        ASSERT_TRUE(blob) << blob.error();
        // Only plaintexts of 8 bytes or more are searched for, because a shorter one could appear
        // in the blob by chance.
        if (plain.size() >= 8) {
            EXPECT_EQ(blob->find(plain), std::string::npos) << "stored in the clear";
        }
        auto back = unprotect_for_user(*blob);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, plain);
    }
}

TEST(SecretWindows, DamagedBlobsFailWithTheSystemText) {
    auto blob = protect_for_user("secret");
    ASSERT_TRUE(blob);
    std::string flipped = *blob;
    flipped[flipped.size() - 8] ^= 0x5A;  // in the signature
    // Each bad input must fail with "(os error " in a one-line message, which is the form
    // last_error_text builds.
    for (const std::string& bad : {std::string(), std::string("not a blob"), flipped, blob->substr(0, 20)}) {
        auto r = unprotect_for_user(bad);
        ASSERT_FALSE(r) << bad.size() << " of " << blob->size();
        EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
        EXPECT_EQ(r.error().find('\n'), std::string::npos);
    }
}

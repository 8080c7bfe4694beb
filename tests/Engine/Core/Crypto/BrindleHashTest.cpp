// The partner signature: HMAC-SHA-256 under the partner key's 64 characters (not the bytes
// they would decode to), as 64 lowercase hexadecimal digits; no signature without a key.
#include "Core/Crypto/BrindleHash.h"

#include "Core/Crypto/CryptoKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace brindle_hash_test {

// A made-up partner key in the partner's form.
constexpr char kPartnerKey[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0";

class BrindleHashTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CryptoKeys::SetHmacKeyFromText(kPartnerKey)); }
    void TearDown() override { CryptoKeys::Clear(); }
};

TEST_F(BrindleHashTest, SignsWithTheKeyCharactersAsHexText) {
    // Expected values from an independent HMAC-SHA-256 keyed with the 64 key characters.
    EXPECT_EQ(BrindleHashString(""), "a7253376a2f15fae40c704353e458c6b89b44a8f2a6ec60601453fb8a85f8f1f");
    EXPECT_EQ(BrindleHashString(nullptr), "a7253376a2f15fae40c704353e458c6b89b44a8f2a6ec60601453fb8a85f8f1f");
    EXPECT_EQ(BrindleHashString("player=42&chapter=3"),
              "f823c9ba38c44ff5aa8c1b178965101f0a7443b46225cfc165923058e2d62280");
    // The text ends at its first zero byte.
    EXPECT_EQ(BrindleHashString("player=42&chapter=3\0ignored"),
              "f823c9ba38c44ff5aa8c1b178965101f0a7443b46225cfc165923058e2d62280");
}

TEST_F(BrindleHashTest, ResultIsAlwaysSixtyFourLowercaseHexDigits) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        const String signature = BrindleHashString(text.c_str());
        ASSERT_EQ(signature.length(), 64u);
        for (uint64_t j = 0; j < signature.length(); ++j) {
            ASSERT_NE(std::string("0123456789abcdef").find(signature[j]), std::string::npos);
        }
        text += static_cast<char>('A' + i % 26);
    }
}

TEST_F(BrindleHashTest, NoPartnerKeyGivesNoSignature) {
    CryptoKeys::Clear();
    EXPECT_TRUE(BrindleHashString("anything").empty());
    EXPECT_TRUE(BrindleHashString("").empty());
}

} // namespace brindle_hash_test

// The key settings: hexadecimal cipher keys, partner-key text, the refusals that leave a key
// empty, and taking both out of the environment.
#include "Core/Crypto/CryptoKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace crypto_keys_test {

std::vector<uint8_t> Bytes(std::span<const uint8_t> key) {
    return std::vector<uint8_t>(key.begin(), key.end());
}

constexpr char kPartnerKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class CryptoKeysTest : public testing::Test {
protected:
    void SetUp() override { CryptoKeys::Clear(); }
    void TearDown() override {
        CryptoKeys::Clear();
        unsetenv(CryptoKeys::kCipherKeyVariable);
        unsetenv(CryptoKeys::kHmacKeyVariable);
    }
};

TEST_F(CryptoKeysTest, KeysAreEmptyUntilSetAndHoldAnyBytes) {
    EXPECT_TRUE(CryptoKeys::GetCipherKey().empty());
    EXPECT_TRUE(CryptoKeys::GetHmacKey().empty());
    const uint8_t key[] = {0x00, 0x80, 0xFF, 0x41};
    EXPECT_TRUE(CryptoKeys::SetCipherKey(key, sizeof(key)));
    EXPECT_EQ(Bytes(CryptoKeys::GetCipherKey()), std::vector<uint8_t>(key, key + 4));
    EXPECT_TRUE(CryptoKeys::GetHmacKey().empty());
    EXPECT_TRUE(CryptoKeys::SetCipherKey(nullptr, 0));
    EXPECT_TRUE(CryptoKeys::GetCipherKey().empty());

    const std::vector<uint8_t> longest(CryptoKeys::kMaxKeyLength, 0x11);
    EXPECT_TRUE(CryptoKeys::SetHmacKey(longest.data(), longest.size()));
    EXPECT_EQ(CryptoKeys::GetHmacKey().size(), CryptoKeys::kMaxKeyLength);
    const std::vector<uint8_t> tooLong(CryptoKeys::kMaxKeyLength + 1, 0x22);
    EXPECT_FALSE(CryptoKeys::SetHmacKey(tooLong.data(), tooLong.size()));
    EXPECT_TRUE(CryptoKeys::GetHmacKey().empty());
}

TEST_F(CryptoKeysTest, CipherKeyFromHexText) {
    struct Case {
        const char* mText;
        bool mAccepted;
        std::vector<uint8_t> mKey;
    };
    const Case cases[] = {
        {"00ff7F80aB", true, {0x00, 0xFF, 0x7F, 0x80, 0xAB}},
        {"", true, {}},
        {nullptr, true, {}},
        {"abc", false, {}},       // odd number of digits
        {"0g", false, {}},        // not a digit
        {"00 11", false, {}},     // spaces are not allowed
        {"0x00", false, {}},      // nor a prefix
        {"deadbeef\n", false, {}} // nor a trailing newline
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mText != nullptr ? test.mText : "(null)");
        ASSERT_TRUE(CryptoKeys::SetCipherKey("old", 3));
        EXPECT_EQ(CryptoKeys::SetCipherKeyFromHex(test.mText), test.mAccepted);
        EXPECT_EQ(Bytes(CryptoKeys::GetCipherKey()), test.mKey);
    }
    const std::string longest(2 * CryptoKeys::kMaxKeyLength, 'a');
    EXPECT_TRUE(CryptoKeys::SetCipherKeyFromHex(longest.c_str()));
    EXPECT_EQ(CryptoKeys::GetCipherKey().size(), CryptoKeys::kMaxKeyLength);
    const std::string tooLong(2 * CryptoKeys::kMaxKeyLength + 2, 'a');
    EXPECT_FALSE(CryptoKeys::SetCipherKeyFromHex(tooLong.c_str()));
    EXPECT_TRUE(CryptoKeys::GetCipherKey().empty());
}

TEST_F(CryptoKeysTest, PartnerKeyIsSixtyFourLowercaseDigitsKeptAsText) {
    EXPECT_TRUE(CryptoKeys::SetHmacKeyFromText(kPartnerKey));
    EXPECT_EQ(Bytes(CryptoKeys::GetHmacKey()), std::vector<uint8_t>(kPartnerKey, kPartnerKey + 64));

    std::string upper = kPartnerKey;
    upper[10] = 'A';
    const std::string shorter(kPartnerKey, 62);
    const std::string longer = std::string(kPartnerKey) + "00";
    std::string notHex = kPartnerKey;
    notHex[0] = 'z';
    for (const std::string& text : {upper, shorter, longer, notHex}) {
        SCOPED_TRACE(text.size());
        ASSERT_TRUE(CryptoKeys::SetHmacKeyFromText(kPartnerKey));
        EXPECT_FALSE(CryptoKeys::SetHmacKeyFromText(text.c_str()));
        EXPECT_TRUE(CryptoKeys::GetHmacKey().empty());
    }
    EXPECT_TRUE(CryptoKeys::SetHmacKeyFromText(""));
    EXPECT_TRUE(CryptoKeys::GetHmacKey().empty());
}

// Taking the keys removes the variables, so no program started later inherits them; a variable
// that is not there (a restart's start-up) leaves its key as it is.
TEST_F(CryptoKeysTest, TakesBothKeysFromTheEnvironmentAndRemovesTheVariables) {
    using Setting = CryptoKeys::Setting;
    setenv(CryptoKeys::kCipherKeyVariable, "6b6579", 1);
    setenv(CryptoKeys::kHmacKeyVariable, kPartnerKey, 1);
    EXPECT_TRUE(CryptoKeys::TakeFromEnvironment());
    EXPECT_EQ(Bytes(CryptoKeys::GetCipherKey()), (std::vector<uint8_t>{'k', 'e', 'y'}));
    EXPECT_EQ(CryptoKeys::GetHmacKey().size(), 64u);
    EXPECT_EQ(std::getenv(CryptoKeys::kCipherKeyVariable), nullptr);
    EXPECT_EQ(std::getenv(CryptoKeys::kHmacKeyVariable), nullptr);
    EXPECT_EQ(CryptoKeys::GetCipherKeySetting(), Setting::eGiven);
    EXPECT_EQ(CryptoKeys::GetHmacKeySetting(), Setting::eGiven);

    // Taken again with the variables gone: the keys stay.
    EXPECT_TRUE(CryptoKeys::TakeFromEnvironment());
    EXPECT_EQ(Bytes(CryptoKeys::GetCipherKey()), (std::vector<uint8_t>{'k', 'e', 'y'}));
    EXPECT_EQ(CryptoKeys::GetHmacKey().size(), 64u);
    EXPECT_EQ(CryptoKeys::GetCipherKeySetting(), Setting::eGiven);

    // A malformed value empties its own key only, and is removed as well.
    setenv(CryptoKeys::kCipherKeyVariable, "not hex", 1);
    EXPECT_FALSE(CryptoKeys::TakeFromEnvironment());
    EXPECT_TRUE(CryptoKeys::GetCipherKey().empty());
    EXPECT_EQ(CryptoKeys::GetHmacKey().size(), 64u);
    EXPECT_EQ(CryptoKeys::GetCipherKeySetting(), Setting::eMalformed);
    EXPECT_EQ(std::getenv(CryptoKeys::kCipherKeyVariable), nullptr);

    // An empty value gives an empty key and counts as not given.
    setenv(CryptoKeys::kHmacKeyVariable, "", 1);
    EXPECT_TRUE(CryptoKeys::TakeFromEnvironment());
    EXPECT_TRUE(CryptoKeys::GetHmacKey().empty());
    EXPECT_EQ(CryptoKeys::GetHmacKeySetting(), Setting::eNotGiven);
    EXPECT_EQ(std::getenv(CryptoKeys::kHmacKeyVariable), nullptr);
}

} // namespace crypto_keys_test

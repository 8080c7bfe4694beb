// HMAC over the four SHA-2 variants against RFC 4231's test cases, keys of exactly one block
// and one byte more, reuse of a keyed context, incremental updates and MAC lengths.
#include "Core/Crypto/Hmac.h"

#include "Core/Text/StringConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace hmac_test {

// The text comes back as std::string, so the comparisons with the literal digests below compare
// characters and not pointers. It is built from c_str() before the temporary result of BytesToHex
// is destroyed at the end of the return statement.
std::string ToHex(const uint8_t* bytes, size_t length) {
    return BytesToHex(bytes, length).c_str();
}

// The buffer holds exactly macLength bytes and the hex text has two digits per byte, so comparing
// the result with an expected string also checks the length. Mac appears in no parameter, so
// callers must name it, as in Compute<HmacSha256>(...).
template <class Mac>
std::string Compute(const std::vector<uint8_t>& key, const std::string& message, uint32_t macLength) {
    std::vector<uint8_t> mac(macLength);
    Mac::Compute(key.data(), key.size(), message.data(), message.size(), mac.data(), macLength);
    return ToHex(mac.data(), mac.size());
}

// One key and message with the expected MAC of the four variants. The strings must already be cut
// to mTruncate: 16 bytes means 32 digits in all four of them.
struct Rfc4231Case {
    std::vector<uint8_t> mKey;
    std::string mData;
    uint32_t mTruncate; // 0: full length
    const char* mSha224;
    const char* mSha256;
    const char* mSha384;
    const char* mSha512;
};

std::vector<uint8_t> Repeat(uint8_t byte, size_t count) {
    return std::vector<uint8_t>(count, byte);
}

// The cases stand in the RFC's order, because the test numbers them by position; a new case in the
// middle would shift the numbers in its failure messages. The 131-byte keys exceed both block
// sizes, 64 bytes for SHA-224/256 and 128 for SHA-384/512, so all four variants have to hash them
// first.
std::vector<Rfc4231Case> Cases() {
    // The key of the fourth case: the 25 bytes 0x01 to 0x19 in rising order.
    std::vector<uint8_t> counting;
    for (uint8_t b = 1; b <= 25; ++b) {
        counting.push_back(b);
    }
    return {
        {Repeat(0x0B, 20), "Hi There", 0, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9"
         "d914eeb"
         "61f1702e696c203a126854"},
        {{'J', 'e', 'f', 'e'},
         "what do ya want for nothing?",
         0,
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcae"
         "ab1a34d"
         "4a6b4b636e070a38bce737"},
        {Repeat(0xAA, 20), std::string(50, '\xDD'), 0,
         "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b94"
         "6a337be"
         "e8942674278859e13292fb"},
        {counting, std::string(50, '\xCD'), 0, "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f"
         "1974112"
         "0c4f2de2adebeb10a298dd"},
        {Repeat(0x0C, 20), "Test With Truncation", 16, "0e2aea68a90c8d37c988bcdb9fca6fa8",
         "a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897",
         "415fad6271580a531d4179bc891d87a6"},
        {Repeat(0xAA, 131), "Test Using Larger Than Block-Size Key - Hash Key First", 0,
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e"
         "64f73f6"
         "3f0aec8b915a985d786598"},
        {Repeat(0xAA, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be "
         "hashed before being used by the HMAC algorithm.",
         0, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134"
         "676fb6d"
         "e0446065c97440fa8c6a58"},
    };
}

// The full length depends on the variant (28, 32, 48 or 64 bytes), so a case can't store one
// number for it and uses 0 instead. With mTruncate 16 all variants give 16; with 0, HmacSha384
// gives 48.
template <class Mac>
uint32_t MacLength(const Rfc4231Case& test) {
    return test.mTruncate != 0 ? test.mTruncate : Mac::kDigestSize;
}

TEST(HmacTest, MatchesRfc4231TestCases) {
    int number = 1;
    for (const Rfc4231Case& test : Cases()) {
        // The trace adds the case number, counted from 1, to a failure message; without it, the
        // four expectations would not tell which case failed.
        SCOPED_TRACE(number++);
        EXPECT_EQ(Compute<HmacSha224>(test.mKey, test.mData, MacLength<HmacSha224>(test)), test.mSha224);
        EXPECT_EQ(Compute<HmacSha256>(test.mKey, test.mData, MacLength<HmacSha256>(test)), test.mSha256);
        EXPECT_EQ(Compute<HmacSha384>(test.mKey, test.mData, MacLength<HmacSha384>(test)), test.mSha384);
        EXPECT_EQ(Compute<HmacSha512>(test.mKey, test.mData, MacLength<HmacSha512>(test)), test.mSha512);
    }
}

// A key of exactly one block is used as it is; one byte more is hashed first (values from an
// independent implementation).
TEST(HmacTest, KeyOfOneBlockIsUsedAsItIsAndLongerKeysAreHashed) {
    // Byte i is i * 7 + 3 modulo 256, so a key starts 3, 10, 17. As 7 is odd, no value repeats
    // within 256 bytes, and a key byte that is dropped or moved changes the MAC. A longer key
    // extends a shorter one: key(65) is key(64) followed by 195 (64 * 7 + 3 = 451, less 256).
    auto key = [](size_t length) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        return bytes;
    };
    // 64 bytes is the block size of SHA-256, the longest key that goes in unhashed. An
    // implementation that compares with >= where > is needed would hash this key too and fail
    // here, while the 65-byte key below would still pass.
    EXPECT_EQ(Compute<HmacSha256>(key(64), "message", 32),
              "ff215193e73e2fd7435c728d69588ee4c9b4317564f1b35082ee9d7e3a6bbc2a");
    EXPECT_EQ(Compute<HmacSha256>(key(65), "message", 32),
              "c3d8ccbd04ee65e7bb7d4ba407bc1c23976e6db7cd5fe3339c2e77c53005b7d3");
    // The same boundary for SHA-512, whose block is 128 bytes. A limit fixed at 64 for all
    // variants would hash this key and give another MAC.
    EXPECT_EQ(Compute<HmacSha512>(key(128), "message", 64),
              "f11e9476b3a4aac0cb1007ae8fd325c2e743f49b5a916bf8a37ab9054696ba720278580187af6c03776d1626483b61"
              "c98857cb"
              "693e0041fa7ee51df9156d83d3");
    EXPECT_EQ(Compute<HmacSha512>(key(129), "message", 64),
              "75a758b2ff1efe721225ed368ee70e1c3d43b0e86d4a481bb66fe5300ac4f147bf00bc8e47cf2406bae9743fef8127"
              "df3506d6"
              "2dbf5cfbac7e6249b6d1f9631b");
}

// Init is called once, so the MACs in the loop can be right only if the context keeps its key
// through Final and Reinit.
TEST(HmacTest, ReinitReusesTheKeyAndUpdatesMayBeSplit) {
    const std::vector<uint8_t> key = {'J', 'e', 'f', 'e'};
    const std::string message = "what do ya want for nothing?";
    HmacSha256 context;
    context.Init(key.data(), key.size());
    // A finished MAC over other data leaves the context in a used state; its value is not checked.
    // If Reinit kept anything of these 17 bytes, the first pass of the loop would fail.
    context.Update("unrelated message", 17);
    uint8_t mac[32];
    context.Final(mac, 32);

    // The message has 28 bytes, so split takes the values 0, 7, 14, 21 and 28. At 0 the first
    // update is empty and at 28 the second one is, which must not change the MAC.
    for (size_t split = 0; split <= message.size(); split += 7) {
        context.Reinit();
        context.Update(message.data(), split);
        context.Update(message.data() + split, message.size() - split);
        context.Final(mac, 32);
        EXPECT_EQ(ToHex(mac, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")
            << split;
    }
}

// The expected digest is the RFC's second case, so the full value is known and just the handling
// of the length is in question.
TEST(HmacTest, MacLengthTruncatesAndNeverWritesPastTheDigest) {
    const std::vector<uint8_t> key = {'J', 'e', 'f', 'e'};
    const std::string message = "what do ya want for nothing?";
    uint8_t mac[48];
    // The filler shows which bytes Final left alone. The request for 48 bytes exceeds the 32-byte
    // digest, so bytes 32 to 47 must still be 0xEE afterwards.
    std::memset(mac, 0xEE, sizeof(mac));
    HmacSha256::Compute(key.data(), key.size(), message.data(), message.size(), mac, 48);
    EXPECT_EQ(ToHex(mac, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    for (int i = 32; i < 48; ++i) {
        EXPECT_EQ(mac[i], 0xEE) << i;
    }
    // Filled again because the buffer still holds the full digest. Without this the sixth byte
    // would be 0x60 from the call before, and the check below could not tell an untouched byte
    // from one written too far.
    std::memset(mac, 0xEE, sizeof(mac));
    HmacSha256::Compute(key.data(), key.size(), message.data(), message.size(), mac, 5);
    // Six bytes are printed for a MAC of five: the first five of the digest, then the filler "ee"
    // that must have survived.
    EXPECT_EQ(ToHex(mac, 6), "5bdcc146bfee");
}

TEST(HmacTest, EmptyKeyAndEmptyMessageAreValid) {
    // HMAC-SHA-256 with an empty key over an empty message (an independent implementation
    // gives this value).
    uint8_t mac[32];
    // Null pointers are passed together with zero lengths, so Compute must accept null for both
    // the key and the message. HMAC pads a short key with zeros to a full block, which gives an
    // empty key a defined result.
    HmacSha256::Compute(nullptr, 0, nullptr, 0, mac, 32);
    EXPECT_EQ(ToHex(mac, 32), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

} // namespace hmac_test

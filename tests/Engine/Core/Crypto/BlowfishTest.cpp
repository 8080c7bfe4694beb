// The Blowfish key context: the textbook block function and key schedule against the
// published ECB and key-length vectors, the engine's three departures from the textbook
// cipher (one initial S-box entry, little-endian halves, exchanged round subkeys) each shown
// on its own, buffer round trips and refusals, and the reference-counted process-wide context.
#include "Core/Crypto/Blowfish.h"

#include "Core/Crypto/CryptoKeys.h"
#include "Core/Crypto/Sha2.h"

#include "Core/Text/StringConvert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace blowfish_test {

// A context whose tables the tests can reach. Lives on the stack only: never handed to a
// BlowfishPtr.
class TestBlowfish : public Blowfish {
public:
    using Blowfish::Blowfish;

    uint32_t* P() { return mP; }
    uint32_t (*S())[kSBoxSize] { return mS; }

    // A textbook Blowfish context: the engine's initial tables with S-box 0 entry 118 put back
    // to the published value, then the (textbook) key schedule.
    void SetTextbookKey(const std::vector<uint8_t>& key) {
        SetKey("");
        mS[0][118] = 0x5E5C9EC2;
        KeySchedule(key.data(), key.size());
    }

    void CopyTablesFrom(const TestBlowfish& other) {
        std::memcpy(mP, other.mP, sizeof(mP));
        std::memcpy(mS, other.mS, sizeof(mS));
    }
};

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t length) {
    return BytesToHex(bytes, length).c_str();
}

uint32_t HighWord(uint64_t block) {
    return static_cast<uint32_t>(block >> 32);
}
uint32_t LowWord(uint64_t block) {
    return static_cast<uint32_t>(block);
}

// Eric Young's published ECB test vectors (key, plaintext, ciphertext; big-endian halves).
struct EcbVector {
    const char* mKey;
    uint64_t mPlain;
    uint64_t mCipher;
};
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", 0x0000000000000000, 0x4EF997456198DD78},
    {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {"3000000000000000", 0x1000000000000001, 0x7D856F9A613063F2},
    {"1111111111111111", 0x1111111111111111, 0x2466DD878B963C9D},
    {"0123456789ABCDEF", 0x1111111111111111, 0x61F9C3802281B096},
    {"1111111111111111", 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
    {"FEDCBA9876543210", 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    {"7CA110454A1A6E57", 0x01A1D6D039776742, 0x59C68245EB05282B},
    {"0131D9619DC1376E", 0x5CD54CA83DEF57DA, 0xB1B8CC0B250F09A0},
    {"07A1133E4A0B2686", 0x0248D43806F67172, 0x1730E5778BEA1DA4},
    {"3849674C2602319E", 0x51454B582DDF440A, 0xA25E7856CF2651EB},
    {"04B915BA43FEB5B6", 0x42FD443059577FA2, 0x353882B109CE8F1A},
    {"0113B970FD34F2CE", 0x059B5E0851CF143A, 0x48F4D0884C379918},
    {"0170F175468FB5E6", 0x0756D8E0774761D2, 0x432193B78951FC98},
    {"43297FAD38E373FE", 0x762514B829BF486A, 0x13F04154D69D1AE5},
    {"07A7137045DA2A16", 0x3BDD119049372802, 0x2EEDDA93FFD39C79},
    {"04689104C2FD3B2F", 0x26955F6835AF609A, 0xD887E0393C2DA6E3},
    {"37D06BB516CB7546", 0x164D5E404F275232, 0x5F99D04F5B163969},
    {"1F08260D1AC2465E", 0x6B056E18759F5CCA, 0x4A057A3B24D3977B},
    {"584023641ABA6176", 0x004BD6EF09176062, 0x452031C1E4FADA8E},
    {"025816164629B007", 0x480D39006EE762F2, 0x7555AE39F59B87BD},
    {"49793EBC79B3258F", 0x437540C8698F3CFA, 0x53C55F9CB49FC019},
    {"4FB05E1515AB73A7", 0x072D43A077075292, 0x7A8E7BFA937E89A3},
    {"49E95D6D4CA229BF", 0x02FE55778117F12A, 0xCF9C5D7A4986ADB5},
    {"018310DC409B26D6", 0x1D9D5C5018F728C2, 0xD1ABB290658BC778},
    {"1C587F1C13924FEF", 0x305532286D6F295A, 0x55CB3774D13EF201},
    {"0101010101010101", 0x0123456789ABCDEF, 0xFA34EC4847B268B2},
    {"1F1F1F1F0E0E0E0E", 0x0123456789ABCDEF, 0xA790795108EA3CAE},
    {"E0FEE0FEF1FEF1FE", 0x0123456789ABCDEF, 0xC39E072D9FAC631D},
    {"0000000000000000", 0xFFFFFFFFFFFFFFFF, 0x014933E0CDAFF6E4},
    {"FFFFFFFFFFFFFFFF", 0x0000000000000000, 0xF21E9A77B71C49BC},
    {"0123456789ABCDEF", 0x0000000000000000, 0x245946885754369A},
    {"FEDCBA9876543210", 0xFFFFFFFFFFFFFFFF, 0x6B5C5A9C5D9E0A5A},
};

// The published key-length vectors: plaintext FEDCBA9876543210 under the first n bytes of
// F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677 (most bytes at or above 0x80).
constexpr char kSetKeyVectorKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
constexpr uint64_t kSetKeyVectors[24] = {
    0xF9AD597C49DB005E, 0xE91D21C1D961A6D6, 0xE9C2B70A1BC65CF3, 0xBE1E639408640F05, 0xB39E44481BDB1E6E,
    0x9457AA83B1928C0D, 0x8BB77032F960629D, 0xE87A244E2CC85E82, 0x15750E7A4F4EC577, 0x122BA70B3AB64AE0,
    0x3A833C9AFFC537F6, 0x9409DA87A90F6BF2, 0x884F80625060B8B4, 0x1F85031C19E11968, 0x79D9373A714CA34F,
    0x93142887EE3BE15C, 0x03429E838CE2D14B, 0xA4299E27469FF67B, 0xAFD5AED1C1BC96A8, 0x10851C0E3858DA9F,
    0xE6F51ED79B9DB21F, 0x64A6E14AFD36B46F, 0x80C7D7D45A5479AD, 0x05044B62FA52D080,
};

TEST(BlowfishTest, TextbookBlockFunctionMatchesPublishedEcbVectors) {
    for (const EcbVector& vector : kEcbVectors) {
        SCOPED_TRACE(vector.mKey);
        TestBlowfish context;
        context.SetTextbookKey(FromHex(vector.mKey));
        uint32_t left = HighWord(vector.mPlain);
        uint32_t right = LowWord(vector.mPlain);
        context.EncryptBlock(left, right);
        EXPECT_EQ(left, HighWord(vector.mCipher));
        EXPECT_EQ(right, LowWord(vector.mCipher));
        context.DecryptBlock(left, right);
        EXPECT_EQ(left, HighWord(vector.mPlain));
        EXPECT_EQ(right, LowWord(vector.mPlain));
    }
}

TEST(BlowfishTest, TextbookKeyScheduleMatchesKeyLengthVectorsWithUnsignedKeyBytes) {
    const std::vector<uint8_t> key = FromHex(kSetKeyVectorKey);
    for (size_t length = 1; length <= 24; ++length) {
        SCOPED_TRACE(length);
        TestBlowfish context;
        context.SetTextbookKey(
            std::vector<uint8_t>(key.begin(), key.begin() + static_cast<ptrdiff_t>(length)));
        uint32_t left = 0xFEDCBA98;
        uint32_t right = 0x76543210;
        context.EncryptBlock(left, right);
        EXPECT_EQ(left, HighWord(kSetKeyVectors[length - 1]));
        EXPECT_EQ(right, LowWord(kSetKeyVectors[length - 1]));
    }
}

TEST(BlowfishTest, EmptyKeyLeavesTheInitialTablesWithTheEnginesSBoxEntry) {
    TestBlowfish context;
    EXPECT_FALSE(context.HasKey());
    context.SetKey("");
    EXPECT_TRUE(context.HasKey());
    EXPECT_EQ(context.P()[0], 0x243F6A88u);
    EXPECT_EQ(context.P()[17], 0x8979FB1Bu);
    EXPECT_EQ(context.S()[0][0], 0xD1310BA6u);
    EXPECT_EQ(context.S()[0][118], 0xB54D4D8Au);
    EXPECT_EQ(context.S()[3][255], 0x3AC372E6u);
    // All 1,042 words, little-endian, P then the S-boxes: the digits of pi with entry 118
    // replaced, hashed by an independent computation.
    Sha256 hash;
    for (int i = 0; i < Blowfish::kSubKeyCount; ++i) {
        hash.Update(&context.P()[i], 4);
    }
    for (int box = 0; box < Blowfish::kSBoxCount; ++box) {
        hash.Update(context.S()[box], 4 * Blowfish::kSBoxSize);
    }
    uint8_t digest[Sha256::kDigestSize];
    hash.Final(digest);
    EXPECT_EQ(ToHex(digest, sizeof(digest)),
              "2e021881a16a6f85906924dce32117cbc7d3d92f20ac4b870d72f949024deb64");

    // A null key text is the empty key too, and SetKey reloads the tables from scratch.
    TestBlowfish other("some key");
    other.SetKey(static_cast<const char*>(nullptr));
    EXPECT_EQ(std::memcmp(other.P(), context.P(), 18 * 4), 0);
    EXPECT_EQ(std::memcmp(other.S(), context.S(), 4 * 256 * 4), 0);
}

TEST(BlowfishTest, ChangedSBoxEntryGivesDifferentKeyedTablesThanTextbook) {
    const char key[] = "made-up test key";
    TestBlowfish engine(key);
    TestBlowfish textbook;
    textbook.SetTextbookKey(std::vector<uint8_t>(key, key + std::strlen(key)));
    // Values of an independent model of the engine's schedule. The first subkeys come out
    // equal (the first encryptions never read entry 118); later ones do not.
    EXPECT_EQ(engine.P()[0], 0x3FF2F232u);
    EXPECT_EQ(textbook.P()[0], 0x3FF2F232u);
    EXPECT_EQ(engine.P()[17], 0x20133F0Au);
    EXPECT_EQ(engine.S()[3][255], 0x40974596u);
    EXPECT_NE(std::memcmp(engine.P(), textbook.P(), 18 * 4), 0);
    EXPECT_NE(std::memcmp(engine.S(), textbook.S(), 4 * 256 * 4), 0);
}

TEST(BlowfishTest, BufferOperationsMatchIndependentFixtures) {
    struct Fixture {
        std::vector<uint8_t> mKey;
        std::vector<uint8_t> mPlain;
        const char* mCipher;
    };
    const char key55[] = "a fifty-five byte key text used only by the test suite!";
    static_assert(sizeof(key55) == 56);
    std::vector<uint8_t> counting(32);
    for (size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<uint8_t>(i);
    }
    const Fixture fixtures[] = {
        {FromHex("6D6164652D7570207465737420"
                 "6B6579"), // "made-up test key"
         counting, "cf786ec3a72bd509ec45b10a342069ad9342c6eeca50cc23d36d6198d379ea74"},
        {FromHex("80FF41C3007F"), FromHex("0000000000000000FFFFFFFFFFFFFFFF"),
         "1486380557294cf3041912b295cec33e"},
        {std::vector<uint8_t>(key55, key55 + 55),
         {'e', 'n', 'g', 'i', 'n', 'e', '!', '!'},
         "6e24b264cef6e043"},
    };
    for (const Fixture& fixture : fixtures) {
        TestBlowfish context;
        context.SetKey(fixture.mKey.data(), fixture.mKey.size());
        std::vector<uint8_t> data = fixture.mPlain;
        ASSERT_TRUE(context.EncryptBuffer(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(ToHex(data.data(), data.size()), fixture.mCipher);
        ASSERT_TRUE(context.DecryptBuffer(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(data, fixture.mPlain);
    }
}

// The buffer operations equal the textbook block function once the halves are read
// little-endian and subkeys P[1], P[2] trade places with P[3], P[4]; dropping either change
// gives another result.
TEST(BlowfishTest, BufferOperationsReadLittleEndianHalvesAndExchangeRoundSubkeys) {
    TestBlowfish context("halves and subkeys");
    TestBlowfish swapped;
    swapped.CopyTablesFrom(context);
    std::swap(swapped.P()[1], swapped.P()[3]);
    std::swap(swapped.P()[2], swapped.P()[4]);

    const uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    uint8_t buffer[8];
    std::memcpy(buffer, plain, 8);
    ASSERT_TRUE(context.EncryptBuffer(buffer, 8));
    auto readLittle = [](const uint8_t* bytes) {
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
               uint32_t{bytes[3]} << 24;
    };
    auto readBig = [](const uint8_t* bytes) {
        return uint32_t{bytes[3]} | uint32_t{bytes[2]} << 8 | uint32_t{bytes[1]} << 16 |
               uint32_t{bytes[0]} << 24;
    };

    // Both changes: the textbook function (its output halves already exchanged) matches.
    uint32_t left = readLittle(plain);
    uint32_t right = readLittle(plain + 4);
    swapped.EncryptBlock(left, right);
    EXPECT_EQ(readLittle(buffer), left);
    EXPECT_EQ(readLittle(buffer + 4), right);

    // Subkeys in textbook order: differs.
    left = readLittle(plain);
    right = readLittle(plain + 4);
    context.EncryptBlock(left, right);
    EXPECT_FALSE(readLittle(buffer) == left && readLittle(buffer + 4) == right);

    // Halves read big-endian: differs.
    left = readBig(plain);
    right = readBig(plain + 4);
    swapped.EncryptBlock(left, right);
    EXPECT_FALSE(readBig(buffer) == left && readBig(buffer + 4) == right);
    EXPECT_FALSE(readLittle(buffer) == left && readLittle(buffer + 4) == right);

    // Deciphering is the textbook inverse over the same exchanged subkeys.
    left = readLittle(buffer);
    right = readLittle(buffer + 4);
    swapped.DecryptBlock(left, right);
    EXPECT_EQ(left, readLittle(plain));
    EXPECT_EQ(right, readLittle(plain + 4));
}

TEST(BlowfishTest, BuffersRoundTripAndEveryBlockIsCipheredAlone) {
    TestBlowfish context("round trip");
    std::mt19937 random(7);
    for (uint32_t blocks : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 1000u}) {
        SCOPED_TRACE(blocks);
        std::vector<uint8_t> plain(8 * blocks);
        for (uint8_t& byte : plain) {
            byte = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> data = plain;
        ASSERT_TRUE(context.EncryptBuffer(data.data(), static_cast<uint32_t>(data.size())));
        // ECB: each block equals that block enciphered on its own (the multi-block path
        // agrees with the single-block one).
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t single[8];
            std::memcpy(single, plain.data() + 8 * b, 8);
            ASSERT_TRUE(context.EncryptBuffer(single, 8));
            ASSERT_EQ(std::memcmp(single, data.data() + 8 * b, 8), 0) << "block " << b;
        }
        if (blocks != 0) {
            EXPECT_NE(data, plain);
        }
        ASSERT_TRUE(context.DecryptBuffer(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(data, plain);
    }
}

TEST(BlowfishTest, LengthNotAMultipleOfEightLeavesTheBufferUntouched) {
    TestBlowfish context("partial");
    for (uint32_t length : {1u, 7u, 9u, 12u, 15u, 4097u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data(length, 0x5A);
        EXPECT_FALSE(context.EncryptBuffer(data.data(), length));
        EXPECT_EQ(data, std::vector<uint8_t>(length, 0x5A));
        EXPECT_FALSE(context.DecryptBuffer(data.data(), length));
        EXPECT_EQ(data, std::vector<uint8_t>(length, 0x5A));
    }
}

TEST(BlowfishTest, ContextWithoutKeyRefusesToCipher) {
    Blowfish context;
    uint8_t data[16] = {1, 2, 3};
    const std::array<uint8_t, 16> before = std::to_array(data);
    EXPECT_FALSE(context.HasKey());
    EXPECT_FALSE(context.EncryptBuffer(data, 16));
    EXPECT_FALSE(context.DecryptBuffer(data, 16));
    EXPECT_EQ(std::to_array(data), before);
}

TEST(BlowfishTest, PointersCountReferencesAndTheLastOneDeletes) {
    // ASan reports a leak or a double delete if the counting is wrong.
    Blowfish* context = new Blowfish("counted");
    EXPECT_EQ(context->GetReferenceCount(), 0);
    BlowfishPtr first(context);
    EXPECT_EQ(context->GetReferenceCount(), 1);
    {
        BlowfishPtr second = first;
        BlowfishPtr third;
        third = second;
        EXPECT_EQ(context->GetReferenceCount(), 3);
        BlowfishPtr moved = std::move(third);
        EXPECT_FALSE(third);
        EXPECT_EQ(context->GetReferenceCount(), 3);
        second.Release();
        EXPECT_EQ(second.Get(), nullptr);
        EXPECT_EQ(context->GetReferenceCount(), 2);
    }
    EXPECT_EQ(context->GetReferenceCount(), 1);
    first = first;
    EXPECT_EQ(context->GetReferenceCount(), 1);
    first.Release();
    first.Release();
}

// Leaves no process-wide context and no keys behind, whatever a test did.
class BlowfishGlobalTest : public testing::Test {
protected:
    void SetUp() override {
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
    }
    void TearDown() override {
        Blowfish::ReleaseGlobal();
        CryptoKeys::Clear();
    }
};

TEST_F(BlowfishGlobalTest, InitGlobalKeysTheDefaultContextWithTheBuiltInKey) {
    const char key[] = "built-in key for the test";
    ASSERT_TRUE(CryptoKeys::SetCipherKey(key, sizeof(key) - 1));

    // Asked for before start-up: made without a key, then keyed in place by InitGlobal.
    BlowfishPtr early = GetDefaultCipherKeyContext();
    ASSERT_TRUE(early);
    EXPECT_FALSE(early->HasKey());
    EXPECT_EQ(early->GetReferenceCount(), 2);
    ASSERT_TRUE(Blowfish::InitGlobal());
    EXPECT_TRUE(early->HasKey());
    BlowfishPtr later = GetDefaultCipherKeyContext();
    EXPECT_EQ(later.Get(), early.Get());

    Blowfish expected(key);
    uint8_t fromGlobal[16] = "sixteen bytes..";
    uint8_t fromExpected[16] = "sixteen bytes..";
    ASSERT_TRUE(later->EncryptBuffer(fromGlobal, 16));
    ASSERT_TRUE(expected.EncryptBuffer(fromExpected, 16));
    EXPECT_EQ(std::memcmp(fromGlobal, fromExpected, 16), 0);

    // Released at shut-down: holders keep the old context; the next request makes a new one.
    Blowfish::ReleaseGlobal();
    EXPECT_EQ(early->GetReferenceCount(), 2);
    EXPECT_TRUE(later->DecryptBuffer(fromGlobal, 16));
    BlowfishPtr fresh = GetDefaultCipherKeyContext();
    EXPECT_NE(fresh.Get(), early.Get());
    EXPECT_FALSE(fresh->HasKey());

    // InitGlobal also creates the context when none exists.
    Blowfish::ReleaseGlobal();
    ASSERT_TRUE(Blowfish::InitGlobal());
    EXPECT_TRUE(GetDefaultCipherKeyContext()->HasKey());
}

TEST_F(BlowfishGlobalTest, WithoutBuiltInKeyTheGlobalContextExistsButRefusesToCipher) {
    EXPECT_FALSE(Blowfish::InitGlobal());
    BlowfishPtr context = GetDefaultCipherKeyContext();
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->HasKey());
    uint8_t data[8] = {};
    EXPECT_FALSE(context->EncryptBuffer(data, 8));

    // A key set later takes effect at the next InitGlobal; clearing it again removes the
    // key rather than leaving the old tables in use.
    ASSERT_TRUE(CryptoKeys::SetCipherKey("k", 1));
    EXPECT_TRUE(Blowfish::InitGlobal());
    EXPECT_TRUE(context->HasKey());
    CryptoKeys::Clear();
    EXPECT_FALSE(Blowfish::SetBuiltInKey(*context));
    EXPECT_FALSE(context->HasKey());
}

// The built-in key is a zero-terminated text: a setting holding a zero byte keys with the
// bytes before it. Check values: the zero block enciphered (little-endian halves) under "abc".
TEST_F(BlowfishGlobalTest, BuiltInKeyEndsAtItsFirstZeroByte) {
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mSetting;
        const char* mpZeroBlock; // null: no key
    };
    const Case cases[] = {
        {"plain text", {'a', 'b', 'c'}, "b4273b8e033ae153"},
        {"text with its terminator", {'a', 'b', 'c', 0}, "b4273b8e033ae153"},
        {"bytes after a zero byte", {'a', 'b', 'c', 0, 'd', 'e', 'f'}, "b4273b8e033ae153"},
        {"zero byte first", {0, 'a', 'b', 'c'}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_TRUE(CryptoKeys::SetCipherKey(c.mSetting.data(), c.mSetting.size()));
        Blowfish context;
        const bool keyed = Blowfish::SetBuiltInKey(context);
        EXPECT_EQ(keyed, c.mpZeroBlock != nullptr);
        EXPECT_EQ(context.HasKey(), keyed);
        uint8_t block[8] = {};
        if (keyed) {
            ASSERT_TRUE(context.EncryptBuffer(block, 8));
            EXPECT_EQ(ToHex(block, 8), c.mpZeroBlock);
        } else {
            EXPECT_FALSE(context.EncryptBuffer(block, 8));
        }
    }
}

TEST_F(BlowfishGlobalTest, ThreadsRacingForTheDefaultContextShareOne) {
    constexpr int kThreads = 8;
    std::vector<BlowfishPtr> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&results, i] { results[i] = GetDefaultCipherKeyContext(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const BlowfishPtr& result : results) {
        EXPECT_EQ(result.Get(), results[0].Get());
    }
    EXPECT_EQ(results[0]->GetReferenceCount(), kThreads + 1);
}

TEST_F(BlowfishGlobalTest, ScriptLoadKeyGivesItsOwnContextOrTheDefault) {
    ASSERT_TRUE(CryptoKeys::SetCipherKey("default", 7));
    ASSERT_TRUE(Blowfish::InitGlobal());
    BlowfishPtr fallback = GetCipherKeyContextForLoad(nullptr);
    EXPECT_EQ(fallback.Get(), GetDefaultCipherKeyContext().Get());

    BlowfishPtr own = GetCipherKeyContextForLoad("script key");
    ASSERT_TRUE(own);
    EXPECT_NE(own.Get(), fallback.Get());
    EXPECT_EQ(own->GetReferenceCount(), 1);
    Blowfish expected("script key");
    uint8_t a[8] = "abcdefg";
    uint8_t b[8] = "abcdefg";
    ASSERT_TRUE(own->EncryptBuffer(a, 8));
    ASSERT_TRUE(expected.EncryptBuffer(b, 8));
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

TEST(BlowfishTest, KeyedContextIsSharedReadOnlyAcrossThreads) {
    Blowfish context("shared");
    std::vector<uint8_t> plain(4096);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 31);
    }
    std::vector<uint8_t> expected = plain;
    ASSERT_TRUE(context.EncryptBuffer(expected.data(), static_cast<uint32_t>(expected.size())));
    std::vector<std::thread> threads;
    std::vector<int> matches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                std::vector<uint8_t> data = plain;
                context.EncryptBuffer(data.data(), static_cast<uint32_t>(data.size()));
                matches[t] += data == expected;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches, std::vector<int>(4, 20));
}

} // namespace blowfish_test

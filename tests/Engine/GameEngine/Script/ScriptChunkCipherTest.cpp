// The enciphered chunk form shared by the encipher tool and the loader: magics, whole blocks
// enciphered one by one with the engine's cipher, a plain tail, and refusals without side effects.
#include "GameEngine/Script/ScriptManager.h"

#include "Core/Crypto/Blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace script_chunk_cipher_test {

using Bytes = std::vector<uint8_t>;

// Four bytes kept free in front of source text; EncipherChunk accepts them and writes kSourceMagic
// over them.
constexpr uint8_t kRoom[4] = {0, 0, 0, 0};
// The first four letters of "return": source text with no room left in front, which is neither a
// chunk nor an enciphered form.
constexpr uint8_t kOther[4] = {'r', 'e', 't', 'u'};

// The body is measured with strlen, so it must not contain a zero byte, and its terminator is not
// copied.
Bytes WithMagic(const uint8_t* magic, const char* body) {
    const size_t length = std::strlen(body);
    Bytes bytes(4 + length);
    std::memcpy(bytes.data(), magic, 4);
    std::memcpy(bytes.data() + 4, body, length);
    return bytes;
}

TEST(ScriptChunkCipher, MagicsTurnIntoTheirEncipheredFormsAndBack) {
    Blowfish key("chunk cipher test key");
    const char* body = "0123456789abcdefXYZ"; // two whole blocks and a tail of 3
    struct Case {
        Bytes plain;
        const uint8_t* storedMagic;
        const uint8_t* restoredMagic;
    };
    // A compiled chunk gets its Lua signature back when deciphered, but source keeps kSourceMagic
    // and does not return to the four zero bytes. The last two rows start with a stored magic
    // already in place, which EncipherChunk also accepts.
    const Case cases[] = {
        {WithMagic(ScriptManager::kLuaSignature, body), ScriptManager::kCompiledMagic,
         ScriptManager::kLuaSignature},
        {WithMagic(kRoom, body), ScriptManager::kSourceMagic, ScriptManager::kSourceMagic},
        {WithMagic(ScriptManager::kCompiledMagic, body), ScriptManager::kCompiledMagic,
         ScriptManager::kLuaSignature},
        {WithMagic(ScriptManager::kSourceMagic, body), ScriptManager::kSourceMagic,
         ScriptManager::kSourceMagic},
    };
    for (const Case& c : cases) {
        // The cipher works in place, so a copy is changed and c.plain stays available as the
        // reference.
        Bytes bytes = c.plain;
        ASSERT_TRUE(ScriptManager::EncipherChunk(key, bytes.data(), bytes.size()));
        EXPECT_EQ(std::memcmp(bytes.data(), c.storedMagic, 4), 0);
        // Each 8-byte block is enciphered on its own, as the cipher's buffer operation does it.
        Bytes expected(c.plain.begin() + 4, c.plain.begin() + 20);
        // The magic is not enciphered: the blocks cover bytes 4 to 19 of the 23, and bytes 20 to
        // 22 are the tail compared below.
        ASSERT_TRUE(key.EncryptBuffer(expected.data(), 16));
        EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 20), expected);
        EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.end()), Bytes(c.plain.begin() + 20, c.plain.end()));

        ASSERT_TRUE(ScriptManager::DecipherChunk(key, bytes.data(), bytes.size()));
        EXPECT_EQ(std::memcmp(bytes.data(), c.restoredMagic, 4), 0);
        // The comparison starts after the magic because that may differ from the one the case
        // began with.
        EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.end()), Bytes(c.plain.begin() + 4, c.plain.end()));
    }
}

TEST(ScriptChunkCipher, RefusalsLeaveTheBufferAsItWas) {
    Blowfish key("chunk cipher test key");
    Blowfish noKey;
    const Bytes source = WithMagic(kRoom, "return 1, 2, 3");
    // The body was not enciphered, which does not matter here: the call has to refuse before it
    // touches any block.
    const Bytes stored = WithMagic(ScriptManager::kSourceMagic, "return 1, 2, 3");
    struct Case {
        const char* what;
        Bytes bytes;
        const Blowfish* key;
        bool encipher;
    };
    // Most bodies hold at least one whole block, so a call that went ahead would visibly change
    // them. The three-byte case is shorter than a magic and checks the length test.
    const Case cases[] = {
        {"encipher without key", source, &noKey, true},
        {"decipher without key", stored, &noKey, false},
        {"encipher another magic", WithMagic(kOther, "rn 1"), &key, true},
        {"decipher plain text", source, &key, false},
        {"decipher a plain chunk", WithMagic(ScriptManager::kLuaSignature, "abcdefgh"), &key, false},
        {"encipher three bytes", Bytes{0, 0, 0}, &key, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        const bool done = c.encipher ? ScriptManager::EncipherChunk(*c.key, bytes.data(), bytes.size())
                                     : ScriptManager::DecipherChunk(*c.key, bytes.data(), bytes.size());
        EXPECT_FALSE(done);
        // Comparing the whole buffer also catches a magic rewritten before the refusal.
        EXPECT_EQ(bytes, c.bytes);
    }
}

} // namespace script_chunk_cipher_test

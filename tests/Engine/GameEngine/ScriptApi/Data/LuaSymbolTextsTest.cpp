// The Symbol text conversions and the partner signature: hashes through decimal and
// hexadecimal text, Base64 texts of eight bytes, and HMAC-SHA-256 under the partner key only.
#include "Core/Crypto/CryptoKeys.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include <string>

namespace lua_symbol_texts_test {

using script_api_test::ScriptApiFixture;

// Runs short Lua snippets through the fixture's Call and compares the answer, written as type and
// value such as "string:255", with an expected text. Hashes are compared as decimal text, because
// a double holds integers exactly only up to 2^53 and these use the full 64 bits.
class LuaSymbolTextsTest : public ScriptApiFixture {};

TEST_F(LuaSymbolTextsTest, HashesTravelAsDecimalText) {
    const std::string abc = Call("return SymbolToCRC(StringToSymbol('abc'))");
    EXPECT_EQ(abc, Call("return SymbolToCRC(StringToSymbol('ABC'))"));
    // Ties the script result to the C++ Symbol hash; the other checks only compare script calls
    // with each other.
    EXPECT_EQ(abc, "string:" + std::to_string(Symbol("abc").GetCRC()));
    EXPECT_EQ(Call("return SymbolToCRC(CRCToSymbol(SymbolToCRC(StringToSymbol('abc'))))"), abc);
    EXPECT_EQ(Call("return SymbolToCRC(SymbolSetString('abc'))"), abc);
    // The hash survives the conversion but the name does not come back: the answer is an empty
    // string, not nil.
    EXPECT_EQ(Call("return SymbolToString(StringToSymbol('abc'))"), "string:");
    EXPECT_EQ(Call("return SymbolToCRC('abc')"), abc) << "a name is a Symbol argument";
}

TEST_F(LuaSymbolTextsTest, NumbersAreReadAsTheCLibraryReadsThem) {
    struct Case {
        const char* mCall;
        const char* mExpected;
    };
    // Reading stops at the first character that is no digit of the base, so '12zz' gives
    // hexadecimal 12, which is 18, and text without leading digits gives 0.
    const Case cases[] = {
        {"Hex64ToDec('ff')", "string:255"},
        {"Hex64ToDec('0xFF')", "string:255"},
        {"Hex64ToDec('xyz')", "string:0"},
        {"Hex64ToDec('ffffffffffffffff')", "string:18446744073709551615"},
        // Too large a value is the largest.
        {"Hex64ToDec('1ffffffffffffffff')", "string:18446744073709551615"},
        {"Hex64ToDec('12zz')", "string:18"},
        {"SymbolToCRC(CRCToSymbol('72623859790382856'))", "string:72623859790382856"},
        {"SymbolToCRC(CRCToSymbol('99999999999999999999'))", "string:18446744073709551615"},
        {"SymbolToCRC(CRCToSymbol('abc'))", "string:0"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpected) << test.mCall;
    }
}

TEST_F(LuaSymbolTextsTest, Base64GivesASymbolOnlyForEightBytes) {
    struct Case {
        const char* mText;
        const char* mExpected;
    };
    // Length decides: twelve characters with one pad make eight bytes, while eight characters make
    // six and ten unpadded make seven.
    const Case cases[] = {
        {"AQIDBAUGBwg=", "string:72623859790382856"},
        {"AQIDBAUG", "nil:"},
        {"AQIDBAUGBw", "nil:"},
        {"", "nil:"},
    };
    for (const Case& test : cases) {
        // The nil test comes before SymbolToCRC, so a refused text shows as "nil:" and not as the
        // hash of some converted value.
        const std::string call = std::string("local s = Base64ToSymbol('") + test.mText +
                                 "') if s == nil then return nil end return SymbolToCRC(s)";
        EXPECT_EQ(Call(call), test.mExpected) << test.mText;
    }
}

TEST_F(LuaSymbolTextsTest, SignaturesNeedThePartnerKey) {
    ASSERT_TRUE(
        CryptoKeys::SetHmacKeyFromText("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(Call("return BrindleHashString('hello')"),
              "string:ee77e5eeb5357a2c224c65bbd8251cca360ee28fcc0d922581c3020b721fb1e8");
    EXPECT_EQ(Call("return BrindleHashString('')"),
              "string:081247dc68bb7fafbf13220013a0ab71db8b628d679161f87b5e5bd9e19b1494");
    // The key is shared static state read at each call, so the same 'hello' now gives an empty
    // string.
    ASSERT_TRUE(CryptoKeys::SetHmacKeyFromText(""));
    EXPECT_EQ(Call("return BrindleHashString('hello')"), "string:");
}

} // namespace lua_symbol_texts_test

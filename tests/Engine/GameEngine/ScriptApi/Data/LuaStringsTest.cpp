// The string and symbol functions from scripts: which separator wins in the path parts, Symbol
// comparison without letter case, and UTF-8 counting and cutting over whole, cut-off and stray
// bytes.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include <string>

namespace lua_strings_test {

struct Case {
    const char* mCode;
    const char* mExpected;
};

class LuaStringsTest : public script_api_test::ScriptApiFixture {
protected:
    void Check(std::initializer_list<Case> cases) {
        for (const Case& entry : cases) {
            EXPECT_EQ(Call(entry.mCode), entry.mExpected) << entry.mCode;
        }
    }
};

TEST_F(LuaStringsTest, PathParts) {
    Check({
        // The last backslash wins over a later slash; a bare name has no folder.
        {R"(return StringPath('a\\b/c'), StringPath('a/b/c'), StringPath('file'))",
         R"(string:a\ | string:a/b/ | string:)"},
        {R"(return StringFilename('dir/'), StringFilename('x!y'), StringFilename('a\\b/c.lua'))",
         "string: | string:y | string:c.lua"},
        {"return StringFilename('plain'), StringFilename(), StringFilename(12)",
         "string:plain | string: | string:12"},
    });
}

TEST_F(LuaStringsTest, SymbolComparison) {
    Check({
        {"return SymbolCompare('Hero', 'HERO'), SymbolCompare('hero', 'villain')",
         "boolean:true | boolean:false"},
        {"return SymbolStringCompare('Door.prop', 'door.PROP'), SymbolStringCompare('a', 'b')",
         "boolean:true | boolean:false"},
        // Two missing names are the same empty name.
        {"return SymbolCompare(), SymbolCompare('x')", "boolean:true | boolean:false"},
    });
}

TEST_F(LuaStringsTest, Utf8CountsAndCuts) {
    // Two 2-byte characters (é, ü) and one ASCII character.
    Check({
        {R"(return UTF8Length('\195\169\195\188a'), UTF8Length(''), UTF8Length())",
         "number:3 | number:0 | number:0"},
        {R"(return UTF8Truncate('\195\169\195\188a', 1) == '\195\169', UTF8Truncate('\195\169\195\188a', 5) == '\195\169\195\188a')",
         "boolean:true | boolean:true"},
        {R"(return UTF8Truncate('\195\169\195\188a', 0), UTF8Truncate('abc', -3), UTF8Truncate('abc', 2))",
         "string: | string: | string:ab"},
        // A lead byte cut off by the end counts once and ends the text; stray continuation
        // bytes and 0xF8 count one each.
        {R"(return UTF8Length('ab\226'), UTF8Length('\226'), UTF8Length('\128\191\248'))",
         "number:3 | number:1 | number:3"},
        {R"(return UTF8Truncate('ab\226\130', 2), UTF8Truncate('ab\226\130', 3) == 'ab\226\130')",
         "string:ab | boolean:true"},
        // A four-byte character (U+1F600) is one code point.
        {R"(return UTF8Length('\240\159\152\128x'), UTF8Truncate('\240\159\152\128x', 1) == '\240\159\152\128')",
         "number:2 | boolean:true"},
    });
}

} // namespace lua_strings_test

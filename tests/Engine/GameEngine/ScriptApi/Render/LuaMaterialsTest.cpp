// The material script functions: the CRCs of a material's compiled passes as hexadecimal texts.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <memory>

namespace lua_materials_test {

using script_api_test::ScriptApiFixture;

// Runs Lua code against material property sets that the tests place in the handle object cache, so
// a script finds them by name without any file. The cache and its table are made after the base
// fixture is set up and go in reverse order before it is torn down.
class LuaMaterialsTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
    }
    void TearDown() override {
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        ScriptApiFixture::TearDown();
    }
    static PropertySet* MakeMaterial(const char* name) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        // Loading through a handle by name returns the set just cached, the one a script naming it
        // will reach, so keys added later through this pointer are visible to the script.
        return PropertySet::LoadSet(Handle<PropertySet>(name));
    }

    std::unique_ptr<HandleObjectCache> mpCache;
};

TEST_F(LuaMaterialsTest, CrcsOfEveryPassAsHexadecimal) {
    PropertySet* material = MakeMaterial("crcs.prop");
    ASSERT_NE(material, nullptr);
    K4MaterialData data;
    // Two variants of three passes must come back as one flat list of six, variant by variant. 171
    // becomes "ab": lower case, without prefix or padding, and zero is a single "0". The all-ones
    // value checks that the full unsigned 64 bits survive.
    const uint64_t crcs[2][3] = {{171, 0x0, 0xFFFFFFFFFFFFFFFFull}, {0x1000, 0xABCDEF0123456789ull, 7}};
    for (const auto& variantCrcs : crcs) {
        K4MaterialCompiledData* variant = data.mCompiledData2.AppendDefault();
        for (uint64_t crc : variantCrcs) {
            variant->mPasses.AppendDefault()->mMaterialCrc = crc;
        }
    }
    material->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);

    EXPECT_EQ(Call("local t = MaterialGetCrcs('crcs.prop', true) return #t, table.concat(t, ',')"),
              "number:6 | string:ab,0,ffffffffffffffff,1000,abcdef0123456789,7");
}

TEST_F(LuaMaterialsTest, EmptyTableWithoutCompiledData) {
    MakeMaterial("plain.prop");
    PropertySet* wrong = MakeMaterial("wrong.prop");
    // The key is present but holds an integer instead of material data, which must count as having
    // no compiled data.
    wrong->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), int32_t{5});
    const char* cases[] = {
        "return #MaterialGetCrcs('plain.prop')",
        "return #MaterialGetCrcs('wrong.prop')",
        "return #MaterialGetCrcs('missing.prop')",
        "return #MaterialGetCrcs()",
        "return #MaterialGetCrcs(12)",
    };
    for (const char* code : cases) {
        // The length operator raises an error on nil, so "number:0" also shows that bad arguments
        // still give a table.
        EXPECT_EQ(Call(code), "number:0") << code;
    }
}

} // namespace lua_materials_test

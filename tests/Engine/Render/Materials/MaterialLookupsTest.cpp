/*
 * These tests check the lookups that read render settings out of a material's property set and its
 * parents: single values, the compiled material data, the domain, the requirement bits and the
 * keys of its textures and parameters. A test caches small sets by name, links them into a parent
 * chain and stores values under the material keys. It then asks through a set pointer, a handle or
 * both, and compares the answers with fixed numbers. The sets live in the handle cache of the
 * fixture, so a set must be cached under its name before a handle to that name can load it.
 */
#include "Render/Materials/MaterialLookups.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialPropertyKeys.h"

#include <gtest/gtest.h>

namespace material_lookups_test {

class MaterialLookupsTest : public handle_test::CacheFixture {
protected:
    // A set cached under name, held by the cache.
    static PropertySet* MakeSet(const char* name) {
        // Caching comes first because the handle on the return line finds the set by this name.
        // The pointer handed back is therefore the one that lookups through a handle reach as
        // well.
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        return PropertySet::LoadSet(Handle<PropertySet>(name));
    }
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, so the test runs
    // on with an unlinked child and its later checks fail too.
    static void Link(PropertySet* child, const char* parentName) {
        ASSERT_TRUE(child->AddParent(Handle<PropertySet>(parentName), false, false, false, false));
    }
    static const Symbol& Key(MaterialPropertyKey key) { return MaterialPropertyKeyGet(key); }
    // Builds the smallest data that can be told apart: one compiled variant with one pass carrying
    // crc. A test reads it back as mCompiledData2[0].mPasses[0].mMaterialCrc.
    static K4MaterialData DataWithCrc(uint64_t crc) {
        K4MaterialData data;
        data.mCompiledData2.AppendDefault()->mPasses.AppendDefault()->mMaterialCrc = crc;
        return data;
    }
};

// Both sides of the key comparisons are Symbols, so the enum entry has to give the same hash as
// the spelled-out text. The material data key does not start with "Material - ", and the crease
// angle text contains a slash, so neither can be built from the enum name alone.
TEST_F(MaterialLookupsTest, KeysAreTheHashesOfTheirTexts) {
    EXPECT_EQ(MaterialPropertyKeyGet(eMaterialKey_BlendMode), Symbol("Material - Blend Mode"));
    EXPECT_EQ(MaterialPropertyKeyGet(eMaterialKey_MaterialData), Symbol("__K4MaterialData__"));
    EXPECT_STREQ(MaterialPropertyKeyText(eMaterialKey_SmoothJaggedCreaseAngle),
                 "Material - Smooth/Jagged Crease Angle");
    EXPECT_STREQ(MaterialPropertyKeyText(eMaterialKey_Visible), "Material - Visible");
    EXPECT_EQ(MaterialModuleSymbol(eMaterialModule_Decal), Symbol("module_decal_material.prop"));
}

// Values found here or in a parent; a value of another class, a missing key, a missing set or
// an empty handle give the default.
TEST_F(MaterialLookupsTest, ValueLookups) {
    // Blend mode, light model and shadow casting go into the parent, while gloss, double sided and
    // its normals go into the child. Asking the child thus covers both the inherited and the
    // direct case.
    PropertySet* parent = MakeSet("lookup_parent.prop");
    PropertySet* material = MakeSet("lookup_material.prop");
    Link(material, "lookup_parent.prop");
    BlendMode alphaAdd;
    alphaAdd.mVal = BlendMode::eBlendMode_AlphaAdd;
    parent->SetKeyValue(Key(eMaterialKey_BlendMode), alphaAdd);
    EnumK4MaterialLightModelType toon;
    toon.mVal = EnumK4MaterialLightModelType::eMaterialLightModel_Toon;
    parent->SetKeyValue(Key(eMaterialKey_LightModel), toon);
    material->SetKeyValue(Key(eMaterialKey_GlossExponent), 12.5f);
    material->SetKeyValue(Key(eMaterialKey_DoubleSided), true);
    parent->SetKeyValue(Key(eMaterialKey_ShadowCastEnable), true);
    // The stored 1 would read as true if the lookup converted between types. The expected false
    // shows that the class of the value has to match.
    material->SetKeyValue(Key(eMaterialKey_DoubleSidedNormals), int32_t{1}); // not a bool

    // The child has no blend mode of its own yet, so the 8 is the AlphaAdd value found in the
    // parent.
    EXPECT_EQ(MaterialGetBlendMode(material), 8);
    EXPECT_EQ(MaterialGetBlendMode(Handle<PropertySet>("lookup_material.prop")), 8);
    EXPECT_EQ(MaterialGetLightModel(material), 5);
    EXPECT_EQ(MaterialGetGlossExponent(material), 12.5f);
    EXPECT_TRUE(MaterialIsDoubleSided(material));
    EXPECT_TRUE(MaterialIsShadowCastEnabled(Handle<PropertySet>("lookup_material.prop")));
    EXPECT_FALSE(MaterialIsDoubleSidedNormals(material));

    // An int where a BlendMode belongs reads as blend mode 0.
    material->SetKeyValue(Key(eMaterialKey_BlendMode), int32_t{8});
    // The parent still holds AlphaAdd. Getting 0 instead of 8 shows that the child's value of the
    // wrong class hides the inherited one, and that the search does not go on to the parent.
    EXPECT_EQ(MaterialGetBlendMode(material), 0);

    // The cast selects the pointer form, since the blend mode can be asked for with a set pointer
    // or with a handle.
    EXPECT_EQ(MaterialGetBlendMode(static_cast<PropertySet*>(nullptr)), 0);
    EXPECT_EQ(MaterialGetBlendMode(Handle<PropertySet>()), 0);
    // The sum is 5 from the parent's own toon value plus 0 for the null set.
    EXPECT_EQ(MaterialGetLightModel(parent) + MaterialGetLightModel(nullptr), 5);
    // The child's 12.5 is not seen from here: a search goes from a set up to its parents and never
    // down.
    EXPECT_EQ(MaterialGetGlossExponent(parent), 0.0f);
    EXPECT_FALSE(MaterialIsDoubleSided(Handle<PropertySet>()));
    // A named set that does not load answers the defaults.
    EXPECT_EQ(MaterialGetBlendMode(Handle<PropertySet>("missing_material.prop")), 0);
}

TEST_F(MaterialLookupsTest, MaterialDataHereAndInherited) {
    PropertySet* parent = MakeSet("data_parent.prop");
    PropertySet* material = MakeSet("data_material.prop");
    Link(material, "data_parent.prop");
    // Only the parent gets data, marked with 0xAB so that the object found through the child can
    // be recognised.
    parent->SetKeyValue(Key(eMaterialKey_MaterialData), DataWithCrc(0xAB));

    K4MaterialData* inherited = MaterialGetData(material);
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->mCompiledData2[0].mPasses[0].mMaterialCrc, 0xABu);
    // Comparing pointers, not contents, shows that both forms return the stored object itself,
    // with no copy made for the caller.
    EXPECT_EQ(MaterialGetData(Handle<PropertySet>("data_material.prop")), inherited);
    // The local form looks at the given set alone, so it answers null for the child and the stored
    // object for the parent.
    EXPECT_EQ(MaterialGetDataLocal(material), nullptr);
    EXPECT_EQ(MaterialGetDataLocal(parent), inherited);

    // The first holder answers: a value of another class ends the search with null, for the
    // local form too.
    material->SetKeyValue(Key(eMaterialKey_MaterialData), int32_t{3});
    // The parent's data is still there, but the int in the child is met first and hides it.
    EXPECT_EQ(MaterialGetData(material), nullptr);
    EXPECT_EQ(MaterialGetDataLocal(material), nullptr);
    EXPECT_EQ(MaterialGetData(static_cast<PropertySet*>(nullptr)), nullptr);
    EXPECT_EQ(MaterialGetDataLocal(Handle<PropertySet>()), nullptr);
}

TEST_F(MaterialLookupsTest, DomainFromModuleParents) {
    // The names in the case table below refer to these four sets, so they are cached before
    // anything is linked to them.
    MakeSet("module_particle_material.prop");
    MakeSet("module_decal_material.prop");
    MakeSet("module_post_material.prop");
    MakeSet("module_material.prop");
    struct Case {
        const char* mpName;
        std::vector<const char*> mParents;
        int32_t mDomain;
    };
    // The expected domains are 1 for the particle module, 2 for decal, 3 for post and 0 for the
    // plain module or no parent at all. In the last case decal is linked first, yet the particle
    // value 1 is the answer.
    const Case cases[] = {
        {"domain_none.prop", {}, 0},
        {"domain_mesh.prop", {"module_material.prop"}, 0},
        {"domain_decal.prop", {"module_decal_material.prop"}, 2},
        {"domain_post.prop", {"module_post_material.prop", "module_material.prop"}, 3},
        {"domain_both.prop", {"module_decal_material.prop", "module_particle_material.prop"}, 1},
    };
    for (const Case& c : cases) {
        PropertySet* material = MakeSet(c.mpName);
        for (const char* parent : c.mParents) {
            Link(material, parent);
        }
        EXPECT_EQ(MaterialGetDomainFromModule(material), c.mDomain) << c.mpName;
    }
    PropertySet* both = MakeSet("domain_both.prop");
    EXPECT_EQ(PropertySetFindParentByName(both, Symbol("module_particle_material.prop")),
              Handle<PropertySet>("module_particle_material.prop"));
    // The post module is cached, but it is not a parent of this set. The result is a handle
    // without a record, and a null set gives the same.
    EXPECT_EQ(PropertySetFindParentByName(both, Symbol("module_post_material.prop")).GetHandleObjectInfo(),
              nullptr);
    EXPECT_EQ(PropertySetFindParentByName(nullptr, Symbol("module_post_material.prop")).GetHandleObjectInfo(),
              nullptr);
    EXPECT_EQ(MaterialGetDomainFromModule(nullptr), 0);
}

// A variant counts when the mask has the bit 1 << mMaterialQuality, so 0x1 asks for quality 0 and
// 0x4 for quality 2. The six words hold passes in word 0, channels from word 1 and shader inputs
// from word 3. Channel 40 is 32 + 8, so it sets 0x100 in word 2. Input 70 is 2 * 32 + 6, so it
// sets 0x40 in word 5.
TEST_F(MaterialLookupsTest, RequirementsOfTheAskedQualityClasses) {
    PropertySet* material = MakeSet("requirements.prop");
    K4MaterialData data;
    K4MaterialCompiledData* high = data.mCompiledData2.AppendDefault();
    high->mMaterialQuality = 0;
    high->mMaterialPasses.Set(1);
    high->mMaterialChannels.Set(40);
    high->mShaderInputs.Set(70);
    K4MaterialCompiledData* low = data.mCompiledData2.AppendDefault();
    low->mMaterialQuality = 2;
    low->mMaterialPasses.Set(6);
    low->mShaderInputs.Set(3);
    K4MaterialCompiledData* odd = data.mCompiledData2.AppendDefault();
    // Shifting by a negative count is undefined in C++, so this quality has to be ruled out before
    // a mask bit is formed. If the variant were counted, its pass 9 would show up as 0x200 in word
    // 0.
    odd->mMaterialQuality = -4; // no bit of any mask
    odd->mMaterialPasses.Set(9);
    material->SetKeyValue(Key(eMaterialKey_MaterialData), data);
    const Handle<PropertySet> handle("requirements.prop");

    struct Case {
        uint32_t mMask;
        uint32_t mWords[6];
    };
    const Case cases[] = {
        {0x0, {0, 0, 0, 0, 0, 0}},
        {0x1, {0x2, 0, 0x100, 0, 0, 0x40}},
        {0x4, {0x40, 0, 0, 0x8, 0, 0}},
        {0x7, {0x42, 0, 0x100, 0x8, 0, 0x40}},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh words with one foreign bit set, so bits from an earlier mask
        // cannot help a later one to pass.
        uint32_t words[6] = {0x80000000u, 0, 0, 0, 0, 0};
        MaterialGetRequirements(handle, c.mMask, words);
        EXPECT_EQ(words[0], c.mWords[0] | 0x80000000u) << c.mMask; // ORed into, not replaced
        for (int i = 1; i < 6; ++i) {
            EXPECT_EQ(words[i], c.mWords[i]) << c.mMask << " word " << i;
        }
    }
}

TEST_F(MaterialLookupsTest, CollectKeysWalksTheParentsOnce) {
    PropertySet* parent = MakeSet("collect_parent.prop");
    PropertySet* material = MakeSet("collect_material.prop");
    Link(material, "collect_parent.prop");
    // A cycle, as a file may describe one (linking refuses it): the walk must end.
    parent->InsertParentInfo(Handle<PropertySet>("collect_material.prop"), false, nullptr, false);

    // The child's data names one key of each kind, plus a texture whose value is an empty handle.
    // The parent's data repeats "Tint" as a texture, and the parent also holds the value for the
    // child's "Diffuse Texture".
    K4MaterialData own;
    K4MaterialCompiledData* variant = own.mCompiledData2.AppendDefault();
    variant->mTextures.AppendDefault()->mName = Symbol("Diffuse Texture");
    variant->mTextures.AppendDefault()->mName = Symbol("Unset Texture");
    variant->mParameters.AppendDefault()->mName = Symbol("Tint");
    variant->mStaticParameters.AppendDefault()->mName = Symbol("Static Switch");
    material->SetKeyValue(Key(eMaterialKey_MaterialData), own);
    K4MaterialData inherited;
    K4MaterialCompiledData* parentVariant = inherited.mCompiledData2.AppendDefault();
    parentVariant->mTextures.AppendDefault()->mName = Symbol("Tint"); // first kind wins
    parentVariant->mTextures.AppendDefault()->mName = Symbol("Detail Texture");
    parent->SetKeyValue(Key(eMaterialKey_MaterialData), inherited);
    parent->SetKeyValue(Symbol("Diffuse Texture"), Handle<K4Texture>("wood.d3dtx"));
    parent->SetKeyValue(Symbol("Detail Texture"), Handle<K4Texture>("grain.d3dtx"));
    material->SetKeyValue(Symbol("Unset Texture"), Handle<K4Texture>());

    // With no flag set, neither container may receive anything, although the set has data.
    MaterialKeyCollector nothing;
    MaterialCollectKeys(nothing, material, 0);
    EXPECT_TRUE(nothing.mKeys.empty());
    EXPECT_TRUE(nothing.mResourceNames.empty());

    MaterialKeyCollector keys;
    MaterialCollectKeys(keys, material,
                        eMaterialCollect_TextureKeys | eMaterialCollect_ParameterKeys |
                            eMaterialCollect_StaticParameterKeys);
    // The three key flags record names and kinds only. Resource names need the flag used further
    // down.
    EXPECT_TRUE(keys.mResourceNames.empty());
    const std::pair<const char*, int32_t> expected[] = {{"Diffuse Texture", 1},
                                                        {"Unset Texture", 1},
                                                        {"Tint", 3},
                                                        {"Static Switch", 4},
                                                        {"Detail Texture", 1}};
    // Equal size together with finding each listed name means that there are no extra keys. "Tint"
    // stays 3, a parameter, because the child is visited before the parent that calls it a
    // texture.
    EXPECT_EQ(keys.mKeys.size(), std::size(expected));
    for (const auto& [name, kind] : expected) {
        auto found = keys.mKeys.find(Symbol(name));
        // This has to be an ASSERT, because found is dereferenced on the next line.
        ASSERT_NE(found, keys.mKeys.end()) << name;
        EXPECT_EQ(found->second, kind) << name;
    }

    MaterialKeyCollector textures;
    MaterialCollectKeys(textures, material, eMaterialCollect_TextureResources);
    EXPECT_TRUE(textures.mKeys.empty());
    // Four distinct texture names are met, but "Unset Texture" holds an empty handle and "Tint"
    // has no value in either set. That leaves wood, named by the child and stored in the parent,
    // and grain, named and stored in the parent.
    EXPECT_EQ(textures.mResourceNames.size(), 2u);
    EXPECT_TRUE(textures.mResourceNames.contains(Symbol("wood.d3dtx")));
    EXPECT_TRUE(textures.mResourceNames.contains(Symbol("grain.d3dtx")));
}

} // namespace material_lookups_test

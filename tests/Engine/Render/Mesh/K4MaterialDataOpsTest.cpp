/*
 * Builds small materials in the handle object cache and checks what K4MaterialDataOps and the
 * serializer make of them: look-ups by quality, variant and name, nested materials, values taken
 * from the owning set, the runtime property set and the end of a material. Most tests go through
 * MakeMaterial, which stores K4MaterialData in a named property set and returns a pointer to the
 * stored value. Parents and nested materials are then tied together by those names, so a material
 * has to be cached before a look-up can reach it. Later edits are made through the returned
 * pointer, since the local data a test started from is no longer connected to the set.
 */
#include "Render/Mesh/K4MaterialDataOps.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <vector>

namespace material_data_ops_test {

// A delegate bound to an object, as the callbacks materials register on each other.
class BoundDelegate final : public FunctionBase {
public:
    explicit BoundDelegate(void* object) : mpObject(object) {}
    // Equality is identity, so two delegates bound to one object still compare as different
    // callbacks.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    // The two delegates in the destruction test differ only in this address, so it alone decides
    // which one goes and which one stays.
    void* GetObject() const override { return mpObject; }
    void CallTyped(void*, const MetaClassDescription*) override {}
    // Not owned and not dereferenced here, which lets a test bind a plain int on the stack as an
    // unrelated object.
    void* mpObject;
};

// Fixture for the material tests. Its helpers are static and find materials again by name in the
// cache, so two materials of one test need different names.
class K4MaterialDataOpsTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, then both type registrations, all before a test body stores
        // a material or one of its enum values in a property set.
        CacheFixture::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRenderTypes();
    }

    // A material set cached under name whose own K4MaterialData is data, told its owner.
    static K4MaterialData* MakeMaterial(const char* name, const K4MaterialData& data) {
        // The new set is handed over by raw pointer and not deleted here; from now on the helper
        // reaches it only by its name.
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        PropertySet* set = PropertySet::LoadSet(Handle<PropertySet>(name));
        set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
        K4MaterialData* stored = MaterialGetDataLocal(set);
        // The owner is set on the stored value, not on the argument: a copy of a K4MaterialData
        // starts without an owner, as RuntimePropertySet checks.
        K4MaterialDataOps::SetOwner(*stored, set);
        return stored;
    }
    static PropertySet* SetOf(const char* name) { return PropertySet::LoadSet(Handle<PropertySet>(name)); }
    static void Link(const char* child, const char* parent) {
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only Link, not the
        // test that called it.
        ASSERT_TRUE(SetOf(child)->AddParent(Handle<PropertySet>(parent), false, false, false, false));
    }
    // A parent entry the set's own checks would refuse (a cycle), as a damaged file could give.
    static void ForceParent(const char* child, const char* parent) {
        // After Link(a, b), a ForceParent(b, a) closes the loop a, b, a. The look-up tests use
        // this to show that a name found nowhere still gives an answer instead of going round
        // forever.
        SetOf(child)->InsertParentInfo(Handle<PropertySet>(parent), false, nullptr, false);
    }
    static K4MaterialData WithRuntime(std::vector<std::pair<const char*, const char*>> entries) {
        K4MaterialData data;
        // Entries are stored by ascending CRC of their name, whatever order the caller wrote them
        // in, so a look-up may rely on that order. The vector is taken by value, so sorting it
        // leaves the caller's list alone.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return Symbol(a.first).GetCRC() < Symbol(b.first).GetCRC();
        });
        for (const auto& [name, runtime] : entries) {
            K4MaterialRuntimeProperty* entry = data.mRuntimeProperties.AppendDefault();
            entry->mName = Symbol(name);
            // An entry without a runtime name is still added, with mRuntimeName left at its
            // default. This gives the case of a property that the material lists but does not map.
            if (runtime[0] != '\0') {
                entry->mRuntimeName = Symbol(runtime);
            }
        }
        return data;
    }
    static K4MaterialCompiledData Variant(int32_t quality, bool variantBit) {
        K4MaterialCompiledData compiled;
        compiled.mMaterialQuality = quality;
        // Bit 0x4 is all that separates two variants of one quality: a look-up with variant 1
        // finds Variant(0, true), one with variant 0 finds Variant(0, false).
        compiled.mFlags.mFlags = variantBit ? 0x4 : 0;
        return compiled;
    }
};

// Writing stores version 3; a read rebuilds the lookup tables of every variant: the later of two
// parameters of one type wins, types past 30 (parameters) and 1 (textures) are not recorded.
TEST_F(K4MaterialDataOpsTest, SerializationBuildsTheLookupTables) {
    K4MaterialData data;
    K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
    // By index: type 5 stands at 0 and 2, so its table entry must become 2; type 0 stands at 1.
    // Types 31 and -1 have no place in the table and must leave it untouched.
    for (int32_t type : {5, 0, 5, 31, -1}) {
        compiled->mParameters.AppendDefault()->mPropertyType = type;
    }
    // Type 1 stands at 0 and 3, so the later index 3 wins; type 0 stands at 2; type 2 is past the
    // last recorded type.
    for (int32_t type : {1, 2, 0, 1}) {
        compiled->mTextures.AppendDefault()->mPropertyType = type;
    }
    const std::vector<uint8_t> file = serialized_object_fuzz::WriteObject(
        &data, GetMetaClassDescription<K4MaterialData>(), &K4MaterialDataOps::MetaSerialize);
    // Writing also updates the object being written: the source itself carries version 3
    // afterwards.
    EXPECT_EQ(data.mVersion, 3);

    K4MaterialData read;
    const char* failure = nullptr;
    ASSERT_EQ(serialized_object_fuzz::ReadObject(serialized_object_fuzz::StreamOf(file.data(), file.size()),
                                                 &read, GetMetaClassDescription<K4MaterialData>(),
                                                 &K4MaterialDataOps::MetaSerialize, nullptr, failure),
              MetaOpResult_Succeed);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(read.mVersion, 3);
    ASSERT_EQ(read.mCompiledData2.GetSize(), 1);
    const K4MaterialCompiledData& tables = read.mCompiledData2[0];
    // The whole table is checked, so an entry written by mistake for an out-of-range type would
    // show up as something other than -1.
    for (int32_t type = 0; type < K4MaterialCompiledData::kParameterPropertyTypes; ++type) {
        const int32_t expected = type == 5 ? 2 : type == 0 ? 1 : -1;
        EXPECT_EQ(tables.mParameterIndexByType[type], expected) << type;
    }
    EXPECT_EQ(tables.mTextureIndexByType[0], 2);
    EXPECT_EQ(tables.mTextureIndexByType[1], 3);
}

TEST_F(K4MaterialDataOpsTest, CompiledDataAndTexturesByQualityAndVariant) {
    K4MaterialData parentData;
    // The parent has a single variant, quality 1 without the bit, so it can answer only for that
    // pair.
    K4MaterialCompiledData parentVariant = Variant(1, false);
    parentVariant.mTextures.AppendDefault()->mTextureName = Symbol("parent.d3dtx");
    parentData.mCompiledData2.Push(parentVariant);
    MakeMaterial("tex_parent.prop", parentData);

    K4MaterialData data;
    data.mCompiledData2.Push(Variant(0, false));
    data.mCompiledData2.Push(Variant(0, true));
    data.mCompiledData2.Push(Variant(1, false));
    // Index 1 is the variant of quality 0 with the bit set, so this texture is found with (0, 1)
    // and not with (0, 0).
    data.mCompiledData2[1].mTextures.AppendDefault()->mTextureName = Symbol("own.d3dtx");
    K4MaterialData* material = MakeMaterial("tex_material.prop", data);
    Link("tex_material.prop", "tex_parent.prop");

    struct Case {
        int32_t mQuality, mVariant, mIndex; // -1: none
    };
    // Both values must match, with no fall-back: quality 1 exists only without the bit, so (1, 1)
    // finds nothing, and neither does the absent quality 2.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 2}, Case{1, 1, -1}, Case{2, 0, -1}}) {
        const K4MaterialCompiledData* found =
            K4MaterialDataOps::FindCompiledData(*material, c.mQuality, c.mVariant);
        // Addresses are compared, so the result must point into the material's own array and not
        // at a copy. It would therefore not outlive a change that moves the array's elements.
        EXPECT_EQ(found, c.mIndex < 0 ? nullptr : &material->mCompiledData2[c.mIndex])
            << c.mQuality << c.mVariant;
    }

    const K4MaterialTexture* own = K4MaterialDataOps::FindTextureByName(*material, Symbol("own.d3dtx"), 0, 1);
    EXPECT_EQ(own, &material->mCompiledData2[1].mTextures[0]);
    // Not in the variant asked for: the parent answers, at its own variant of that quality.
    EXPECT_EQ(K4MaterialDataOps::FindTextureByName(*material, Symbol("own.d3dtx"), 0, 0), nullptr);
    // The material's own variant for (1, 0) is index 2, which has no textures, so the answer has
    // to come from the parent.
    const K4MaterialTexture* inherited =
        K4MaterialDataOps::FindTextureByName(*material, Symbol("parent.d3dtx"), 1, 0);
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->mTextureName, Symbol("parent.d3dtx"));
    EXPECT_EQ(K4MaterialDataOps::FindTextureByName(*material, Symbol("parent.d3dtx"), 0, 0), nullptr);

    // A cycle through the parents ends.
    ForceParent("tex_parent.prop", "tex_material.prop");
    EXPECT_EQ(K4MaterialDataOps::FindTextureByName(*material, Symbol("nowhere.d3dtx"), 1, 0), nullptr);
}

// The nearest material's entry wins; parents answer what the material lacks; a material that
// takes no part in runtime look-ups answers nothing; a material that is its own parent ends.
TEST_F(K4MaterialDataOpsTest, RuntimeNames) {
    // Tint is in both materials under different runtime names, Gloss only in the parent, and Alpha
    // only in the child, where it has no runtime name.
    MakeMaterial("rt_parent.prop", WithRuntime({{"Tint", "rt_parent_tint"}, {"Gloss", "rt_gloss"}}));
    K4MaterialData* material =
        MakeMaterial("rt_material.prop", WithRuntime({{"Tint", "rt_tint"}, {"Alpha", ""}}));
    Link("rt_material.prop", "rt_parent.prop");

    struct Case {
        const char* mKey;
        bool mParents;
        const char* mExpected;
    };
    // Tint stops at the child's entry and never becomes rt_parent_tint. Gloss needs the parent, so
    // it is empty when mParents is false. Alpha and Missing both give an empty symbol, the first
    // from an unmapped entry, the second because no entry exists.
    const Case cases[] = {
        {"Tint", true, "rt_tint"}, {"Gloss", true, "rt_gloss"}, {"Gloss", false, ""},
        {"Alpha", true, ""},       {"Missing", true, ""},
    };
    for (const Case& c : cases) {
        const Symbol expected = c.mExpected[0] == '\0' ? Symbol() : Symbol(c.mExpected);
        EXPECT_EQ(K4MaterialDataOps::FindRuntimeName(*material, Symbol(c.mKey), c.mParents), expected)
            << c.mKey;
    }

    // With the flag set even the material's own Tint is not answered, although its entry is still
    // there.
    material->mFlags.mFlags |= K4MaterialData::kFlagNoRuntimeProperties;
    EXPECT_TRUE(K4MaterialDataOps::FindRuntimeName(*material, Symbol("Tint"), true).IsEmpty());
    // Cleared again so that the empty result of the loop check below comes from the search itself
    // and not from this flag.
    material->mFlags.mFlags &= ~K4MaterialData::kFlagNoRuntimeProperties;

    ForceParent("rt_parent.prop", "rt_material.prop");
    EXPECT_TRUE(K4MaterialDataOps::FindRuntimeName(*material, Symbol("Missing"), true).IsEmpty());
}

TEST_F(K4MaterialDataOpsTest, NestedMaterials) {
    K4MaterialData* nested = MakeMaterial("nest_inner.prop", K4MaterialData());
    // A cached property set without any material data, for the entry that resolves to a set but
    // not to a material.
    HandleObjectCache::SetCachedObject(Symbol("nest_plain.prop"), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    K4MaterialCompiledData compiled;
    // Index 0 resolves; 1 has no handle, 2 names a set that was not cached, and 3 names a set that
    // holds no K4MaterialData.
    compiled.mNestedMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>("nest_inner.prop");
    compiled.mNestedMaterials.AppendDefault(); // empty handle
    compiled.mNestedMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>("nest_missing.prop");
    compiled.mNestedMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>("nest_plain.prop");

    // Marker addresses, only compared and never dereferenced. Because they are not null, a call
    // that clears its outputs on failure would be noticed as well as one that fills them.
    K4MaterialData* const kUntouchedData = reinterpret_cast<K4MaterialData*>(0x10);
    PropertySet* const kUntouchedSet = reinterpret_cast<PropertySet*>(0x20);
    struct Case {
        int32_t mIndex;
        bool mResult;
        bool mSets;
    };
    // Index -1 succeeds but writes nothing, so a true result alone does not mean that data and set
    // are valid. Index 4 is one past the last of the four entries.
    for (const Case& c : {Case{-1, true, false}, Case{0, true, true}, Case{1, false, false},
                          Case{2, false, false}, Case{3, false, false}, Case{4, false, false}}) {
        K4MaterialData* data = kUntouchedData;
        PropertySet* set = kUntouchedSet;
        EXPECT_EQ(K4MaterialDataOps::ResolveNestedMaterial(compiled, c.mIndex, data, set), c.mResult)
            << c.mIndex;
        EXPECT_EQ(data, c.mSets ? nested : kUntouchedData) << c.mIndex;
        EXPECT_EQ(set, c.mSets ? SetOf("nest_inner.prop") : kUntouchedSet) << c.mIndex;
    }
}

// Operation 79 takes the holding set and its runtime values; a blend mode of -1 reads as 0.
TEST_F(K4MaterialDataOpsTest, OwnerValues) {
    K4MaterialData* material = MakeMaterial("owner_material.prop", K4MaterialData());
    EXPECT_EQ(material->mpOwnerProperties.Get(), SetOf("owner_material.prop"));
    // The set holds nothing but the material data at this point, so these are the values a
    // material has when its owner gives none.
    EXPECT_EQ(material->mLightModel, -1);
    EXPECT_EQ(material->mBlendMode, 0);
    EXPECT_EQ(material->mFlags.mFlags & K4MaterialData::kFlagDoubleSidedNormals, 0u);

    PropertySet* set = SetOf("owner_material.prop");
    BlendMode blend;
    blend.mVal = -1;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
    EnumK4MaterialLightModelType model;
    model.mVal = 5;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_LightModel), model);
    EnumK4MaterialNormalSpaceType space;
    space.mVal = 1;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_NormalSpace), space);
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_DoubleSidedNormals), true);
    // The visit carries the holding set; the operation below must take the values from it just as
    // SetOwner does when called directly.
    PropertyValueVisit visit{nullptr, set};
    EXPECT_EQ(Meta::PerformOperation(material, GetMetaClassDescription<K4MaterialData>(), nullptr,
                                     MetaOperation_VisitPropertyValue, &visit),
              MetaOpResult_Succeed);
    EXPECT_EQ(material->mBlendMode, 0);
    EXPECT_EQ(material->mLightModel, 5);
    EXPECT_EQ(material->mNormalSpace, 1);
    // This key was not put into the set, so the value stays 0 while its neighbours change.
    EXPECT_EQ(material->mLODFullyRough, 0);
    EXPECT_NE(material->mFlags.mFlags & K4MaterialData::kFlagDoubleSidedNormals, 0u);

    // A valid mode passes unchanged, which shows that the earlier 0 came from the -1 and not from
    // the key being ignored.
    blend.mVal = 4;
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
    K4MaterialDataOps::SetOwner(*material, set);
    EXPECT_EQ(material->mBlendMode, 4);
}

TEST_F(K4MaterialDataOpsTest, RuntimePropertySet) {
    MakeMaterial("set_parent.prop", WithRuntime({{"Tint", "rt_parent_tint"}, {"Gloss", "rt_gloss"}}));
    // Unset has a runtime name but no value in any set, so preparation must not create a key for
    // it.
    K4MaterialData data = WithRuntime({{"Tint", "rt_tint"}, {"Unset", "rt_unset"}});
    data.mRuntimePropertiesName = Symbol("set_material_runtime");
    data.mLegacyBlendModeRuntimeProperty = Symbol("rt_blend");
    K4MaterialData* material = MakeMaterial("set_material.prop", data);
    Link("set_material.prop", "set_parent.prop");
    // Values are stored under the material's names; preparation moves them to the runtime names,
    // so Tint 1.5 has to appear as rt_tint.
    SetOf("set_material.prop")->SetKeyValue(Symbol("Tint"), 1.5f);
    SetOf("set_parent.prop")->SetKeyValue(Symbol("Gloss"), 2.5f); // inherited by the material

    K4MaterialDataOps::PrepareRuntimeProperties(*material);
    EXPECT_NE(material->mRuntimeFlags.mFlags & K4MaterialData::kRuntimeFlagPrepared, 0u);
    auto* runtime = static_cast<PropertySet*>(material->mhRuntimeProperties.GetObject());
    ASSERT_NE(runtime, nullptr);
    EXPECT_NE(runtime->GetPropertyFlags() & 0x8000000u, 0u);
    ASSERT_NE(runtime->GetKeyValue<float>(Symbol("rt_tint")), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("rt_tint")), 1.5f);
    ASSERT_NE(runtime->GetKeyValue<float>(Symbol("rt_gloss")), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("rt_gloss")), 2.5f);
    // The child's entry for Tint hides the parent's, so the value is not written a second time
    // under the parent's runtime name.
    EXPECT_EQ(runtime->GetKeyValue<float>(Symbol("rt_parent_tint")), nullptr);
    EXPECT_EQ(runtime->GetKeyValue<float>(Symbol("rt_unset")), nullptr);
    ASSERT_NE(runtime->GetKeyValue<BlendMode>(Symbol("rt_blend")), nullptr);
    // The key exists although the material's set has no blend mode, and it then holds -1, unlike
    // mBlendMode, which reads 0 in that case.
    EXPECT_EQ(runtime->GetKeyValue<BlendMode>(Symbol("rt_blend"))->mVal, -1);
    // The three keys are rt_tint, rt_gloss and rt_blend.
    EXPECT_EQ(runtime->GetNumKeys(false), 3);

    // The set lives in memory under the runtime name; a second preparation empties and refills
    // the same set.
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("set_material_runtime"), eResourceScheme_CVCache);
    EXPECT_EQ(HandleObjectCache::FindHandle(address).GetHandleObjectInfo(),
              material->mhRuntimeProperties.GetHandleObjectInfo());
    // A key from outside the material, which the next preparation has to remove. The flag set
    // below also drops rt_tint and rt_gloss, leaving the blend mode alone.
    runtime->SetKeyValue(Symbol("stale"), 1);
    material->mFlags.mFlags |= K4MaterialData::kFlagNoRuntimeProperties;
    K4MaterialDataOps::PrepareRuntimeProperties(*material);
    // The object stays the same, so pointers and handles taken before a second preparation remain
    // usable and see the new content.
    EXPECT_EQ(material->mhRuntimeProperties.GetObject(), runtime);
    EXPECT_EQ(runtime->GetNumKeys(false), 1); // only the legacy blend-mode key
    EXPECT_NE(runtime->GetKeyValue<BlendMode>(Symbol("rt_blend")), nullptr);

    // A copy locks the same set once more; each end gives its lock back.
    HandleObjectInfo* record = material->mhRuntimeProperties.GetHandleObjectInfo();
    EXPECT_EQ(record->GetLockCount(), 1);
    {
        K4MaterialData copy(*material);
        EXPECT_EQ(record->GetLockCount(), 2);
        // The copy shares the runtime set but not the owner, so it has to be given one through
        // SetOwner.
        EXPECT_EQ(copy.mpOwnerProperties.Get(), nullptr);
    }
    EXPECT_EQ(record->GetLockCount(), 1);
}

// The runtime sets of a material and of the matching variants of its nested materials; a
// material nesting itself ends.
TEST_F(K4MaterialDataOpsTest, ParentPropertiesThroughNestedMaterials) {
    K4MaterialData innerData;
    innerData.mRuntimePropertiesName = Symbol("inner_runtime");
    innerData.mCompiledData2.Push(Variant(0, true));
    innerData.mCompiledData2.Push(Variant(1, false));
    K4MaterialData* inner = MakeMaterial("collect_inner.prop", innerData);
    // The outer material is not cached yet. The handle only names it, and the set exists by the
    // time the collection follows the handle.
    inner->mCompiledData2[1].mNestedMaterials.AppendDefault()->mhMaterial =
        Handle<PropertySet>("collect_outer.prop");

    K4MaterialData outerData;
    outerData.mRuntimePropertiesName = Symbol("outer_runtime");
    outerData.mCompiledData2.Push(Variant(1, false));
    K4MaterialData* outer = MakeMaterial("collect_outer.prop", outerData);
    outer->mCompiledData2[0].mNestedMaterials.AppendDefault()->mhMaterial =
        Handle<PropertySet>("collect_inner.prop");
    // No set of this name is cached; the collection must pass over the entry without adding
    // anything.
    outer->mCompiledData2[0].mNestedMaterials.AppendDefault()->mhMaterial =
        Handle<PropertySet>("collect_none.prop");

    Set<Handle<PropertySet>> parents;
    K4MaterialDataOps::CollectParentProperties(*outer, parents, outer->mCompiledData2[0]);
    // One set from the outer material and one from the inner. The inner's link back to the outer
    // adds no third entry.
    EXPECT_EQ(parents.size(), 2u);
    // The test never prepared the inner material itself, so collecting must do this before it can
    // hand out the runtime set.
    EXPECT_NE(inner->mRuntimeFlags.mFlags & K4MaterialData::kRuntimeFlagPrepared, 0u);
    EXPECT_TRUE(parents.contains(Handle<PropertySet>(outer->mhRuntimeProperties)));
    EXPECT_TRUE(parents.contains(Handle<PropertySet>(inner->mhRuntimeProperties)));

    // No variant of the nested material matches quality 0 without the variant bit.
    K4MaterialCompiledData quality0 = Variant(0, false);
    // The inner material has only (0, with the bit) and (1, without it), so nothing of it joins
    // and one set is left.
    quality0.mNestedMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>("collect_inner.prop");
    Set<Handle<PropertySet>> only;
    K4MaterialDataOps::CollectParentProperties(*outer, only, quality0);
    EXPECT_EQ(only.size(), 1u);
}

// The end of a material removes the callbacks bound to it from the materials it nests and
// makes its runtime-property set purgeable again.
TEST_F(K4MaterialDataOpsTest, DestructionReleasesWhatTheMaterialHeld) {
    K4MaterialData* nested = MakeMaterial("end_nested.prop", K4MaterialData());
    // Kept outside the cache, so that the test alone decides when the material ends.
    auto material = std::make_unique<K4MaterialData>();
    material->mRuntimePropertiesName = Symbol("end_runtime");
    material->mCompiledData2.AppendDefault()->mNestedMaterials.AppendDefault()->mhMaterial =
        Handle<PropertySet>("end_nested.prop");
    ASSERT_TRUE(nested->mDependentCallbacks.AddCallback(std::make_unique<BoundDelegate>(material.get())));
    int other = 0;
    // Bound to an unrelated object, this callback has to survive, which is why one callback is
    // expected at the end and not zero.
    ASSERT_TRUE(nested->mDependentCallbacks.AddCallback(std::make_unique<BoundDelegate>(&other)));
    K4MaterialDataOps::PrepareRuntimeProperties(*material);
    // A second handle keeps the record reachable after the material is gone. It holds no lock, as
    // the final count of 0 shows.
    HandleBase runtime(material->mhRuntimeProperties);
    // Set explicitly here, so that the last check really sees the flag being cleared by the
    // destructor.
    runtime.GetHandleObjectInfo()->SetNonPurgable(true);

    material.reset();
    EXPECT_EQ(nested->mDependentCallbacks.GetNumCallbacks(), 1u);
    EXPECT_EQ(runtime.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_FALSE(runtime.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
}

} // namespace material_data_ops_test

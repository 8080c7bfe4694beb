// The object functions of the types start-up registers where they give more than a zeroed or
// default-made value: what New and Construct make of a swizzle, a depth test, a render state,
// mesh records, rotations, transforms, locations, toon bands, preload keys and bus snapshots; that the copies
// of a snapshot keep its volumes and fade; and that deleting null does nothing for any of them.
#include "Containers/Descriptions/RegisteredElements.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/K4TextureGPU.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Mesh/K4MeshRecords.h"
#include "Sound/SoundBusSnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace startup_object_functions_test {

// Holds only for a rotation of exactly (0, 0, 0, 1) with no translation. A zero-filled Transform
// fails it, because the last rotation component would be 0 instead of 1.
bool IsIdentity(const Transform& transform) {
    return transform.mRot == Quaternion(0.0f, 0.0f, 0.0f, 1.0f) &&
           transform.mTrans == Vector3(0.0f, 0.0f, 0.0f);
}

// Gives each type a plain function whose address fits NewRow::mpDescription. The table stores the
// function and not its result, so the lookup happens inside the running test, after SetUp has
// registered the types, and not while the static table is being built.
template <typename T>
MetaClassDescription* Describe() {
    return GetMetaClassDescription<T>();
}

// What New gives, row by row; each check reads the made value.
struct NewRow {
    // Only used to name the row in the failure trace.
    const char* mpName;
    MetaClassDescription* (*mpDescription)();
    // Takes untyped memory because New returns void*. The check casts to its own type, so it and
    // mpDescription must name the same type in a row; otherwise the check reads the memory with
    // the wrong layout.
    bool (*mpIsMade)(const void* value);
};

// Both the New/Construct test and the null-delete test walk this table, so a type added here is
// covered by both.
const NewRow kNewRows[] = {
    {"uint16", &Describe<uint16_t>, [](const void* v) { return *static_cast<const uint16_t*>(v) == 0; }},
    {"RenderSwizzleParams", &Describe<RenderSwizzleParams>,
     [](const void* v) {
         // Entry i must hold i. A zeroed value would already differ at the second byte.
         const uint8_t identity[4] = {0, 1, 2, 3};
         return std::memcmp(static_cast<const RenderSwizzleParams*>(v)->mSwizzle, identity, 4) == 0;
     }},
    {"ZTestFunction", &Describe<ZTestFunction>,
     [](const void* v) { return static_cast<const ZTestFunction*>(v)->mZTestType == 4; }},
    // The device's default state (depth test, back-face culling, colour writes), not zeros.
    {"K4RenderStateBlock", &Describe<K4RenderStateBlock>,
     [](const void* v) {
         // The expected block is built when the check runs, and the comparison covers all the
         // bytes of mData, so one differing bit in any state word fails the row.
         const K4RenderStateBlock expected = RenderStateFields::Default();
         return std::memcmp(static_cast<const K4RenderStateBlock*>(v)->mData.Data(), expected.mData.Data(),
                            sizeof(expected.mData)) == 0;
     }},
    {"K4MeshTextureIndices", &Describe<K4MeshTextureIndices>,
     [](const void* v) {
         // Both slots start at -1, which tells an unset index from index 0; a zero-filled record
         // fails.
         const auto* indices = static_cast<const K4MeshTextureIndices*>(v);
         return indices->mIndex[0] == -1 && indices->mIndex[1] == -1;
     }},
    {"Quaternion", &Describe<Quaternion>,
     [](const void* v) { return *static_cast<const Quaternion*>(v) == Quaternion(0.0f, 0.0f, 0.0f, 1.0f); }},
    {"ColorHDR", &Describe<ColorHDR>,
     [](const void* v) {
         // The colour is black but its intensity is 1, so clearing the whole value to zero is not
         // enough.
         const auto* color = static_cast<const ColorHDR*>(v);
         return color->r == 0.0f && color->g == 0.0f && color->b == 0.0f && color->intensity == 1.0f;
     }},
    {"Transform", &Describe<Transform>,
     [](const void* v) { return IsIdentity(*static_cast<const Transform*>(v)); }},
    {"K4MeshLocalTransformEntry", &Describe<K4MeshLocalTransformEntry>,
     [](const void* v) {
         const auto* entry = static_cast<const K4MeshLocalTransformEntry*>(v);
         return IsIdentity(entry->mTransform) && entry->mCameraFacingType == 0;
     }},
    {"K4ToonGradientRegion", &Describe<K4ToonGradientRegion>,
     [](const void* v) {
         // Black with a fourth component of 1, while both sizes start at 0.
         const auto* region = static_cast<const K4ToonGradientRegion*>(v);
         return region->mColor == Color(0.0f, 0.0f, 0.0f, 1.0f) && region->mSize == 0.0f &&
                region->mGradientSize == 0.0f;
     }},
    {"LocationInfo", &Describe<LocationInfo>,
     [](const void* v) {
         const auto* location = static_cast<const LocationInfo*>(v);
         return location->mAttachmentAgent.empty() && location->mAttachmentNode == Symbol() &&
                IsIdentity(location->mInitialLocalTransform);
     }},
    {"K4MeshBatch", &Describe<K4MeshBatch>,
     [](const void* v) {
         // The nested texture indices must hold their own -1 defaults, so making a batch has to
         // run the defaults of its members as well as set its own -1 material index.
         const auto* batch = static_cast<const K4MeshBatch*>(v);
         return batch->mTextureIndices.mIndex[0] == -1 && batch->mTextureIndices.mIndex[1] == -1 &&
                batch->mMaterialIndex == -1 && batch->mNumPrimitives == 0 && batch->mNumIndices == 0 &&
                batch->mStartIndex == 0;
     }},
    {"K4MeshTexture", &Describe<K4MeshTexture>,
     [](const void* v) {
         const auto* texture = static_cast<const K4MeshTexture*>(v);
         return texture->mTextureType == -1 && texture->mhTexture.IsEmpty() &&
                texture->mNameSymbol == Symbol();
     }},
    {"K4MeshEffectPreload", &Describe<K4MeshEffectPreload>,
     [](const void* v) {
         const auto* preload = static_cast<const K4MeshEffectPreload*>(v);
         return preload->mEffectQuality == -1 && preload->mEntries.GetSize() == 0 &&
                preload->mTotalEffectCount == 0;
     }},
    {"PreloadPackage::ResourceKey", &Describe<PreloadPackage::ResourceKey>,
     [](const void* v) {
         // The quality word starts at 31, binary 11111, so its five low bits are set from the
         // start; a zeroed key would have none.
         const auto* key = static_cast<const PreloadPackage::ResourceKey*>(v);
         return key->mResourceName == Symbol() && key->mPrefix.empty() &&
                key->mRenderQualities.mWords[0] == 31;
     }},
    {"SoundBusSnapshot::Snapshot", &Describe<SoundBusSnapshot::Snapshot>,
     [](const void* v) {
         const auto* snapshot = static_cast<const SoundBusSnapshot::Snapshot*>(v);
         return snapshot->mBusVolumes.empty() && snapshot->mfFadeTime == 1.0f;
     }},
};

class StartupObjectFunctionsTest : public ::testing::Test {
protected:
    // RegisterTypes comes before the start-up pieces, and both run again for every test of the
    // fixture, so they have to stand repeated calls. A failed assertion here keeps the test body
    // from running.
    void SetUp() override {
        EngineServices::RegisterTypes();
        ASSERT_TRUE(StartupTypeRegistrations::RunAll());
    }
};

TEST_F(StartupObjectFunctionsTest, NewAndConstructMakeEachTypesStartingValue) {
    for (const NewRow& row : kNewRows) {
        SCOPED_TRACE(row.mpName);
        // Looked up once and used for all four calls on the row, so that the value is released by
        // the same description that made it.
        MetaClassDescription* description = row.mpDescription();
        ASSERT_NE(description, nullptr);
        void* made = MetaClassDescription::New(description);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(row.mpIsMade(made));
        MetaClassDescription::Delete(description, made);
        // Construct in storage that held something else makes the same value.
        alignas(64) unsigned char storage[512];
        // Must come before the fill and Construct: a type larger than 512 bytes would be written
        // past the end of the buffer. The assertion ends the whole test, not just this row.
        ASSERT_LE(description->mClassSize, sizeof(storage));
        // With this fill a 16-bit field reads 0x5A5A, so a field that Construct leaves untouched
        // does not pass for 0, 1 or -1.
        std::memset(storage, 0x5A, sizeof(storage));
        MetaClassDescription::Construct(description, storage);
        EXPECT_TRUE(row.mpIsMade(storage));
        // Destroy and not Delete, since the storage is a local array and must not be freed.
        MetaClassDescription::Destroy(description, storage);
    }
}

TEST_F(StartupObjectFunctionsTest, ASnapshotCopyKeepsItsVolumesAndFade) {
    SoundBusSnapshot::Snapshot source;
    source.mfFadeTime = 2.5f;
    source.mBusVolumes[Symbol("music")] = 0.25f;
    source.mBusVolumes[Symbol("voice")] = 1.0f;
    MetaClassDescription* description = GetMetaClassDescription<SoundBusSnapshot::Snapshot>();
    // Raw memory with the alignment and size of a snapshot. No snapshot lives in it until
    // CopyConstruct makes one, so it can't be read before that call.
    alignas(SoundBusSnapshot::Snapshot) unsigned char storage[sizeof(SoundBusSnapshot::Snapshot)];
    MetaClassDescription::CopyConstruct(description, storage, &source);
    auto* copy = reinterpret_cast<SoundBusSnapshot::Snapshot*>(storage);
    EXPECT_EQ(copy->mfFadeTime, 2.5f);
    // The size is asserted before the lookups because indexing a map with a missing key would add
    // that key.
    ASSERT_EQ(copy->mBusVolumes.size(), 2u);
    EXPECT_EQ(copy->mBusVolumes[Symbol("music")], 0.25f);
    // Adds a third bus to the copy alone. Were the map shared, the source would now count 3
    // instead of 2.
    copy->mBusVolumes[Symbol("sfx")] = 0.5f;
    EXPECT_EQ(source.mBusVolumes.size(), 2u) << "the copy has its own map";
    MetaClassDescription::Destroy(description, storage);
}

TEST_F(StartupObjectFunctionsTest, DeletingNullDoesNothing) {
    for (const NewRow& row : kNewRows) {
        // There is nothing to compare: a row passes when the call returns without a crash.
        MetaClassDescription::Delete(row.mpDescription(), nullptr);
    }
}

} // namespace startup_object_functions_test

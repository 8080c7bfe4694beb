// The object functions through which generic code makes objects knowing only a description:
// the starting values New and Construct give, and the element classes and operations the set
// instantiations report.
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Containers/Templates/Set.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace object_factories_test {

// Makes objects through the function table of a description, as generic code does, and checks the
// values they start with. A row pairs a description getter with a check; ExpectStartingValues runs
// that check on an object from New and again on one constructed over filled storage. Two tests
// feed it rows, one for empty or zeroed types and one for records with other defaults. The last
// test asks sets, through their container interface, for their element and own descriptions. The
// registry is shut down before and after each test.
class ObjectFactoriesTest : public ::testing::Test {
protected:
    // Nothing is registered here; the tests reach the descriptions through the
    // GetMetaClassDescription getters after this has run.
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// The getter is kept as a function pointer and called only when the row is run. The check is a
// std::function so that both function template instances and lambdas fit. It runs twice per row
// and gets an untyped pointer, so it must cast to the same type the getter describes.
struct StartRow {
    MetaClassDescription* (*mpGetter)();
    std::function<void(const void*)> mCheck;
};

// Every byte of the object is zero.
template <typename T>
void ExpectAllZero(const void* object) {
    // Looks at all sizeof(T) bytes, padding included. It therefore suits only types whose
    // construction leaves no byte untouched, since the second pass starts from storage filled with
    // 0xAB.
    const unsigned char* bytes = static_cast<const unsigned char*>(object);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(T), [](unsigned char b) { return b == 0; }));
}

template <typename T>
void ExpectEmptyArray(const void* object) {
    const DCArray<T>* array = static_cast<const DCArray<T>*>(object);
    EXPECT_EQ(array->GetSize(), 0);
    // A capacity of zero as well as a size of zero: an array that reserved room at the start would
    // fail.
    EXPECT_EQ(array->GetCapacity(), 0);
}

// New gives the starting values, and so does Construct into storage that held other bytes.
void ExpectStartingValues(const StartRow& row) {
    MetaClassDescription* description = row.mpGetter();
    SCOPED_TRACE(description->mpTypeName);
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    // A failed ASSERT returns from this helper only, so the caller's loop still goes on to the
    // remaining rows.
    ASSERT_NE(functions, nullptr);
    ASSERT_NE(functions->mpNew, nullptr);
    void* made = functions->mpNew();
    ASSERT_NE(made, nullptr);
    row.mCheck(made);
    // The object came from mpNew, so it goes back through mpDelete of the same table. The checks
    // use EXPECT and not ASSERT, so a wrong value does not skip this line.
    functions->mpDelete(made);

    // Must come before mpConstruct, which gets only a bare pointer: a class larger than the
    // 256-byte array would be built past its end.
    ASSERT_LE(description->mClassSize, 256u);
    alignas(64) unsigned char storage[256];
    // Fresh memory may happen to be zero and hide a member that was never set. Here a 32-bit
    // member left alone would read 0xABABABAB and fail its check.
    std::memset(storage, 0xAB, sizeof(storage));
    functions->mpConstruct(storage);
    row.mCheck(storage);
    // The storage is a local array, so the object is ended with mpDestroy; mpDelete is kept for
    // objects that came from mpNew.
    functions->mpDestroy(storage);
}

TEST_F(ObjectFactoriesTest, NewAndConstructGiveStartingValues) {
    // The getter and the check in a row must name the same type, for the compiler cannot see a
    // mismatch through the const void pointer.
    const StartRow rows[] = {
        {&GetMetaClassDescription<DCArray<unsigned short>>, &ExpectEmptyArray<unsigned short>},
        {&GetMetaClassDescription<DCArray<float>>, &ExpectEmptyArray<float>},
        {&GetMetaClassDescription<DCArray<K4MaterialNestedMaterial>>,
         &ExpectEmptyArray<K4MaterialNestedMaterial>},
        {&GetMetaClassDescription<DCArray<Transform>>, &ExpectEmptyArray<Transform>},
        {&GetMetaClassDescription<BitSetBase<5>>, &ExpectAllZero<BitSetBase<5>>},
        {&GetMetaClassDescription<BitSetBase<7>>, &ExpectAllZero<BitSetBase<7>>},
        {&GetMetaClassDescription<BitSetBase<8>>, &ExpectAllZero<BitSetBase<8>>},
        {&GetMetaClassDescription<BitSetBase<9>>, &ExpectAllZero<BitSetBase<9>>},
        {&GetMetaClassDescription<SArray<unsigned char, 32>>, &ExpectAllZero<SArray<unsigned char, 32>>},
        {&GetMetaClassDescription<K4RenderStateBlock>, &ExpectAllZero<K4RenderStateBlock>},
        {&GetMetaClassDescription<Meta::DependentResource>,
         [](const void* object) {
             const auto* resource = static_cast<const Meta::DependentResource*>(object);
             EXPECT_EQ(resource->mResourceName, Symbol());
             EXPECT_EQ(resource->mMetaClassDescriptionCrc, 0u);
             EXPECT_FALSE(resource->mVisible);
         }},
    };
    for (const StartRow& row : rows) {
        ExpectStartingValues(row);
    }
}

// Records whose starting values are not all zero: indexes start at -1 ("none"), the shadow
// layer with every bit set, lightmaps at light quality 2, ambience events always playing after
// 10 to 15 seconds, clip filters letting everything pass.
TEST_F(ObjectFactoriesTest, NewGivesNoneIndexes) {
    const StartRow rows[] = {
        {&GetMetaClassDescription<K4MaterialParameter>,
         [](const void* object) {
             const auto* parameter = static_cast<const K4MaterialParameter*>(object);
             EXPECT_EQ(parameter->mName, Symbol());
             // The two codes start at -1 just like the offsets and the nested index, so zero is
             // never taken for "not set"; only the flags start at zero.
             EXPECT_EQ(parameter->mPropertyType, -1);
             EXPECT_EQ(parameter->mValueType, -1);
             EXPECT_EQ(parameter->mFlags, 0u);
             EXPECT_EQ(parameter->mScalarOffset, -1);
             EXPECT_EQ(parameter->mPreShaderScalarOffset, -1);
             EXPECT_EQ(parameter->mNestedMaterialIndex, -1);
         }},
        {&GetMetaClassDescription<K4LightEnvInternalData::QualityEntry>,
         [](const void* object) {
             const auto* entry = static_cast<const K4LightEnvInternalData::QualityEntry*>(object);
             EXPECT_EQ(entry->mShadowLayer, 0xFFFFFFFFu);
         }},
        {&GetMetaClassDescription<K4LightEnvInternalData>,
         [](const void* object) {
             const auto* data = static_cast<const K4LightEnvInternalData*>(object);
             EXPECT_EQ(data->mStationaryLightIndex, -1);
             // The entry type has its own row above; here the entries inside the enclosing record
             // are checked too, so building the record must give each array element its starting
             // values and not leave it zeroed.
             for (const K4LightEnvInternalData::QualityEntry& entry : data->mEntryForQuality) {
                 EXPECT_EQ(entry.mShadowLayer, 0xFFFFFFFFu);
                 EXPECT_EQ(entry.mFlags.mFlags, 0u);
             }
         }},
        {&GetMetaClassDescription<MeshSceneLightmapData::Entry>,
         [](const void* object) {
             const auto* entry = static_cast<const MeshSceneLightmapData::Entry*>(object);
             EXPECT_EQ(entry->mMeshName, Symbol());
             EXPECT_EQ(entry->mLightQuality, 2);
             EXPECT_EQ(entry->mLODIndex, 0u);
             EXPECT_EQ(entry->mTexturePage, 0u);
         }},
        {&GetMetaClassDescription<MeshSceneEnlightenData>,
         [](const void* object) {
             const auto* data = static_cast<const MeshSceneEnlightenData*>(object);
             EXPECT_EQ(data->mUVTransform, Vector4(1.0f, 1.0f, 0.0f, 0.0f));
             EXPECT_EQ(data->mFlags.mFlags, 0u);
         }},
        {&GetMetaClassDescription<SoundAmbienceEventContext>,
         [](const void* object) {
             const auto* context = static_cast<const SoundAmbienceEventContext*>(object);
             EXPECT_EQ(context->mPlayChance, 100.0f);
             EXPECT_EQ(context->mSilentTimeRange.min, 10.0f);
             EXPECT_EQ(context->mSilentTimeRange.max, 15.0f);
             EXPECT_EQ(context->mPlayTimeRange.min, 10.0f);
             EXPECT_EQ(context->mPlayTimeRange.max, 15.0f);
             EXPECT_EQ(context->mVolumeRangedB.min, 0.0f);
             EXPECT_EQ(context->mVolumeRangedB.max, 0.0f);
             EXPECT_EQ(context->mVolumeFadeTimeRange.max, 0.0f);
         }},
        {&GetMetaClassDescription<ClipResourceFilter>,
         [](const void* object) {
             const auto* filter = static_cast<const ClipResourceFilter*>(object);
             // The two values belong together: the filter lets everything pass with an empty
             // resource list and exclusive mode on, so a change to either default changes what a
             // new filter does.
             EXPECT_TRUE(filter->mResources.empty());
             EXPECT_TRUE(filter->mbExclusiveMode);
         }},
    };
    for (const StartRow& row : rows) {
        ExpectStartingValues(row);
    }
}

// Each set reports its element class and its own description, which serializes, runs the
// second pass and compares element-wise.
TEST_F(ObjectFactoriesTest, SetsReportTheirElementClass) {
    // The comparer is part of the set's type, so the case-insensitive string set has a description
    // of its own. Both sets are locals that the rows point to, so they must be declared before the
    // table.
    Set<unsigned int> numbers;
    Set<String, StringCompareCaseInsensitive> names;
    struct Row {
        // Held as the container interface, so the calls below go through the base class, as they
        // would in code that does not know the element type.
        ContainerInterface* mpSet;
        MetaClassDescription* mpSetDescription;
        MetaClassDescription* mpElement;
    };
    const Row rows[] = {
        {&numbers, GetMetaClassDescription<Set<unsigned int>>(), GetMetaClassDescription<unsigned int>()},
        {&names, GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>(),
         GetMetaClassDescription<String>()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpSetDescription->mpTypeName);
        // The first query gives the description of the elements and the second that of the set
        // itself: for the first row, unsigned int and Set<unsigned int>.
        EXPECT_EQ(row.mpSet->GetContainerDataClassDescription(), row.mpElement);
        EXPECT_EQ(row.mpSet->GetObjectMetaClassDescription(), row.mpSetDescription);
        // Masked before comparing, so other class flags may be set as well; only the container
        // flag is required.
        EXPECT_EQ(row.mpSetDescription->GetFlags() & MetaFlag_ContainerType, MetaFlag_ContainerType);
        for (int32_t id :
             {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_Equivalence}) {
            // Null would mean that the set's description has no function of its own for that
            // operation; the id is printed to tell which of the three is absent.
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(row.mpSetDescription, id), nullptr)
                << id;
        }
    }
}

} // namespace object_factories_test

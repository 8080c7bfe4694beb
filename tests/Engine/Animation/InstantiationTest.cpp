// The descriptions of the animated-value classes build for each value type. Every member of
// the templates is instantiated for each value type by the Instantiation*Test.cpp files.
#include "AnimatedValueInstances.h"

#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

namespace {

// Names are compared by their characters, so spacing and nesting must match exactly. The checks
// are EXPECTs: one mismatch doesn't stop the rest, and the failure is reported in here, where the
// expected names tell which value type it was.
template <typename T>
void ExpectDescribed(const char* keyframed, const char* single) {
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<T>>()->mpTypeName, keyframed);
    EXPECT_STREQ(GetMetaClassDescription<SingleValue<T>>()->mpTypeName, single);
    EXPECT_EQ(GetMetaClassDescription<KeyframedValue<T>>()->mClassSize, sizeof(KeyframedValue<T>));
    // Null would mean no serialize operation is registered for the keyframed class; the single
    // value's isn't checked.
    EXPECT_NE(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<KeyframedValue<T>>(),
                                                               MetaOperation_Serialize),
              nullptr);
}

TEST(InstantiationTest, DescriptionsBuildForEveryValueType) {
    // Runs before the first description is requested, including those for Handle<PropertySet>
    // below.
    PropertySetDescriptions::RegisterPropertySetTypes();
    ExpectDescribed<float>("KeyframedValue<float>", "SingleValue<float>");
    ExpectDescribed<int32_t>("KeyframedValue<int>", "SingleValue<int>");
    // Type names are fixed text: uint64_t must appear as unsigned__int64, without a space, just as
    // int32_t appears as int.
    ExpectDescribed<uint64_t>("KeyframedValue<unsigned__int64>", "SingleValue<unsigned__int64>");
    ExpectDescribed<bool>("KeyframedValue<bool>", "SingleValue<bool>");
    ExpectDescribed<ScriptEnum>("KeyframedValue<ScriptEnum>", "SingleValue<ScriptEnum>");
    ExpectDescribed<LocationInfo>("KeyframedValue<LocationInfo>", "SingleValue<LocationInfo>");
    ExpectDescribed<PhonemeKey>("KeyframedValue<PhonemeKey>", "SingleValue<PhonemeKey>");
    ExpectDescribed<SoundEventName<1>>("KeyframedValue<SoundEventName<1>>", "SingleValue<SoundEventName<1>>");
    // The sample is described under its full template name, with no space after the comma, not
    // under the short K4PositionSample.
    ExpectDescribed<K4PositionSample>(
        "KeyframedValue<K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>>",
        "SingleValue<K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>>");
    ExpectDescribed<Handle<PropertySet>>("KeyframedValue<Handle<PropertySet>>",
                                         "SingleValue<Handle<PropertySet>>");
    EXPECT_STREQ(GetMetaClassDescription<AnimatedValueInterface<Transform>>()->mpTypeName,
                 "AnimatedValueInterface<Transform>");
    EXPECT_EQ(GetMetaClassDescription<AnimationValueInterfaceBase>()->mpObjectFunctions->mpNew, nullptr);
    // A literal rather than sizeof, so a change to the record's layout fails here, as it does in
    // K4VertexSampleTest.cpp.
    EXPECT_EQ(GetMetaClassDescription<K4VertexSampleDataBase>()->mClassSize, 32u);
    // Creating an object through this description must yield null, not a record.
    EXPECT_EQ(MetaClassDescription::New(GetMetaClassDescription<K4VertexSampleDataBase>()), nullptr);
}

} // namespace

// Every member of the animated-value templates, instantiated for each value type, so that
// rarely used members still compile; and the descriptions of each build.
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Animation/SingleValue.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

template class KeyframedValue<float>;
template class KeyframedValue<int32_t>;
template class KeyframedValue<uint64_t>;
template class KeyframedValue<bool>;
template class KeyframedValue<Symbol>;
template class KeyframedValue<String>;
template class KeyframedValue<ScriptEnum>;
template class KeyframedValue<Vector2>;
template class KeyframedValue<Vector3>;
template class KeyframedValue<Vector4>;
template class KeyframedValue<Color>;
template class KeyframedValue<Polar>;
template class KeyframedValue<Quaternion>;
template class KeyframedValue<Transform>;
template class KeyframedValue<LocationInfo>;
template class KeyframedValue<PhonemeKey>;
template class KeyframedValue<SoundEventName<0>>;
template class KeyframedValue<SoundEventName<1>>;
template class KeyframedValue<SoundEventName<2>>;
template class KeyframedValue<CompressedPathInfoKey>;
template class KeyframedValue<K4PositionSample>;
template class KeyframedValue<K4NormalSample>;
template class KeyframedValue<Handle<PropertySet>>;
template class SingleValue<float>;
template class SingleValue<int32_t>;
template class SingleValue<uint64_t>;
template class SingleValue<bool>;
template class SingleValue<Symbol>;
template class SingleValue<String>;
template class SingleValue<ScriptEnum>;
template class SingleValue<Vector4>;
template class SingleValue<Color>;
template class SingleValue<Transform>;
template class SingleValue<LocationInfo>;
template class SingleValue<PhonemeKey>;
template class SingleValue<SoundEventName<1>>;
template class SingleValue<CompressedPathInfoKey>;
template class SingleValue<K4PositionSample>;
template class SingleValue<Handle<PropertySet>>;

namespace {

template <typename T>
void ExpectDescribed(const char* keyframed, const char* single) {
    EXPECT_STREQ(GetMetaClassDescription<KeyframedValue<T>>()->mpTypeName, keyframed);
    EXPECT_STREQ(GetMetaClassDescription<SingleValue<T>>()->mpTypeName, single);
    EXPECT_EQ(GetMetaClassDescription<KeyframedValue<T>>()->mClassSize, sizeof(KeyframedValue<T>));
    EXPECT_NE(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<KeyframedValue<T>>(),
                                                               MetaOperation_Serialize),
              nullptr);
}

TEST(InstantiationTest, DescriptionsBuildForEveryValueType) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    ExpectDescribed<float>("KeyframedValue<float>", "SingleValue<float>");
    ExpectDescribed<int32_t>("KeyframedValue<int>", "SingleValue<int>");
    ExpectDescribed<uint64_t>("KeyframedValue<unsigned__int64>", "SingleValue<unsigned__int64>");
    ExpectDescribed<bool>("KeyframedValue<bool>", "SingleValue<bool>");
    ExpectDescribed<ScriptEnum>("KeyframedValue<ScriptEnum>", "SingleValue<ScriptEnum>");
    ExpectDescribed<LocationInfo>("KeyframedValue<LocationInfo>", "SingleValue<LocationInfo>");
    ExpectDescribed<PhonemeKey>("KeyframedValue<PhonemeKey>", "SingleValue<PhonemeKey>");
    ExpectDescribed<SoundEventName<1>>("KeyframedValue<SoundEventName<1>>", "SingleValue<SoundEventName<1>>");
    ExpectDescribed<K4PositionSample>(
        "KeyframedValue<K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>>",
        "SingleValue<K4VertexBufferSample<K4PositionSampleData,K4HeapAllocator>>");
    ExpectDescribed<Handle<PropertySet>>("KeyframedValue<Handle<PropertySet>>",
                                         "SingleValue<Handle<PropertySet>>");
    EXPECT_STREQ(GetMetaClassDescription<AnimatedValueInterface<Transform>>()->mpTypeName,
                 "AnimatedValueInterface<Transform>");
    EXPECT_EQ(GetMetaClassDescription<AnimationValueInterfaceBase>()->mpObjectFunctions->mpNew, nullptr);
    EXPECT_EQ(GetMetaClassDescription<K4VertexSampleDataBase>()->mClassSize, 32u);
    EXPECT_EQ(MetaClassDescription::New(GetMetaClassDescription<K4VertexSampleDataBase>()), nullptr);
}

} // namespace

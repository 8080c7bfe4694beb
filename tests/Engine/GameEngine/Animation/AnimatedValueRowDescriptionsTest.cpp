// Every row of the animated-value types, as start-up registers it: for each of the 38 value
// types, the keyframed value, its key record and key array, the compressed keys and the single
// value, each found under its name with its flags, members in order and operations; and whether
// the value type's own description frames its values in a block. A row whose description drifts
// changes the stored form of every animation that holds a value of that type.
#include "Animation/AnimatedValueRow.h"
#include "Animation/AnimatedValueTypeRegistration.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Text/Font.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundReverbDefinition.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace animated_value_row_descriptions_test {

using MemberLayoutCheck::ExpectedMember;

constexpr uint32_t kBase = MetaMemberFlag_BaseClass;

void ExpectOperations(MetaClassDescription* description, const std::vector<int32_t>& ids) {
    EXPECT_EQ(test::InstallationOrder(description), ids) << description->mpTypeName;
}

// The five classes of one row, and the framing of its values. The class names spell the value
// type as its run-time type name does, which for the whole numbers is not the name of their own
// description (argument).
template <typename T>
void CheckRow(bool framed, const char* argument = nullptr) {
    MetaClassDescription* value = GetMetaClassDescription<T>();
    const std::string type = value->mpTypeName;
    const std::string name = argument != nullptr ? argument : type;
    SCOPED_TRACE(type);
    EXPECT_EQ((value->GetFlags() & MetaFlag_NoBlock) == 0, framed);

    const std::string interface = "AnimatedValueInterface<" + name + ">";
    const std::string keyframed = "KeyframedValue<" + name + ">";
    const std::string sample = keyframed + "::Sample";
    const std::string samples = "DCArray<" + sample + ">";
    const std::string compressed = "CompressedKeys<" + name + ">";
    const std::string single = "SingleValue<" + name + ">";
    const char* base = "AnimationValueInterfaceBase";

    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<KeyframedValue<T>>(), keyframed.c_str(), 0,
                                   {{"Baseclass_AnimatedValueInterface<T>", interface.c_str(), kBase},
                                    {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", kBase},
                                    {"mMinVal", type.c_str()},
                                    {"mMaxVal", type.c_str()},
                                    {"mSamples", samples.c_str()}});
    ExpectOperations(GetMetaClassDescription<KeyframedValue<T>>(), {MetaOperation_Serialize});

    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<typename KeyframedValue<T>::Sample>(),
                                   sample.c_str(), 0,
                                   {{"mTime", "float"},
                                    {"mbInterpolateToNextKey", "bool", 0x2000},
                                    {"mTangentMode", "int32", 0x40},
                                    {"mValue", type.c_str()},
                                    {"mRecipTimeToNextSample", "float", 0x2021}});
    ExpectOperations(GetMetaClassDescription<typename KeyframedValue<T>::Sample>(), {});

    MetaClassDescription* array = GetMetaClassDescription<DCArray<typename KeyframedValue<T>::Sample>>();
    MemberLayoutCheck::CheckLayout(array, samples.c_str(), MetaFlag_ContainerType,
                                   {{"Baseclass_ContainerInterface", "ContainerInterface", kBase},
                                    {"mSize", "int32"},
                                    {"mCapacity", "int32"}});
    ExpectOperations(array, {MetaOperation_Serialize, MetaOperation_SerializeSecondPass,
                             MetaOperation_ObjectState, MetaOperation_Equivalence, MetaOperation_FromString,
                             MetaOperation_ToString, MetaOperation_VisitResourceHandles});

    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<CompressedKeys<T>>(), compressed.c_str(), 0,
                                   {{"Baseclass_AnimationValueInterfaceBase", base, kBase}});
    ExpectOperations(GetMetaClassDescription<CompressedKeys<T>>(), {});
    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<SingleValue<T>>(), single.c_str(), 0,
                                   {{"Baseclass_AnimationValueInterfaceBase", base, kBase}});
    ExpectOperations(GetMetaClassDescription<SingleValue<T>>(), {MetaOperation_Serialize});
}

class AnimatedValueRowDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterKeyframedValueTypes();
        RegisterAnimatedValueClasses();
        RegisterAnimationTypes();
    }
};

TEST_F(AnimatedValueRowDescriptionsTest, EveryRowOfTheThirtyEightValueTypes) {
    CheckRow<LocationInfo>(true);
    CheckRow<bool>(false);
    CheckRow<Color>(false);
    CheckRow<float>(false);
    CheckRow<Handle<PropertySet>>(true);
    CheckRow<int32_t>(false, "int");
    CheckRow<PhonemeKey>(true);
    CheckRow<Quaternion>(false);
    CheckRow<ScriptEnum>(true);
    CheckRow<SoundEventName<0>>(true);
    CheckRow<SoundEventName<1>>(true);
    CheckRow<SoundEventName<2>>(true);
    CheckRow<String>(true);
    CheckRow<Symbol>(false);
    CheckRow<K4PositionSample>(true);
    CheckRow<K4NormalSample>(true);
    CheckRow<Transform>(true);
    CheckRow<uint64_t>(false, "unsigned__int64");
    CheckRow<Vector2>(false);
    CheckRow<Vector3>(false);
    CheckRow<Vector4>(false);
    CheckRow<Polar>(true);
    CheckRow<CompressedPathInfoKey>(true);
    CheckRow<AnimOrChore>(true);
    CheckRow<Handle<D3DMesh>>(true);
    CheckRow<Handle<Dlg>>(true);
    CheckRow<Handle<Font>>(true);
    CheckRow<Handle<PhonemeTable>>(true);
    CheckRow<Handle<Scene>>(true);
    CheckRow<Handle<SoundData>>(true);
    CheckRow<Handle<SoundEventData>>(true);
    CheckRow<Handle<SoundEventSnapshotData>>(true);
    CheckRow<Handle<SoundReverbDefinition>>(true);
    CheckRow<Handle<SoundBusSnapshot::Snapshot>>(true);
    CheckRow<Handle<SoundBusSnapshot::SnapshotSuite>>(true);
    CheckRow<Handle<SoundAmbienceDefinition>>(true);
    CheckRow<Handle<K4Texture>>(true);
    CheckRow<Handle<WalkBoxes>>(true);
}

// The value types' own descriptions that the keyframed family builds: their class flags and the
// operations they carry. Mixing adds its create operations (7, 48) to several of them at
// start-up, so only the presence of these is checked, not their order among the others.
TEST_F(AnimatedValueRowDescriptionsTest, ValueTypeDescriptionsOfTheFamily) {
    struct Expected {
        MetaClassDescription* mpDescription;
        uint32_t mFlags;
        std::vector<int32_t> mOperations;
    };
    const std::vector<int32_t> handleOps = {74, 15, 9, 6, 13, 24, 48, 10, 54};
    const Expected rows[] = {
        {GetMetaClassDescription<ScriptEnum>(), 0x200, {7, 48, 9, 23, 10}},
        {GetMetaClassDescription<Vector4>(), 0x2, {74, 23, 10}},
        {GetMetaClassDescription<SoundEventName<0>>(), 0, {9}},
        {GetMetaClassDescription<SoundEventName<1>>(), 0, {9}},
        {GetMetaClassDescription<SoundEventName<2>>(), 0, {9}},
        {GetMetaClassDescription<K4PositionSample>(), 0, {74, 7}},
        {GetMetaClassDescription<Handle<SoundAmbienceDefinition>>(), 0x20004, handleOps},
        {GetMetaClassDescription<Handle<SoundBusSnapshot::Snapshot>>(), 0x20004, handleOps},
        {GetMetaClassDescription<Handle<SoundBusSnapshot::SnapshotSuite>>(), 0x20004, handleOps},
        {GetMetaClassDescription<Handle<SoundEventData>>(), 0x20004, handleOps},
        {GetMetaClassDescription<Handle<SoundEventSnapshotData>>(), 0x20004, handleOps},
        {GetMetaClassDescription<Handle<SoundReverbDefinition>>(), 0x20004, handleOps},
        {GetMetaClassDescription<Handle<WalkBoxes>>(), 0x20004, handleOps},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.mpDescription->mpTypeName);
        EXPECT_EQ(row.mpDescription->GetFlags() & ~MetaFlag_Registered, row.mFlags);
        for (const int32_t id : row.mOperations) {
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(row.mpDescription, id), nullptr) << id;
        }
    }
    // The key-access interface is never stored and left out of state and comparison walks.
    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<KeyframedValueInterface>(),
                                   "KeyframedValueInterface", 0x2001, {});
    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<AnimationValueInterfaceBase>(),
                                   "AnimationValueInterfaceBase", 0,
                                   {{"mName", "Symbol"}, {"mFlags", "int32"}});
}

} // namespace animated_value_row_descriptions_test

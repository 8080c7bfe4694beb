// Start-up registration of the animated value types: after RegisterEngineTypes the registry
// holds the packed and stepped text key classes and the keyframed, compressed and single classes
// and keyframed key records of every value type in row order, a restart registers them again,
// and without the animation library's hook none of them is registered.
#include "Animation/AnimatedValueTypeRegistration.h"
#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/KeyframedValue.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Animation/SingleValue.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Types/EngineTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace registration_test {

template <typename T>
void AddRow(std::vector<const char*>& names) {
    names.push_back(GetTypeName<KeyframedValue<T>>());
    names.push_back(GetTypeName<CompressedKeys<T>>());
    names.push_back(GetTypeName<SingleValue<T>>());
    names.push_back(GetTypeName<typename KeyframedValue<T>::Sample>());
}

// The four class names of every row, in row order (names composed at compile time, so that
// listing them builds nothing).
std::vector<const char*> RowNames() {
    std::vector<const char*> names;
    AddRow<LocationInfo>(names);
    AddRow<bool>(names);
    AddRow<Color>(names);
    AddRow<float>(names);
    AddRow<Handle<PropertySet>>(names);
    AddRow<int32_t>(names);
    AddRow<PhonemeKey>(names);
    AddRow<Quaternion>(names);
    AddRow<ScriptEnum>(names);
    AddRow<SoundEventName<0>>(names);
    AddRow<SoundEventName<2>>(names);
    AddRow<SoundEventName<1>>(names);
    AddRow<String>(names);
    AddRow<Symbol>(names);
    AddRow<K4PositionSample>(names);
    AddRow<K4NormalSample>(names);
    AddRow<Transform>(names);
    AddRow<uint64_t>(names);
    AddRow<Vector2>(names);
    AddRow<Vector3>(names);
    AddRow<Vector4>(names);
    AddRow<Polar>(names);
    AddRow<CompressedPathInfoKey>(names);
    return names;
}

const MetaClassDescription* Find(const char* name) {
    return MetaClassDescription::FindByTypeSymbol(
        Symbol(MetaClassDescription::NormalizeTypeName(name).c_str()));
}

// Every row's classes are registered, in row order along the registry's list.
void ExpectRowsInOrder(const std::vector<const char*>& names) {
    std::vector<const MetaClassDescription*> expected;
    for (const char* name : names) {
        const MetaClassDescription* description = Find(name);
        EXPECT_NE(description, nullptr) << name;
        expected.push_back(description);
    }
    size_t next = 0;
    for (const MetaClassDescription* d = expected.front(); d != nullptr && next < expected.size();
         d = d->mpRegistryNext) {
        if (d == expected[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, expected.size()) << "out of order at " << (next < names.size() ? names[next] : "");
}

TEST(AnimatedValueTypeRegistrationTest, RowsRegisteredInOrderAndAgainAfterARestart) {
    const std::vector<const char*> names = RowNames();
    ASSERT_EQ(names.size(), 92u);
    EXPECT_STREQ(names[0], "KeyframedValue<LocationInfo>");
    EXPECT_STREQ(names[17], "CompressedKeys<Handle<PropertySet>>");
    EXPECT_STREQ(names[19], "KeyframedValue<Handle<PropertySet>>::Sample");
    EXPECT_STREQ(names[70], "SingleValue<unsigned__int64>");
    EXPECT_STREQ(names[89], "CompressedKeys<CompressedPathBlockingValue::CompressedPathInfoKey>");
    // The value classes that are not per value type, which animation files name in their type
    // lists.
    const char* const ownClasses[] = {"CompressedVector3Keys2",       "CompressedQuaternionKeys2",
                                      "CompressedTransformKeys",      "CompressedPhonemeKeys",
                                      "CompressedVertexPositionKeys", "CompressedVertexNormalKeys",
                                      "KeyframedValueSteppedString"};

    // Without the hook, start-up registers none of them.
    SetKeyframedValueTypeRegistration(nullptr);
    MetaClassDescription::ShutdownRegistry();
    RegisterEngineTypes();
    for (const char* name : names) {
        EXPECT_EQ(Find(name), nullptr) << name;
    }
    for (const char* name : ownClasses) {
        EXPECT_EQ(Find(name), nullptr) << name;
    }

    InstallKeyframedValueTypeRegistration();
    MetaClassDescription::ShutdownRegistry();
    RegisterEngineTypes();
    ExpectRowsInOrder(names);
    for (const char* name : ownClasses) {
        EXPECT_NE(Find(name), nullptr) << name;
    }
    // A key record is found by the name data gives it, and is the one its value reports.
    ASSERT_NE(Find("KeyframedValue<float>::Sample"), nullptr);
    EXPECT_EQ(Find("KeyframedValue<float>::Sample"), KeyframedValue<float>().GetSampleClassDescription());
    // The compressed classes describe only their base part.
    const MetaClassDescription* compressed = Find("CompressedKeys<Vector3>");
    ASSERT_NE(compressed, nullptr);
    EXPECT_STREQ(compressed->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");

    // A restart: everything gone, then registered again in the same order.
    MetaClassDescription::ShutdownRegistry();
    EXPECT_EQ(Find(names[0]), nullptr);
    RegisterEngineTypes();
    ExpectRowsInOrder(names);
    // Registering again over a full registry changes nothing.
    const MetaClassDescription* first = Find(names[0]);
    RegisterEngineTypes();
    EXPECT_EQ(Find(names[0]), first);

    MetaClassDescription::ShutdownRegistry();
    SetKeyframedValueTypeRegistration(nullptr);
}

} // namespace registration_test

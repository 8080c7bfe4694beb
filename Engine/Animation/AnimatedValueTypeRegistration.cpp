// The table of animated value types and its registration.
#include "Animation/AnimatedValueTypeRegistration.h"

#include "Animation/AnimatedValueRow.h"
#include "Animation/Compressed/CompressedPhonemeKeys.h"
#include "Animation/Compressed/CompressedTransformKeys.h"
#include "Animation/Compressed/CompressedVectorKeys.h"
#include "Animation/Compressed/CompressedVertexKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValueSteppedString.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/EngineTypeRegistration.h"

namespace {

// The value types in their registration order.
constexpr AnimatedValueRow kAnimatedValueRows[] = {
    MakeAnimatedValueRow<LocationInfo>(),
    MakeAnimatedValueRow<bool>(),
    MakeAnimatedValueRow<Color>(),
    MakeAnimatedValueRow<float>(),
    MakeAnimatedValueRow<Handle<PropertySet>>(),
    MakeAnimatedValueRow<int32_t>(),
    MakeAnimatedValueRow<PhonemeKey>(),
    MakeAnimatedValueRow<Quaternion>(),
    MakeAnimatedValueRow<ScriptEnum>(),
    MakeAnimatedValueRow<SoundEventName<0>>(),
    MakeAnimatedValueRow<SoundEventName<2>>(),
    MakeAnimatedValueRow<SoundEventName<1>>(),
    MakeAnimatedValueRow<String>(),
    MakeAnimatedValueRow<Symbol>(),
    MakeAnimatedValueRow<K4PositionSample>(),
    MakeAnimatedValueRow<K4NormalSample>(),
    MakeAnimatedValueRow<Transform>(),
    MakeAnimatedValueRow<uint64_t>(),
    MakeAnimatedValueRow<Vector2>(),
    MakeAnimatedValueRow<Vector3>(),
    MakeAnimatedValueRow<Vector4>(),
    MakeAnimatedValueRow<Polar>(),
    MakeAnimatedValueRow<CompressedPathInfoKey>(),
};

// The value classes of this library that are not per value type, which animation files name in
// their type lists: the packed keys and the stepped text keys.
using DescriptionGetter = MetaClassDescription* (*)();
constexpr DescriptionGetter kValueClasses[] = {
    &GetMetaClassDescription<CompressedPhonemeKeys>,
    &GetMetaClassDescription<CompressedQuaternionKeys2>,
    &GetMetaClassDescription<CompressedTransformKeys>,
    &GetMetaClassDescription<CompressedVector3Keys2>,
    &GetMetaClassDescription<CompressedVertexNormalKeys>,
    &GetMetaClassDescription<CompressedVertexPositionKeys>,
    &GetMetaClassDescription<KeyframedValueSteppedString>,
};

// What RegisterEngineTypes runs through the hook. The rows come first, so that they are
// registered in row order (the stepped text keys would otherwise build KeyframedValue<String>,
// their base, ahead of its row).
void RegisterAnimatedValueTypes() {
    RegisterKeyframedValueTypes();
    RegisterAnimatedValueClasses();
}

} // namespace

void RegisterKeyframedValueTypes() {
    RegisterAnimatedValueRows(kAnimatedValueRows);
}

void RegisterAnimatedValueClasses() {
    for (DescriptionGetter getter : kValueClasses) {
        getter();
    }
}

void InstallKeyframedValueTypeRegistration() {
    SetKeyframedValueTypeRegistration(&RegisterAnimatedValueTypes);
}

// The table of animated value types and its registration.
#include "Animation/AnimatedValueTypeRegistration.h"

#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Animation/SingleValue.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/EngineTypeRegistration.h"

namespace {

// One value type: its three getters, called in this order.
struct AnimatedValueRow {
    MetaClassDescription* (*mpKeyframed)();
    MetaClassDescription* (*mpCompressed)();
    MetaClassDescription* (*mpSingle)();
};

template <typename T>
constexpr AnimatedValueRow Row() {
    return {&GetMetaClassDescription<KeyframedValue<T>>, &GetMetaClassDescription<CompressedKeys<T>>,
            &GetMetaClassDescription<SingleValue<T>>};
}

// The value types in their registration order.
constexpr AnimatedValueRow kAnimatedValueRows[] = {
    Row<LocationInfo>(),
    Row<bool>(),
    Row<Color>(),
    Row<float>(),
    Row<Handle<PropertySet>>(),
    Row<int32_t>(),
    Row<PhonemeKey>(),
    Row<Quaternion>(),
    Row<ScriptEnum>(),
    Row<SoundEventName<0>>(),
    Row<SoundEventName<2>>(),
    Row<SoundEventName<1>>(),
    Row<String>(),
    Row<Symbol>(),
    Row<K4PositionSample>(),
    Row<K4NormalSample>(),
    Row<Transform>(),
    Row<uint64_t>(),
    Row<Vector2>(),
    Row<Vector3>(),
    Row<Vector4>(),
    Row<Polar>(),
    Row<CompressedPathInfoKey>(),
};

} // namespace

void RegisterKeyframedValueTypes() {
    for (const AnimatedValueRow& row : kAnimatedValueRows) {
        row.mpKeyframed();
        row.mpCompressed();
        row.mpSingle();
    }
}

void InstallKeyframedValueTypeRegistration() {
    SetKeyframedValueTypeRegistration(&RegisterKeyframedValueTypes);
}

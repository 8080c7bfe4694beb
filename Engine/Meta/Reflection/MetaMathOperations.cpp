// Stream, text and equality operations of the math value types.
#include "Meta/Reflection/MetaMathOperations.h"

#include "Core/Math/Transform.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <cstring>

namespace {

// The floats of an object, copied out and back so that no object of another type is accessed
// through a float lvalue that does not alias it.
template <int Count>
struct Floats {
    float mValues[Count];

    static Floats Load(const void* object) {
        Floats floats;
        std::memcpy(floats.mValues, object, sizeof(floats.mValues));
        return floats;
    }
    void Store(void* object) const { std::memcpy(object, mValues, sizeof(mValues)); }
};

// A float that moved fewer than its four bytes (a section that ends inside the value, a write
// that could not be stored) fails the value, as an intrinsic float does; the floats after it are
// not tried.
template <int Count>
int32_t SerializeFloats(void* object, void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    float* values = static_cast<float*>(object);
    for (int i = 0; i < Count; ++i) {
        if (stream->SerializeFloat(&values[i]) != sizeof(float)) {
            return MetaOpResult_Error;
        }
    }
    return MetaOpResult_Succeed;
}

template <int Count>
int32_t ToText(void* object, void* userData) {
    const Floats<Count> floats = Floats<Count>::Load(object);
    MetaIntrinsic::FloatsToText(*static_cast<String*>(userData), floats.mValues, Count);
    return MetaOpResult_Succeed;
}

template <int Count>
int32_t FromText(void* object, void* userData) {
    Floats<Count> floats;
    MetaIntrinsic::FloatsFromText(*static_cast<const String*>(userData), floats.mValues, Count);
    floats.Store(object);
    return MetaOpResult_Succeed;
}

} // namespace

namespace MetaMath {

int32_t SerializeThreeFloats(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return SerializeFloats<3>(object, userData);
}

int32_t SerializeFourFloats(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return SerializeFloats<4>(object, userData);
}

int32_t SerializeSixteenFloats(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return SerializeFloats<16>(object, userData);
}

int32_t TwoFloatsToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ToText<2>(object, userData);
}

int32_t TwoFloatsFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return FromText<2>(object, userData);
}

int32_t FourFloatsToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ToText<4>(object, userData);
}

int32_t FourFloatsFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return FromText<4>(object, userData);
}

int32_t FourFloatsUnorderedEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const Floats<4> left = Floats<4>::Load(object);
    const Floats<4> right = Floats<4>::Load(record->mpOther);
    bool equal = true;
    for (int i = 0; i < 4; ++i) {
        if (left.mValues[i] < right.mValues[i] || left.mValues[i] > right.mValues[i]) {
            equal = false;
        }
    }
    record->mbEqual = equal;
    return MetaOpResult_Succeed;
}

int32_t Vector2Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const Floats<2> left = Floats<2>::Load(object);
    const Floats<2> right = Floats<2>::Load(record->mpOther);
    const float dx = left.mValues[0] - right.mValues[0];
    const float dy = left.mValues[1] - right.mValues[1];
    record->mbEqual = dx * dx + dy * dy < 1e-6f;
    return MetaOpResult_Succeed;
}

int32_t PolarEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    const Floats<3> left = Floats<3>::Load(object);
    const Floats<3> right = Floats<3>::Load(record->mpOther);
    bool equal = true;
    for (int i = 0; i < 3; ++i) {
        const float a = left.mValues[i];
        const float b = right.mValues[i];
        if (!(a >= b - 1e-6f) || a > b + 1e-6f) {
            equal = false;
        }
    }
    record->mbEqual = equal;
    return MetaOpResult_Succeed;
}

int32_t TransformToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    Transform* transform = static_cast<Transform*>(object);
    String& text = *static_cast<String*>(userData);
    String rotation;
    String translation;
    Meta::PerformOperation(&transform->mRot, GetMetaClassDescription<Quaternion>(), nullptr,
                           MetaOperation_ToString, &rotation);
    Meta::PerformOperation(&transform->mTrans, GetMetaClassDescription<Vector3>(), nullptr,
                           MetaOperation_ToString, &translation);
    text = rotation;
    text.Append('|');
    text.Append(translation);
    return MetaOpResult_Succeed;
}

int32_t TransformFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    Transform* transform = static_cast<Transform*>(object);
    const String& text = *static_cast<const String*>(userData);
    const uint64_t bar = text.Find("|", 0);
    if (bar == String::npos) {
        return MetaOpResult_Succeed;
    }
    String rotation(text);
    rotation.Erase(bar);
    String translation(text);
    translation.Erase(0, bar + 1);
    // Each half goes to its member type's own parser only; the results are not looked at.
    MetaClassDescription* quaternion = GetMetaClassDescription<Quaternion>();
    if (MetaOperation parse =
            MetaClassDescription::GetOperationSpecialization(quaternion, MetaOperation_FromString);
        parse != nullptr) {
        parse(&transform->mRot, quaternion, nullptr, &rotation);
    }
    MetaClassDescription* vector = GetMetaClassDescription<Vector3>();
    if (MetaOperation parse =
            MetaClassDescription::GetOperationSpecialization(vector, MetaOperation_FromString);
        parse != nullptr) {
        parse(&transform->mTrans, vector, nullptr, &translation);
    }
    return MetaOpResult_Succeed;
}

} // namespace MetaMath

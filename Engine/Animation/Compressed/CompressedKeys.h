// CompressedKeys<T>: the compact, read-only form of a keyframed value of type T in an animation:
// three flat arrays, the key values, the key times and a 2-bit tangent code per key, filled in one
// pass from the animation's stream (key data layout in CompressedKeysCore.h) and evaluated like
// keyframed keys. It is an AnimationValueInterfaceBase and nothing more: no key editing, no
// mixer role, and a class description whose only member is the base part, so reflection copies,
// compares and serializes just the name and flags.
//
// Storage: the times and codes, and for the value types of CompressedKeysStorage (whole numbers,
// floats, booleans, 3D vectors, colours, polar values, rotations) the values too, are pieces of
// the load context's block, which the owning animation frees as a whole; the other types' values
// are taken from the engine heap (32-byte aligned) and owned by the object. mOwnedArrays says
// which arrays the object frees (0x1 values, 0x2 times, 0x4 codes); the elements themselves always
// belong to the object, which destroys them. A copy duplicates the arrays its source owns and
// shares the block's, so every array is freed exactly once.
//
// Reading (SerializeSelf, which is LoadKeys: the key data and nothing before it) fails cleanly:
// a count the stream cannot hold, a value, time or code that does not read, or a block or heap
// that cannot supply the arrays leave the object without keys (nothing to free from the block).
//
// Evaluation (segment search in CompressedKeysCore): before the first key, or with one key, key
// 0's value; at or after the last key the last one's; inside, the straight blend of T when both
// keys are knots, the first key's value after a stepped key, otherwise T's curve through the two
// keys with outer points chosen by the codes (flat: the other key; smooth: the neighbour, or the
// key itself at an end; knot or stepped: reflected through the key by T's rule). What a blend or
// curve means per T is CompressedKeysRules<T>. Results are stored by the output rule of
// AnimationValueInterfaceBase; without keys the type's empty value (zeros for numbers and
// rotations) with contribution 0. Evaluation changes nothing in the object and allocates nothing
// for the numeric types.
//
// Threads: one thread at a time loads; evaluation reads only the keys (and copies values of the
// types that hold references, whose counts change atomically).
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Animation/AnimationValueInterfaceBase.h"
#include "Animation/Compressed/CompressedKeysCore.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

class PropertySet;

// Whether the values of T are pieces of the load context's block (true) or a heap array the
// object owns.
template <typename T>
inline constexpr bool kCompressedKeysInBlock =
    std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Color> || std::is_same_v<T, Polar> ||
    std::is_same_v<T, Quaternion>;

// The value rules of compressed keys: those of keyframed values (AnimatedValueTraits<T>) except
// where compressed keys differ.
template <typename T>
struct CompressedKeysRules : AnimatedValueTraits<T> {};

// Texts switch at the middle of a segment, on straight segments and curves alike.
template <>
struct CompressedKeysRules<String> : AnimatedValueTraits<String> {
    static void Interpolate(const String& a, const String& b, float u, String& out) {
        out = u >= 0.5f ? b : a;
    }
    static void Curve(const String&, const String& p1, const String& p2, const String&, float u,
                      String& out) {
        out = u >= 0.5f ? p2 : p1;
    }
};

// A curve of normals is a private copy of the outer point's vertices, not normalised.
template <>
struct CompressedKeysRules<K4NormalSample> : AnimatedValueTraits<K4NormalSample> {
    static void Curve(const K4NormalSample& p0, const K4NormalSample&, const K4NormalSample&,
                      const K4NormalSample&, float, K4NormalSample& out) {
        K4VertexSampleRules::Exclusive(p0, false, out);
    }
};

// A curve of locations is the default location.
template <>
struct CompressedKeysRules<LocationInfo> : AnimatedValueTraits<LocationInfo> {
    static void Curve(const LocationInfo&, const LocationInfo&, const LocationInfo&, const LocationInfo&,
                      float, LocationInfo& out) {
        out = LocationInfo();
    }
};

template <typename T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    using Rules = CompressedKeysRules<T>;

    enum : uint16_t { kOwnsValues = 0x1, kOwnsTimes = 0x2, kOwnsCodes = 0x4 };

    CompressedKeys() = default;
    // The name, flags and keys; arrays the source owns are duplicated (without memory the copy
    // has no keys), arrays of the block are shared.
    CompressedKeys(const CompressedKeys& other) : AnimationValueInterfaceBase(other) { CopyKeysFrom(other); }
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    ~CompressedKeys() override { Release(); }

    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }
    int32_t SerializeSelf(AnimationValueSerializeContext& context) override { return LoadKeys(context); }
    bool CanWriteSelf() const override { return false; } // read only: no writer

    void ComputeValue(void* out, PlaybackController*, float time, const float* contribution) override;

    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<CompressedKeys>();
    }
    void* GetMetaObjectPointer() override { return this; }

    // Reads the key data from the context's stream, replacing the keys held. MetaOpResult_Succeed;
    // MetaOpResult_Error for damaged data, MetaOpResult_Failed when the block or the heap cannot
    // supply the arrays; either way the object is then without keys.
    int32_t LoadKeys(AnimationValueSerializeContext& context);

    // One member, the base part (its name and flags); no operations of its own.
    static void DescribeMeta(MetaClassBuilder<CompressedKeys>& meta) {
        meta.DefaultObjectFunctions().template Base<AnimationValueInterfaceBase>();
    }

    T* mKeyValues = nullptr;
    float* mKeyTimes = nullptr;
    uint8_t* mTangentBits = nullptr;
    uint16_t mNumKeys = 0;
    uint16_t mOwnedArrays = 0;

private:
    static float ContributionOf(const float* contribution) {
        return contribution != nullptr ? *contribution : 0.0f;
    }

    // The key at index, or farKey reflected through nearKey, built in storage.
    const T& OuterPoint(int32_t index, const T& nearKey, const T& farKey, T& storage) const {
        if (index != kKeyframedExtrapolate) {
            return mKeyValues[index];
        }
        Rules::Extrapolate(nearKey, farKey, storage);
        return storage;
    }

    // Destroys the elements, frees the owned arrays and leaves the object without keys.
    void Release();

    // This object (without keys) takes other's keys.
    void CopyKeysFrom(const CompressedKeys& other);
};

// The members with bodies of any size are defined outside the class, so that the instantiation
// declarations at the end keep the files that use the common value types from compiling them.
template <typename T>
void CompressedKeys<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    ComputedValue<T>& output = *static_cast<ComputedValue<T>*>(out);
    const bool additive = IsAdditive();
    const KeyframedSegment segment = CompressedKeysCore::Locate(mKeyTimes, mTangentBits, mNumKeys, time);
    switch (segment.mKind) {
    case KeyframedSegmentKind::eEmpty:
        RefreshIfNeeded();
        Rules::Store(output, Rules::Empty(), 0.0f, additive);
        return;
    case KeyframedSegmentKind::eHold:
    case KeyframedSegmentKind::eStepped:
        RefreshIfNeeded();
        Rules::Store(output, mKeyValues[segment.mLo], ContributionOf(contribution), additive);
        return;
    case KeyframedSegmentKind::eKnot: {
        T result;
        Rules::Interpolate(mKeyValues[segment.mLo], mKeyValues[segment.mLo + 1], segment.mU, result);
        RefreshIfNeeded();
        Rules::Store(output, result, ContributionOf(contribution), additive);
        return;
    }
    case KeyframedSegmentKind::eCurve: {
        const T& lo = mKeyValues[segment.mLo];
        const T& hi = mKeyValues[segment.mLo + 1];
        T before;
        T after;
        T result;
        Rules::Curve(OuterPoint(segment.mP0, lo, hi, before), lo, hi, OuterPoint(segment.mP3, hi, lo, after),
                     segment.mU, result);
        RefreshIfNeeded();
        Rules::Store(output, result, ContributionOf(contribution), additive);
        return;
    }
    }
}

template <typename T>
int32_t CompressedKeys<T>::LoadKeys(AnimationValueSerializeContext& context) {
    Release();
    if (context.mpStream == nullptr) {
        return MetaOpResult_Error;
    }
    MetaStream& stream = *context.mpStream;
    uint16_t count = 0;
    const int32_t counted = CompressedKeysCore::ReadKeyCount(stream, count);
    if (counted != MetaOpResult_Succeed || count == 0) {
        return counted;
    }
    const int32_t valueBytes = static_cast<int32_t>(count * sizeof(T));
    T* values = static_cast<T*>(kCompressedKeysInBlock<T> ? context.Allocate(valueBytes)
                                                          : CompressedKeysCore::AllocateHeap(valueBytes));
    auto* times = static_cast<float*>(context.Allocate(static_cast<int32_t>(count * sizeof(float))));
    auto* codes =
        static_cast<uint8_t*>(context.Allocate(static_cast<int32_t>(CompressedKeysCore::CodeBytes(count))));
    if (values == nullptr || times == nullptr || codes == nullptr) {
        if (!kCompressedKeysInBlock<T>) {
            CompressedKeysCore::FreeHeap(values);
        }
        return MetaOpResult_Failed;
    }
    for (uint32_t index = 0; index < count; ++index) {
        ::new (static_cast<void*>(values + index)) T(Rules::Default());
    }
    mKeyValues = values;
    mKeyTimes = times;
    mTangentBits = codes;
    mNumKeys = count;
    mOwnedArrays = kCompressedKeysInBlock<T> ? 0 : kOwnsValues;
    MetaClassDescription* description = GetMetaClassDescription<T>();
    bool sound = true;
    for (uint32_t index = 0; index < count && sound; ++index) {
        sound = CompressedKeysCore::ReadValue(stream, description, values + index) &&
                CompressedKeysCore::ReadTime(stream, times[index]);
    }
    if (!sound || !CompressedKeysCore::ReadCodes(stream, codes, count)) {
        Release();
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

template <typename T>
void CompressedKeys<T>::Release() {
    if (mKeyValues != nullptr) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (uint32_t index = 0; index < mNumKeys; ++index) {
                mKeyValues[index].~T();
            }
        }
        if ((mOwnedArrays & kOwnsValues) != 0) {
            CompressedKeysCore::FreeHeap(mKeyValues);
        }
    }
    if (mKeyTimes != nullptr && (mOwnedArrays & kOwnsTimes) != 0) {
        CompressedKeysCore::FreeHeap(mKeyTimes);
    }
    if (mTangentBits != nullptr && (mOwnedArrays & kOwnsCodes) != 0) {
        CompressedKeysCore::FreeHeap(mTangentBits);
    }
    mKeyValues = nullptr;
    mKeyTimes = nullptr;
    mTangentBits = nullptr;
    mNumKeys = 0;
    mOwnedArrays = 0;
}

template <typename T>
void CompressedKeys<T>::CopyKeysFrom(const CompressedKeys& other) {
    const uint32_t count = other.mNumKeys;
    T* values = other.mKeyValues;
    float* times = other.mKeyTimes;
    uint8_t* codes = other.mTangentBits;
    if (values != nullptr && (other.mOwnedArrays & kOwnsValues) != 0) {
        values = static_cast<T*>(CompressedKeysCore::AllocateHeap(count * sizeof(T)));
    }
    if (times != nullptr && (other.mOwnedArrays & kOwnsTimes) != 0) {
        times = static_cast<float*>(CompressedKeysCore::AllocateHeap(count * sizeof(float)));
    }
    if (codes != nullptr && (other.mOwnedArrays & kOwnsCodes) != 0) {
        codes = static_cast<uint8_t*>(CompressedKeysCore::AllocateHeap(CompressedKeysCore::CodeBytes(count)));
    }
    mOwnedArrays = other.mOwnedArrays;
    if ((other.mKeyValues != nullptr && values == nullptr) ||
        (other.mKeyTimes != nullptr && times == nullptr) ||
        (other.mTangentBits != nullptr && codes == nullptr)) {
        mKeyValues = values == other.mKeyValues ? nullptr : values;
        mKeyTimes = times == other.mKeyTimes ? nullptr : times;
        mTangentBits = codes == other.mTangentBits ? nullptr : codes;
        Release(); // frees what was had; the copy has no keys
        return;
    }
    if (values != other.mKeyValues) {
        for (uint32_t index = 0; index < count; ++index) {
            ::new (static_cast<void*>(values + index)) T(other.mKeyValues[index]);
        }
    }
    if (times != other.mKeyTimes) {
        std::memcpy(times, other.mKeyTimes, count * sizeof(float));
    }
    if (codes != other.mTangentBits) {
        std::memcpy(codes, other.mTangentBits, CompressedKeysCore::CodeBytes(count));
    }
    mKeyValues = values;
    mKeyTimes = times;
    mTangentBits = codes;
    mNumKeys = static_cast<uint16_t>(count);
}

ENGINE_TEMPLATE_TYPE_NAME(CompressedKeys);

// Every value type of animation data: the one list, X(type) each. These keys are instantiated
// once, in CompressedKeys.cpp, with their descriptions; files that use them link to those
// instead of compiling them again.
#define ENGINE_COMPRESSED_KEY_VALUE_TYPES(X)                                                                 \
    X(LocationInfo)                                                                                          \
    X(bool)                                                                                                  \
    X(Color)                                                                                                 \
    X(float)                                                                                                 \
    X(Handle<PropertySet>)                                                                                   \
    X(int32_t)                                                                                               \
    X(PhonemeKey)                                                                                            \
    X(Quaternion)                                                                                            \
    X(ScriptEnum)                                                                                            \
    X(SoundEventName<0>)                                                                                     \
    X(SoundEventName<2>)                                                                                     \
    X(SoundEventName<1>)                                                                                     \
    X(String)                                                                                                \
    X(Symbol)                                                                                                \
    X(K4PositionSample)                                                                                      \
    X(K4NormalSample)                                                                                        \
    X(Transform)                                                                                             \
    X(uint64_t)                                                                                              \
    X(Vector2)                                                                                               \
    X(Vector3)                                                                                               \
    X(Vector4)                                                                                               \
    X(Polar)                                                                                                 \
    X(CompressedPathInfoKey)

#define ENGINE_COMPRESSED_KEYS_EXTERN(T)                                                                     \
    extern template class CompressedKeys<T>;                                                                 \
    extern template MetaClassDescription* GetMetaClassDescription<CompressedKeys<T>>();
ENGINE_COMPRESSED_KEY_VALUE_TYPES(ENGINE_COMPRESSED_KEYS_EXTERN)
#undef ENGINE_COMPRESSED_KEYS_EXTERN

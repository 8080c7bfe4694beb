// KeyframedValue<T>: an animated value given by keys. Each key (Sample) holds a time, a tangent
// mode and a value of type T; between keys the value is held, interpolated in a straight line or
// taken from a curve through four keys, as the tangent modes of the two keys around the time
// say. One template serves every value type: the search, the choice of segment, the key
// preparation and the reading of the stored form are compiled once (KeyframedValueCore.h), and
// the arithmetic on values is AnimatedValueTraits<T>.
//
// Bases, in this order: KeyframedValueInterface (first, so a pointer to the value is also its
// key-access interface), WeakPointerID, AnimatedValueInterface<T> (the name and flags). Members:
// mSamples (the keys, in ascending time order: evaluation relies on it and nothing sorts them but
// AddKey), mMinVal and mMaxVal (kept and stored, never read by evaluation).
//
// Layout: what every evaluation reads comes together, in 48 bytes: the flags end the last base,
// the remembered key index fills the 4 bytes after them, and the key array's size and pointer
// follow. Evaluating a thousand curves a frame (a chore's control curves), a value then costs
// one or two cache lines instead of two or three. Memory order is not stored order: the
// description lists the members in their stored order whatever their place.
//
// Evaluation changes nothing in the value but the remembered key index (the pair of keys the last
// evaluation used, tried first by the next one; it only spares the search, never changes an
// answer for keys in time order) and allocates nothing for plain value types. A copy
// or clone has its own keys (handle and vertex-sample values share their referents, one more
// reference each) and no weak-pointer slot of its own until one is taken: weak pointers to the
// source keep seeing the source only.
//
// Stored form (the default member walk of the description below): a block for
// "Baseclass_AnimatedValueInterface<T>" holding a block for the name and flags, nothing for
// "Baseclass_KeyframedValueInterface", mMinVal and mMaxVal (each in a block unless T is stored
// without one), and a block for mSamples: the key count, then per key mTime, the interpolation
// byte ('1' or '0'), mTangentMode and mValue (framed as the bounds). The member names and their
// order make the class version streams record; the first member's name is literally
// "Baseclass_AnimatedValueInterface<T>" for every T.
//
// Threads: changes one thread at a time per value, and keys must not change while the value is
// evaluated. Evaluations of one value on several threads at once are safe: the remembered key
// index is read and written atomically and checked before it is used.
#pragma once

#include "Animation/AnimatedValueInterface.h"
#include "Animation/AnimatedValueTraits.h"
#include "Animation/KeyframedValueCore.h"
#include "Animation/KeyframedValueInterface.h"
#include "Containers/Templates/DCArray.h"
#include "Core/WeakPtr.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace KeyframedValueDetail {

// The named values of the tangent-mode member.
inline constexpr MetaEnumValue kTangentModeNames[] = {
    {"eTangentUnknown", eTangentUnknown}, {"eTangentStepped", eTangentStepped},
    {"eTangentKnot", eTangentKnot},       {"eTangentSmooth", eTangentSmooth},
    {"eTangentFlat", eTangentFlat},
};

// The record of the first member of KeyframedValue<T>'s description, one per T.
template <typename Owner>
constinit MetaMemberDescription gTypedBaseRecord{};

// Orders keys by time; a time that is not a number sorts after every number, so the order is a
// strict weak ordering whatever the keys hold.
inline bool EarlierKey(float a, float b) {
    const bool aIsNumber = a == a;
    const bool bIsNumber = b == b;
    if (aIsNumber != bIsNumber) {
        return aIsNumber;
    }
    return aIsNumber && a < b;
}

} // namespace KeyframedValueDetail

template <typename T>
class KeyframedValue : public KeyframedValueInterface,
                       public WeakPointerID,
                       public AnimatedValueInterface<T> {
public:
    using Traits = AnimatedValueTraits<T>;

    struct Sample : KeyframedSampleHeader {
        ENGINE_NESTED_TYPE_NAME(KeyframedValue, Sample);

        T mValue = Traits::Default();

        // Members in stored order; mRecipTimeToNextSample is derived and never stored.
        static void DescribeMeta(MetaClassBuilder<Sample>& meta) {
            meta.DefaultObjectFunctions().template Member<&Sample::mTime>("mTime");
            meta.template Member<&Sample::mbInterpolateToNextKey>("mbInterpolateToNextKey",
                                                                  MetaMemberFlag_SkipObjectState);
            EnumMember<&Sample::mTangentMode>(meta, "mTangentMode", KeyframedValueDetail::kTangentModeNames);
            meta.template Member<&Sample::mValue>("mValue").template Member<&Sample::mRecipTimeToNextSample>(
                "mRecipTimeToNextSample",
                MetaMemberFlag_NotSerialized | MetaMemberFlag_DialogMember | MetaMemberFlag_SkipObjectState);
        }
    };

    KeyframedValue() : mMinVal(Traits::Default()), mMaxVal(Traits::Default()) {}
    KeyframedValue(const KeyframedValue& other)
        : KeyframedValueInterface(other), WeakPointerID(other), AnimatedValueInterface<T>(other),
          mSamples(other.mSamples), mMinVal(other.mMinVal), mMaxVal(other.mMaxVal) {}
    // The target keeps its own weak-pointer slot.
    KeyframedValue& operator=(const KeyframedValue& other) {
        if (this != &other) {
            this->mName = other.mName;
            this->mFlags = other.mFlags;
            mMinVal = other.mMinVal;
            mMaxVal = other.mMaxVal;
            mSamples = other.mSamples;
        }
        return *this;
    }
    ~KeyframedValue() override = default;

    // --- AnimationValueInterfaceBase ---
    // A new KeyframedValue<T> (also for subclasses) with the name, flags, bounds and keys; null
    // when memory runs out.
    AnimationValueInterfaceBase* Clone() override {
        auto* copy = new KeyframedValue();
        if (copy == nullptr) {
            return nullptr;
        }
        *copy = *this;
        if (copy->mSamples.GetSize() != mSamples.GetSize()) {
            delete copy;
            return nullptr;
        }
        return static_cast<AnimatedValueInterface<T>*>(copy);
    }
    float GetMinTime() override { return mSamples.IsEmpty() ? 1000000.0f : mSamples[0].mTime; }
    float GetMaxTime() override { return mSamples.IsEmpty() ? 0.0f : mSamples[mSamples.GetSize() - 1].mTime; }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<T>(); }

    void ComputeValue(void* out, PlaybackController*, float time, const float* contribution) override {
        ComputedValue<T>& output = *static_cast<ComputedValue<T>*>(out);
        const float c = contribution != nullptr ? *contribution : 0.0f;
        const bool additive = this->IsAdditive();
        T storage;
        const T* result = Evaluate(time, storage);
        this->RefreshIfNeeded();
        if (result == nullptr) {
            Traits::Store(output, Traits::Empty(), 0.0f, additive);
        } else {
            Traits::Store(output, *result, c, additive);
        }
    }

    // What ComputeValue puts into the output's mValue at time for a full contribution: the keys'
    // value there (the type's empty value without keys), or the output's initial value for an
    // additive value (whose result goes to mAdditiveValue). For callers that read only that
    // (a chore's control curves, a thousand a frame): inline, without the output record.
    __attribute__((always_inline)) T ValueAt(float time) {
        // The common curve has neither flag and stays between its remembered pair of straight
        // keys: that case is worked out inline, anything else out of line.
        constexpr uint32_t kFlagged = AnimationValueInterfaceBase::eValueFlag_NeedsRefresh |
                                      AnimationValueInterfaceBase::eValueFlag_Additive;
        if ((this->mFlags & kFlagged) == 0) [[likely]] {
            T value;
            if (StraightPairValue(time, value)) [[likely]] {
                return value;
            }
        }
        return ValueAtSearched(time);
    }

    void ComputeDerivativeValue(void* out, PlaybackController*, float time,
                                const float* contribution) override {
        ComputedValue<T>& output = *static_cast<ComputedValue<T>*>(out);
        const float c = contribution != nullptr ? *contribution : 0.0f;
        const bool additive = this->IsAdditive();
        const KeyframedSegment segment = KeyframedValueCore::LocateDerivative(Keys(), time);
        const T* a = segment.mKind == KeyframedSegmentKind::eEmpty ? nullptr : &mSamples[segment.mLo].mValue;
        T result;
        switch (segment.mKind) {
        case KeyframedSegmentKind::eKnot:
            Traits::KnotRate(*a, mSamples[segment.mLo + 1].mValue,
                             mSamples[segment.mLo].mRecipTimeToNextSample, segment.mU, result);
            break;
        case KeyframedSegmentKind::eCurve: {
            const T& b = mSamples[segment.mLo + 1].mValue;
            T before;
            T after;
            Traits::CurveRate(OuterPoint(segment.mP0, *a, b, before), *a, b,
                              OuterPoint(segment.mP3, b, *a, after), segment.mU, result);
            break;
        }
        default:
            this->RefreshIfNeeded();
            Traits::Store(output, Traits::Empty(), 0.0f, additive);
            return;
        }
        this->RefreshIfNeeded();
        Traits::Store(output, result, c, additive);
    }

    bool HasAtMostOneKey() override { return mSamples.GetSize() < 2; }
    bool HasNoKeys() override { return mSamples.IsEmpty(); }
    int32_t GetKeyData(float* times, int32_t* modes, void* values) override {
        const int32_t count = mSamples.GetSize();
        for (int32_t index = 0; index < count; ++index) {
            const Sample& key = mSamples[index];
            if (times != nullptr) {
                times[index] = key.mTime;
            }
            if (modes != nullptr) {
                modes[index] = key.mTangentMode;
            }
            if (values != nullptr) {
                ::new (static_cast<void*>(static_cast<T*>(values) + index)) T(key.mValue);
            }
        }
        return count;
    }
    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<KeyframedValue>();
    }
    void* GetMetaObjectPointer() override { return static_cast<KeyframedValue*>(this); }

    // --- KeyframedValueInterface ---
    Symbol& GetName(Symbol& name) override {
        name = this->mName;
        return name;
    }
    int32_t GetNumKeys() override { return mSamples.GetSize(); }
    void* GetKey(int32_t index) override { return mSamples.At(index); }
    MetaClassDescription* GetSampleClassDescription() override { return GetMetaClassDescription<Sample>(); }
    void* GetKeyValue(int32_t index) override {
        Sample* key = mSamples.At(index);
        return key != nullptr ? &key->mValue : nullptr;
    }
    bool TestFlags(uint32_t mask) override { return (this->mFlags & mask) != 0; }
    void SetFlags(uint32_t mask) override { this->mFlags |= mask; }
    void ClearFlags(uint32_t mask) override { this->mFlags &= ~mask; }
    int32_t GetValueKind() override { return static_cast<int8_t>(this->mFlags >> kValueKindShift); }
    void PrepareKeys() override {
        KeyframedValueCore::PrepareKeys(reinterpret_cast<uint8_t*>(mSamples.Data()), mSamples.GetSize(),
                                        sizeof(Sample), Traits::kTangentRule);
    }

    // Appends a key (interpolating to the next; tangent mode 0 stands for eTangentKnot), sorts
    // the keys by time and prepares them. Nothing is added when the keys cannot grow.
    void AddKey(float time, const T& value, int32_t tangentMode) {
        Sample key;
        key.mTime = time;
        key.mbInterpolateToNextKey = true;
        key.mTangentMode = tangentMode == eTangentUnknown ? eTangentKnot : tangentMode;
        key.mValue = value;
        if (mSamples.Push(key) == nullptr) {
            return;
        }
        std::sort(mSamples.begin(), mSamples.end(), [](const Sample& left, const Sample& right) {
            return KeyframedValueDetail::EarlierKey(left.mTime, right.mTime);
        });
        PrepareKeys();
    }

    // The Serialize operation (74) of every KeyframedValue<T> (KeyframedValueCore::Serialize).
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
        if (object == nullptr || userData == nullptr) {
            return MetaOpResult_Error;
        }
        KeyframedValue& value = *static_cast<KeyframedValue*>(object);
        KeyframedValueCore::SerializeParts parts;
        parts.mpBase = static_cast<AnimationValueInterfaceBase*>(&value);
        parts.mpMinVal = &value.mMinVal;
        parts.mpMaxVal = &value.mMaxVal;
        parts.mpSamples = &value.mSamples;
        parts.mpValueDescription = GetMetaClassDescription<T>();
        parts.mValueOffset = static_cast<uint32_t>(MetaDetail::MemberOffset<Sample, &Sample::mValue>());
        parts.mRule = Traits::kTangentRule;
        return KeyframedValueCore::Serialize(object, description, member, *static_cast<MetaStream*>(userData),
                                             parts);
    }

    static void DescribeMeta(MetaClassBuilder<KeyframedValue>& meta) {
        meta.DefaultObjectFunctions()
            .template MemberAt<AnimatedValueInterface<T>>(
                KeyframedValueDetail::gTypedBaseRecord<KeyframedValue>, "Baseclass_AnimatedValueInterface<T>",
                MetaDetail::BaseOffset<KeyframedValue, AnimatedValueInterface<T>>(), MetaMemberFlag_BaseClass)
            .template Base<KeyframedValueInterface>()
            .template Member<&KeyframedValue::mMinVal>("mMinVal")
            .template Member<&KeyframedValue::mMaxVal>("mMaxVal")
            .template Member<&KeyframedValue::mSamples>("mSamples")
            .template Operation<MetaOperation_Serialize, &KeyframedValue::MetaOp_Serialize>();
    }

    KeyframedKeys Keys() const {
        return {reinterpret_cast<const uint8_t*>(mSamples.Data()), mSamples.GetSize(), sizeof(Sample)};
    }

    // The address of the keys the next evaluation most likely reads (the remembered lower key),
    // for callers that prefetch them ahead of a batch of evaluations: only an address, worked out
    // without reading the key count, so it may lie outside the keys (when the index is stale or
    // there are none). Never read through it.
    uintptr_t RememberedKeysAddress() const {
        const uint32_t remembered = static_cast<uint32_t>(
            std::atomic_ref<const int32_t>(mLastLowerKey).load(std::memory_order_relaxed));
        return reinterpret_cast<uintptr_t>(mSamples.Data()) + uintptr_t{remembered} * sizeof(Sample);
    }

private:
    // The lower key of the segment ComputeValue used last (KeyframedValueCore::TryLowerKeyGuess);
    // any value is safe. Not copied: a copy starts from key 0. First of the members, right after
    // the flags (see Layout above).
    int32_t mLastLowerKey = 0;

public:
    DCArray<Sample> mSamples;
    T mMinVal;
    T mMaxVal;

private:
    // The value at time before the contribution and additive rules: a key's value, or storage
    // holding the value worked out between keys; null without keys. Remembers the keys used.
    __attribute__((always_inline)) const T* Evaluate(float time, T& storage) {
        if (StraightPairValue(time, storage)) [[likely]] {
            return &storage;
        }
        return EvaluateSearched(time, storage);
    }

    // A playing clock mostly stays between the remembered pair of keys, and most curves are
    // straight lines: that case is worked out from the two keys alone, exactly as
    // EvaluateSearched would (the same test of the pair, the same segment and sums), without
    // building a segment record. True, with the value in out, in that case; false (out
    // untouched) in any other, which is searched.
    __attribute__((always_inline)) bool StraightPairValue(float time, T& out) const {
        if constexpr (Traits::kAlwaysStepped) {
            return false;
        } else {
            const int32_t guess =
                std::atomic_ref<const int32_t>(mLastLowerKey).load(std::memory_order_relaxed);
            // guess in [0, count - 2]: as unsigned 64-bit values, a negative guess is 2^31 or more,
            // above any count, and guess + 1 cannot wrap.
            if (uint64_t{static_cast<uint32_t>(guess)} + 1 >=
                uint64_t{static_cast<uint32_t>(mSamples.GetSize())}) {
                return false;
            }
            const Sample& a = mSamples.Data()[guess];
            const Sample& b = mSamples.Data()[guess + 1];
            if (time < b.mTime && a.mTime <= time && a.mTangentMode == eTangentKnot &&
                (b.mTangentMode == eTangentKnot || b.mTangentMode == eTangentStepped)) [[likely]] {
                Traits::Interpolate(a.mValue, b.mValue, (time - a.mTime) * a.mRecipTimeToNextSample, out);
                return true;
            }
            return false;
        }
    }

    // ValueAt past its inline case.
    __attribute__((noinline)) T ValueAtSearched(float time) {
        const bool additive = this->IsAdditive();
        T storage;
        const T* result = Evaluate(time, storage);
        this->RefreshIfNeeded();
        if (additive) {
            return ComputedValueInit<T>::Value();
        }
        return result != nullptr ? *result : Traits::Empty();
    }

    // Evaluate past the remembered straight pair: the segment is searched (from the guess) and
    // the keys used are remembered. Out of line, so that a caller inlining Evaluate into a loop
    // keeps only the common case there.
    __attribute__((noinline)) const T* EvaluateSearched(float time, T& storage) {
        std::atomic_ref<int32_t> remembered(mLastLowerKey);
        const int32_t guess = remembered.load(std::memory_order_relaxed);
        int32_t lower = guess;
        const KeyframedSegment segment =
            KeyframedValueCore::LocateValue(Keys(), time, Traits::kAlwaysStepped, &lower);
        if (lower != guess) {
            remembered.store(lower, std::memory_order_relaxed);
        }
        switch (segment.mKind) {
        case KeyframedSegmentKind::eEmpty:
            return nullptr;
        case KeyframedSegmentKind::eHold:
        case KeyframedSegmentKind::eStepped:
            return &mSamples[segment.mLo].mValue;
        case KeyframedSegmentKind::eKnot:
            Traits::Interpolate(mSamples[segment.mLo].mValue, mSamples[segment.mLo + 1].mValue, segment.mU,
                                storage);
            return &storage;
        case KeyframedSegmentKind::eCurve: {
            const T& a = mSamples[segment.mLo].mValue;
            const T& b = mSamples[segment.mLo + 1].mValue;
            T before;
            T after;
            Traits::Curve(OuterPoint(segment.mP0, a, b, before), a, b, OuterPoint(segment.mP3, b, a, after),
                          segment.mU, storage);
            return &storage;
        }
        }
        return nullptr;
    }

    // The key at index, or the reflection of farKey through nearKey built in storage.
    const T& OuterPoint(int32_t index, const T& nearKey, const T& farKey, T& storage) const {
        if (index != kKeyframedExtrapolate) {
            return mSamples[index].mValue;
        }
        Traits::Extrapolate(nearKey, farKey, storage);
        return storage;
    }
};

ENGINE_TEMPLATE_TYPE_NAME(KeyframedValue);

// The type-independent part of keyframed values.
#include "Animation/KeyframedValueCore.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "Containers/Templates/DCArray.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"

namespace {

// Intervals at or below this give a reciprocal of 0: the segment evaluates at its start.
constexpr float kMinKeyInterval = 1e-4f;
// The fewest bytes a stored key takes: time, interpolation byte, tangent mode.
constexpr uint64_t kMinStoredKeyBytes = 9;

// The index is widened to size_t before the multiplication, so the byte offset cannot overflow 32
// bits. The cast relies on the header sitting at the very start of each key.
KeyframedSampleHeader& HeaderAt(uint8_t* first, int32_t index, uint32_t stride) {
    return *reinterpret_cast<KeyframedSampleHeader*>(first + static_cast<size_t>(index) * stride);
}

// A negative interval, or one that is not a number, fails the comparison and gives 0 as well, so
// keys out of order never produce a negative reciprocal. Times 1.0 and 1.5 give 2.0; two keys both
// at 2.0 give 0.
float ReciprocalOf(float from, float to) {
    const float interval = to - from;
    return interval > kMinKeyInterval ? 1.0f / interval : 0.0f;
}

// Opens a block for its scope; ok() says whether the stored length was sound.
class BlockScope {
public:
    explicit BlockScope(MetaStream& stream, bool open = true) : mStream(stream), mbOpen(open) {
        mbOk = !mbOpen || mStream.BeginBlock();
    }
    // EndBlock runs even when BeginBlock reported failure, so every early return in the readers
    // leaves the calls paired.
    ~BlockScope() {
        if (mbOpen) {
            mStream.EndBlock();
        }
    }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;
    bool ok() const { return mbOk; }

private:
    MetaStream& mStream;
    bool mbOpen;
    bool mbOk;
};

bool IsUnblocked(const MetaClassDescription* description) {
    return (description->GetFlags() & MetaFlag_NoBlock) != 0;
}

// One value of the key type, framed as the stored form frames it.
int32_t ReadValue(MetaStream& stream, MetaClassDescription* description, void* value) {
    BlockScope block(stream, !IsUnblocked(description));
    if (!block.ok()) {
        return MetaOpResult_Error;
    }
    MetaOperation serialize =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    // A type without a Serialize operation of its own is read by the default one.
    if (serialize == nullptr) {
        serialize = &Meta::DefaultSerialize;
    }
    return serialize(value, description, nullptr, &stream);
}

// The fast read of the current stored form; see Serialize.
int32_t ReadCurrentForm(MetaStream& stream, const KeyframedValueCore::SerializeParts& parts) {
    // Only an error that appears during this read counts as damage. If one was recorded
    // beforehand, damaged() stays false and the checks on each read's result decide alone.
    const bool hadReadError = stream.HasReadError();
    auto damaged = [&] { return !hadReadError && stream.HasReadError(); };

    {
        // Two nested blocks frame the name and flags. They close in reverse order at the end of
        // this scope, before the bounds are read.
        BlockScope typed(stream);
        BlockScope base(stream);
        if (!typed.ok() || !base.ok()) {
            return MetaOpResult_Error;
        }
        Symbol name;
        uint32_t flags = 0;
        stream.SerializeSymbol(&name); // false at the top level, where names have no text
        if (stream.SerializeUInt32(&flags) != sizeof(flags) || damaged()) {
            return MetaOpResult_Error;
        }
        // Assigned only once both have been read, so a failure above leaves the old name and flags
        // in place.
        parts.mpBase->mName = name;
        parts.mpBase->mFlags = flags;
    }
    for (void* bound : {parts.mpMinVal, parts.mpMaxVal}) {
        const int32_t result = ReadValue(stream, parts.mpValueDescription, bound);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        if (damaged()) {
            return MetaOpResult_Error;
        }
    }

    // Stays open until the function returns, since it frames the count and all the keys.
    BlockScope samplesBlock(stream);
    int32_t count = 0;
    if (!samplesBlock.ok() || stream.SerializeInt(&count) != sizeof(count) || damaged()) {
        return MetaOpResult_Error;
    }
    if (count <= 0) {
        return MetaOpResult_Succeed; // the keys stay as they were
    }
    // Dividing the bytes left avoids the overflow that multiplying the count could cause. With 95
    // bytes left at most 10 keys are accepted, so a count of 11 fails before any storage is
    // requested.
    if (static_cast<uint64_t>(count) > stream.GetBytesLeft() / kMinStoredKeyBytes) {
        return MetaOpResult_Error; // a count the stream cannot hold
    }
    DCArrayBase& samples = *parts.mpSamples;
    // Room first: when it cannot be had the keys held stay.
    if (samples.GetCapacity() < count && !samples.AdjustCapacity(count - samples.GetCapacity())) {
        return MetaOpResult_Failed;
    }
    // From here the old keys are gone. A later failure leaves the keys appended so far, including
    // the one being read, which may be only partly filled.
    samples.Truncate(0);
    // Points into the array's storage across appends, which is why room for all the keys is
    // reserved before the loop.
    KeyframedSampleHeader* previous = nullptr;
    for (int32_t index = 0; index < count; ++index) {
        auto* key = static_cast<uint8_t*>(samples.AppendDefault());
        if (key == nullptr) {
            return MetaOpResult_Failed;
        }
        KeyframedSampleHeader& header = *reinterpret_cast<KeyframedSampleHeader*>(key);
        if (stream.SerializeFloat(&header.mTime) != sizeof(float) ||
            stream.SerializeBool(&header.mbInterpolateToNextKey) == 0 ||
            stream.SerializeInt(&header.mTangentMode) != sizeof(int32_t) || damaged()) {
            return MetaOpResult_Error;
        }
        const int32_t result = ReadValue(stream, parts.mpValueDescription, key + parts.mValueOffset);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        if (damaged()) {
            return MetaOpResult_Error;
        }
        // A key's reciprocal needs the time of the key after it, so it is filled in one pass late.
        // Times 0, 0.5 and 2.5 end with 2.0, 0.5 and 1.0.
        if (previous != nullptr) {
            previous->mRecipTimeToNextSample = ReciprocalOf(previous->mTime, header.mTime);
        }
        header.mRecipTimeToNextSample = 1.0f;
        previous = &header;
    }
    return MetaOpResult_Succeed;
}

} // namespace

namespace KeyframedValueCore {

KeyframedSegment LocateDerivative(const KeyframedKeys& keys, float time) {
    KeyframedSegment segment;
    // The negated comparison also turns away a time that is not a number. A time equal to the last
    // key's passes.
    if (keys.mCount < 2 || !(time >= keys.At(0).mTime) || time > keys.At(keys.mCount - 1).mTime) {
        return segment;
    }
    // The search never returns the last key, so lo + 1 is always valid. For keys at 0, 1 and 3 and
    // time 3, lo is 1 and mU is (3 - 1) x 0.5 = 1.
    const int32_t lo = FindLowerKey(keys, time);
    const KeyframedSampleHeader& a = keys.At(lo);
    segment.mLo = lo;
    segment.mU = (time - a.mTime) * a.mRecipTimeToNextSample;
    // Stricter than LocateValue: a knot followed by a stepped key is a straight line for values
    // but goes to the curve branch here.
    if (a.mTangentMode == eTangentKnot && keys.At(lo + 1).mTangentMode == eTangentKnot) {
        segment.mKind = KeyframedSegmentKind::eKnot;
    } else if (a.mTangentMode == eTangentStepped) {
        segment.mKind = KeyframedSegmentKind::eStepped;
    } else {
        segment.mKind = KeyframedSegmentKind::eCurve;
        ChooseOuterKeys(keys, lo, segment);
    }
    return segment;
}

void ComputeReciprocals(uint8_t* first, int32_t count, uint32_t stride) {
    if (count <= 0) {
        return;
    }
    // Stops one short because each step reads the following key; a single key skips the loop and
    // only gets the final 1.0.
    for (int32_t index = 0; index + 1 < count; ++index) {
        KeyframedSampleHeader& key = HeaderAt(first, index, stride);
        key.mRecipTimeToNextSample = ReciprocalOf(key.mTime, HeaderAt(first, index + 1, stride).mTime);
    }
    HeaderAt(first, count - 1, stride).mRecipTimeToNextSample = 1.0f;
}

void PrepareKeys(uint8_t* first, int32_t count, uint32_t stride, KeyframedTangentRule rule) {
    if (count <= 0) {
        return;
    }
    ComputeReciprocals(first, count, stride);
    for (int32_t index = 0; index < count; ++index) {
        KeyframedSampleHeader& key = HeaderAt(first, index, stride);
        // This rule overrides modes already set; the other two touch only eTangentUnknown, so
        // running them again changes nothing.
        if (rule == KeyframedTangentRule::eAllStepped) {
            key.mTangentMode = eTangentStepped;
        } else if (key.mTangentMode == eTangentUnknown) {
            const bool knot = rule == KeyframedTangentRule::eByInterpolateFlag && key.mbInterpolateToNextKey;
            key.mTangentMode = knot ? eTangentKnot : eTangentStepped;
        }
    }
}

int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                  MetaStream& stream, const SerializeParts& parts) {
    const int32_t mode = stream.GetMode();
    // Every mode other than reading takes the default walk and leaves the keys unprepared.
    if (mode != MetaStream::eMetaStream_Read) {
        return Meta::DefaultSerialize(object, description, member, &stream);
    }
    const MetaVersionInfo* stored = stream.FindVersionInfoMatching(description);
    const bool current =
        stored != nullptr &&
        stored->mVersionCrc == MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc;
    DCArrayBase& samples = *parts.mpSamples;
    int32_t result;
    if (current) {
        // The pass after this read matters when it stops early: if a key's value fails to read,
        // the key before it still holds the provisional 1.0. Tangent modes are not settled on this
        // path, so a stored eTangentUnknown remains a curve.
        result = ReadCurrentForm(stream, parts);
        // Whatever was read, the reciprocals match the keys held.
        ComputeReciprocals(static_cast<uint8_t*>(samples.GetStorage()), samples.GetSize(),
                           samples.GetElementOps().mSize);
    } else {
        result = Meta::DefaultSerialize(object, description, member, &stream);
        // Runs even when the walk failed, on whatever keys the array then holds; the result
        // returned is still the walk's.
        PrepareKeys(static_cast<uint8_t*>(samples.GetStorage()), samples.GetSize(),
                    samples.GetElementOps().mSize, parts.mRule);
    }
    return result;
}

} // namespace KeyframedValueCore

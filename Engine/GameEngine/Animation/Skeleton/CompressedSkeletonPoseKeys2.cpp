/*
 * Plays back a skeleton pose stream whose key data is a list of 32-bit events, each handing one
 * quantised value to one bone's translation or rotation channel. A block is accepted only if
 * Validate passes, through SetData or SerializeSelf; Evaluate then binds a CSPK2Context to the
 * block and skeleton, runs the events due by the requested time, and blends the two keys each
 * channel holds into the pose. Cursors, decoded values and keys live in the context, so evaluation
 * leaves the block untouched. Deltas build on the key before them, so time can only run forward;
 * going back replays the stream from its start.
 */
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"

#include "Core/LittleEndian.h"
#include "Core/Math/Float4.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/ControllerValueContext.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Dequantisation multipliers: 1 / (2^n - 1) for the 20/22-bit absolute and 10/11-bit delta
// fields, sqrt(2) / (2^n - 1) for absolute rotation components (offset by -sqrt(1/2)), and
// 1 / 65535 for event times.
constexpr float kCspk2AbsoluteX = 9.536752e-7f;
constexpr float kCspk2AbsoluteYZ = 2.3841864e-7f;
constexpr float kCspk2RotationX = 1.3487004e-6f;
constexpr float kCspk2RotationYZ = 3.3717487e-7f;
constexpr float kCspk2RotationOffset = 0.70710677f;
constexpr float kCspk2DeltaX = 0.0009775171f;
constexpr float kCspk2DeltaYZ = 0.0004885198f;
constexpr float kCspk2TimeStep = 1.5259022e-5f;
constexpr float kCspk2ZeroLengthSquared = 1e-20f;
// Marks a channel that has no key yet. It has to stay below any real event time, so that the first
// event of a channel is due at once; event times are a fraction of the duration and so not
// negative while the duration is not.
constexpr float kCspk2NoKey = -1.0f;

// The byte size of a value block of each kind (absolute translation, delta translation,
// absolute rotation, delta rotation).
constexpr uint64_t kCspk2BlockBytes[4] = {32, 16, 32, 16};

// Offsets of the vectors of a group's key record (four floats each).
enum Cspk2KeyVector : int32_t {
    // Each entry counts vectors, so it is multiplied by 4 to get a float offset, and the lane is
    // added to reach one bone. The last vector used is eR1 + 3 = 17, so a record needs at least 18
    // x 4 = 72 floats.
    eT0Time = 0,
    eT0 = 1, // x, y, z
    eT1Time = 4,
    eT1 = 5,
    eR0Time = 8,
    eR0 = 9, // x, y, z, w
    eR1Time = 13,
    eR1 = 14,
};

inline uint32_t Cspk2U32(const uint8_t* data, uint64_t offset) {
    return LoadLittleEndian32(data + offset);
}

uint64_t Cspk2U64(const uint8_t* data, uint64_t offset) {
    return LoadLittleEndian64(data + offset);
}

float Cspk2F32(const uint8_t* data, uint64_t offset) {
    const uint32_t bits = Cspk2U32(data, offset);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

Vector3 Cspk2Vector(const uint8_t* data, uint64_t offset) {
    return {Cspk2F32(data, offset), Cspk2F32(data, offset + 4), Cspk2F32(data, offset + 8)};
}

// The kind of an event: 0 absolute translation, 1 delta translation, 2 absolute rotation, 3
// delta rotation.
int32_t Cspk2EventKind(uint32_t event) {
    // Bit 30 picks rotation over translation and bit 31 picks delta over absolute. With only bit
    // 31 set the result is 0 x 2 + 1 = 1, a delta translation; with only bit 30 set it is 2, an
    // absolute rotation.
    return static_cast<int32_t>(((event >> 30) & 1u) * 2 + (event >> 31));
}

// The offsets of a block's tables; valid only for a block that passed Validate.
struct Cspk2Layout {
    uint32_t mBones = 0;
    uint32_t mGroups = 0;
    uint64_t mValues = 0;
    uint64_t mValueBytes = 0;
    uint64_t mNames = 0;
    uint64_t mEvents = 0;
    uint64_t mEnd = 0;

    // False when a table would pass size or the event area is not whole words.
    bool Read(const uint8_t* data, uint32_t size) {
        if (data == nullptr || size < CompressedSkeletonPoseKeys2::kHeaderBytes) {
            return false;
        }
        // The bone count is a 16-bit little-endian number and need not be a multiple of 4. Five
        // bones give (5 + 3) / 4 = 2 groups, whose last three lanes have no bone.
        mBones = static_cast<uint32_t>(data[76]) | (static_cast<uint32_t>(data[77]) << 8);
        mGroups = (mBones + 3) / 4;
        mValueBytes = Cspk2U64(data, 80);
        mValues = CompressedSkeletonPoseKeys2::kHeaderBytes;
        mEnd = size;
        // P is bounded by the block before any sum is formed, so none overflows.
        if (mValueBytes > mEnd - mValues) {
            return false;
        }
        // The tables follow each other without padding: values, then 8 bytes per bone name, then
        // events up to the end of the block. With 64 value bytes and 5 bones, the names start 64
        // bytes after the header and the events 104 bytes after it.
        mNames = mValues + mValueBytes;
        if (static_cast<uint64_t>(mBones) * 8 > mEnd - mNames) {
            return false;
        }
        mEvents = mNames + static_cast<uint64_t>(mBones) * 8;
        // The event loops step by 4 and test only that the cursor is below the end, so a partial
        // last word would be read past the block. An empty event area is accepted.
        return (mEnd - mEvents) % 4 == 0;
    }
};

} // namespace

// --- CSPK2Context ---

void CSPK2Context::DescribeMeta(MetaClassBuilder<CSPK2Context>& meta) {
    meta.DefaultObjectFunctions().Flags(MetaFlag_NotSerialized);
}

// --- CompressedSkeletonPoseKeys2 ---

CompressedSkeletonPoseKeys2::CompressedSkeletonPoseKeys2() {
    mName = Symbol("SkeletonPose");
    SetValueKind(kValueKind);
}

CompressedSkeletonPoseKeys2::~CompressedSkeletonPoseKeys2() {
    Clear();
}

uint64_t CompressedSkeletonPoseKeys2::NextDataSerial() {
    // Values load on worker threads too.
    static std::atomic<uint64_t> sNext{1};
    // Relaxed order is enough because only the uniqueness of the number matters; it publishes no
    // other data.
    return sNext.fetch_add(1, std::memory_order_relaxed);
}

void CompressedSkeletonPoseKeys2::Clear() {
    if (!mbBorrowed && mpData != nullptr) {
        EngineHeap::Free(mpData);
    }
    mpData = nullptr;
    mSize = 0;
    mbBorrowed = false;
    // The new serial makes each context bound to the former block rebind before it decodes again,
    // even if the next block lands at the same address.
    mDataSerial = NextDataSerial();
}

void CompressedSkeletonPoseKeys2::DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseKeys2>& meta) {
    meta.DefaultObjectFunctions().Base<AnimationValueInterfaceBase>();
}

MetaClassDescription* CompressedSkeletonPoseKeys2::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedSkeletonPoseKeys2>();
}

MetaClassDescription* CompressedSkeletonPoseKeys2::GetValueClassDescription() {
    return GetMetaClassDescription<SkeletonPose>();
}

uint32_t CompressedSkeletonPoseKeys2::GetDataSize() {
    return mSize;
}

bool CompressedSkeletonPoseKeys2::WriteData(MetaStream& stream) {
    uint32_t size = mSize;
    // An empty value writes just its zero size. The read side refuses such a stream, since a block
    // must at least hold the header.
    return stream.SerializeUInt32(&size) == 4 &&
           (mSize == 0 || stream.SerializeBytes(mpData, mSize) == mSize);
}

bool CompressedSkeletonPoseKeys2::Validate(const uint8_t* data, uint32_t size) {
    Cspk2Layout layout;
    if (!layout.Read(data, size)) {
        return false;
    }
    // Every event must name a group of the block, and each kind's events must find their value
    // blocks (four values per block, read at one cursor).
    uint64_t events[4] = {};
    for (uint64_t offset = layout.mEvents; offset < layout.mEnd; offset += 4) {
        const uint32_t event = Cspk2U32(data, offset);
        // The group field has 10 bits, so events can reach groups 0 to 1023 at most. The lane
        // needs no check: its 2 bits stay in 0..3, and the key records are sized for whole groups,
        // including lanes without a bone.
        if (((event >> 18) & 0x3FFu) >= layout.mGroups) {
            return false;
        }
        ++events[Cspk2EventKind(event)];
    }
    uint64_t needed = 0;
    for (int32_t kind = 0; kind < 4; ++kind) {
        // Partly used blocks count in full, because decoding consumes whole ones: 5 absolute
        // translation events need (5 + 3) / 4 = 2 blocks, 64 bytes. The kinds share one value area
        // and their blocks are interleaved in the order they run out, so checking the sum covers
        // any order.
        needed += (events[kind] + 3) / 4 * kCspk2BlockBytes[kind];
    }
    return needed <= layout.mValueBytes;
}

bool CompressedSkeletonPoseKeys2::SetData(const uint8_t* data, uint32_t size) {
    // The old block goes first, so a rejected or failed call leaves the value empty. For the same
    // reason data must not point into the heap block this value already owns.
    Clear();
    if (!Validate(data, size)) {
        return false;
    }
    mpData = static_cast<uint8_t*>(EngineHeap::Alloc(size, 16));
    if (mpData == nullptr) {
        return false;
    }
    std::memcpy(mpData, data, size);
    mSize = size;
    return true;
}

int32_t CompressedSkeletonPoseKeys2::SerializeSelf(AnimationValueSerializeContext& context) {
    MetaStream* stream = context.mpStream;
    if (stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return WriteData(*stream) ? MetaOpResult_Succeed : MetaOpResult_Error;
    }
    Clear();
    uint32_t size = 0;
    // The upper limit keeps the size positive when it is cast to int32_t for Allocate.
    if (stream->SerializeUInt32(&size) != 4 || size > 0x7FFFFFFCu) {
        return MetaOpResult_Error;
    }
    // The loading block bounds the allocation; the bytes read into it are real bytes of the
    // stream.
    auto* block = static_cast<uint8_t*>(context.Allocate(static_cast<int32_t>(size)));
    if (block == nullptr || (size > 0 && stream->SerializeBytes(block, size) != size) ||
        !Validate(block, size)) {
        return MetaOpResult_Error;
    }
    mpData = block;
    mSize = size;
    // Set only once the block is accepted, so that Clear drops the pointer without freeing memory
    // owned by the loading block. That memory has to outlive its use here.
    mbBorrowed = true;
    return MetaOpResult_Succeed;
}

void CompressedSkeletonPoseKeys2::Bind(CSPK2Context& context, const SkeletonPose& pose, bool mirrored) const {
    Cspk2Layout layout;
    // The result can be ignored because a held block has already passed Validate, which makes the
    // same call.
    layout.Read(mpData, mSize);
    const Skeleton& skeleton = *pose.mpSkeleton;
    context.mGroupCount = static_cast<int32_t>(layout.mGroups);
    // Every lane starts unbound. Lanes that pad the last group, and bones the skeleton doesn't
    // have, keep this value and are skipped when the pose is written, though their events are
    // still run to keep the value cursors in step.
    context.mJointMap.assign(static_cast<size_t>(layout.mGroups) * 4, CSPK2Context::kNoJoint);
    for (uint32_t bone = 0; bone < layout.mBones; ++bone) {
        int32_t joint = skeleton.FindEntryIndex(Symbol(Cspk2U64(mpData, layout.mNames + bone * 8ull)));
        if (mirrored && joint >= 0) {
            // When mirrored, the bone's keys drive its counterpart joint. A negative mirror index
            // leaves the lane unbound.
            joint = skeleton.mEntries[joint].mMirrorBoneIndex;
        }
        if (joint >= 0 && joint < CSPK2Context::kNoJoint) {
            context.mJointMap[bone] = static_cast<uint16_t>(joint);
        }
    }
    context.mKeys.assign(static_cast<size_t>(layout.mGroups) * CSPK2Context::kFloatsPerGroup, 0.0f);
    context.mValueStart = layout.mValues;
    context.mValueEnd = layout.mNames;
    context.mEventStart = layout.mEvents;
    context.mFirstEventTime = layout.mEvents < layout.mEnd
                                  ? static_cast<float>(Cspk2U32(mpData, layout.mEvents) & 0xFFFFu) *
                                        kCspk2TimeStep * Cspk2F32(mpData, 72)
                                  : 0.0f;
    const Vector3 absoluteRange = Cspk2Vector(mpData, 60);
    const Vector3 deltaTranslationRange = Cspk2Vector(mpData, 12);
    const Vector3 deltaRotationRange = Cspk2Vector(mpData, 36);
    context.mAbsoluteMin = Cspk2Vector(mpData, 48);
    // Folding the range and the field's maximum into one factor leaves one multiply and one add
    // per axis when decoding. For a range of 2 on x, a full 20-bit field of 1048575 gives about 2,
    // added to the minimum.
    context.mAbsoluteScale = Vector3(absoluteRange.x * kCspk2AbsoluteX, absoluteRange.y * kCspk2AbsoluteYZ,
                                     absoluteRange.z * kCspk2AbsoluteYZ);
    context.mDeltaTranslationMin = Cspk2Vector(mpData, 0);
    context.mDeltaTranslationScale =
        Vector3(deltaTranslationRange.x * kCspk2DeltaX, deltaTranslationRange.y * kCspk2DeltaYZ,
                deltaTranslationRange.z * kCspk2DeltaYZ);
    context.mDeltaRotationMin = Cspk2Vector(mpData, 24);
    context.mDeltaRotationScale =
        Vector3(deltaRotationRange.x * kCspk2DeltaX, deltaRotationRange.y * kCspk2DeltaYZ,
                deltaRotationRange.z * kCspk2DeltaYZ);
    context.mSkeletonSerial = skeleton.GetSerial();
    context.mDataSerial = mDataSerial;
    context.mbMirrored = mirrored;
    context.mbBound = true;
    // This comes last because Restart reads the start offsets and fills the key array that were
    // set above.
    Restart(context);
}

void CompressedSkeletonPoseKeys2::Restart(CSPK2Context& context) const {
    context.mEventCursor = context.mEventStart;
    context.mValueCursor = context.mValueStart;
    for (int32_t& handed : context.mHandedOut) {
        // Four used values means an exhausted block, so the first event of each kind decodes a
        // fresh one.
        handed = 4;
    }
    context.mLastTime = 0.0f;
    // Both keys of every channel: no time yet, translation 0 and rotation identity, so a channel
    // that never gets a key holds the identity.
    float* keys = context.mKeys.data();
    for (int32_t g = 0; g < context.mGroupCount; ++g) {
        float* record = keys + static_cast<size_t>(g) * CSPK2Context::kFloatsPerGroup;
        std::fill(record, record + CSPK2Context::kFloatsPerGroup, 0.0f);
        for (const int32_t timeVector : {eT0Time, eT1Time, eR0Time, eR1Time}) {
            // All four times are set, not just the later key's: equal times make a zero gap, so a
            // channel without events blends to its resting value.
            std::fill(record + timeVector * 4, record + timeVector * 4 + 4, kCspk2NoKey);
        }
        std::fill(record + (eR0 + 3) * 4, record + (eR0 + 4) * 4, 1.0f);
        std::fill(record + (eR1 + 3) * 4, record + (eR1 + 4) * 4, 1.0f);
    }
}

void CompressedSkeletonPoseKeys2::DecodeBlock(CSPK2Context& context, int32_t kind) const {
    const uint64_t bytes = kCspk2BlockBytes[kind];
    const uint64_t at = context.mValueCursor;
    // The count restarts even when the guard below returns, which keeps the caller's index within
    // 0..3; the arrays then keep their former values.
    context.mHandedOut[kind] = 0;
    // Validate counted the blocks the events need; the guard keeps a reader inside the area
    // whatever happens.
    if (at + bytes > context.mValueEnd) {
        return;
    }
    context.mValueCursor = at + bytes;
    // The quantised fields of the four values: wide blocks join 10 + 10 and 11 + 11 bits from
    // their low and high words (exact as floats: every field is below 2^22).
    const uint8_t* words = mpData + at;
    Float4 x = Float4::Fields(words, 0, 0x3FFu);
    Float4 y = Float4::Fields(words, 10, 0x7FFu);
    Float4 z = Float4::Fields(words, 21, 0x7FFu);
    if (bytes == 32) {
        // The high word's field continues above the low one: x fields of 5 low and 3 high give 5 +
        // 3 x 1024 = 3077. The y and z fields have 11 low bits, hence 2048.
        x = x + Float4::Fields(words + 16, 0, 0x3FFu) * Float4::Splat(1024.0f);
        y = y + Float4::Fields(words + 16, 10, 0x7FFu) * Float4::Splat(2048.0f);
        z = z + Float4::Fields(words + 16, 21, 0x7FFu) * Float4::Splat(2048.0f);
    }
    // out = q x step + min per axis; rotations rebuild their fourth component.
    const auto scale = [&](float(&out)[4][4], const Vector3& step, const Vector3& min, bool rebuild) {
        const Float4 ox = x * Float4::Splat(step.x) + Float4::Splat(min.x);
        const Float4 oy = y * Float4::Splat(step.y) + Float4::Splat(min.y);
        const Float4 oz = z * Float4::Splat(step.z) + Float4::Splat(min.z);
        ox.Store(out[0]);
        oy.Store(out[1]);
        oz.Store(out[2]);
        if (rebuild) {
            // The fourth component follows from unit length and is taken as non-negative. Rounding
            // can push the remainder slightly below zero, so it is clamped before the square root.
            const Float4 rest = Float4::Splat(1.0f) - ox * ox - oy * oy - oz * oz;
            Float4::Sqrt(Float4::Max(Float4::Zero(), rest)).Store(out[3]);
        }
    };
    float translation[4][4];
    switch (kind) {
    case 0:
        scale(translation, context.mAbsoluteScale, context.mAbsoluteMin, false);
        std::memcpy(context.mAbsoluteTranslation, translation, sizeof(context.mAbsoluteTranslation));
        break;
    case 1:
        scale(translation, context.mDeltaTranslationScale, context.mDeltaTranslationMin, false);
        std::memcpy(context.mDeltaTranslation, translation, sizeof(context.mDeltaTranslation));
        break;
    case 2:
        // Absolute rotations use a fixed range instead of one from the block: field 0 gives
        // -sqrt(1/2) and the largest field +sqrt(1/2). That suffices for the three smaller
        // components of a unit quaternion, the largest being the one rebuilt.
        scale(context.mAbsoluteRotation, Vector3(kCspk2RotationX, kCspk2RotationYZ, kCspk2RotationYZ),
              Vector3(-kCspk2RotationOffset, -kCspk2RotationOffset, -kCspk2RotationOffset), true);
        break;
    default:
        scale(context.mDeltaRotation, context.mDeltaRotationScale, context.mDeltaRotationMin, true);
        break;
    }
}

// Walks the events in stream order and stops at the first one not yet due. Values carry no index
// and are matched to events purely by order, so no event may be skipped or run twice without a
// Restart.
void CompressedSkeletonPoseKeys2::ProcessEvents(CSPK2Context& context, float time) const {
    const float duration = Cspk2F32(mpData, 72);
    const uint64_t end = mSize;
    float* keys = context.mKeys.data();
    uint64_t cursor = context.mEventCursor;
    while (cursor < end) {
        const uint32_t event = Cspk2U32(mpData, cursor);
        const int32_t lane = static_cast<int32_t>((event >> 16) & 3u);
        const int32_t group = static_cast<int32_t>((event >> 18) & 0x3FFu);
        float* record = keys + static_cast<size_t>(group) * CSPK2Context::kFloatsPerGroup + lane;
        const int32_t kind = Cspk2EventKind(event);
        const int32_t slot = context.mHandedOut[kind];
        if (kind < 2) {
            float* key0 = record + eT0Time * 4;
            float* key1 = record + eT1Time * 4;
            // An event is due once time reaches the channel's later key, not the event's own time.
            // With keys at 0, 1 and 2, the first event runs at once, the second when time is at
            // least 0, and the third waits until 1. The channel therefore holds the pair of keys
            // around the current time.
            const float due = key1[0];
            if (time < due) {
                break;
            }
            if (slot >= 4) {
                DecodeBlock(context, kind);
            }
            // The count is read again instead of using slot, since DecodeBlock may just have reset
            // it to 0.
            const int32_t at = context.mHandedOut[kind]++;
            const float x = key1[4];
            const float y = key1[8];
            const float z = key1[12];
            key0[0] = due;
            key0[4] = x;
            key0[8] = y;
            key0[12] = z;
            // The low 16 bits are a fraction of the duration: 13107 in a stream of 2 seconds gives
            // 13107 / 65535 x 2 = 0.4.
            key1[0] = static_cast<float>(event & 0xFFFFu) * kCspk2TimeStep * duration;
            if (kind == 0) {
                key1[4] = context.mAbsoluteTranslation[0][at];
                key1[8] = context.mAbsoluteTranslation[1][at];
                key1[12] = context.mAbsoluteTranslation[2][at];
            } else {
                // A delta adds to the previous later key, which has just become the earlier one.
                // On a channel without a key it adds to the zero set by Restart.
                key1[4] = x + context.mDeltaTranslation[0][at];
                key1[8] = y + context.mDeltaTranslation[1][at];
                key1[12] = z + context.mDeltaTranslation[2][at];
            }
            // A first key has nothing to blend from, so it is copied over the earlier key too.
            // Otherwise the channel would start from the resting value at time -1.
            if (due == kCspk2NoKey) {
                for (int32_t c = 0; c < 4; ++c) {
                    key0[c * 4] = key1[c * 4];
                }
            }
        } else {
            float* key0 = record + eR0Time * 4;
            float* key1 = record + eR1Time * 4;
            const float due = key1[0];
            if (time < due) {
                break;
            }
            if (slot >= 4) {
                DecodeBlock(context, kind);
            }
            const int32_t at = context.mHandedOut[kind]++;
            const Quaternion previous(key1[4], key1[8], key1[12], key1[16]);
            key0[0] = due;
            key0[4] = previous.x;
            key0[8] = previous.y;
            key0[12] = previous.z;
            key0[16] = previous.w;
            key1[0] = static_cast<float>(event & 0xFFFFu) * kCspk2TimeStep * duration;
            if (kind == 2) {
                // These two bits tell which component was left out. The rebuilt one sits in row 3
                // and lands where c ^ m is 3: m = 0 puts it in w, m = 1 in z, m = 2 in y and m = 3
                // in x. The same exclusive-or places the other three, so for m = 1 x takes row 1,
                // y row 0 and w row 2.
                const uint32_t m = (event >> 28) & 3u;
                for (uint32_t c = 0; c < 4; ++c) {
                    key1[(c + 1) * 4] = context.mAbsoluteRotation[c ^ m][at];
                }
            } else {
                const Quaternion delta(context.mDeltaRotation[0][at], context.mDeltaRotation[1][at],
                                       context.mDeltaRotation[2][at], context.mDeltaRotation[3][at]);
                // The order matters, as quaternion products do not commute: the delta multiplies
                // on the right of the previous key.
                const Quaternion next = previous * delta;
                key1[4] = next.x;
                key1[8] = next.y;
                key1[12] = next.z;
                key1[16] = next.w;
            }
            if (due == kCspk2NoKey) {
                for (int32_t c = 0; c < 5; ++c) {
                    key0[c * 4] = key1[c * 4];
                }
            }
        }
        cursor += 4;
    }
    // After a break this is the event still waiting, which the next call tests again; none of its
    // value has been consumed.
    context.mEventCursor = cursor;
}

void CompressedSkeletonPoseKeys2::Evaluate(CSPK2Context& context, SkeletonPose& pose, bool mirrored,
                                           float time, const float* contributions) {
    if (mpData == nullptr || pose.mpSkeleton == nullptr || pose.mpTransforms == nullptr) {
        return;
    }
    // Each condition guards something Bind derives: the mirrored joint map, the skeleton's joint
    // indices, and the arrays and offsets sized for this block.
    if (!context.mbBound || context.mbMirrored != mirrored ||
        context.mSkeletonSerial != pose.mpSkeleton->GetSerial() || context.mDataSerial != mDataSerial) {
        Bind(context, pose, mirrored);
    }
    // Before the first event the stream holds its first keys (a NaN time too).
    const float t = time > context.mFirstEventTime ? time : context.mFirstEventTime;
    // Keys and value cursors can't be stepped back, so an earlier time replays from the first
    // event. Playing backwards thus costs a replay on each call, while an equal or later time only
    // continues.
    if (t < context.mLastTime) {
        Restart(context);
    }
    ProcessEvents(context, t);
    context.mLastTime = t;

    RefreshIfNeeded();
    const bool additive = IsAdditive();
    const Float4 sign = Float4::Splat(mirrored ? -1.0f : 1.0f);
    const Float4 now = Float4::Splat(t);
    const Float4 tiny = Float4::Splat(kCspk2ZeroLengthSquared);
    const int32_t bones = pose.miBoneCount;
    float sum = 0.0f;
    const float* keys = context.mKeys.data();
    for (int32_t g = 0; g < context.mGroupCount; ++g) {
        const uint16_t* map = &context.mJointMap[static_cast<size_t>(g) * 4];
        if ((map[0] & map[1] & map[2] & map[3]) == CSPK2Context::kNoJoint) {
            continue;
        }
        const float* k = keys + static_cast<size_t>(g) * CSPK2Context::kFloatsPerGroup;
        const auto vec = [k](int32_t v) { return Float4::Load(k + v * 4); };
        // All four lanes at once. Two keys at one time (or a channel's first key alone) hold
        // the earlier key: u is 0 unless the gap is positive.
        const Float4 zero = Float4::Zero();
        const Float4 one = Float4::Splat(1.0f);
        const Float4 tGap = vec(eT1Time) - vec(eT0Time);
        const Float4 rGap = vec(eR1Time) - vec(eR0Time);
        // With a zero gap the division yields infinity or NaN in that lane; the selection replaces
        // it with 0, so the bad value never reaches the blend.
        const Float4 tu = Float4::KeepWhereLess((now - vec(eT0Time)) / tGap, zero, tGap);
        const Float4 ru = Float4::KeepWhereLess((now - vec(eR0Time)) / rGap, zero, rGap);
        float out[7][4];
        for (int32_t c = 0; c < 3; ++c) {
            const Float4 a = vec(eT0 + c);
            (a + (vec(eT1 + c) - a) * tu).Store(out[c]);
        }
        Float4 dot = zero;
        for (int32_t c = 0; c < 4; ++c) {
            dot = dot + vec(eR0 + c) * vec(eR1 + c);
        }
        // A quaternion and its negation are the same rotation, so a negative dot flips the second
        // weight to blend along the shorter way. At u = 0.25 the weights are 0.75 and -0.25
        // instead of 0.75 and 0.25. The sum is no longer of unit length and is normalised below.
        const Float4 second = Float4::NegateWhereNegative(ru, dot);
        const Float4 first = one - ru;
        Float4 blended[4];
        Float4 lengthSquared = zero;
        for (int32_t c = 0; c < 4; ++c) {
            blended[c] = vec(eR0 + c) * first + vec(eR1 + c) * second;
            lengthSquared = lengthSquared + blended[c] * blended[c];
        }
        // A rotation of zero length becomes the identity.
        const Float4 inverse =
            Float4::KeepWhereNotLess(one / Float4::Sqrt(lengthSquared), lengthSquared, tiny);
        // In a lane of near-zero length the inverse is 0, which clears all four components; adding
        // 1 to w afterwards makes it the identity.
        for (int32_t c = 0; c < 4; ++c) {
            (blended[c] * inverse).Store(out[3 + c]);
        }
        (Float4::Load(out[6]) + Float4::KeepWhereLess(one, lengthSquared, tiny)).Store(out[6]);
        // Mirroring reflects across the plane x = 0: translation x and the rotation's y and z
        // change sign, while the rotation's x and w stay.
        for (const int32_t c : {0, 4, 5}) {
            (Float4::Load(out[c]) * sign).Store(out[c]);
        }
        // Lanes that are four joints of one group in order are stored whole.
        const int32_t base = map[0];
        // The copy works because out has the pose's own layout, seven vectors of four lanes. It
        // overwrites transforms and weights, so additive values can't take this path, and neither
        // can a group that runs past the pose's bone count.
        if (!additive && base % 4 == 0 && map[1] == base + 1 && map[2] == base + 2 && map[3] == base + 3 &&
            base + 3 < bones) {
            float* lanes = pose.mpTransforms + static_cast<size_t>(base) * SkeletonPose::kLanesPerGroup;
            std::memcpy(lanes, out, sizeof(out));
            for (int32_t lane = 0; lane < 4; ++lane) {
                const float c = contributions[base + lane];
                pose.mpBoneWeights[base + lane] = c;
                sum += c;
            }
            continue;
        }
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t joint = map[lane];
            // Besides joints outside the pose, this drops unbound lanes, which relies on kNoJoint
            // not being below the bone count. It must come before contributions is indexed.
            if (joint >= bones) {
                continue;
            }
            const Vector3 translation(out[0][lane], out[1][lane], out[2][lane]);
            const Quaternion rotation(out[3][lane], out[4][lane], out[5][lane], out[6][lane]);
            pose.WriteJointResult(joint, Transform(rotation, translation), contributions[joint], additive,
                                  sum);
        }
    }
    // Runs once after all groups, since sum has to include the joints from both the whole-group
    // copies and the single-lane writes.
    pose.FinishJointResults(additive, sum);
}

void CompressedSkeletonPoseKeys2::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* contribution) {
    ComputeWithControllerContext<CSPK2Context>(*this, out, controller, time, contribution);
}

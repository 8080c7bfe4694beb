#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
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
constexpr float kCspk2NoKey = -1.0f;

// The byte size of a value block of each kind (absolute translation, delta translation,
// absolute rotation, delta rotation).
constexpr uint64_t kCspk2BlockBytes[4] = {32, 16, 32, 16};

// Offsets of the vectors of a group's key record (four floats each).
enum Cspk2KeyVector : int32_t {
    eT0Time = 0,
    eT0 = 1, // x, y, z
    eT1Time = 4,
    eT1 = 5,
    eR0Time = 8,
    eR0 = 9, // x, y, z, w
    eR1Time = 13,
    eR1 = 14,
};

uint32_t Cspk2U32(const uint8_t* data, uint64_t offset) {
    const uint8_t* p = data + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Cspk2U64(const uint8_t* data, uint64_t offset) {
    return static_cast<uint64_t>(Cspk2U32(data, offset)) |
           (static_cast<uint64_t>(Cspk2U32(data, offset + 4)) << 32);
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
        mBones = static_cast<uint32_t>(data[76]) | (static_cast<uint32_t>(data[77]) << 8);
        mGroups = (mBones + 3) / 4;
        mValueBytes = Cspk2U64(data, 80);
        mValues = CompressedSkeletonPoseKeys2::kHeaderBytes;
        mEnd = size;
        // P is bounded by the block before any sum is formed, so none overflows.
        if (mValueBytes > mEnd - mValues) {
            return false;
        }
        mNames = mValues + mValueBytes;
        if (static_cast<uint64_t>(mBones) * 8 > mEnd - mNames) {
            return false;
        }
        mEvents = mNames + static_cast<uint64_t>(mBones) * 8;
        return (mEnd - mEvents) % 4 == 0;
    }
};

// The 20/22-bit fields of a pair of words: x from 10 + 10 bits, y and z from 11 + 11.
void Cspk2UnpackWide(uint32_t low, uint32_t high, uint32_t& x, uint32_t& y, uint32_t& z) {
    x = (low & 0x3FFu) | ((high & 0x3FFu) << 10);
    y = ((low >> 10) & 0x7FFu) | (((high >> 10) & 0x7FFu) << 11);
    z = ((low >> 21) & 0x7FFu) | (((high >> 21) & 0x7FFu) << 11);
}

float Cspk2RebuildW(float x, float y, float z) {
    return std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z));
}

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

void CompressedSkeletonPoseKeys2::Clear() {
    if (!mbBorrowed && mpData != nullptr) {
        EngineHeap::Free(mpData);
    }
    mpData = nullptr;
    mSize = 0;
    mbBorrowed = false;
}

void CompressedSkeletonPoseKeys2::DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseKeys2>& meta) {
    meta.Base<AnimationValueInterfaceBase>();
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
        if (((event >> 18) & 0x3FFu) >= layout.mGroups) {
            return false;
        }
        ++events[Cspk2EventKind(event)];
    }
    uint64_t needed = 0;
    for (int32_t kind = 0; kind < 4; ++kind) {
        needed += (events[kind] + 3) / 4 * kCspk2BlockBytes[kind];
    }
    return needed <= layout.mValueBytes;
}

bool CompressedSkeletonPoseKeys2::SetData(const uint8_t* data, uint32_t size) {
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
    mbBorrowed = true;
    return MetaOpResult_Succeed;
}

void CompressedSkeletonPoseKeys2::Bind(CSPK2Context& context, const SkeletonPose& pose, bool mirrored) const {
    Cspk2Layout layout;
    layout.Read(mpData, mSize);
    const Skeleton& skeleton = *pose.mpSkeleton;
    context.mGroupCount = static_cast<int32_t>(layout.mGroups);
    context.mJointMap.assign(static_cast<size_t>(layout.mGroups) * 4, CSPK2Context::kNoJoint);
    for (uint32_t bone = 0; bone < layout.mBones; ++bone) {
        int32_t joint = skeleton.FindEntryIndex(Symbol(Cspk2U64(mpData, layout.mNames + bone * 8ull)));
        if (mirrored && joint >= 0) {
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
    context.mbMirrored = mirrored;
    context.mbBound = true;
    Restart(context);
}

void CompressedSkeletonPoseKeys2::Restart(CSPK2Context& context) const {
    context.mEventCursor = context.mEventStart;
    context.mValueCursor = context.mValueStart;
    for (int32_t& handed : context.mHandedOut) {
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
            std::fill(record + timeVector * 4, record + timeVector * 4 + 4, kCspk2NoKey);
        }
        std::fill(record + (eR0 + 3) * 4, record + (eR0 + 4) * 4, 1.0f);
        std::fill(record + (eR1 + 3) * 4, record + (eR1 + 4) * 4, 1.0f);
    }
}

void CompressedSkeletonPoseKeys2::DecodeBlock(CSPK2Context& context, int32_t kind) const {
    const uint64_t bytes = kCspk2BlockBytes[kind];
    const uint64_t at = context.mValueCursor;
    context.mHandedOut[kind] = 0;
    // Validate counted the blocks the events need; the guard keeps a reader inside the area
    // whatever happens.
    if (at + bytes > context.mValueEnd) {
        return;
    }
    context.mValueCursor = at + bytes;
    for (int32_t lane = 0; lane < 4; ++lane) {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t z = 0;
        if (kind == 0 || kind == 2) {
            Cspk2UnpackWide(Cspk2U32(mpData, at + lane * 4u), Cspk2U32(mpData, at + 16 + lane * 4u), x, y, z);
        } else {
            const uint32_t word = Cspk2U32(mpData, at + lane * 4u);
            x = word & 0x3FFu;
            y = (word >> 10) & 0x7FFu;
            z = (word >> 21) & 0x7FFu;
        }
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const float fz = static_cast<float>(z);
        switch (kind) {
        case 0:
            context.mAbsoluteTranslation[0][lane] = fx * context.mAbsoluteScale.x + context.mAbsoluteMin.x;
            context.mAbsoluteTranslation[1][lane] = fy * context.mAbsoluteScale.y + context.mAbsoluteMin.y;
            context.mAbsoluteTranslation[2][lane] = fz * context.mAbsoluteScale.z + context.mAbsoluteMin.z;
            break;
        case 1:
            context.mDeltaTranslation[0][lane] =
                fx * context.mDeltaTranslationScale.x + context.mDeltaTranslationMin.x;
            context.mDeltaTranslation[1][lane] =
                fy * context.mDeltaTranslationScale.y + context.mDeltaTranslationMin.y;
            context.mDeltaTranslation[2][lane] =
                fz * context.mDeltaTranslationScale.z + context.mDeltaTranslationMin.z;
            break;
        case 2: {
            const float c0 = fx * kCspk2RotationX - kCspk2RotationOffset;
            const float c1 = fy * kCspk2RotationYZ - kCspk2RotationOffset;
            const float c2 = fz * kCspk2RotationYZ - kCspk2RotationOffset;
            context.mAbsoluteRotation[0][lane] = c0;
            context.mAbsoluteRotation[1][lane] = c1;
            context.mAbsoluteRotation[2][lane] = c2;
            context.mAbsoluteRotation[3][lane] = Cspk2RebuildW(c0, c1, c2);
            break;
        }
        default: {
            const float dx = fx * context.mDeltaRotationScale.x + context.mDeltaRotationMin.x;
            const float dy = fy * context.mDeltaRotationScale.y + context.mDeltaRotationMin.y;
            const float dz = fz * context.mDeltaRotationScale.z + context.mDeltaRotationMin.z;
            context.mDeltaRotation[0][lane] = dx;
            context.mDeltaRotation[1][lane] = dy;
            context.mDeltaRotation[2][lane] = dz;
            context.mDeltaRotation[3][lane] = Cspk2RebuildW(dx, dy, dz);
            break;
        }
        }
    }
}

void CompressedSkeletonPoseKeys2::ProcessEvents(CSPK2Context& context, float time) const {
    const float duration = Cspk2F32(mpData, 72);
    const uint64_t end = mSize;
    float* keys = context.mKeys.data();
    while (context.mEventCursor < end) {
        const uint32_t event = Cspk2U32(mpData, context.mEventCursor);
        const int32_t lane = static_cast<int32_t>((event >> 16) & 3u);
        const int32_t group = static_cast<int32_t>((event >> 18) & 0x3FFu);
        const bool rotation = ((event >> 30) & 1u) != 0;
        float* record = keys + static_cast<size_t>(group) * CSPK2Context::kFloatsPerGroup;
        float* key0 = record + (rotation ? eR0Time : eT0Time) * 4 + lane;
        float* key1 = record + (rotation ? eR1Time : eT1Time) * 4 + lane;
        const int32_t components = rotation ? 5 : 4; // the time, then the values
        const float due = key1[0];
        if (time < due) {
            break;
        }
        context.mEventCursor += 4;
        for (int32_t c = 0; c < components; ++c) {
            key0[c * 4] = key1[c * 4];
        }
        const int32_t kind = Cspk2EventKind(event);
        if (context.mHandedOut[kind] >= 4) {
            DecodeBlock(context, kind);
        }
        const int32_t slot = context.mHandedOut[kind]++;
        key1[0] = static_cast<float>(event & 0xFFFFu) * kCspk2TimeStep * duration;
        switch (kind) {
        case 0:
            for (int32_t c = 0; c < 3; ++c) {
                key1[(c + 1) * 4] = context.mAbsoluteTranslation[c][slot];
            }
            break;
        case 1:
            for (int32_t c = 0; c < 3; ++c) {
                key1[(c + 1) * 4] = key0[(c + 1) * 4] + context.mDeltaTranslation[c][slot];
            }
            break;
        case 2: {
            const uint32_t m = (event >> 28) & 3u;
            for (uint32_t c = 0; c < 4; ++c) {
                key1[(c + 1) * 4] = context.mAbsoluteRotation[c ^ m][slot];
            }
            break;
        }
        default: {
            const Quaternion previous(key0[4], key0[8], key0[12], key0[16]);
            const Quaternion delta(context.mDeltaRotation[0][slot], context.mDeltaRotation[1][slot],
                                   context.mDeltaRotation[2][slot], context.mDeltaRotation[3][slot]);
            const Quaternion next = previous * delta;
            key1[4] = next.x;
            key1[8] = next.y;
            key1[12] = next.z;
            key1[16] = next.w;
            break;
        }
        }
        if (due == kCspk2NoKey) {
            for (int32_t c = 0; c < components; ++c) {
                key0[c * 4] = key1[c * 4];
            }
        }
    }
}

void CompressedSkeletonPoseKeys2::Evaluate(CSPK2Context& context, SkeletonPose& pose, bool mirrored,
                                           float time, const float* contributions) {
    if (mpData == nullptr || pose.mpSkeleton == nullptr || pose.mpTransforms == nullptr) {
        return;
    }
    if (!context.mbBound || context.mbMirrored != mirrored ||
        context.mSkeletonSerial != pose.mpSkeleton->GetSerial()) {
        Bind(context, pose, mirrored);
    }
    // Before the first event the stream holds its first keys (a NaN time too).
    const float t = time > context.mFirstEventTime ? time : context.mFirstEventTime;
    if (t < context.mLastTime) {
        Restart(context);
    }
    ProcessEvents(context, t);
    context.mLastTime = t;

    RefreshIfNeeded();
    const bool additive = IsAdditive();
    const float s = mirrored ? -1.0f : 1.0f;
    const int32_t bones = pose.miBoneCount;
    float sum = 0.0f;
    const float* keys = context.mKeys.data();
    for (int32_t g = 0; g < context.mGroupCount; ++g) {
        const uint16_t* map = &context.mJointMap[static_cast<size_t>(g) * 4];
        if ((map[0] & map[1] & map[2] & map[3]) == CSPK2Context::kNoJoint) {
            continue;
        }
        const float* k = keys + static_cast<size_t>(g) * CSPK2Context::kFloatsPerGroup;
        // All four lanes at once (the compiler keeps these loops in vector registers).
        float out[7][4];
        for (int32_t lane = 0; lane < 4; ++lane) {
            const float tGap = k[eT1Time * 4 + lane] - k[eT0Time * 4 + lane];
            const float rGap = k[eR1Time * 4 + lane] - k[eR0Time * 4 + lane];
            // Two keys at one time (or a channel's first key alone) hold the earlier key.
            const float tu = tGap > 0.0f ? (t - k[eT0Time * 4 + lane]) / tGap : 0.0f;
            const float ru = rGap > 0.0f ? (t - k[eR0Time * 4 + lane]) / rGap : 0.0f;
            for (int32_t c = 0; c < 3; ++c) {
                const float a = k[(eT0 + c) * 4 + lane];
                out[c][lane] = a + (k[(eT1 + c) * 4 + lane] - a) * tu;
            }
            float dot = 0.0f;
            for (int32_t c = 0; c < 4; ++c) {
                dot += k[(eR0 + c) * 4 + lane] * k[(eR1 + c) * 4 + lane];
            }
            const float second = dot < 0.0f ? -ru : ru;
            float lengthSquared = 0.0f;
            for (int32_t c = 0; c < 4; ++c) {
                const float v = k[(eR0 + c) * 4 + lane] * (1.0f - ru) + k[(eR1 + c) * 4 + lane] * second;
                out[3 + c][lane] = v;
                lengthSquared += v * v;
            }
            const bool zero = lengthSquared < kCspk2ZeroLengthSquared;
            const float inverse = zero ? 0.0f : 1.0f / std::sqrt(zero ? 1.0f : lengthSquared);
            for (int32_t c = 0; c < 4; ++c) {
                out[3 + c][lane] *= inverse;
            }
            out[6][lane] += zero ? 1.0f : 0.0f; // a rotation of zero length becomes the identity
            out[0][lane] *= s;
            out[4][lane] *= s;
            out[5][lane] *= s;
        }
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t joint = map[lane];
            if (joint >= bones) {
                continue;
            }
            const Vector3 translation(out[0][lane], out[1][lane], out[2][lane]);
            const Quaternion rotation(out[3][lane], out[4][lane], out[5][lane], out[6][lane]);
            const float c = contributions[joint];
            if (additive) {
                if (pose.mpAdditiveTransforms != nullptr) {
                    SkeletonPose::SetBoneTransform(
                        pose.mpAdditiveTransforms, joint,
                        Transform(Quaternion::Slerp(Quaternion::Identity, rotation, c), translation * c));
                }
            } else {
                SkeletonPose::SetBoneTransform(pose.mpTransforms, joint, Transform(rotation, translation));
                pose.mpBoneWeights[joint] = c;
                sum += c;
            }
        }
    }
    if (additive) {
        pose.mCoverage = SkeletonPose::ePoseCoverage_None;
    } else {
        pose.mCoverage = pose.CoverageFor(sum, pose.mCoverage);
    }
}

void CompressedSkeletonPoseKeys2::ComputeValue(void* out, PlaybackController* controller, float time,
                                               const float* contribution) {
    auto& pose = *static_cast<SkeletonPose*>(out);
    const bool mirrored =
        controller != nullptr && (controller->mFlags & PlaybackController::eControllerFlag_Mirrored) != 0;
    if (controller == nullptr) {
        CSPK2Context context;
        Evaluate(context, pose, mirrored, time, contribution);
        return;
    }
    MetaClassDescription* type = GetMetaClassDescription<CSPK2Context>();
    const Symbol key(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
    auto* context = static_cast<CSPK2Context*>(controller->FindObjData(type, key));
    if (context == nullptr) {
        context = new CSPK2Context();
        if (!controller->AddObjData(type, key, context)) {
            delete context;
            CSPK2Context local;
            Evaluate(local, pose, mirrored, time, contribution);
            return;
        }
    }
    Evaluate(*context, pose, mirrored, time, contribution);
}

/*
 * Decodes a block of quantised skeleton keys and blends the two keys around a time into a pose.
 * The block arrives by copy through SetData or in borrowed loading memory through SerializeSelf,
 * and both accept it only after Validate, since the decoder reads its tables without further
 * checks. Evaluate works through a context that lives on between calls: it binds the context to
 * skeleton and data, restarts it when time goes back to an earlier pair, and decodes forward key
 * by key into a ring of four slots, because delta keys build on the key before.
 */
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys.h"

#include "Core/LittleEndian.h"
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
// fields, and 2 / (2^n - 1) for absolute rotations.
constexpr float kAbsoluteX = 9.536752e-7f;
constexpr float kAbsoluteYZ = 2.3841864e-7f;
constexpr float kAbsoluteRotationX = 1.9073505e-6f;
constexpr float kAbsoluteRotationYZ = 4.768373e-7f;
constexpr float kDeltaX = 0.0009775171f;
constexpr float kDeltaYZ = 0.0004885198f;
// Keys closer together than this are not interpolated, which keeps the division by their gap
// sound.
constexpr float kCspkMinKeyGap = 1e-6f;
constexpr float kCspkZeroLengthSquared = 1e-20f;
constexpr int32_t kGroupFloats = CompressedSkeletonPoseContext::kFloatsPerGroup;

uint32_t LoadU32(const uint8_t* data, uint64_t offset) {
    return LoadLittleEndian32(data + offset);
}

int32_t LoadI32(const uint8_t* data, uint64_t offset) {
    return static_cast<int32_t>(LoadU32(data, offset));
}

float LoadF32(const uint8_t* data, uint64_t offset) {
    const uint32_t bits = LoadU32(data, offset);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint64_t LoadU64(const uint8_t* data, uint64_t offset) {
    return LoadLittleEndian64(data + offset);
}

Vector3 LoadVector(const uint8_t* data, uint64_t offset) {
    return {LoadF32(data, offset), LoadF32(data, offset + 4), LoadF32(data, offset + 8)};
}

// The offsets of a block's tables; valid only for a block that passed Validate.
struct CspkLayout {
    int32_t mBones = 0;
    int32_t mKeys = 0;
    int32_t mAbsoluteKeys = 0;
    int32_t mRuns = 0;
    uint64_t mNames = 0;
    uint64_t mAbsolute = 0;
    uint64_t mDelta = 0;
    uint64_t mTimes = 0;
    uint64_t mRunTable = 0;
    uint64_t mEnd = 0;

    // False when a count is negative or a table would pass size.
    bool Read(const uint8_t* data, uint32_t size) {
        // Size is tested before the counts are loaded, as they lie inside the header.
        if (data == nullptr || size < CompressedSkeletonPoseKeys::kHeaderBytes) {
            return false;
        }
        mBones = LoadI32(data, 96);
        mKeys = LoadI32(data, 100);
        mAbsoluteKeys = LoadI32(data, 104);
        mRuns = LoadI32(data, 108);
        // Bones are stored in groups of four lanes, so their count must be a multiple of 4. More
        // absolute keys than keys would make the delta count below wrap round.
        if (mBones < 0 || mKeys < 0 || mAbsoluteKeys < 0 || mRuns < 0 || mAbsoluteKeys > mKeys ||
            mBones % 4 != 0 || mBones > CompressedSkeletonPoseKeys::kMaxBones) {
            return false;
        }
        // Each count is bounded by the block before the products are formed, so none overflows.
        const uint64_t bones = static_cast<uint64_t>(mBones);
        const uint64_t keys = static_cast<uint64_t>(mKeys);
        if (bones * 8 > size || keys * 4 > size || static_cast<uint64_t>(mRuns) * 4 > size) {
            return false;
        }
        // The tables follow each other without padding. With 8 bones, 10 keys of which 2 are
        // absolute, and 3 runs, the names take 64 bytes, the absolute keys 256, the delta keys
        // 512, the times 40 and the runs 12, so the block ends 884 bytes after the header.
        mNames = CompressedSkeletonPoseKeys::kHeaderBytes;
        mAbsolute = mNames + bones * 8;
        mDelta = mAbsolute + static_cast<uint64_t>(mAbsoluteKeys) * bones * 16;
        mTimes = mDelta + (keys - static_cast<uint64_t>(mAbsoluteKeys)) * bones * 8;
        mRunTable = mTimes + keys * 4;
        mEnd = mRunTable + static_cast<uint64_t>(mRuns) * 4;
        return mEnd <= size;
    }
    // Entry i is the number of delta keys that come after i absolute keys, so entry 0 counts those
    // before the first absolute key. Runs 0, 2 with two absolute and two delta keys give the order
    // absolute, delta, delta, absolute. Past the table the answer is 0: the next key is absolute.
    int32_t RunAt(const uint8_t* data, int32_t index) const {
        return index < mRuns ? LoadI32(data, mRunTable + static_cast<uint64_t>(index) * 4) : 0;
    }
};

// The 20/22-bit fields of a pair of words: x from 10 + 10 bits, y and z from 11 + 11.
void UnpackWide(uint32_t low, uint32_t high, uint32_t& x, uint32_t& y, uint32_t& z) {
    // The first word holds the low bits and the second the high bits: x parts 5 and 1 give 5 +
    // 1024 = 1029, while for y and z the high part counts in steps of 2048.
    x = (low & 0x3FFu) | ((high & 0x3FFu) << 10);
    y = ((low >> 10) & 0x7FFu) | (((high >> 10) & 0x7FFu) << 11);
    z = ((low >> 21) & 0x7FFu) | (((high >> 21) & 0x7FFu) << 11);
}

// Only x, y and z are stored, so w is taken as the root that is not negative. Rounding can push
// the squares' sum just above 1, and the clamp then gives 0 where the root would be a NaN.
float ReconstructW(float x, float y, float z) {
    return std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z));
}

} // namespace

// --- CompressedSkeletonPoseContext ---

void CompressedSkeletonPoseContext::DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseContext>& meta) {
    // The context is working state that Evaluate can rebuild from the block, so it is not stored.
    meta.DefaultObjectFunctions().Flags(MetaFlag_NotSerialized);
}

// --- CompressedSkeletonPoseKeys ---

CompressedSkeletonPoseKeys::~CompressedSkeletonPoseKeys() {
    Clear();
}

uint64_t CompressedSkeletonPoseKeys::NextDataSerial() {
    // Values load on worker threads too.
    static std::atomic<uint64_t> sNext{1};
    // Relaxed order is enough, since the serials need only differ from each other and guard no
    // other memory.
    return sNext.fetch_add(1, std::memory_order_relaxed);
}

// Borrowed memory is only let go, not freed. The new serial makes each context bound to the old
// bytes bind again, even if a later block lands at the same address.
void CompressedSkeletonPoseKeys::Clear() {
    if (!mbBorrowed && mpData != nullptr) {
        EngineHeap::Free(mpData);
    }
    mpData = nullptr;
    mSize = 0;
    mbBorrowed = false;
    mDataSerial = NextDataSerial();
}

// The block's size is the one member the description names; the block itself is read and
// written by SerializeSelf.
void CompressedSkeletonPoseKeys::DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseKeys>& meta) {
    meta.DefaultObjectFunctions()
        .Base<AnimationValueInterfaceBase>()
        .MemberAs<int32_t, &CompressedSkeletonPoseKeys::mSize>("mDataSize");
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<CompressedSkeletonPoseKeys>();
}

MetaClassDescription* CompressedSkeletonPoseKeys::GetValueClassDescription() {
    return GetMetaClassDescription<SkeletonPose>();
}

bool CompressedSkeletonPoseKeys::Validate(const uint8_t* data, uint32_t size) {
    CspkLayout layout;
    if (!layout.Read(data, size)) {
        return false;
    }
    // Walk the keys as the decoder does: every delta and absolute key taken must exist, and the
    // walk must use them all.
    for (int32_t i = 0; i < layout.mRuns; ++i) {
        // A negative run would never count down to 0, and the decoder would take deltas from there
        // on.
        if (layout.RunAt(data, i) < 0) {
            return false;
        }
    }
    const int32_t deltaKeys = layout.mKeys - layout.mAbsoluteKeys;
    int32_t left = layout.RunAt(data, 0);
    int32_t absolute = 0;
    int32_t delta = 0;
    for (int32_t key = 0; key < layout.mKeys; ++key) {
        if (left != 0) {
            if (delta >= deltaKeys) {
                return false;
            }
            ++delta;
            --left;
        } else {
            if (absolute >= layout.mAbsoluteKeys) {
                return false;
            }
            ++absolute;
            // The next run is chosen by the number of absolute keys passed, exactly as
            // DecodeNextKey chooses it; the two walks must stay alike for this check to cover the
            // decoder.
            left = layout.RunAt(data, absolute);
        }
    }
    return absolute == layout.mAbsoluteKeys && delta == deltaKeys;
}

// The old block goes first, so a rejected one leaves the value empty and not on its former data.
// For the same reason data must not point into the block this value owns.
bool CompressedSkeletonPoseKeys::SetData(const uint8_t* data, uint32_t size) {
    Clear();
    if (!Validate(data, size)) {
        return false;
    }
    mpData = static_cast<uint8_t*>(EngineHeap::Alloc(size, 32));
    if (mpData == nullptr) {
        return false;
    }
    std::memcpy(mpData, data, size);
    mSize = size;
    return true;
}

int32_t CompressedSkeletonPoseKeys::SerializeSelf(AnimationValueSerializeContext& context) {
    MetaStream* stream = context.mpStream;
    if (stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        int32_t size = static_cast<int32_t>(mSize);
        if (stream->SerializeInt(&size) != 4 ||
            (mSize > 0 && stream->SerializeBytes(mpData, mSize) != mSize)) {
            return MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }
    Clear();
    int32_t size = 0;
    // The upper limit is the largest multiple of 32 that fits an int32_t, so rounding the size up
    // below cannot overflow; a size of 100, for instance, is rounded to 128.
    if (stream->SerializeInt(&size) != 4 || size < 0 || size > 0x7FFFFFE0) {
        return MetaOpResult_Error;
    }
    // The loading block bounds the allocation; the bytes read into it are real bytes of the
    // stream.
    auto* block = static_cast<uint8_t*>(context.Allocate((size + 31) & ~31));
    if (block == nullptr) {
        return MetaOpResult_Error;
    }
    const auto bytes = static_cast<uint32_t>(size);
    if ((bytes > 0 && stream->SerializeBytes(block, bytes) != bytes) || !Validate(block, bytes)) {
        return MetaOpResult_Error;
    }
    // The members are set only once the bytes have passed, so each failure above leaves the value
    // empty, as Clear made it.
    mpData = block;
    mSize = bytes;
    // The memory belongs to the loading block, which therefore has to outlive this value's use of
    // it.
    mbBorrowed = true;
    return MetaOpResult_Succeed;
}

// Chooses which groups of four bones are decoded at all: those with at least one bone that
// resolves to a joint of the pose with a contribution above zero. If of 8 bones only bone 5 does,
// mGroups becomes {4} and mJointMap {-1, joint, -1, -1}.
void CompressedSkeletonPoseKeys::Bind(CompressedSkeletonPoseContext& context, const SkeletonPose& pose,
                                      bool mirrored) const {
    CspkLayout layout;
    // The result is not tested, because Evaluate has already read the same layout with success
    // before it calls this.
    layout.Read(mpData, mSize);
    const Skeleton& skeleton = *pose.mpSkeleton;
    context.mJointMap.clear();
    context.mGroups.clear();
    for (int32_t group = 0; group < layout.mBones / 4; ++group) {
        int16_t lanes[4] = {-1, -1, -1, -1};
        bool active = false;
        for (int32_t lane = 0; lane < 4; ++lane) {
            const uint64_t bone = static_cast<uint64_t>(group) * 4 + static_cast<uint64_t>(lane);
            int32_t joint = skeleton.FindEntryIndex(Symbol(LoadU64(mpData, layout.mNames + bone * 8)));
            // A mirrored pose sends the bone's motion to its counterpart joint; the matching sign
            // changes are made in Evaluate. A missing counterpart is caught by the test that
            // follows.
            if (mirrored && joint >= 0) {
                joint = skeleton.mEntries[joint].mMirrorBoneIndex;
            }
            // Written as a negated comparison so that a NaN contribution is left out too.
            if (joint < 0 || joint >= pose.miBoneCount || !(pose.mpBoneContributions[joint] > 0.0f)) {
                continue;
            }
            lanes[lane] = static_cast<int16_t>(joint);
            active = true;
        }
        if (active) {
            context.mGroups.push_back(static_cast<uint16_t>(group * 4));
            context.mJointMap.insert(context.mJointMap.end(), lanes, lanes + 4);
        }
    }
    context.mActiveBoneCount = static_cast<int32_t>(context.mGroups.size()) * 4;
    // Four slots, each holding one whole key for the active groups only.
    context.mRing.assign(context.mGroups.size() * 4 * kGroupFloats, 0.0f);
    // This marker must compare above every key index: Evaluate restarts a context when its target
    // lies below mLastKey, and that restart is what resets the cursors after a bind.
    context.mLastKey = CompressedSkeletonPoseContext::kNewContext;
    context.mSkeletonSerial = skeleton.GetSerial();
    context.mDataSerial = mDataSerial;
    context.mbMirrored = mirrored;
}

void CompressedSkeletonPoseKeys::Restart(CompressedSkeletonPoseContext& context) const {
    CspkLayout layout;
    layout.Read(mpData, mSize);
    // The next key decoded is then key 0.
    context.mLastKey = -1;
    context.mRingSlot = 0;
    context.mAbsolutePassed = 0;
    context.mNextAbsolute = 0;
    context.mNextDelta = 0;
    context.mDeltasLeft = layout.RunAt(mpData, 0);
    const size_t groups = context.mGroups.size();
    for (size_t g = 0; g < groups; ++g) {
        float* slot = &context.mRing[g * kGroupFloats];
        std::fill(slot, slot + kGroupFloats, 0.0f);
        // Slot 0 now holds zero translation and the identity rotation, the base on which any
        // deltas before the first absolute key are applied.
        std::fill(slot + 6 * 4, slot + 7 * 4, 1.0f); // rotation w
    }
}

// Moves the context on by exactly one key, writing the slot after the current one. The key is a
// delta while the current run lasts and an absolute key otherwise. Both cursors only go forward,
// so keys must be taken in order from Restart.
void CompressedSkeletonPoseKeys::DecodeNextKey(CompressedSkeletonPoseContext& context) const {
    CspkLayout layout;
    layout.Read(mpData, mSize);
    const int32_t key = context.mLastKey + 1;
    const int32_t from = context.mRingSlot;
    const int32_t to = (from + 1) & 3;
    const size_t groups = context.mGroups.size();
    // Within a group the floats lie in rows of four lanes: translation x, y, z, then rotation x,
    // y, z, w. Offset 12 + lane is thus the lane's rotation x.
    const auto slotOf = [&](int32_t slot, size_t g) {
        return &context.mRing[(static_cast<size_t>(slot) * groups + g) * kGroupFloats];
    };
    const uint64_t bones = static_cast<uint64_t>(layout.mBones);
    // Evaluate asks for one key beyond the pair it blends, which at the end of the block does not
    // exist. Repeating the last key keeps slot and key number in step.
    if (key >= layout.mKeys) {
        for (size_t g = 0; g < groups; ++g) {
            std::memcpy(slotOf(to, g), slotOf(from, g), sizeof(float) * kGroupFloats);
        }
    } else if (context.mDeltasLeft != 0) {
        const Vector3 tMin = LoadVector(mpData, 0);
        const Vector3 tRange = LoadVector(mpData, 16);
        const Vector3 rMin = LoadVector(mpData, 32);
        const Vector3 rRange = LoadVector(mpData, 48);
        // A delta key takes 8 bytes a bone. A group's 32 bytes are four translation words followed
        // by four rotation words, and mGroups holds the first bone of a group, so 4 means the
        // slice at base + 32.
        const uint64_t base = layout.mDelta + static_cast<uint64_t>(context.mNextDelta) * bones * 8;
        for (size_t g = 0; g < groups; ++g) {
            const uint64_t slice = base + static_cast<uint64_t>(context.mGroups[g] / 4) * 32;
            const float* previous = slotOf(from, g);
            float* next = slotOf(to, g);
            for (int32_t lane = 0; lane < 4; ++lane) {
                const uint32_t t = LoadU32(mpData, slice + lane * 4);
                const uint32_t r = LoadU32(mpData, slice + 16 + lane * 4);
                // A field spans its header range: with a minimum of -0.1 and a range of 0.2, x
                // code 0 gives -0.1 and 1023 gives 0.1.
                const Vector3 dt((t & 0x3FFu) * (tRange.x * kDeltaX) + tMin.x,
                                 ((t >> 10) & 0x7FFu) * (tRange.y * kDeltaYZ) + tMin.y,
                                 ((t >> 21) & 0x7FFu) * (tRange.z * kDeltaYZ) + tMin.z);
                const float dx = (r & 0x3FFu) * (rRange.x * kDeltaX) + rMin.x;
                const float dy = ((r >> 10) & 0x7FFu) * (rRange.y * kDeltaYZ) + rMin.y;
                const float dz = ((r >> 21) & 0x7FFu) * (rRange.z * kDeltaYZ) + rMin.z;
                const Quaternion delta(dx, dy, dz, ReconstructW(dx, dy, dz));
                const Quaternion before(previous[12 + lane], previous[16 + lane], previous[20 + lane],
                                        previous[24 + lane]);
                // The delta multiplies from the right, and the order matters. The product is
                // stored without normalising; Evaluate does that after blending.
                const Quaternion rotation = before * delta;
                next[0 + lane] = previous[0 + lane] + dt.x;
                next[4 + lane] = previous[4 + lane] + dt.y;
                next[8 + lane] = previous[8 + lane] + dt.z;
                next[12 + lane] = rotation.x;
                next[16 + lane] = rotation.y;
                next[20 + lane] = rotation.z;
                next[24 + lane] = rotation.w;
            }
        }
        ++context.mNextDelta;
        --context.mDeltasLeft;
    } else {
        const Vector3 tMin = LoadVector(mpData, 64);
        const Vector3 tRange = LoadVector(mpData, 80);
        // An absolute key takes 16 bytes a bone. A group's 64 bytes are four low and four high
        // translation words, then the same for rotation.
        const uint64_t base = layout.mAbsolute + static_cast<uint64_t>(context.mNextAbsolute) * bones * 16;
        for (size_t g = 0; g < groups; ++g) {
            const uint64_t slice = base + static_cast<uint64_t>(context.mGroups[g] / 4) * 64;
            float* next = slotOf(to, g);
            for (int32_t lane = 0; lane < 4; ++lane) {
                uint32_t x = 0;
                uint32_t y = 0;
                uint32_t z = 0;
                UnpackWide(LoadU32(mpData, slice + lane * 4), LoadU32(mpData, slice + 16 + lane * 4), x, y,
                           z);
                next[0 + lane] = x * (tRange.x * kAbsoluteX) + tMin.x;
                next[4 + lane] = y * (tRange.y * kAbsoluteYZ) + tMin.y;
                next[8 + lane] = z * (tRange.z * kAbsoluteYZ) + tMin.z;
                UnpackWide(LoadU32(mpData, slice + 32 + lane * 4), LoadU32(mpData, slice + 48 + lane * 4), x,
                           y, z);
                // Absolute rotations have no header range: code 0 is -1 and the highest code is 1.
                const float rx = x * kAbsoluteRotationX - 1.0f;
                const float ry = y * kAbsoluteRotationYZ - 1.0f;
                const float rz = z * kAbsoluteRotationYZ - 1.0f;
                next[12 + lane] = rx;
                next[16 + lane] = ry;
                next[20 + lane] = rz;
                next[24 + lane] = ReconstructW(rx, ry, rz);
            }
        }
        ++context.mNextAbsolute;
        ++context.mAbsolutePassed;
        // Looked up after the increment, because entry i belongs to the stretch after i absolute
        // keys.
        context.mDeltasLeft = layout.RunAt(mpData, context.mAbsolutePassed);
    }
    context.mRingSlot = to;
    context.mLastKey = key;
    // Key 0 fills the whole ring, so slots not yet reached hold a real key and not the zeros from
    // Bind.
    if (key == 0) {
        for (int32_t slot = 0; slot < 4; ++slot) {
            if (slot != to) {
                for (size_t g = 0; g < groups; ++g) {
                    std::memcpy(slotOf(slot, g), slotOf(to, g), sizeof(float) * kGroupFloats);
                }
            }
        }
    }
}

void CompressedSkeletonPoseKeys::Evaluate(CompressedSkeletonPoseContext& context, SkeletonPose& pose,
                                          bool mirrored, float time, const float* contributions) {
    CspkLayout layout;
    if (!layout.Read(mpData, mSize) || layout.mKeys == 0 || pose.mpSkeleton == nullptr ||
        pose.mpTransforms == nullptr) {
        return;
    }
    // The cached joint map and ring hold only for one skeleton, one block and one mirroring, so a
    // change in any of them binds anew.
    if (context.mLastKey == CompressedSkeletonPoseContext::kNewContext || context.mbMirrored != mirrored ||
        context.mSkeletonSerial != pose.mpSkeleton->GetSerial() || context.mDataSerial != mDataSerial) {
        Bind(context, pose, mirrored);
    }
    if (context.mGroups.empty()) {
        return;
    }
    const auto timeAt = [&](int32_t key) {
        return LoadF32(mpData, layout.mTimes + static_cast<uint64_t>(key) * 4);
    };
    // Halves the range until lo and hi are neighbours, taking the key times to be in rising order.
    // With times 0, 1, 2, 3 and time 1.5 it ends at lo 1 and hi 2; first is then 1, target 3 and u
    // 0.5.
    int32_t lo = 0;
    int32_t hi = layout.mKeys - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        (timeAt(mid) > time ? hi : lo) = mid;
    }
    // One key holds its value: both ends of the pair are that key.
    const int32_t first = hi > 0 ? hi - 1 : 0;
    // After the loop below mLastKey equals target, so hi lies one slot behind the newest and first
    // two behind, or one as well when there is a single key. Four slots are therefore enough.
    const int32_t target = std::min(hi + 1, layout.mKeys);
    // Deltas are not undone; going back to an earlier pair means decoding again from key 0.
    if (target < context.mLastKey) {
        Restart(context);
    }
    while (context.mLastKey < target) {
        DecodeNextKey(context);
    }
    const float gap = timeAt(hi) - timeAt(first);
    // A single key or two keys at nearly the same time give 0, which holds the first of the pair.
    const float u = gap >= kCspkMinKeyGap ? (time - timeAt(first)) / gap : 0.0f;
    const size_t groups = context.mGroups.size();
    // The mask wraps slots below zero round the ring: from slot 0, two back is -2 & 3 = 2.
    const int32_t slotA = (context.mRingSlot - (context.mLastKey - first)) & 3;
    const int32_t slotB = (context.mRingSlot - (context.mLastKey - hi)) & 3;
    const float* ring = context.mRing.data();

    RefreshIfNeeded();
    const bool additive = IsAdditive();
    const float s = mirrored ? -1.0f : 1.0f;
    float sum = 0.0f;
    for (size_t g = 0; g < groups; ++g) {
        const float* a = ring + (static_cast<size_t>(slotA) * groups + g) * kGroupFloats;
        const float* b = ring + (static_cast<size_t>(slotB) * groups + g) * kGroupFloats;
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t joint = context.mJointMap[g * 4 + static_cast<size_t>(lane)];
            if (joint < 0) {
                continue;
            }
            Vector3 translation(a[lane] + (b[lane] - a[lane]) * u,
                                a[4 + lane] + (b[4 + lane] - a[4 + lane]) * u,
                                a[8 + lane] + (b[8 + lane] - a[8 + lane]) * u);
            const Quaternion qa(a[12 + lane], a[16 + lane], a[20 + lane], a[24 + lane]);
            const Quaternion qb(b[12 + lane], b[16 + lane], b[20 + lane], b[24 + lane]);
            // A quaternion and its negative are the same rotation. Flipping qb when the dot
            // product is negative blends along the shorter arc, and keeps nearly opposite pairs
            // from cancelling out midway.
            const float sign = Quaternion::Dot(qa, qb) < 0.0f ? -1.0f : 1.0f;
            Quaternion rotation(qa.x * (1.0f - u) + qb.x * sign * u, qa.y * (1.0f - u) + qb.y * sign * u,
                                qa.z * (1.0f - u) + qb.z * sign * u, qa.w * (1.0f - u) + qb.w * sign * u);
            const float lengthSquared = rotation.LengthSquared();
            if (lengthSquared < kCspkZeroLengthSquared) {
                rotation = Quaternion::Identity;
            } else {
                const float inverse = 1.0f / std::sqrt(lengthSquared);
                rotation = Quaternion(rotation.x * inverse, rotation.y * inverse, rotation.z * inverse,
                                      rotation.w * inverse);
            }
            // Mirroring across the plane x = 0 negates the x of the translation and the y and z of
            // the rotation.
            translation.x *= s;
            rotation.y *= s;
            rotation.z *= s;
            // The contribution is that of the joint written to, which for a mirrored pose is the
            // counterpart and not the stored bone. sum passes through every write and on to
            // FinishJointResults.
            pose.WriteJointResult(joint, Transform(rotation, translation), contributions[joint], additive,
                                  sum);
        }
    }
    pose.FinishJointResults(additive, sum);
}

void CompressedSkeletonPoseKeys::ComputeValue(void* out, PlaybackController* controller, float time,
                                              const float* contribution) {
    ComputeWithControllerContext<CompressedSkeletonPoseContext>(*this, out, controller, time, contribution);
}

// CompressedSkeletonPoseKeys: a whole-skeleton pose track in the first compressed form: keys
// sampled at common times for all bones, stored as absolute keys and runs of delta keys, bones
// packed in groups of four lanes. The payload is one opaque little-endian block decoded in
// place; playback state lives in a CompressedSkeletonPoseContext per value and controller (the
// controller's object data under the Symbol whose value is the value's address), so many
// agents can play one animation.
//
// Block layout (offsets in bytes): 0..95 six float4 records (delta translation minimum and
// range, delta rotation minimum and range, absolute translation minimum and range; the fourth
// float of each is not read); 96 int32 bone count E (a multiple of 4); 100 int32 key count N;
// 104 int32 absolute key count A; 108 int32 run-table length R; 112..127 reserved; then E
// bone names (uint64 Symbols), A x E x 16 bytes of absolute keys, (N - A) x E x 8 bytes of
// delta keys, N float key times, R int32 run counts. Within a key, group k is a slice of
// 64 (absolute) or 32 (delta) bytes stored word by word across the four lanes.
//
// Invariant of a held block: it passed Validate: the counts are non-negative and consistent,
// the tables lie inside the block, and the run table leads the key walk through exactly A
// absolute and N - A delta keys. A block that fails is not kept.
//
// Ownership: a block read through SerializeSelf belongs to the loading block (borrowed, never
// freed here); one given to SetData is copied to the heap and freed with the value.
// Threads: evaluated on the animation update's thread.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

struct SkeletonPose;

// The playback state of one compressed value for one controller.
struct CompressedSkeletonPoseContext {
    static constexpr int32_t kNewContext = 0xFFFFFF;
    static constexpr int32_t kFloatsPerGroup = 28; // seven 4-lane vectors

    static void DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseContext>& meta);

    std::vector<int16_t> mJointMap; // four per active group: the joint of each lane, or -1
    std::vector<uint16_t> mGroups;  // the first bone index of each active group
    std::vector<float> mRing;       // four key slots of kFloatsPerGroup floats per active group
    int32_t mActiveBoneCount = 0;
    int32_t mLastKey = kNewContext; // the last decoded key index (-1 after a restart)
    int32_t mRingSlot = 0;          // the slot of that key
    int32_t mAbsolutePassed = 0;
    int32_t mDeltasLeft = 0;
    int32_t mNextAbsolute = 0;
    int32_t mNextDelta = 0;
    int32_t mSkeletonSerial = 0;
    // The data serial of the value last bound: a new value at a dead one's address (the
    // controller's key) must not decode with cursors and arrays sized for the old block.
    uint64_t mDataSerial = 0;
    bool mbMirrored = false;
};
ENGINE_TYPE_NAME(CompressedSkeletonPoseContext);

class CompressedSkeletonPoseKeys : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kHeaderBytes = 128;
    // The most bones a block may carry (group starts are 16-bit).
    static constexpr int32_t kMaxBones = 65536;

    CompressedSkeletonPoseKeys() = default;
    CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys&) = delete;
    CompressedSkeletonPoseKeys& operator=(const CompressedSkeletonPoseKeys&) = delete;
    ~CompressedSkeletonPoseKeys() override;

    static void DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseKeys>& meta);

    MetaClassDescription* GetValueClassDescription() override;
    // Reading: a 32-bit size, then the block into the loading block (the size rounded up to 32);
    // an invalid block fails the read. Writing: the size, then the block.
    int32_t SerializeSelf(AnimationValueSerializeContext& context) override;
    bool CanWriteSelf() const override { return false; } // read only: no writer
    // out is a SkeletonPose bound to a skeleton with its buffers; contribution holds one weight
    // per skeleton bone.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // Keeps a heap copy of the block when it is valid; false (and empty) otherwise.
    bool SetData(const uint8_t* data, uint32_t size);
    // Whether a block satisfies the layout (see the file comment).
    static bool Validate(const uint8_t* data, uint32_t size);

    const uint8_t* GetData() const { return mpData; }
    uint32_t GetSize() const { return mSize; }

    // Evaluation with a context the caller keeps (ComputeValue finds it on the controller).
    void Evaluate(CompressedSkeletonPoseContext& context, SkeletonPose& pose, bool mirrored, float time,
                  const float* contributions);

private:
    void Clear();
    void Bind(CompressedSkeletonPoseContext& context, const SkeletonPose& pose, bool mirrored) const;
    void Restart(CompressedSkeletonPoseContext& context) const;
    void DecodeNextKey(CompressedSkeletonPoseContext& context) const;
    static uint64_t NextDataSerial();

    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
    // Unique to this value's current block (renewed whenever the block changes); contexts
    // rebind when it differs from the one they were bound to.
    uint64_t mDataSerial = NextDataSerial();
    bool mbBorrowed = false;
};
ENGINE_TYPE_NAME(CompressedSkeletonPoseKeys);

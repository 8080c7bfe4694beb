// CompressedSkeletonPoseKeys2: a whole-skeleton pose track in the second compressed form: every
// bone channel (translation or rotation) has its own key times, and keys arrive as a
// time-ordered stream of 32-bit events that a cursor consumes while the animation plays
// forward. The payload is one opaque little-endian block decoded in place; playback state lives
// in a CSPK2Context per value and controller (the controller's object data under the Symbol
// whose value is the value's address), so many agents can play one animation.
//
// Block layout (offsets in bytes): 0..71 six float3 records (delta translation minimum and
// range, delta rotation minimum and range, absolute translation minimum and range); 72 float
// duration D; 76 uint16 bone count B; 78 reserved; 80 uint64 size P of the value blocks; 88
// reserved; 96 the value blocks (P bytes); then B bone names (uint64 Symbols); then the event
// words to the end. Bones form groups of four lanes.
//
// Event word:
//   bits  0-15  key time: value / 65535 x D
//   bits 16-17  lane within the group
//   bits 18-27  group index
//   bits 28-29  absolute rotations: where the rebuilt component goes
//   bit  30     1 rotation key, 0 translation key
//   bit  31     1 delta key (on the channel's previous key), 0 absolute key
// Each event's value comes from the value blocks, read in order by one cursor: each of the four
// kinds (absolute translation 32 bytes, delta translation 16, absolute rotation 32, delta
// rotation 16) decodes four values at once and hands them out one per event of its kind.
//
// Invariant of a held block: it passed Validate: the tables lie inside the block, the event
// area is whole words, every event's group is below the group count, and the value blocks hold
// enough blocks of each kind for the events. A block that fails is not kept.
//
// Ownership: a block read through SerializeSelf belongs to the loading block (borrowed, never
// freed here); one given to SetData is copied to the heap and freed with the value.
// Threads: evaluated on the animation update's thread.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Core/Math/Vector3.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

class MetaStream;
struct SkeletonPose;

// The playback state of one second-form value for one controller.
struct CSPK2Context {
    // Key records per group: eighteen 4-lane vectors (translation key 0: time, x, y, z;
    // translation key 1: time, x, y, z; rotation key 0: time, x, y, z, w; rotation key 1: time,
    // x, y, z, w).
    static constexpr int32_t kFloatsPerGroup = 72;
    static constexpr uint16_t kNoJoint = 0xFFFF;

    static void DescribeMeta(MetaClassBuilder<CSPK2Context>& meta);

    // The four decoded value blocks, four lanes each: absolute translation x, y, z; delta
    // translation x, y, z; absolute rotation components 0-2 and the rebuilt one; delta rotation
    // x, y, z, w.
    float mAbsoluteTranslation[3][4] = {};
    float mDeltaTranslation[3][4] = {};
    float mAbsoluteRotation[4][4] = {};
    float mDeltaRotation[4][4] = {};
    int32_t mSkeletonSerial = 0;
    // The data serial of the value last bound: a new value at a dead one's address (the
    // controller's key) must not decode with cursors and arrays sized for the old block.
    uint64_t mDataSerial = 0;
    bool mbMirrored = false;
    bool mbBound = false; // false for a new context: the first evaluation binds
    float mLastTime = 0.0f;
    int32_t mGroupCount = 0;
    // Offsets into the block.
    uint64_t mEventStart = 0;
    uint64_t mEventCursor = 0;
    uint64_t mValueStart = 0;
    uint64_t mValueCursor = 0;
    uint64_t mValueEnd = 0;
    std::vector<float> mKeys;        // kFloatsPerGroup per group
    std::vector<uint16_t> mJointMap; // four per group: the joint of each lane, or kNoJoint
    float mFirstEventTime = 0.0f;
    // The header made ready: minimum and range over the quantisation steps.
    Vector3 mAbsoluteMin;
    Vector3 mAbsoluteScale;
    Vector3 mDeltaTranslationMin;
    Vector3 mDeltaTranslationScale;
    Vector3 mDeltaRotationMin;
    Vector3 mDeltaRotationScale;
    // Values already handed out from each decoded block (4: the next event reads a block).
    int32_t mHandedOut[4] = {4, 4, 4, 4};
};
ENGINE_TYPE_NAME(CSPK2Context);

class CompressedSkeletonPoseKeys2 : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kHeaderBytes = 96;
    static constexpr uint32_t kValueKind = 8;

    // Named "SkeletonPose", of the whole-skeleton value kind.
    CompressedSkeletonPoseKeys2();
    CompressedSkeletonPoseKeys2(const CompressedSkeletonPoseKeys2&) = delete;
    CompressedSkeletonPoseKeys2& operator=(const CompressedSkeletonPoseKeys2&) = delete;
    ~CompressedSkeletonPoseKeys2() override;

    static void DescribeMeta(MetaClassBuilder<CompressedSkeletonPoseKeys2>& meta);

    MetaClassDescription* GetValueClassDescription() override;
    // Reading: a uint32 size, then the block into the loading block; an invalid block fails the
    // read. Writing: WriteData.
    int32_t SerializeSelf(AnimationValueSerializeContext& context) override;
    bool CanWriteSelf() const override { return false; } // read only: no writer
    // out is a SkeletonPose bound to a skeleton with its buffers; contribution holds one weight
    // per skeleton bone.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // The payload size, and the payload written as its uint32 size then its bytes.
    virtual uint32_t GetDataSize();
    virtual bool WriteData(MetaStream& stream);

    // Keeps a heap copy of the block when it is valid; false (and empty) otherwise.
    bool SetData(const uint8_t* data, uint32_t size);
    // Whether a block satisfies the layout (see the file comment).
    static bool Validate(const uint8_t* data, uint32_t size);

    const uint8_t* GetData() const { return mpData; }
    uint32_t GetSize() const { return mSize; }

    // Evaluation with a context the caller keeps (ComputeValue finds it on the controller).
    void Evaluate(CSPK2Context& context, SkeletonPose& pose, bool mirrored, float time,
                  const float* contributions);

private:
    void Clear();
    void Bind(CSPK2Context& context, const SkeletonPose& pose, bool mirrored) const;
    void Restart(CSPK2Context& context) const;
    // Consumes the events due by time.
    void ProcessEvents(CSPK2Context& context, float time) const;
    void DecodeBlock(CSPK2Context& context, int32_t kind) const;
    static uint64_t NextDataSerial();

    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
    // Unique to this value's current block (renewed whenever the block changes); contexts
    // rebind when it differs from the one they were bound to.
    uint64_t mDataSerial = NextDataSerial();
    bool mbBorrowed = false;
};
ENGINE_TYPE_NAME(CompressedSkeletonPoseKeys2);

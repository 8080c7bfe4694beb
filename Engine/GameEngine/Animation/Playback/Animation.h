// Animation ("anm"): a named set of animated values with a length. Agents play it under a
// playback controller; chore agent instances, blend graphs and movers also keep their mixers in
// an Animation of their own, so it doubles as a plain container of values.
//
// Ownership: the animation owns every value of mValues except those flagged eValueFlag_Borrowed.
// Values read from a version 4 or later file live one after another inside mpValueBlock and are
// destroyed in place; the others were made on the heap and are deleted. Both raw blocks (the
// value block and the key data the values share) belong to the animation.
//
// The reader trusts nothing: every count is bounded by the bytes left, sizes are 64-bit and
// checked, a class that is not an animated-value class fails the read, and flag words from a
// file never carry eValueFlag_Owned or eValueFlag_Borrowed (no mixer may delete an object
// inside the block, and every block value is destroyed with the animation). A failed read
// leaves the values read so far, all destroyable.
//
// The writer is lossless: an animation is written with its values (their count, type records and
// stored forms, then their flag words and names), never as its members with an empty value list,
// so every file it writes reads back with the values it held. One read from a file is written in
// the version it was read in, with its type records as read; one made in memory in kWriteVersion,
// with no shared key data. A value that cannot write itself fails the write before anything is
// written (details at kWriteVersion).
//
// Threads: loaded by the loader's thread, used on the main thread.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>
#include <vector>

class HandleObjectInfo;

class Animation {
public:
    // The version written for an animation made in memory. One read from a file is written back
    // in its own version with its values and its type records as read, so the forms the reader
    // accepts write back byte for byte, except where the reader changes what it read: a flag word
    // without a mixing mode gains mode 1 (and is written so), ownership bits are cleared, a
    // value's own flag word gives way to the animation's word for it, and a version 0 class name
    // is written in the class's own spelling. A value that cannot write itself (one read from
    // shared key data) fails the write before anything is written: a file never loses values.
    static constexpr int32_t kWriteVersion = 5;

    Animation() = default;
    // Takes source's name, length, values and blocks; source is left without values or blocks.
    Animation(Animation&& source) noexcept;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    virtual ~Animation();
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    // The complete object of a derived animation (a path mover, the navigation camera, the eyes),
    // so that the description's cast finds the object together with its own description. Virtual
    // beside the description, as the cast asks both through the base it holds.
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    // Destroys the values (those flagged eValueFlag_Borrowed excepted) and frees both blocks;
    // the length and block size become 0 (name and additive mask stay).
    void Clear();
    // The first value whose type (null: any), kind (0: any), flags (every mask bit set) and name
    // match; null when none.
    AnimationValueInterfaceBase* FindValue(const Symbol& name, MetaClassDescription* type, int32_t kind,
                                           uint32_t mask) const;
    // Removes value from mValues and destroys it as Clear would; nothing when absent.
    void RemoveValue(AnimationValueInterfaceBase* value);
    // Appends a heap value the animation then owns (unless it is flagged borrowed); false when
    // the array cannot grow (the value stays the caller's).
    bool AddValue(AnimationValueInterfaceBase* value);

    bool IsInValueBlock(const void* value) const;

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    // 15: the default walk over the members, then each value's own state through its own class.
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    // 3 (AddToChoreInst; AnimationChoreValues.cpp): offers the values to the chore agent
    // instance of the ChoreResourceSetupContext in userData, under its controller: joint values
    // gathered into one owned "SkeletonPose" compound (with an owned kind-9 copy of "root"),
    // location tracks with their attachment names remapped by the chore instance, the rest as
    // they are. Values that are refused stay the animation's.
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Animation>& meta);

    Flags mFlags;
    int32_t mVersion = 0;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
    DCArray<Ptr<AnimationValueInterfaceBase>> mValues;
    uint8_t* mpValueBlock = nullptr;
    int32_t mValueBlockSize = 0;
    uint8_t* mpKeyData = nullptr;
    // The animation's own cache entry; no reference held.
    HandleObjectInfo* mpCacheEntry = nullptr;
    ToolProps mToolProps;

private:
    void DestroyValue(AnimationValueInterfaceBase* value);
    int32_t Read(MetaStream& stream);
    // Read's parts: the values of versions 4 and up, placed in one block after their type records
    // (a class and its count each, ReadBlockClasses), or those of the older versions, made one by
    // one class by class; then the flag words and names. ReadValue appends one value made from
    // its class and reads it.
    struct ValueClassCount {
        MetaClassDescription* mpDescription;
        uint32_t mCount;
    };
    int32_t ReadValueBlock(MetaStream& stream, int32_t count, bool keepRecords);
    bool ReadBlockClasses(MetaStream& stream, int32_t count, int32_t typeCount, bool keepRecords,
                          std::vector<ValueClassCount, StdAllocator<ValueClassCount>>& types,
                          uint64_t& blockSize);
    int32_t ReadValuesByClass(MetaStream& stream, int32_t count, bool keepRecords);
    int32_t ReadValue(AnimationValueInterfaceBase* value, AnimationValueSerializeContext& context,
                      MetaStream& stream);
    int32_t ReadFlagsAndNames(MetaStream& stream, int32_t first);
    // Whether every value can write itself (see kWriteVersion).
    bool CanWriteValues() const;
    // The version written: mVersion for an animation read from a file, else kWriteVersion.
    int32_t WriteVersion() const;
    int32_t WriteValues(MetaStream& stream);

    // One type record of the file the values were read from: the class, its value count and,
    // from version 4 on, its load parameter. Written back as read while they still describe
    // mValues in order; values changed since are grouped by class again.
    struct StoredTypeRecord {
        uint64_t mClassHash;
        uint32_t mCount;
        uint16_t mParameter;
    };
    bool StoredRecordsDescribeValues() const;

    // The word read after the flags from version 2 on: 0 when the names follow it, as they
    // are written back.
    uint16_t mStoredNamesForm = 0;
    // Whether the members were read from a file (mVersion is then the file's).
    bool mbReadFromFile = false;
    std::vector<StoredTypeRecord, StdAllocator<StoredTypeRecord>> mStoredTypeRecords;
};

ENGINE_TYPE_NAME(Animation);

/*
 * Loads, stores, searches and destroys the set of animated values that make up one animation.
 * MetaSerialize drives both directions: the reflected members go first, among them mVersion, which
 * then selects the layout of the value section inside its own block. From version 4 on, values are
 * constructed side by side in one memory block with a shared key buffer; older versions allocate
 * each value separately, and DestroyValue tells the two apart by address. Class records kept from
 * reading let an unchanged animation be written with the same grouping. Clear must destroy the
 * values before it frees the blocks they live in.
 */
#include "GameEngine/Animation/Playback/Animation.h"

#include "Animation/KeyframedValueInterface.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The smallest stored form of one type record of versions 4 and 5: a Symbol and two uint16.
constexpr uint64_t kMinTypeRecordBytes = 12;
// Values in the block start at multiples of this, so a class is never placed below its own
// alignment whatever class precedes it.
constexpr uint64_t kValueSlotAlignment = 16;
// A multiple of kValueSlotAlignment, so a slot offset that is a multiple of 16 is also a 16-byte
// aligned address.
constexpr uint64_t kBlockAlignment = 32;
// Flags a file may not set: ownership is the engine's business.
constexpr uint32_t kOwnershipFlags =
    AnimationValueInterfaceBase::eValueFlag_Owned | AnimationValueInterfaceBase::eValueFlag_Borrowed;

// Both the byte count and the error state are tested, so a short read is reported as a failure and
// the value is not used.
bool ReadInt32(MetaStream& stream, int32_t& value) {
    return stream.SerializeInt32(&value) == 4 && !stream.HasReadError();
}

bool ReadUInt16(MetaStream& stream, uint16_t& value) {
    return stream.SerializeUShort(&value) == 2 && !stream.HasReadError();
}

// The class a type record names, when it is a registered animated-value class that can be
// made; null otherwise.
MetaClassDescription* FindValueClass(const Symbol& name) {
    MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(name);
    MetaClassDescription* base = GetMetaClassDescription<AnimationValueInterfaceBase>();
    // A class size of zero is refused because the block layout derives its slots from it: a zero
    // slot would put several values at one address.
    if (description == nullptr || description->mpObjectFunctions == nullptr || description->mClassSize == 0 ||
        !MetaClassDescription::IsDerivedFrom(description, base)) {
        return nullptr;
    }
    return description;
}

// The value base need not sit at the start of the complete object, so the pointer is converted
// through the reflected base class instead of being cast directly.
AnimationValueInterfaceBase* AsValue(MetaClassDescription* description, void* object) {
    return static_cast<AnimationValueInterfaceBase*>(MetaClassDescription::CastToBaseClass(
        description, object, GetMetaClassDescription<AnimationValueInterfaceBase>()));
}

void MoveAnimation(void* destination, const void* source) {
    // The copy of an animation moves it: values and blocks have one owner.
    ::new (destination) Animation(std::move(*const_cast<Animation*>(static_cast<const Animation*>(source))));
}

// The default table with its copy entry replaced: copying through reflection transfers the values
// and leaves the source without its blocks, so code that copies an Animation this way must not go
// on using the source's values.
constexpr MetaObjectFunctions kAnimationFunctions = [] {
    MetaObjectFunctions table = MetaObjectFunctionsFor<Animation>::MakeTable();
    table.mpCopyConstruct = &MoveAnimation;
    return table;
}();

} // namespace

Animation::Animation(Animation&& source) noexcept
    : mFlags(source.mFlags), mVersion(source.mVersion), mName(source.mName), mLength(source.mLength),
      mAdditiveMask(source.mAdditiveMask), mValues(std::move(source.mValues)),
      mpValueBlock(source.mpValueBlock), mValueBlockSize(source.mValueBlockSize), mpKeyData(source.mpKeyData),
      mStoredNamesForm(source.mStoredNamesForm), mbReadFromFile(source.mbReadFromFile),
      mStoredTypeRecords(std::move(source.mStoredTypeRecords)) {
    // The source's destructor runs Clear, which would free these blocks a second time if the
    // pointers stayed.
    source.mpValueBlock = nullptr;
    source.mValueBlockSize = 0;
    source.mpKeyData = nullptr;
}

Animation::~Animation() {
    Clear();
}

MetaClassDescription* Animation::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Animation>();
}

// The range is half open: the address just past the last byte is outside. Without a block the
// answer is false, which sends DestroyValue to the delete branch.
bool Animation::IsInValueBlock(const void* value) const {
    const auto* address = static_cast<const uint8_t*>(value);
    return mpValueBlock != nullptr && address >= mpValueBlock && address < mpValueBlock + mValueBlockSize;
}

void Animation::DestroyValue(AnimationValueInterfaceBase* value) {
    // A borrowed value belongs to someone else; the animation only forgets its pointer.
    if (value == nullptr || (value->mFlags & AnimationValueInterfaceBase::eValueFlag_Borrowed) != 0) {
        return;
    }
    MetaClassDescription* description = value->GetObjectMetaClassDescription();
    // The start of the complete object, which can differ from value when the base lies at an
    // offset. The block test and the in-place destruction both need this address, and it must be
    // taken while the object is alive.
    void* complete = value->GetMetaObjectPointer();
    if (IsInValueBlock(complete)) {
        // Only the destructor runs here. The memory is part of mpValueBlock and goes when Clear
        // frees the block; deleting it singly would hand the heap an address it never gave out.
        MetaClassDescription::Destroy(description, complete);
    } else {
        delete value;
    }
}

void Animation::Clear() {
    for (Ptr<AnimationValueInterfaceBase>& value : mValues) {
        DestroyValue(value.Get());
        value = nullptr;
    }
    mValues.ClearElements();
    // Freed only after the loop above, since values in the block are destroyed in place and values
    // may refer to the key data.
    EngineHeap::Free(mpValueBlock);
    EngineHeap::Free(mpKeyData);
    mpValueBlock = nullptr;
    mpKeyData = nullptr;
    // mVersion and mbReadFromFile are not reset, so an animation that was read from a file and
    // then emptied is still written in the version it was read in.
    mLength = 0.0f;
    mValueBlockSize = 0;
    mStoredTypeRecords.clear();
}

// Returns the first match in array order. A null type and a kind of 0 switch those tests off,
// while the name is always compared. Every bit of mask must be set in the value: with mask 6,
// flags of 2 do not match and flags of 7 do; mask 0 accepts any flags.
AnimationValueInterfaceBase* Animation::FindValue(const Symbol& name, MetaClassDescription* type,
                                                  int32_t kind, uint32_t mask) const {
    for (const Ptr<AnimationValueInterfaceBase>& slot : mValues) {
        AnimationValueInterfaceBase* value = slot.Get();
        if (value == nullptr) {
            continue;
        }
        if (type != nullptr && value->GetValueClassDescription() != type) {
            continue;
        }
        if (kind != 0 && static_cast<int32_t>(value->GetValueKindByte()) != kind) {
            continue;
        }
        if ((value->mFlags & mask) != mask || !(value->mName == name)) {
            continue;
        }
        return value;
    }
    return nullptr;
}

void Animation::RemoveValue(AnimationValueInterfaceBase* value) {
    for (int32_t index = 0; index < mValues.GetSize(); ++index) {
        if (mValues[index].Get() == value) {
            // The slot goes before the value is destroyed, so the array does not hold a pointer to
            // a dead object. For a value in the block the storage stays reserved until Clear. A
            // pointer that is not in the array is left alone and not destroyed.
            mValues.RemoveElement(index);
            DestroyValue(value);
            return;
        }
    }
}

// On true the animation destroys the value later unless it is flagged as borrowed; on false
// nothing was stored and the value is still the caller's. The stored class records are not updated
// here, because StoredRecordsDescribeValues notices the difference when writing.
bool Animation::AddValue(AnimationValueInterfaceBase* value) {
    return value != nullptr && mValues.Push(Ptr<AnimationValueInterfaceBase>(value)) != nullptr;
}

// Reads the value section; mVersion must already hold the file's version. Bad data gives
// MetaOpResult_Error and a failed allocation MetaOpResult_Failed. After a failure the values read
// so far stay in mValues and are destroyed by Clear.
int32_t Animation::Read(MetaStream& stream) {
    int32_t count = 0;
    if (!ReadInt32(stream, count)) {
        return MetaOpResult_Error;
    }
    // From version 3 on every value has a four-byte flag word after the values; before, at
    // least one byte of data is asked of each.
    const uint64_t minValueBytes = mVersion >= 3 ? 4 : 1;
    // Checked before anything is reserved, so a damaged count cannot ask for a huge array.
    // Dividing the bytes left avoids an overflowing product: in version 4 with 400 bytes left, at
    // most 100 values are accepted.
    if (count < 0 || static_cast<uint64_t>(count) > stream.GetBytesLeft() / minValueBytes) {
        RecordLoadRefusal("a count of %d animated values, negative or more than the bytes left hold", count);
        return MetaOpResult_Error;
    }
    if (count == 0) {
        // Nothing follows that could matter: the file has no values (what the engine writes).
        return MetaOpResult_Succeed;
    }
    // ReadValue does not check the result of its Push, so the room for all new values is made
    // here, where a failure can still be reported.
    if (!mValues.Reserve(mValues.GetSize() + count)) {
        return MetaOpResult_Failed;
    }
    // The index of the first new value. Flags and names are read only from here on: with 3 values
    // held and 2 read, indices 3 and 4 get them.
    const int32_t first = mValues.GetSize();
    // The type records are kept for writing back only when they describe every value held.
    mStoredTypeRecords.clear();
    const bool keepRecords = first == 0;
    const int32_t result = mVersion >= 4 ? ReadValueBlock(stream, count, keepRecords)
                                         : ReadValuesByClass(stream, count, keepRecords);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    return ReadFlagsAndNames(stream, first);
}

int32_t Animation::ReadValue(AnimationValueInterfaceBase* value, AnimationValueSerializeContext& context,
                             MetaStream& stream) {
    // A borrowed bit left in the flags would make DestroyValue skip the value, so the ownership
    // bits are cleared before it enters the array as well as after its own data is read.
    value->mFlags &= ~kOwnershipFlags;
    // Appended before it is read, so a value that fails is still destroyed with the animation.
    mValues.Push(Ptr<AnimationValueInterfaceBase>(value));
    const int32_t result = value->SerializeSelf(context);
    // A value's own header may carry a flag word (older versions): who owns the value is the
    // animation's to say, never the file's.
    value->mFlags &= ~kOwnershipFlags;
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // A value may report success although the stream ran short, so the stream's error state has
    // the last word.
    return stream.HasReadError() ? MetaOpResult_Error : MetaOpResult_Succeed;
}

// Reads the layout of version 4 and later: the key data size, the class table, then the values in
// table order. The whole table is checked and measured before the single block is allocated, so
// each value can be constructed at its final address.
int32_t Animation::ReadValueBlock(MetaStream& stream, int32_t count, bool keepRecords) {
    int32_t keyDataSize = 0;
    int32_t typeCount = 0;
    if (!ReadInt32(stream, keyDataSize) || !ReadInt32(stream, typeCount)) {
        return MetaOpResult_Error;
    }
    // Both sizes are held against the bytes left before they drive an allocation. With 60 bytes
    // left, for example, at most 5 class records of 12 bytes fit.
    if (keyDataSize < 0 || static_cast<uint64_t>(keyDataSize) > stream.GetBytesLeft() || typeCount < 0 ||
        static_cast<uint64_t>(typeCount) > stream.GetBytesLeft() / kMinTypeRecordBytes) {
        RecordLoadRefusal("%d bytes of key data and %d value classes, more than the bytes left hold",
                          keyDataSize, typeCount);
        return MetaOpResult_Error;
    }
    std::vector<ValueClassCount, StdAllocator<ValueClassCount>> types;
    types.reserve(static_cast<size_t>(typeCount));
    uint64_t blockSize = 0;
    if (!ReadBlockClasses(stream, count, typeCount, keepRecords, types, blockSize)) {
        return MetaOpResult_Error;
    }
    // Read returns early for zero values and FindValueClass refuses classes of size zero, so a
    // table that passed the checks gives a positive size here.
    if (blockSize > 0) {
        mpValueBlock = static_cast<uint8_t*>(EngineHeap::Alloc(blockSize, kBlockAlignment));
        if (mpValueBlock == nullptr) {
            return MetaOpResult_Failed;
        }
        mValueBlockSize = static_cast<int32_t>(blockSize);
    }
    if (keyDataSize > 0) {
        mpKeyData =
            static_cast<uint8_t*>(EngineHeap::Alloc(static_cast<uint64_t>(keyDataSize), kBlockAlignment));
        if (mpKeyData == nullptr) {
            return MetaOpResult_Failed;
        }
    }
    // One context serves all values of the block, so whatever state it keeps runs on from one
    // value to the next, and the values have to be read in table order. Without key data the
    // buffer is null and its size 0.
    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    context.mpBuffer = mpKeyData;
    context.mBufferSize = keyDataSize;
    uint64_t offset = 0;
    for (const ValueClassCount& type : types) {
        // Rounds the class size up to the next multiple of 16: 40 becomes 48, and 48 stays 48.
        // ReadBlockClasses must use the same formula, or the offsets here would run past the block
        // it measured.
        const uint64_t slot =
            (uint64_t{type.mpDescription->mClassSize} + kValueSlotAlignment - 1) & ~(kValueSlotAlignment - 1);
        for (uint32_t index = 0; index < type.mCount; ++index) {
            context.AlignTo32();
            void* storage = mpValueBlock + offset;
            offset += slot;
            MetaClassDescription::Construct(type.mpDescription, storage);
            const int32_t result = ReadValue(AsValue(type.mpDescription, storage), context, stream);
            // Stopping in the middle is fine for cleanup: mValues holds exactly the values
            // constructed so far, and the untouched slots behind them are never destroyed.
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
    }
    return MetaOpResult_Succeed;
}

// Checks the class table and adds up the block size without constructing anything. blockSize is
// added to, not set, so the caller passes it in as 0. On true, the counts in types sum to exactly
// count.
bool Animation::ReadBlockClasses(MetaStream& stream, int32_t count, int32_t typeCount, bool keepRecords,
                                 std::vector<ValueClassCount, StdAllocator<ValueClassCount>>& types,
                                 uint64_t& blockSize) {
    uint64_t total = 0;
    for (int32_t index = 0; index < typeCount; ++index) {
        Symbol className;
        stream.SerializeSymbol(&className);
        uint16_t classCount = 0;
        uint16_t parameter = 0;
        if (stream.HasReadError() || !ReadUInt16(stream, classCount) || !ReadUInt16(stream, parameter)) {
            return false;
        }
        MetaClassDescription* description = FindValueClass(className);
        if (description == nullptr) {
            RecordLoadRefusal("values of the class %llu, which is no animated value class",
                              static_cast<unsigned long long>(className.GetCRC()));
            return false;
        }
        // The sum is 64 bits wide and tested after each record, so it cannot wrap and an excess is
        // caught at the record that causes it.
        total += classCount;
        if (total > static_cast<uint64_t>(count)) {
            RecordLoadRefusal("the value classes hold more than the %d values stated", count);
            return false;
        }
        const uint64_t slot =
            (uint64_t{description->mClassSize} + kValueSlotAlignment - 1) & ~(kValueSlotAlignment - 1);
        blockSize += slot * classCount;
        // mValueBlockSize is a signed 32-bit field, so a larger block could not be described by
        // it. Testing after every record also keeps the 64-bit sum far from overflow.
        if (blockSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return false;
        }
        types.push_back({description, classCount});
        // The parameter plays no part in building the values; it is kept so that WriteValues can
        // put the same number back.
        if (keepRecords) {
            mStoredTypeRecords.push_back({description->mHash, classCount, parameter});
        }
    }
    // The loop has already refused too many values, so this catches too few: classes of 4 and 5
    // values against a stated count of 10.
    if (total != static_cast<uint64_t>(count)) {
        RecordLoadRefusal("the value classes hold %llu values, not the %d stated",
                          static_cast<unsigned long long>(total), count);
        return false;
    }
    return true;
}

// Reads the layout of versions 0 to 3, where each class record is followed directly by its values.
// There is no table to measure in advance and no shared key data, so every value is allocated on
// its own and the context gets no buffer.
int32_t Animation::ReadValuesByClass(MetaStream& stream, int32_t count, bool keepRecords) {
    int32_t typeCount = 0;
    // Each class record holds at least its four-byte count, which bounds how many the remaining
    // bytes can hold.
    if (!ReadInt32(stream, typeCount) || typeCount < 0 ||
        static_cast<uint64_t>(typeCount) > stream.GetBytesLeft() / 4) {
        return MetaOpResult_Error;
    }
    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    int64_t total = 0;
    for (int32_t index = 0; index < typeCount; ++index) {
        Symbol className;
        // Version 0 stores the class name as text, versions 1 to 3 as a symbol; both end up as a
        // symbol for the same lookup.
        if (mVersion == 0) {
            String text;
            if (stream.SerializeString(&text) == 0 || stream.HasReadError()) {
                return MetaOpResult_Error;
            }
            className = Symbol(text.c_str());
        } else {
            stream.SerializeSymbol(&className);
            if (stream.HasReadError()) {
                return MetaOpResult_Error;
            }
        }
        MetaClassDescription* description = FindValueClass(className);
        int32_t classCount = 0;
        // The comparison is with what is still missing: with 10 values stated and 7 read, a class
        // of 4 is refused before any of its values is made. The count is read only once the class
        // is known.
        if (description == nullptr || !ReadInt32(stream, classCount) || classCount < 0 ||
            classCount > count - total) {
            RecordLoadRefusal("a value class unknown, or holding more than the %d values stated", count);
            return MetaOpResult_Error;
        }
        total += classCount;
        if (keepRecords) {
            // Records in these versions have no parameter, so 0 is stored in its place.
            mStoredTypeRecords.push_back({description->mHash, static_cast<uint32_t>(classCount), 0});
        }
        for (int32_t valueIndex = 0; valueIndex < classCount; ++valueIndex) {
            void* object = MetaClassDescription::New(description);
            if (object == nullptr) {
                return MetaOpResult_Failed;
            }
            const int32_t result = ReadValue(AsValue(description, object), context, stream);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
    }
    if (total != count) {
        RecordLoadRefusal("the value classes hold %lld values, not the %d stated",
                          static_cast<long long>(total), count);
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

// Completes the values from index first on with the words that follow all value data. Before
// version 3 there are no flag words here, and before version 2 no names either, so the values keep
// what their own reading gave them.
int32_t Animation::ReadFlagsAndNames(MetaStream& stream, int32_t first) {
    if (mVersion >= 3) {
        for (int32_t index = first; index < mValues.GetSize(); ++index) {
            int32_t flags = 0;
            if (!ReadInt32(stream, flags)) {
                return MetaOpResult_Error;
            }
            uint32_t word = static_cast<uint32_t>(flags) & ~kOwnershipFlags;
            // Each value needs a mixing mode: a word with neither mode bit gets mode 1, and a word
            // with either bit is left as it is. The stream is flagged when such a word was
            // completed.
            if ((word & (AnimationValueInterfaceBase::eValueFlag_MixMode1 |
                         AnimationValueInterfaceBase::eValueFlag_MixMode2)) == 0) {
                word |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
                stream.AddStreamFlags(1);
            }
            // The word replaces the flags entirely, including those the value's own data may have
            // set. The ownership bits are already masked out of it.
            mValues[index]->mFlags = word;
        }
    }
    if (mVersion >= 2) {
        uint16_t namesFollow = 0;
        if (!ReadUInt16(stream, namesFollow)) {
            return MetaOpResult_Error;
        }
        // Zero is the form in which the names are stored here; with another number no names are
        // read. The number is kept so that writing repeats the same form.
        mStoredNamesForm = namesFollow;
        if (namesFollow == 0) {
            for (int32_t index = first; index < mValues.GetSize(); ++index) {
                stream.SerializeSymbol(&mValues[index]->mName);
                if (stream.HasReadError()) {
                    return MetaOpResult_Error;
                }
            }
        }
    }
    return MetaOpResult_Succeed;
}

// An empty slot counts as unwritable too. WriteValues relies on this and uses each slot without
// testing it for null.
bool Animation::CanWriteValues() const {
    for (const Ptr<AnimationValueInterfaceBase>& value : mValues) {
        if (value.Get() == nullptr || !value->CanWriteSelf()) {
            return false;
        }
    }
    return true;
}

int32_t Animation::WriteVersion() const {
    // Any version the reader took (it reads every number, older forms below 4) writes back in it.
    return mbReadFromFile ? mVersion : kWriteVersion;
}

// Compares the kept records with the values in array order. Records of 2 A and 1 B fit the values
// A, A, B; after one A is removed, the second A of the record meets B and the answer is false.
// With neither records nor values it is true.
bool Animation::StoredRecordsDescribeValues() const {
    int32_t index = 0;
    for (const StoredTypeRecord& record : mStoredTypeRecords) {
        for (uint32_t n = 0; n < record.mCount; ++n, ++index) {
            if (index >= mValues.GetSize() ||
                mValues[index]->GetObjectMetaClassDescription()->mHash != record.mClassHash) {
                return false;
            }
        }
    }
    // Catches values added after the last record, which the loop does not visit.
    return index == mValues.GetSize();
}

// Writes the value section in the order Read expects for mVersion. CanWriteValues must have
// passed, and mVersion must already be the version that is being written.
int32_t Animation::WriteValues(MetaStream& stream) {
    const int32_t version = mVersion;
    int32_t count = mValues.GetSize();
    stream.SerializeInt32(&count);
    // The reader stops after a count of zero as well, so nothing more may be written.
    if (count == 0) {
        return MetaOpResult_Succeed;
    }
    // The records as read while they still describe the values; else runs of one class (at
    // most 65535 values a record from version 4 on, where the count is 16-bit).
    std::vector<StoredTypeRecord, StdAllocator<StoredTypeRecord>> records;
    if (StoredRecordsDescribeValues()) {
        records = mStoredTypeRecords;
    } else {
        // Runs follow the array order and are not merged, so A, B, A gives three records and the
        // flags and names written later still line up. With the 16-bit limit, 70000 values of one
        // class become records of 65535 and 4465.
        const uint32_t limit = version >= 4 ? 0xFFFFu : 0x7FFFFFFFu;
        for (int32_t index = 0; index < count; ++index) {
            const uint64_t hash = mValues[index]->GetObjectMetaClassDescription()->mHash;
            if (records.empty() || records.back().mClassHash != hash || records.back().mCount == limit) {
                records.push_back({hash, 0, 0});
            }
            ++records.back().mCount;
        }
    }
    // The number of records is stored as a signed 32-bit integer.
    if (records.size() > 0x7FFFFFFFu) {
        return MetaOpResult_Error;
    }
    if (version >= 4) {
        int32_t keyDataSize = 0; // values that take shared key data are not written
        stream.SerializeInt32(&keyDataSize);
    }
    int32_t typeCount = static_cast<int32_t>(records.size());
    stream.SerializeInt32(&typeCount);
    if (version >= 4) {
        // From version 4 on the whole class table precedes the first value; older versions write
        // each record just before its values, in the loop further down.
        for (const StoredTypeRecord& record : records) {
            Symbol className(record.mClassHash);
            stream.SerializeSymbol(&className);
            uint16_t classCount = static_cast<uint16_t>(record.mCount);
            uint16_t parameter = record.mParameter;
            stream.SerializeUShort(&classCount);
            stream.SerializeUShort(&parameter);
        }
    }
    // Like the key data size of 0 written above, the context has no shared buffer: every value
    // writes its keys into the stream itself.
    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    int32_t index = 0;
    for (const StoredTypeRecord& record : records) {
        if (version < 4) {
            if (version == 0) {
                // The record's own class: a record may hold no values.
                MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(record.mClassHash);
                if (type == nullptr || type->mpTypeName == nullptr) {
                    return MetaOpResult_Error;
                }
                String className(type->mpTypeName);
                stream.SerializeString(&className);
            } else {
                Symbol className(record.mClassHash);
                stream.SerializeSymbol(&className);
            }
            int32_t classCount = static_cast<int32_t>(record.mCount);
            stream.SerializeInt32(&classCount);
        }
        // index runs on across the records. Their counts add up to the number of values, whether
        // the records were kept or rebuilt, so it stays within the array.
        for (uint32_t n = 0; n < record.mCount; ++n, ++index) {
            const int32_t result = mValues[index]->SerializeSelf(context);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
    }
    if (version >= 3) {
        for (const Ptr<AnimationValueInterfaceBase>& value : mValues) {
            // The word the reader would make of it: without a mixing mode it gains mode 1, so a
            // written file reads back to the same flags and writes again the same.
            uint32_t word = value->mFlags & ~kOwnershipFlags;
            if ((word & (AnimationValueInterfaceBase::eValueFlag_MixMode1 |
                         AnimationValueInterfaceBase::eValueFlag_MixMode2)) == 0) {
                word |= AnimationValueInterfaceBase::eValueFlag_MixMode1;
            }
            int32_t flags = static_cast<int32_t>(word);
            stream.SerializeInt32(&flags);
        }
    }
    if (version >= 2) {
        uint16_t namesForm = mStoredNamesForm;
        stream.SerializeUShort(&namesForm);
        // Matches ReadFlagsAndNames: names follow only in form 0, and in any other form the number
        // stands alone.
        if (namesForm == 0) {
            for (const Ptr<AnimationValueInterfaceBase>& value : mValues) {
                Symbol name = value->mName;
                stream.SerializeSymbol(&name);
            }
        }
    }
    return MetaOpResult_Succeed;
}

// The serialize operation for both directions. The members come first and the values follow in a
// block of their own; stream modes other than read and write are refused.
int32_t Animation::MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData) {
    auto* animation = static_cast<Animation*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (animation == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool writing = stream->GetMode() == MetaStream::eMetaStream_Write;
    if (writing) {
        // Refused before anything is written: a value without a writer would be lost.
        if (!animation->CanWriteValues()) {
            return MetaOpResult_Error;
        }
        // Set before the members are written, because mVersion is one of them and the reader
        // chooses the layout of the values by it.
        animation->mVersion = animation->WriteVersion();
    } else if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    // On reading, this fills mVersion, so it has to run before Read, which branches on that
    // number.
    const int32_t members = Meta::DefaultSerialize(object, description, member, userData);
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    if (!stream->BeginBlock()) {
        return MetaOpResult_Error;
    }
    int32_t result = MetaOpResult_Succeed;
    if (writing) {
        result = animation->WriteValues(*stream);
    } else {
        // Set before the values are read, so it holds even when Read fails; WriteVersion then
        // keeps the file's version.
        animation->mbReadFromFile = true;
        result = animation->Read(*stream);
    }
    // Reached after a failed read or write too, so every block that was begun is ended.
    stream->EndBlock();
    return result;
}

int32_t Animation::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                 void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<float*>(userData) = static_cast<Animation*>(object)->mLength;
    return MetaOpResult_Succeed;
}

int32_t Animation::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    static_cast<Animation*>(object)->mName = Symbol(static_cast<const String*>(userData)->c_str());
    return MetaOpResult_Succeed;
}

int32_t Animation::MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // The entry is recorded whatever the default operation returned.
    if (object != nullptr) {
        static_cast<Animation*>(object)->mpCacheEntry = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}

// Extends the default state checksum with the state of each value. The array holds pointers to
// objects of differing classes, so each value's own operation is run on its complete object,
// adding to the same userData.
int32_t Animation::MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    int32_t result = Meta::DefaultObjectStateChecksum(object, description, member, userData);
    auto* animation = static_cast<Animation*>(object);
    for (int32_t i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].Get();
        if (value == nullptr) {
            continue;
        }
        MetaClassDescription* valueClass = value->GetObjectMetaClassDescription();
        // One failing value turns the result into an error but does not end the loop, so the
        // remaining values are still visited.
        if (valueClass != nullptr &&
            Meta::PerformOperation(value->GetMetaObjectPointer(), valueClass, nullptr,
                                   MetaOperation_ObjectState, userData) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

// Registers the operations and members. mValues is marked as not serialized because MetaSerialize
// handles the values itself after the members; without the flag the default pass would take up the
// array as well. mToolProps is left out of the object state, so changes to it do not alter the
// checksum.
void Animation::DescribeMeta(MetaClassBuilder<Animation>& meta) {
    meta.Extension("anm")
        .ObjectFunctions(&kAnimationFunctions)
        .Operation<MetaOperation_AddToChoreInst, &Animation::MetaAddToChoreInst>()
        .Operation<MetaOperation_GetLength, &Animation::MetaGetLength>()
        .Operation<MetaOperation_SetObjectName, &Animation::MetaSetName>()
        .Operation<MetaOperation_AddToCache, &Animation::MetaAddToCache>()
        .Operation<MetaOperation_Serialize, &Animation::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Meta::DefaultSerializeSecondPass>()
        .Operation<MetaOperation_ObjectState, &Animation::MetaObjectState>()
        .Member<&Animation::mVersion>("mVersion")
        .Member<&Animation::mFlags>("mFlags")
        .Member<&Animation::mName>("mName")
        .Member<&Animation::mLength>("mLength")
        .Member<&Animation::mAdditiveMask>("mAdditiveMask")
        .Member<&Animation::mValues>("mValues", MetaMemberFlag_NotSerialized)
        .Member<&Animation::mToolProps>("mToolProps",
                                        MetaMemberFlag_DialogMember | MetaMemberFlag_SkipObjectState);
}

/*
 * Reads, writes, copies and tears down a particle resource. The default serialization handles the
 * described members, and hand-written code handles what follows them in the stream: for each
 * animation its chore and then its sample block, then the textures. Flags in the members say which
 * of these parts are present, so ReadParts and WriteParts must walk them in the same order.
 * Embedded chores live in the shared object cache and are held by lock counts, while sample blocks
 * are owned directly. Clear gives all parts up and serves the destructor, assignment, the start of
 * a read and a failed read.
 */
#include "GameEngine/Particles/Resources/ParticleProperties.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/K4Texture.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Numbers the resources of a run, so embedded chore names are unique and reproducible.
std::atomic<uint64_t> gNextInstanceNumber{1};

// Whether the texture bit of slot is set; the mask rotates left one bit per slot.
bool TextureBitSet(uint32_t flags, int32_t slot) {
    // The mask keeps the shift below 32, where it is defined. It also makes slots wrap: slot 33
    // tests bit 1 again.
    return (flags & (1u << (static_cast<uint32_t>(slot) & 31u))) != 0;
}

} // namespace

void ParticleProperties::AnimationParams::DescribeMeta(MetaClassBuilder<AnimationParams>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&AnimationParams::mPositionMin>("mPositionMin")
        .Member<&AnimationParams::mPositionMax>("mPositionMax");
}

// The sample pointer and the chore handle are not described, so the default operations pass over
// them. mDataFlags is what tells ReadParts and WriteParts that they follow.
void ParticleProperties::Animation::DescribeMeta(MetaClassBuilder<Animation>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Animation::mName>("mName")
        .Member<&Animation::mParams>("mParams")
        .Member<&Animation::mDataFlags>("mDataFlags");
}

// The atomic increment gives each resource its own number, even when several are constructed at
// once on different threads.
ParticleProperties::ParticleProperties() : mInstanceNumber(gNextInstanceNumber.fetch_add(1)) {}

// A copy takes a number of its own, and the assignment leaves it alone. Chores it shares with the
// original stay registered under the name built from the original's number.
ParticleProperties::ParticleProperties(const ParticleProperties& other)
    : mInstanceNumber(gNextInstanceNumber.fetch_add(1)) {
    *this = other;
}

ParticleProperties& ParticleProperties::operator=(const ParticleProperties& other) {
    // Needed because the Clear below would empty the source as well.
    if (this == &other) {
        return *this;
    }
    // The old parts go first: once the animation array is overwritten, its sample blocks and chore
    // locks could no longer be reached.
    Clear();
    mName = other.mName;
    // The count is copied but the texture flags are zeroed below, so WriteParts writes no textures
    // for a copy.
    mTextureCount = other.mTextureCount;
    mReserved = other.mReserved;
    // Textures belong to the render side and stay with the original.
    mTextureFlags.mFlags = 0;
    mAnimations = other.mAnimations;
    for (int32_t index = 0; index < mAnimations.GetSize(); ++index) {
        Animation& animation = mAnimations[index];
        // After the array copy this pointer still refers to the other resource's block. Each copy
        // needs its own, or both resources would delete the same one in Clear.
        if (animation.mpPropertySamples != nullptr) {
            animation.mpPropertySamples = new ParticlePropertySamples(*animation.mpPropertySamples);
        }
        // The chore is shared, not duplicated. This extra lock is the one that the copy's
        // ReleaseChore takes back.
        if (HandleObjectInfo* info = animation.mhEmbeddedChore.GetHandleObjectInfo()) {
            info->ModifyLockCount(1);
        }
    }
    return *this;
}

ParticleProperties::~ParticleProperties() {
    Clear();
}

void ParticleProperties::ReleaseChore(Animation& animation) {
    // Makes a repeated release harmless: the handle is cleared at the end, so the lock is given
    // back once.
    if (animation.mhEmbeddedChore.IsEmpty()) {
        return;
    }
    if (HandleObjectInfo* info = animation.mhEmbeddedChore.GetHandleObjectInfo()) {
        // Undoes the lock taken by AdoptChore or by assignment. When a resource and one copy hold
        // the only two locks, the first release leaves 1 and the record stays non-purgable; the
        // second reaches 0 and lifts that mark.
        info->ModifyLockCount(-1);
        if (info->GetLockCount() <= 0) {
            info->SetNonPurgable(false);
        }
    }
    // Removed from the cache once no other resource refers to it.
    HandleObjectCache::RemoveHandle(animation.mhEmbeddedChore);
    animation.mhEmbeddedChore.Clear();
}

// Can be called again at no cost, since pointers are nulled and handles cleared as they are
// released. The name and the texture count keep their values.
void ParticleProperties::Clear() {
    for (int32_t index = 0; index < mAnimations.GetSize(); ++index) {
        Animation& animation = mAnimations[index];
        delete animation.mpPropertySamples;
        animation.mpPropertySamples = nullptr;
        ReleaseChore(animation);
    }
    for (K4Texture*& texture : mpTextures) {
        if (texture != nullptr) {
            texture->NotifyGone();
            // The texture is handed to the render resources' delete queue instead of being deleted
            // here. Nulling the slot keeps a second Clear from queuing it twice.
            K4RenderResource::QueueDelete(texture);
            texture = nullptr;
        }
    }
    mTextureFlags.mFlags = 0;
    // Last, because the loop above needs the elements to find the sample blocks and chores.
    mAnimations.ClearElements();
}

// Returns the first match, so a later animation with the same name is not found. The index holds
// only until the list changes.
int32_t ParticleProperties::FindAnimation(const Symbol& name) const {
    for (int32_t index = 0; index < mAnimations.GetSize(); ++index) {
        if (mAnimations[index].mName == name) {
            return index;
        }
    }
    return -1;
}

// Null means either a slot out of range or one without a texture. The resource keeps ownership, so
// the pointer must not be used after Clear.
K4Texture* ParticleProperties::GetTexture(int32_t slot) const {
    return slot >= 0 && slot < kTextureSlots ? mpTextures[slot] : nullptr;
}

// Instance 7 and a name CRC of 1234 give "7:1234.chore". Two 64-bit numbers take at most 20 digits
// each, so with the colon and the terminator they fit the 64 characters.
String ParticleProperties::EmbeddedChoreName(const Symbol& animationName) const {
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 ":%" PRIu64, mInstanceNumber, animationName.GetCRC());
    return String(text) + ".chore";
}

// Takes the chore over whatever the outcome: after a false result the caller must not delete or
// use it.
bool ParticleProperties::AdoptChore(Animation& animation, Chore* chore) {
    // The cache record carries the built name; the chore keeps the name it was stored with, so
    // a resource writes back as it was read and its files hold no per-run numbers.
    const Symbol name(EmbeddedChoreName(animation.mName));
    MetaClassDescription* type = GetMetaClassDescription<Chore>();
    HandleBase handle = HandleObjectCache::AddNamedObject(chore, type, true, name);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // A record alone is not enough. It has to point to this very chore, or the animation would end
    // up holding a different object under the same name.
    if (info == nullptr || info->GetObjectPointer() != chore) {
        // Here no real record was obtained, so the chore is deleted on the spot.
        if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
            MetaClassDescription::Delete(type, chore);
        }
        return false;
    }
    chore->SetOwnCacheRecord(info);
    animation.mhEmbeddedChore = Handle<Chore>(handle);
    // The lock and the non-purgable mark keep the chore in the cache while the animation refers to
    // it. ReleaseChore is the counterpart of both.
    info->ModifyLockCount(1);
    info->SetNonPurgable(true);
    return true;
}

// Depends on the members having been read already, as they supply the animation list, the flags
// and the texture count. On failure it returns at once and leaves the parts read so far for
// MetaSerialize to clear.
int32_t ParticleProperties::ReadParts(MetaStream& stream) {
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
    for (int32_t index = 0; index < mAnimations.GetSize(); ++index) {
        // The records were just constructed by the read (Clear emptied the list before it):
        // nothing is attached yet whatever their flags say.
        Animation& animation = mAnimations[index];
        const uint32_t flags = animation.mDataFlags.mFlags;
        if ((flags & kAnimFlag_Chore) != 0) {
            auto* chore = static_cast<Chore*>(MetaClassDescription::New(choreType));
            if (chore == nullptr) {
                return MetaOpResult_Failed;
            }
            const int32_t result = Meta::SerializeThroughClass(chore, choreType, stream);
            // The stream's error state is checked as well as the result, and a success with a
            // stream error is returned as an error. The chore is not in the cache yet, so Clear
            // could not find it and it is deleted here.
            if (result != MetaOpResult_Succeed || stream.HasReadError()) {
                RecordLoadRefusal("the embedded chore of animation %d does not read", index);
                MetaClassDescription::Delete(choreType, chore);
                return result == MetaOpResult_Succeed ? MetaOpResult_Error : result;
            }
            if (!AdoptChore(animation, chore)) {
                RecordLoadRefusal("the embedded chore of animation %d cannot be registered", index);
                return MetaOpResult_Failed;
            }
        }
        if ((flags & kAnimFlag_Samples) != 0) {
            // Attached before it is read, so that a failed read leaves the block where Clear will
            // delete it.
            animation.mpPropertySamples = new ParticlePropertySamples();
            const int32_t result = ParticlePropertySamples::MetaSerialize(animation.mpPropertySamples,
                                                                          nullptr, nullptr, &stream);
            if (result != MetaOpResult_Succeed) {
                RecordLoadRefusal("the sample block of animation %d does not read", index);
                return result;
            }
        }
    }
    // The count comes from the stream. Without this return a huge count with no bit set would step
    // through every slot for nothing.
    if (mTextureFlags.mFlags == 0) {
        return MetaOpResult_Succeed;
    }
    // With a bit set the loop ends by slot 32 at the latest: that slot's bit is bit 0 again.
    MetaClassDescription* textureType = GetMetaClassDescription<K4Texture>();
    for (int32_t slot = 0; slot < mTextureCount; ++slot) {
        // Only flagged slots have data in the stream: flags 0x5 with a count of 3 read slots 0 and
        // 2, and slot 1 stays null.
        if (!TextureBitSet(mTextureFlags.mFlags, slot)) {
            continue;
        }
        // Must come before the array is indexed. Flags 0x1 with a count of 40 read slot 0, skip
        // slots 1 to 31, then stop here at slot 32, where bit 0 shows again.
        if (slot >= kTextureSlots) {
            RecordLoadRefusal("texture slot %d is flagged, past the %d slots", slot, kTextureSlots);
            return MetaOpResult_Error;
        }
        auto* texture = new K4Texture();
        // Stored in its slot before the read, so that Clear also disposes of a texture that was
        // only partly read.
        mpTextures[slot] = texture;
        const int32_t result = Meta::SerializeThroughClass(texture, textureType, stream);
        if (result != MetaOpResult_Succeed || stream.HasReadError()) {
            // The texture reader names most of its refusals; a reason recorded first stays.
            RecordLoadRefusal("the texture of slot %d does not read", slot);
            return result == MetaOpResult_Succeed ? MetaOpResult_Error : result;
        }
    }
    return MetaOpResult_Succeed;
}

// Unlike ReadParts, this goes on after a failure and reports it at the end through total.
int32_t ParticleProperties::WriteParts(MetaStream& stream) {
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
    int32_t total = MetaOpResult_Succeed;
    for (int32_t index = 0; index < mAnimations.GetSize(); ++index) {
        Animation& animation = mAnimations[index];
        const uint32_t flags = animation.mDataFlags.mFlags;
        if ((flags & kAnimFlag_Chore) != 0) {
            Chore* chore = animation.mhEmbeddedChore.GetObject();
            // A flagged chore that is gone cannot be written, and the result says so, because a
            // reader would expect its data at this place.
            if (chore == nullptr ||
                Meta::SerializeThroughClass(chore, choreType, stream) != MetaOpResult_Succeed) {
                total = MetaOpResult_Error;
            }
        }
        if ((flags & kAnimFlag_Samples) != 0) {
            // The flag promises a block, so an empty one is written when the animation has none.
            // Leaving it out would make a reader take the next part for the samples.
            ParticlePropertySamples empty;
            ParticlePropertySamples* samples =
                animation.mpPropertySamples != nullptr ? animation.mpPropertySamples : &empty;
            if (ParticlePropertySamples::MetaSerialize(samples, nullptr, nullptr, &stream) !=
                MetaOpResult_Succeed) {
                total = MetaOpResult_Error;
            }
        }
    }
    MetaClassDescription* textureType = GetMetaClassDescription<K4Texture>();
    // Also bounded by the size of the array, since the count alone may be larger.
    for (int32_t slot = 0; slot < mTextureCount && slot < kTextureSlots; ++slot) {
        if (!TextureBitSet(mTextureFlags.mFlags, slot)) {
            continue;
        }
        if (mpTextures[slot] == nullptr ||
            Meta::SerializeThroughClass(mpTextures[slot], textureType, stream) != MetaOpResult_Succeed) {
            total = MetaOpResult_Error;
        }
    }
    return total;
}

int32_t ParticleProperties::MetaSerialize(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    auto* properties = static_cast<ParticleProperties*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (properties == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t mode = stream->GetMode();
    if (mode == MetaStream::eMetaStream_Write) {
        // The members go first because they carry the flags that a reader needs in order to know
        // which parts follow.
        const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        return properties->WriteParts(*stream);
    }
    // Only reading and writing are handled; a stream in another mode is refused before anything in
    // the resource changes.
    if (mode != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    // The read replaces the animation list, so sample blocks, chore locks and textures of an
    // earlier load have to be released before it.
    properties->Clear();
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // The default read can report success although the stream has run into an error. Going on
    // would let ReadParts act on flags and counts that were not properly read.
    if (result == MetaOpResult_Succeed && stream->HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (result != MetaOpResult_Succeed) {
        // A reason the member readers recorded first stays.
        RecordLoadRefusal("the resource's members do not read");
        // Records made by a partial read are newly constructed: they hold no samples or chore.
        properties->Clear();
        return result;
    }
    // The first part that fails ends the read: what follows it is at no known position, and
    // what was read before it goes with the failed read.
    result = properties->ReadParts(*stream);
    if (result != MetaOpResult_Succeed) {
        // Releases the parts that did get read, so a failed load leaves no animations, textures or
        // texture flags behind. The name and texture count stay as read.
        properties->Clear();
    }
    return result;
}

// Passes the second pass on to the chores and textures, which the default operation does not reach
// because they are not described members. A failure is noted in total and the remaining parts
// still get their turn.
int32_t ParticleProperties::MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                                    MetaMemberDescription* member, void* userData) {
    auto* properties = static_cast<ParticleProperties*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (properties == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t total = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
    for (int32_t index = 0; index < properties->mAnimations.GetSize(); ++index) {
        Animation& animation = properties->mAnimations[index];
        if ((animation.mDataFlags.mFlags & kAnimFlag_Chore) != 0) {
            // A flagged animation without a loaded chore is skipped here and is no error, unlike
            // in WriteParts.
            if (Chore* chore = animation.mhEmbeddedChore.GetObject()) {
                if (Meta::PerformOperation(chore, choreType, nullptr, MetaOperation_SerializeSecondPass,
                                           stream) != MetaOpResult_Succeed) {
                    total = MetaOpResult_Error;
                }
            }
        }
    }
    MetaClassDescription* textureType = GetMetaClassDescription<K4Texture>();
    // Goes by the pointers, not the texture flags, so it visits exactly the textures that are
    // attached.
    for (K4Texture* texture : properties->mpTextures) {
        if (texture != nullptr &&
            Meta::PerformOperation(texture, textureType, nullptr, MetaOperation_SerializeSecondPass,
                                   stream) != MetaOpResult_Succeed) {
            total = MetaOpResult_Error;
        }
    }
    return total;
}

int32_t ParticleProperties::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    auto* properties = static_cast<ParticleProperties*>(object);
    auto* name = static_cast<String*>(userData);
    if (properties == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    // The caller may pass this resource's own name string, in which case there is nothing to
    // assign.
    if (name != &properties->mName) {
        properties->mName = *name;
    }
    return MetaOpResult_Succeed;
}

// The texture flags, texture count and animations must remain described members, because ReadParts
// works from their values after the default read. Chores, sample blocks and textures are
// deliberately reached through the custom serialize operations instead.
void ParticleProperties::DescribeMeta(MetaClassBuilder<ParticleProperties>& meta) {
    meta.Extension("particle")
        .Flags(MetaFlag_PreloadAtOnce)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetObjectName, &ParticleProperties::MetaSetName>()
        .Operation<MetaOperation_Serialize, &ParticleProperties::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &ParticleProperties::MetaSerializeSecondPass>()
        .Member<&ParticleProperties::mName>("mName")
        .Member<&ParticleProperties::mTextureFlags>("mTextureFlags")
        .Member<&ParticleProperties::mTextureCount>("mTextureCount")
        .Member<&ParticleProperties::mAnimations>("mAnimations");
}

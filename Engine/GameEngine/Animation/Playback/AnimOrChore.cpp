/*
 * Holds an animation handle and a chore handle behind one interface and decides, call by call,
 * which of the two answers. Three rules are in use: names and addresses take the handle that is
 * set, the object queries try to load the animation and then the chore, and Load picks one handle
 * from its cache record and tries only that. The setters go through Clear, which returns the locks
 * before the handles are emptied. The static Meta functions adapt these methods to the reflection
 * operations.
 */
#include "GameEngine/Animation/Playback/AnimOrChore.h"

#include "Core/String.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/HandleMetaOperations.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperation.h"

#include <utility>

namespace {

// Raises (+1) or lowers (-1) the lock count of the handle's record, when it has one.
void ChangeLock(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->ModifyLockCount(delta);
    }
}

// Stamps the record's last-use frame, then loads it when needed; whether the object is there.
bool LoadsHandle(const HandleBase& handle) {
    // The empty test comes first, so EnsureLoaded runs only on a handle that is set.
    return !handle.IsEmpty() && handle.EnsureLoaded();
}

} // namespace

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    if (this != &other) {
        // Copies first: other may be held alive only through this value's handles.
        Handle<Animation> animation(other.mhAnim);
        Handle<Chore> chore(other.mhChore);
        // Read before Clear for the same reason as the handle copies: releasing this value's
        // handles may destroy other.
        const bool locked = other.mbLocked;
        Clear();
        mhAnim = std::move(animation);
        mhChore = std::move(chore);
        // Locking has to follow the moves, because Lock counts only on records the handles name at
        // that moment. Clear has reset mbLocked, so Lock does not return early.
        if (locked) {
            Lock();
        }
    }
    return *this;
}

void AnimOrChore::Clear() {
    // The counts are lowered while the handles still name their records; once the handles are
    // emptied there would be no record left to lower, and the locks would stay.
    if (mbLocked) {
        ChangeLock(mhAnim, -1);
        ChangeLock(mhChore, -1);
        mbLocked = false;
    }
    mhAnim.Clear();
    mhChore.Clear();
}

void AnimOrChore::Lock() {
    // A second Lock must not count again, because Clear lowers each record by one however often
    // Lock was called.
    if (mbLocked) {
        return;
    }
    ChangeLock(mhAnim, +1);
    ChangeLock(mhChore, +1);
    mbLocked = true;
}

void AnimOrChore::SetAnimation(const Handle<Animation>& animation) {
    // The argument may be this value's own mhAnim, which Clear empties, so it is copied first. The
    // value comes out unlocked even if it was locked before.
    Handle<Animation> keep(animation);
    Clear();
    mhAnim = std::move(keep);
}

void AnimOrChore::SetChore(const Handle<Chore>& chore) {
    Handle<Chore> keep(chore);
    Clear();
    mhChore = std::move(keep);
}

void AnimOrChore::SetResource(const ResourceAddress& address, MetaClassDescription* type) {
    // Clearing before the checks means each early return below leaves the value empty rather than
    // holding its former resource.
    Clear();
    HandleObjectCache* cache = HandleObjectCache::Get();
    if (type == nullptr || cache == nullptr) {
        return;
    }
    // The descriptions are compared for identity, so a class derived from Chore or Animation is
    // not accepted.
    const bool isChore = type == GetMetaClassDescription<Chore>();
    const bool isAnimation = type == GetMetaClassDescription<Animation>();
    if (!isChore && !isAnimation) {
        return;
    }
    HandleBase handle = cache->GetHandle(address, type);
    // The cache's shared null record counts as no resource: the value stays empty instead of
    // holding a handle to it.
    if (handle.IsEmpty() || handle.GetHandleObjectInfo() == HandleObjectCache::GetNullInfo()) {
        return;
    }
    if (isChore) {
        mhChore = Handle<Chore>(handle);
    } else {
        mhAnim = Handle<Animation>(handle);
    }
}

int32_t AnimOrChore::SetFromText(const String& text) {
    ResourceAddress address;
    address.InitFromString(text);
    const String extension = text.Extension();
    // The result of the lookup is not checked here. A class other than the two accepted ones, or
    // none, makes SetResource leave the value empty, and the text still counts as taken.
    SetResource(address, MetaClassDescription::FindByExtension(extension.c_str()));
    return MetaOpResult_Succeed;
}

Symbol AnimOrChore::GetName() const {
    // Preferred goes by which handle is set, not by which one loads. With both set and an
    // animation that fails to load, the name is the animation's while GetObject gives the chore.
    const Symbol* name = Preferred().GetObjectName();
    return name != nullptr ? *name : Symbol();
}

ResourceAddress AnimOrChore::GetResourceAddress() const {
    const HandleBase& handle = Preferred();
    return handle.IsEmpty() ? ResourceAddress() : handle.GetResourceAddress();
}

float AnimOrChore::GetLength() const {
    // Asking for the length can load the resource, so this is not a cheap getter for a value that
    // has not been loaded yet.
    if (LoadsHandle(mhAnim)) {
        return mhAnim.GetObject()->mLength;
    }
    if (LoadsHandle(mhChore)) {
        return mhChore.GetObject()->mLength;
    }
    return 0.0f;
}

bool AnimOrChore::EnsureLoaded() const {
    return LoadsHandle(mhAnim) || LoadsHandle(mhChore);
}

void* AnimOrChore::GetObject() const {
    if (LoadsHandle(mhAnim)) {
        return mhAnim.GetObject();
    }
    return LoadsHandle(mhChore) ? mhChore.GetObject() : nullptr;
}

MetaClassDescription* AnimOrChore::GetObjectClass() const {
    // When neither handle loads the answer is still the Chore class, so a non-null class does not
    // prove that there is an object; GetObject tells that.
    return LoadsHandle(mhAnim) ? GetMetaClassDescription<Animation>() : GetMetaClassDescription<Chore>();
}

HandleBase AnimOrChore::GetHandle() const {
    return LoadsHandle(mhAnim) ? HandleBase(mhAnim) : HandleBase(mhChore);
}

const HandleBase& AnimOrChore::PickForLoad() const {
    HandleObjectInfo* info = mhAnim.GetHandleObjectInfo();
    // An object already present or a loaded flag settles it at once. Otherwise the animation is
    // picked only while a load could still succeed: a record marked as failed, or one whose
    // resource does not exist, passes the choice to the chore, even when the chore handle is
    // empty.
    if (info != nullptr &&
        (info->GetObjectPointer() != nullptr || info->HasFlags(HandleObjectInfo::eLoaded) ||
         (!info->HasFlags(HandleObjectInfo::eLoadFailed) && info->ResourceExists()))) {
        return mhAnim;
    }
    return mhChore;
}

bool AnimOrChore::Load() const {
    // Only the picked handle is tried. If the animation is picked and its load fails, the chore is
    // not tried, unlike in EnsureLoaded.
    return LoadsHandle(PickForLoad());
}

bool AnimOrChore::HasResource() const {
    return !PickForLoad().IsEmpty();
}

int32_t AnimOrChore::MetaConvertFrom(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData) {
    auto* value = static_cast<AnimOrChore*>(object);
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    // The two handle classes are taken over directly through the setters, which also drop the
    // other handle and any locks. Each other source, or a missing one, goes to the default
    // conversion.
    if (info != nullptr && info->mpFrom != nullptr) {
        if (info->mpFromDescription == GetMetaClassDescription<Handle<Animation>>()) {
            value->SetAnimation(*static_cast<const Handle<Animation>*>(info->mpFrom));
            return MetaOpResult_Succeed;
        }
        if (info->mpFromDescription == GetMetaClassDescription<Handle<Chore>>()) {
            value->SetChore(*static_cast<const Handle<Chore>*>(info->mpFrom));
            return MetaOpResult_Succeed;
        }
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

int32_t AnimOrChore::MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData) {
    auto* record = static_cast<::MetaEquivalence*>(userData);
    if (record == nullptr) {
        return MetaOpResult_Error;
    }
    // Equality is decided by resource address alone; lock and load state do not count. A null
    // other is compared as the empty address, so an empty value equals it.
    const ResourceAddress other = record->mpOther != nullptr
                                      ? static_cast<const AnimOrChore*>(record->mpOther)->GetResourceAddress()
                                      : ResourceAddress();
    record->mbEqual = static_cast<const AnimOrChore*>(object)->GetResourceAddress().Equals(other);
    return MetaOpResult_Succeed;
}

int32_t AnimOrChore::MetaFromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (text == nullptr) {
        return MetaOpResult_Error;
    }
    return static_cast<AnimOrChore*>(object)->SetFromText(*text);
}

int32_t AnimOrChore::MetaLoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* value = static_cast<AnimOrChore*>(object);
    // The handle operation keeps its record referenced for the whole call. A failure reaches
    // the caller only through the result.
    if (!value->mhAnim.IsEmpty()) {
        // The first handle that is set decides the result. With both set the chore is not reached,
        // even if the animation fails.
        return HandleMeta::LoadAndLockResources(&value->mhAnim, GetMetaClassDescription<Handle<Animation>>(),
                                                nullptr, userData);
    }
    if (!value->mhChore.IsEmpty()) {
        return HandleMeta::LoadAndLockResources(&value->mhChore, GetMetaClassDescription<Handle<Chore>>(),
                                                nullptr, userData);
    }
    return MetaOpResult_Succeed;
}

int32_t AnimOrChore::MetaVisitResourceHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void*) {
    return static_cast<AnimOrChore*>(object)->HasResource() ? 1 : 0;
}

void AnimOrChore::DescribeMeta(MetaClassBuilder<AnimOrChore>& meta) {
    // mbLocked is not registered as a member, so code that walks the members sees the two handles
    // and not the lock state.
    meta.Flags(MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_ConvertFrom, &AnimOrChore::MetaConvertFrom>()
        .Operation<MetaOperation_FromString, &AnimOrChore::MetaFromString>()
        .Operation<MetaOperation_Equivalence, &AnimOrChore::MetaEquivalence>()
        .Operation<MetaOperation_LoadAndLockResources, &AnimOrChore::MetaLoadAndLockResources>()
        .Operation<MetaOperation_VisitResourceHandles, &AnimOrChore::MetaVisitResourceHandles>()
        .Member<&AnimOrChore::mhAnim>("mhAnim")
        .Member<&AnimOrChore::mhChore>("mhChore");
}

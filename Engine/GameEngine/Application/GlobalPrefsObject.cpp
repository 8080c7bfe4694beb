/*
 * Keeps preference objects in two intrusive doubly linked lists at once, a global one and one per
 * category, so that they can be attached to and detached from the engine preferences in
 * registration order. Construction and Register link an object; destruction and a final shut-down
 * take it out, and mbRegistered keeps either from happening twice. InitializeAll and ShutdownAll
 * walk the global list and leave the handling of values to each object's operations.
 */
#include "GameEngine/Application/GlobalPrefsObject.h"

#include "GameEngine/Application/GameEngine.h"

namespace {

struct ObjectList {
    GlobalPrefsObjectBase* mpHead = nullptr;
    GlobalPrefsObjectBase* mpTail = nullptr;
    int32_t miCount = 0;
};

// Built on first use: objects may register before anything else of this unit is ready.
struct Registry {
    ObjectList mAll;
    ObjectList mCategories[GlobalPrefsObjectBase::kCategoryCount];
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

GlobalPrefsObjectBase::GlobalPrefsObjectBase(int32_t category, const Symbol& key,
                                             const Operations& operations)
    : miCategory(category >= 0 && category < kCategoryCount ? category : 0), mKey(key),
      mOperations(operations) {
    // The derived part is not constructed yet, so this may only store the address and must not run
    // an operation.
    Link();
}

GlobalPrefsObjectBase::~GlobalPrefsObjectBase() {
    Unlink();
}

void GlobalPrefsObjectBase::Register(bool resetValue) {
    if (mbRegistered) {
        return;
    }
    // Skipped for an object that is still registered, whose value stays. Linking does not attach
    // to the preferences; the next InitializeAll does.
    if (resetValue && mOperations.mpReset != nullptr) {
        mOperations.mpReset(*this);
    }
    Link();
}

void GlobalPrefsObjectBase::Link() {
    if (mbRegistered) {
        return;
    }
    Registry& registry = GetRegistry();
    // In an empty list mpPrev becomes null, and the conditional below then sets the head instead
    // of a neighbour's link.
    mpPrev = registry.mAll.mpTail;
    mpNext = nullptr;
    (mpPrev != nullptr ? mpPrev->mpNext : registry.mAll.mpHead) = this;
    registry.mAll.mpTail = this;
    ++registry.mAll.miCount;

    ObjectList& category = registry.mCategories[miCategory];
    mpCategoryPrev = category.mpTail;
    mpCategoryNext = nullptr;
    (mpCategoryPrev != nullptr ? mpCategoryPrev->mpCategoryNext : category.mpHead) = this;
    category.mpTail = this;
    ++category.miCount;
    mbRegistered = true;
}

void GlobalPrefsObjectBase::Unlink() {
    // Needed after a final shut-down: the links are null by then, so going on would overwrite the
    // head and tail of lists that other objects may have joined since.
    if (!mbRegistered) {
        return;
    }
    Registry& registry = GetRegistry();
    (mpPrev != nullptr ? mpPrev->mpNext : registry.mAll.mpHead) = mpNext;
    (mpNext != nullptr ? mpNext->mpPrev : registry.mAll.mpTail) = mpPrev;
    --registry.mAll.miCount;

    ObjectList& category = registry.mCategories[miCategory];
    (mpCategoryPrev != nullptr ? mpCategoryPrev->mpCategoryNext : category.mpHead) = mpCategoryNext;
    (mpCategoryNext != nullptr ? mpCategoryNext->mpCategoryPrev : category.mpTail) = mpCategoryPrev;
    --category.miCount;
    mpPrev = mpNext = mpCategoryPrev = mpCategoryNext = nullptr;
    mbRegistered = false;
}

void GlobalPrefsObjectBase::InitializeAll() {
    // Held loaded and locked while the objects attach, so no key callback can outlive a set
    // that unloads in between.
    HandleLock<PropertySet> lock(GameEngine::GetPreferences());
    PropertySet* preferences = PropertySet::LoadSet(lock);
    for (GlobalPrefsObjectBase* object = GetRegistry().mAll.mpHead; object != nullptr;
         object = object->mpNext) {
        // Unlike reset and shut-down, mpStartup is called without a null test, so each object must
        // supply it. It must not unlink the object, because mpNext is read afterwards.
        object->mOperations.mpStartup(*object, preferences);
    }
}

void GlobalPrefsObjectBase::ShutdownAll(bool restartPending) {
    HandleLock<PropertySet> lock(GameEngine::GetPreferences());
    PropertySet* preferences = PropertySet::LoadSet(lock);
    Registry& registry = GetRegistry();
    for (GlobalPrefsObjectBase* object = registry.mAll.mpHead; object != nullptr; object = object->mpNext) {
        if (preferences != nullptr) {
            // Removed before the shut-down operation, so no key change can refill a value that was
            // just released.
            preferences->RemoveAllCallbacks(object);
        }
        if (object->mOperations.mpShutdown != nullptr) {
            object->mOperations.mpShutdown(*object);
        }
    }
    if (restartPending) {
        return;
    }
    // The category lists first, then the global list, as the objects unlink.
    for (ObjectList& category : registry.mCategories) {
        for (GlobalPrefsObjectBase* object = category.mpHead; object != nullptr;) {
            // Read before the links are cleared, or the walk would end at the first object.
            GlobalPrefsObjectBase* next = object->mpCategoryNext;
            object->mpCategoryPrev = object->mpCategoryNext = nullptr;
            object = next;
        }
        category = ObjectList();
    }
    for (GlobalPrefsObjectBase* object = registry.mAll.mpHead; object != nullptr;) {
        GlobalPrefsObjectBase* next = object->mpNext;
        object->mpPrev = object->mpNext = nullptr;
        object->mbRegistered = false;
        object = next;
    }
    registry.mAll = ObjectList();
}

GlobalPrefsObjectBase* GlobalPrefsObjectBase::GetFirst() {
    return GetRegistry().mAll.mpHead;
}

int32_t GlobalPrefsObjectBase::GetCount() {
    return GetRegistry().mAll.miCount;
}

GlobalPrefsObjectBase* GlobalPrefsObjectBase::GetFirstOfCategory(int32_t category) {
    // Out-of-range queries are not folded into category 0 as in the constructor: 7 gives null
    // here.
    return category >= 0 && category < kCategoryCount ? GetRegistry().mCategories[category].mpHead : nullptr;
}

int32_t GlobalPrefsObjectBase::GetCategoryCount(int32_t category) {
    return category >= 0 && category < kCategoryCount ? GetRegistry().mCategories[category].miCount : 0;
}

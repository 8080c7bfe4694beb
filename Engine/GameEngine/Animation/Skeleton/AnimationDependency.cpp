/*
 * Keeps an intrusive doubly linked list whose links live in the entries, so linking allocates
 * nothing. Entry and list may be destroyed in either order, since each destructor undoes the links
 * through Remove.
 */
#include "GameEngine/Animation/Skeleton/AnimationDependency.h"

AnimationDependency::~AnimationDependency() {
    if (mpList != nullptr) {
        mpList->Remove(this);
    }
}

// Remove moves mpHead on to the next entry, which is what ends this loop.
AnimationDependencyList::~AnimationDependencyList() {
    while (mpHead != nullptr) {
        Remove(mpHead);
    }
}

void AnimationDependencyList::PushBack(AnimationDependency* entry) {
    if (entry == nullptr) {
        return;
    }
    // This comes before mpTail is read, because the entry may itself be the tail. Pushing an entry
    // already in this list thus moves it to the end and leaves the count unchanged.
    if (entry->mpList != nullptr) {
        entry->mpList->Remove(entry);
    }
    entry->mpPrev = mpTail;
    entry->mpNext = nullptr;
    (mpTail != nullptr ? mpTail->mpNext : mpHead) = entry;
    mpTail = entry;
    entry->mpList = this;
    ++mCount;
}

void AnimationDependencyList::Remove(AnimationDependency* entry) {
    // An entry of another list is left alone; unlinking it here would spoil both lists' ends and
    // counts.
    if (entry == nullptr || entry->mpList != this) {
        return;
    }
    (entry->mpPrev != nullptr ? entry->mpPrev->mpNext : mpHead) = entry->mpNext;
    (entry->mpNext != nullptr ? entry->mpNext->mpPrev : mpTail) = entry->mpPrev;
    entry->mpPrev = nullptr;
    entry->mpNext = nullptr;
    entry->mpList = nullptr;
    --mCount;
}

void AnimationDependencyList::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    int32_t linked = 0;
    const AnimationDependency* previous = nullptr;
    for (const AnimationDependency* entry = mpHead; entry != nullptr; entry = entry->mpNext) {
        ENGINE_VALIDATE_CHECK(entry->mpList == this, "every linked entry's list is this list");
        ENGINE_VALIDATE_CHECK(entry->mpPrev == previous, "an entry links back to the one before it");
        ENGINE_VALIDATE_CHECK(++linked <= mCount, "mCount equals the number of linked entries");
        previous = entry;
    }
    ENGINE_VALIDATE_CHECK(linked == mCount, "mCount equals the number of linked entries");
    ENGINE_VALIDATE_CHECK(mpTail == previous, "the tail is the last linked entry");
}

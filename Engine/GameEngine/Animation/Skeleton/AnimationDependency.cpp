#include "GameEngine/Animation/Skeleton/AnimationDependency.h"

AnimationDependency::~AnimationDependency() {
    if (mpList != nullptr) {
        mpList->Remove(this);
    }
}

AnimationDependencyList::~AnimationDependencyList() {
    while (mpHead != nullptr) {
        Remove(mpHead);
    }
}

void AnimationDependencyList::PushBack(AnimationDependency* entry) {
    if (entry == nullptr) {
        return;
    }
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

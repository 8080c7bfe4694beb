/*
 * Links and unlinks nodes in constant time by rewriting the neighbours' pointers, or the head and
 * tail where a neighbour is absent. Each change updates the count and the change counter together,
 * which walks rely on to notice edits.
 */
#include "GameEngine/Particles/ParticleList.h"

// The node must be in no list: its old links are overwritten unread, which would leave former
// neighbours pointing at it.
void ParticleNodeList::PushBack(ParticleListNode* node) {
    node->mpPrev = mpTail;
    node->mpNext = nullptr;
    if (mpTail != nullptr) {
        mpTail->mpNext = node;
    } else {
        mpHead = node;
    }
    mpTail = node;
    ++mCount;
    ++mChanges;
}

void ParticleNodeList::PushFront(ParticleListNode* node) {
    node->mpPrev = nullptr;
    node->mpNext = mpHead;
    if (mpHead != nullptr) {
        mpHead->mpPrev = node;
    } else {
        mpTail = node;
    }
    mpHead = node;
    ++mCount;
    ++mChanges;
}

bool ParticleNodeList::Remove(ParticleListNode* node) {
    if (node == nullptr) {
        return false;
    }
    // A sole node has two null links yet is a member, hence the head and tail tests. A middle node
    // of another list looks the same as one of this list, so callers must pass the right list.
    if (node != mpHead && node != mpTail && (node->mpPrev == nullptr || node->mpNext == nullptr)) {
        return false;
    }
    if (node->mpPrev != nullptr) {
        node->mpPrev->mpNext = node->mpNext;
    } else {
        mpHead = node->mpNext;
    }
    if (node->mpNext != nullptr) {
        node->mpNext->mpPrev = node->mpPrev;
    } else {
        mpTail = node->mpPrev;
    }
    // Cleared links make a second Remove of this node return false.
    node->mpPrev = nullptr;
    node->mpNext = nullptr;
    --mCount;
    ++mChanges;
    return true;
}

ParticleListNode* ParticleNodeList::PopFront() {
    ParticleListNode* node = mpHead;
    if (node != nullptr) {
        Remove(node);
    }
    return node;
}

void ParticleNodeList::Validate() const {
    ENGINE_CHECK((mpHead == nullptr) == (mpTail == nullptr), "an empty list has neither head nor tail");
    ENGINE_CHECK(mpHead == nullptr || mpHead->mpPrev == nullptr, "the head has no previous link");
    ENGINE_CHECK(mpTail == nullptr || mpTail->mpNext == nullptr, "the tail has no next link");
    int32_t count = 0;
    const ParticleListNode* previous = nullptr;
    for (const ParticleListNode* node = mpHead; node != nullptr; node = node->mpNext) {
        ENGINE_CHECK(node->mpPrev == previous, "each node links back to the one before it");
        // Checked inside the loop to bound the walk: with a count of 3, reaching a fourth node
        // fails.
        ENGINE_CHECK(count < mCount, "the list holds no more nodes than it counts");
        previous = node;
        ++count;
    }
    ENGINE_CHECK(previous == mpTail, "the walk from the head ends at the tail");
    ENGINE_CHECK(count == mCount, "the list holds as many nodes as it counts");
}

#include "GameEngine/Particles/ParticleList.h"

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

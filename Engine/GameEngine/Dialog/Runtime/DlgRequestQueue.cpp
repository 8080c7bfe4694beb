#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"

DlgRequest* DlgRequestQueue::Push(int32_t kind, int32_t priority) {
    auto* request = new DlgRequest();
    request->mKind = kind;
    request->mPriority = priority;
    DlgRequest* before = mpFirst;
    while (before != nullptr && before->mPriority >= priority) {
        before = before->mpNext;
    }
    if (before == nullptr) {
        request->mpPrev = mpLast;
        (mpLast != nullptr ? mpLast->mpNext : mpFirst) = request;
        mpLast = request;
    } else {
        request->mpNext = before;
        request->mpPrev = before->mpPrev;
        (before->mpPrev != nullptr ? before->mpPrev->mpNext : mpFirst) = request;
        before->mpPrev = request;
    }
    ++mCount;
    return request;
}

void DlgRequestQueue::PopHead() {
    DlgRequest* head = mpFirst;
    if (head == nullptr) {
        return;
    }
    mpFirst = head->mpNext;
    (mpFirst != nullptr ? mpFirst->mpPrev : mpLast) = nullptr;
    --mCount;
    delete head;
}

void DlgRequestQueue::Clear() {
    while (mpFirst != nullptr) {
        PopHead();
    }
}

void DlgRequestQueue::CopyFrom(const DlgRequestQueue& other) {
    if (&other == this) {
        return;
    }
    Clear();
    for (const DlgRequest* request = other.mpFirst; request != nullptr; request = request->mpNext) {
        DlgRequest* copy = Push(request->mKind, request->mPriority);
        copy->mArgs = request->mArgs;
    }
}

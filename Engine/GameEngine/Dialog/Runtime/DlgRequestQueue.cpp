/*
 * Keeps a doubly linked list of requests sorted by priority, so the head is the next one to act
 * on. Push finds the place, and the other methods rely on that order. The queue owns its requests:
 * a pointer returned by Push is valid until that request is popped or the queue is cleared.
 */
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"

#include "Core/Diagnostics/Check.h"

DlgRequest* DlgRequestQueue::Push(int32_t kind, int32_t priority) {
    auto* request = new DlgRequest();
    request->mKind = kind;
    request->mPriority = priority;
    DlgRequest* before = mpFirst;
    // Passing equal priorities keeps order of arrival. With 1000, 500 queued, another 500 goes to
    // the tail, another 1000 goes between the two, and a 2000 becomes the head.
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
    // When the last request leaves, mpFirst becomes null and mpLast is cleared instead of a back
    // link.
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
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this) {
        return;
    }
    Clear();
    // The source is already in descending order, so each Push lands at the tail and the order
    // carries over.
    for (const DlgRequest* request = other.mpFirst; request != nullptr; request = request->mpNext) {
        DlgRequest* copy = Push(request->mKind, request->mPriority);
        copy->mArgs = request->mArgs;
    }
}

void DlgRequestQueue::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    int32_t linked = 0;
    const DlgRequest* previous = nullptr;
    for (const DlgRequest* request = mpFirst; request != nullptr; request = request->mpNext) {
        ENGINE_VALIDATE_CHECK(request->mpPrev == previous, "a request links back to the one before it");
        ENGINE_VALIDATE_CHECK(previous == nullptr || previous->mPriority >= request->mPriority,
                              "requests are in descending priority");
        ENGINE_VALIDATE_CHECK(++linked <= mCount, "mCount is the number of linked requests");
        previous = request;
    }
    ENGINE_VALIDATE_CHECK(linked == mCount, "mCount is the number of linked requests");
    ENGINE_VALIDATE_CHECK(mpLast == previous, "the last request is the tail");
}

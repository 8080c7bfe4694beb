// ParticleList: the intrusive, counted, doubly linked lists the particle manager keeps its
// emitters, affectors, effect groups, affector groups and buckets in. An object carries its
// own links (ParticleListNode, one base per list it can join); the list holds head, tail and
// count and never owns what it links.
//
// Invariant: a node in a list has a previous link unless it is the head and a next link unless
// it is the tail; a node in no list has both links null. Removing a node that is in no list
// (neither head nor tail, and missing a link) changes nothing.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

struct ParticleListNode {
    ParticleListNode* mpPrev = nullptr;
    ParticleListNode* mpNext = nullptr;

    ParticleListNode() = default;
    // A copy joins no list.
    ParticleListNode(const ParticleListNode&) {}
    ParticleListNode& operator=(const ParticleListNode&) { return *this; }
};

class ParticleNodeList {
public:
    ParticleNodeList() = default;
    ParticleNodeList(const ParticleNodeList&) = delete;
    ParticleNodeList& operator=(const ParticleNodeList&) = delete;

    void PushBack(ParticleListNode* node);
    void PushFront(ParticleListNode* node);
    // Unlinks node; false (nothing changed) when it is not in this list by the rule above.
    bool Remove(ParticleListNode* node);
    // Unlinks and returns the head; null when empty.
    ParticleListNode* PopFront();

    ParticleListNode* GetHead() const { return mpHead; }
    ParticleListNode* GetTail() const { return mpTail; }
    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mpHead == nullptr; }

    // Calls fn(node) head to tail, reading each next link before the call, so fn may unlink
    // (or delete) the node it is given.
    template <class Fn>
    void ForEachSafe(Fn&& fn) const {
        for (ParticleListNode* node = mpHead; node != nullptr;) {
            ParticleListNode* next = node->mpNext;
            fn(node);
            node = next;
        }
    }

private:
    ParticleListNode* mpHead = nullptr;
    ParticleListNode* mpTail = nullptr;
    int32_t mCount = 0;
};

// The links of an object of class T in one of the manager's lists, with the object itself, so
// that a list can hand back T* while T is only declared. The object sets mpOwner to itself.
template <class T>
struct ParticleMemberLink : ParticleListNode {
    T* mpOwner = nullptr;
};

// A ParticleNodeList whose nodes are ParticleMemberLink<T>.
template <class T>
class ParticleMemberList {
public:
    void PushBack(ParticleMemberLink<T>& link) { mList.PushBack(&link); }
    void PushFront(ParticleMemberLink<T>& link) { mList.PushFront(&link); }
    bool Remove(ParticleMemberLink<T>& link) { return mList.Remove(&link); }
    T* PopFront() {
        ParticleListNode* node = mList.PopFront();
        return node != nullptr ? static_cast<ParticleMemberLink<T>*>(node)->mpOwner : nullptr;
    }
    T* GetHead() const { return OwnerOf(mList.GetHead()); }
    int32_t GetCount() const { return mList.GetCount(); }
    bool IsEmpty() const { return mList.IsEmpty(); }
    // Calls fn(T*) head to tail; fn may unlink the object it is given.
    template <class Fn>
    void ForEachSafe(Fn&& fn) const {
        mList.ForEachSafe([&](ParticleListNode* node) { fn(OwnerOf(node)); });
    }

    // Calls fn(T*, T* next) head to tail, next being the object after it (null at the tail),
    // read before the call: fn may unlink the object it is given, and may look at next (for
    // instance to ask for its memory early) but must not unlink it.
    template <class Fn>
    void ForEachSafeWithNext(Fn&& fn) const {
        mList.ForEachSafe([&](ParticleListNode* node) { fn(OwnerOf(node), OwnerOf(node->mpNext)); });
    }

    // The object after the one with this link (null at the tail).
    static T* NextOf(const ParticleMemberLink<T>& link) { return OwnerOf(link.mpNext); }

    // The first object, head to tail, for which match(T*) is true; null when none. The walk
    // stops at the match.
    template <class Pred>
    T* FindFirst(Pred&& match) const {
        for (ParticleListNode* node = mList.GetHead(); node != nullptr; node = node->mpNext) {
            if (match(OwnerOf(node))) {
                return OwnerOf(node);
            }
        }
        return nullptr;
    }

private:
    static T* OwnerOf(ParticleListNode* node) {
        return node != nullptr ? static_cast<ParticleMemberLink<T>*>(node)->mpOwner : nullptr;
    }
    ParticleNodeList mList;
};

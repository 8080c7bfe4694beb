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

#include "Core/Diagnostics/Check.h"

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
    // Counts every link and unlink (wrapping): a walk that keeps pointers to nodes ahead of the
    // one it is at compares it to know those pointers still hold.
    uint32_t GetChangeCount() const { return mChanges; }
    // Checks the invariant above over the whole list and that it holds mCount nodes; a broken
    // list ends the process (Check.h). Linear in the count.
    void Validate() const;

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
    uint32_t mChanges = 0;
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
    uint32_t GetChangeCount() const { return mList.GetChangeCount(); }
    // The list's Validate, and every link names its object.
    void Validate() const {
        mList.Validate();
        mList.ForEachSafe([](ParticleListNode* node) {
            ENGINE_CHECK(OwnerOf(node) != nullptr, "a linked member names its object");
        });
    }
    // Calls fn(T*) head to tail; fn may unlink the object it is given.
    template <class Fn>
    void ForEachSafe(Fn&& fn) const {
        mList.ForEachSafe([&](ParticleListNode* node) { fn(OwnerOf(node)); });
    }

    // Calls fn(T*) head to tail, as ForEachSafe does, for lists whose objects lie apart in
    // memory and take little time each: every object is handed to far(T*) once it is within
    // Far places of the one fn is given, and to near(T*) once within Near places (Near < Far),
    // so that they can ask for its memory before fn needs it (near may read what far asked
    // for). The objects ahead are found from the addresses of their links, so that the walk
    // reads an object only after far has had it: T derives from ParticleMemberLink<T> and is
    // complete where this is used.
    // fn may unlink (or delete) the object it is given and link or unlink any other object
    // but the one after it: when the list changed, the objects ahead are found again from that
    // one.
    template <uint32_t Far, uint32_t Near, class FarFn, class NearFn, class Fn>
    void ForEachLookingAhead(FarFn&& far, NearFn&& near, Fn&& fn) const {
        static_assert(Near < Far && Far <= 32);
        // ahead[(i + k) % kRing] is the node k places after the i-th, null past the tail.
        constexpr uint32_t kRing = Far + 2;
        ParticleListNode* ahead[kRing] = {};
        auto object = [](ParticleListNode* node) {
            return static_cast<T*>(static_cast<ParticleMemberLink<T>*>(node));
        };
        auto fill = [&](ParticleListNode* from, uint32_t at) {
            ParticleListNode* node = from;
            for (uint32_t k = 0; k <= Far; ++k) {
                ahead[(at + k) % kRing] = node;
                if (node != nullptr) {
                    far(object(node));
                    if (k <= Near) {
                        near(object(node));
                    }
                    node = node->mpNext;
                }
            }
        };
        uint32_t at = 0;
        fill(mList.GetHead(), at);
        while (ParticleListNode* node = ahead[at % kRing]) {
            ParticleListNode* last = ahead[(at + Far) % kRing];
            ParticleListNode* incoming = last != nullptr ? last->mpNext : nullptr;
            ahead[(at + Far + 1) % kRing] = incoming;
            if (incoming != nullptr) {
                far(object(incoming));
            }
            if (ParticleListNode* soon = ahead[(at + Near + 1) % kRing]) {
                near(object(soon));
            }
            ParticleListNode* next = ahead[(at + 1) % kRing];
            const uint32_t changes = mList.GetChangeCount();
            fn(object(node));
            ++at;
            if (mList.GetChangeCount() != changes) {
                fill(next, at);
            }
        }
    }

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

// LightList: the intrusive, doubly linked lists in which a scene's light manager keeps what takes
// part in its lighting (lights by type and mobility, probes, tiles, environments, light groups,
// cinematic lights and rigs, object selections). Each registrable class derives from
// LightListLink<T> and carries its own links, so the lists never allocate; an object is in at
// most one list at a time.
//
// Invariant: mCount is the number of objects reachable from mpFirst; an object outside every list
// has both links null. Unlinking an object that is not in the list changes nothing.
// Threads: main thread only, as the light manager.
#pragma once

#include <cstdint>

template <typename T>
struct LightListLink {
    T* mpListPrev = nullptr;
    T* mpListNext = nullptr;
};

template <typename T>
struct LightList {
    uint32_t mCount = 0;
    T* mpFirst = nullptr;
    T* mpLast = nullptr;

    // Links the object at the end.
    void Append(T* object) {
        LightListLink<T>& link = *object;
        link.mpListPrev = mpLast;
        link.mpListNext = nullptr;
        if (mpLast != nullptr) {
            static_cast<LightListLink<T>&>(*mpLast).mpListNext = object;
        }
        mpLast = object;
        if (mpFirst == nullptr) {
            mpFirst = object;
        }
        ++mCount;
    }

    // Unlinks the object; nothing when it is not in this list (an object in the middle of a list
    // has both links; one with a missing link that is neither end is not in it).
    void Remove(T* object) {
        LightListLink<T>& link = *object;
        if (object == mpFirst) {
            mpFirst = link.mpListNext;
            if (mpFirst != nullptr) {
                static_cast<LightListLink<T>&>(*mpFirst).mpListPrev = nullptr;
            } else {
                mpLast = nullptr;
            }
        } else if (object == mpLast) {
            mpLast = link.mpListPrev;
            if (mpLast != nullptr) {
                static_cast<LightListLink<T>&>(*mpLast).mpListNext = nullptr;
            } else {
                mpFirst = nullptr;
            }
        } else if (link.mpListPrev == nullptr || link.mpListNext == nullptr) {
            return;
        } else {
            static_cast<LightListLink<T>&>(*link.mpListPrev).mpListNext = link.mpListNext;
            static_cast<LightListLink<T>&>(*link.mpListNext).mpListPrev = link.mpListPrev;
        }
        link.mpListPrev = nullptr;
        link.mpListNext = nullptr;
        --mCount;
    }

    bool IsEmpty() const { return mpFirst == nullptr; }
};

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

#include "Core/Diagnostics/Check.h"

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

    // The object is reachable from mpFirst (a walk of the list).
    bool Contains(const T* object) const {
        for (const T* entry = mpFirst; entry != nullptr; entry = Next(entry)) {
            if (entry == object) {
                return true;
            }
        }
        return false;
    }

    // Checks the invariant in validating builds: mCount objects reachable from mpFirst, each one's
    // back link the one before it, the last one mpLast (a cycle stops at mCount + 1).
    void Validate() const {
        if constexpr (kEngineValidate) {
            uint32_t count = 0;
            const T* previous = nullptr;
            for (const T* entry = mpFirst; entry != nullptr && count <= mCount; entry = Next(entry)) {
                ENGINE_VALIDATE_CHECK(static_cast<const LightListLink<T>&>(*entry).mpListPrev == previous,
                                      "a light list's back link names another object than the one before");
                previous = entry;
                ++count;
            }
            ENGINE_VALIDATE_CHECK(count == mCount,
                                  "a light list holds another number of objects than it counts");
            ENGINE_VALIDATE_CHECK(previous == mpLast,
                                  "a light list's last object is not the end of its walk");
        }
    }

private:
    static const T* Next(const T* entry) { return static_cast<const LightListLink<T>&>(*entry).mpListNext; }
};

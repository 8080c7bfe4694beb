// AnimationDependency: an entry in a skeleton instance's list of things its pose depends on
// (a procedural look-at whose result follows another agent). Whoever walks the list asks each
// entry for the agent the pose depends on this frame.
//
// AnimationDependencyList: the counted doubly linked list of such entries (head, tail, count).
// Invariant: mCount equals the number of linked entries and every linked entry's mpList points
// at this list. Entries are not owned: an entry unlinks itself when destroyed, and a list that
// is destroyed first (or copied) leaves its entries unlinked.
//
// Threads: main thread only.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class Agent;
class AnimationDependencyList;

class AnimationDependency {
public:
    AnimationDependency() = default;
    // A copy is a new, unlinked entry.
    AnimationDependency(const AnimationDependency&) noexcept {}
    AnimationDependency& operator=(const AnimationDependency&) noexcept { return *this; }
    virtual ~AnimationDependency();

    // The agent the pose depends on now, or null.
    virtual Agent* GetDependentAgent() = 0;

    bool IsLinked() const { return mpList != nullptr; }
    AnimationDependencyList* GetList() const { return mpList; }
    AnimationDependency* GetNextDependency() const { return mpNext; }

private:
    friend class AnimationDependencyList;
    AnimationDependency* mpPrev = nullptr;
    AnimationDependency* mpNext = nullptr;
    AnimationDependencyList* mpList = nullptr;
};

class AnimationDependencyList {
public:
    AnimationDependencyList() = default;
    // A copy starts empty: entries belong to one list.
    AnimationDependencyList(const AnimationDependencyList&) noexcept {}
    AnimationDependencyList& operator=(const AnimationDependencyList&) = delete;
    // Unlinks every entry.
    ~AnimationDependencyList();

    // Links entry at the tail, first unlinking it from any list it is in.
    void PushBack(AnimationDependency* entry);
    // Unlinks entry when it is in this list (head, tail or middle).
    void Remove(AnimationDependency* entry);

    AnimationDependency* GetHead() const { return mpHead; }
    AnimationDependency* GetTail() const { return mpTail; }
    int32_t GetCount() const { return mCount; }
    // Validating builds: walks the list and checks the invariant above and the links both ways.
    void Validate() const;

private:
    friend struct InvariantTestAccess<AnimationDependencyList>;

    AnimationDependency* mpHead = nullptr;
    AnimationDependency* mpTail = nullptr;
    int32_t mCount = 0;
};

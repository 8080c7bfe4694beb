// Periodic: the base of objects that are updated once per frame. Every Periodic object sits in
// one process-wide doubly linked list (first, last, count); constructing one links it at the
// head, destroying it unlinks it, and the game loop calls UpdateAll once per frame, which calls
// Update on every member from the head along the list.
//
// Invariants: the list holds exactly the live Periodic objects that were constructed and not
// yet destroyed; count is their number; first.prev and last.next are null.
//
// The walk survives its members changing the list: an Update may destroy its own object or any
// other member, and may construct new members. A member unlinked before its turn is not
// updated; a member linked during a walk goes to the head, which the walk has passed, so it is
// first updated by the next walk. Each UpdateAll keeps a record on the stack (nested walks, an
// UpdateAll reached from inside an Update, push theirs in turn), and every unlink moves the
// walks that were about to visit the unlinked object on to its successor.
//
// Threads: the list is not locked. Objects are constructed and destroyed, and UpdateAll runs,
// on the main thread only (or during static initialisation and exit, when no other thread
// runs). The list's fields are constant-initialised, so objects made by static initialisers
// of any translation unit may link themselves.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class Periodic {
public:
    // Links the object at the head of the list.
    Periodic();
    // A copy is a new member, linked at the head like any other; nothing is taken from the
    // source's links.
    Periodic(const Periodic& other);
    // Links belong to the object, not to its contents: assignment keeps both objects' places.
    Periodic& operator=(const Periodic& other);
    // Unlinks the object (an object in no list is left alone).
    virtual ~Periodic();

    // The per-frame work of the object.
    virtual void Update() = 0;

    // Calls Update on every member, from the head along the list (see above).
    static void UpdateAll();

    static Periodic* GetFirst();
    static Periodic* GetLast();
    static uint32_t GetCount();
    // The member after this one toward the tail, or null.
    Periodic* GetNext() const { return mpNext; }
    Periodic* GetPrev() const { return mpPrev; }

    // Validating builds: the list is linked both ways, its ends' outer links are null, its
    // count is its length and every member is marked linked; each walk in progress is about
    // to visit a member (or nothing). Main thread.
    static void Validate();

private:
    void Link();
    void Unlink();

    Periodic* mpPrev = nullptr;
    Periodic* mpNext = nullptr;
    bool mbLinked = false;
};

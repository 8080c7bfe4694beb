// Callbacks: a ring of delegates, the engine's notification list. The ring is a circular
// singly linked list threaded through the delegates themselves and held by one pointer to
// its last delegate (null: empty); the last delegate's next is the first, and the order is
// the order of addition. The ring owns its delegates: every removal deletes the removed one.
//
// Calling is safe against the callbacks themselves changing the ring: a callback may remove
// itself or any other delegate, add delegates, clear the ring, destroy it, or call it again.
// Each Call keeps a small walk record on the stack, and every removal on the thread updates
// the walks of its ring, so a walk never reaches a deleted delegate:
//   - a delegate removed before its turn is not called;
//   - a delegate added during the call of any delegate but the walk's last is called in the
//     same walk; one added during the call of the last is not;
//   - clearing or destroying the ring ends its walks after the current call;
//   - moving the ring to another Callbacks object (a container relocated by a callback) takes
//     its walks along: they go on over the same delegates, now owned by the new object.
//
// A ring is moved, never copied: the delegates have one owner.
//
// Large rings: removing or calling one object's delegates on a plain ring walks every delegate,
// which makes closing many objects that follow one ring, or each of them calling its own
// delegates, quadratic. Once two removals by object have each removed delegates after walking a
// ring of more than kIndexFrom delegates, or two calls for single objects (CallForObject, in any
// mix with such removals) met a ring that long, the ring keeps a side index (CallbacksIndex,
// engine heap): each delegate's predecessor and, by GetObject(), the delegates of each object, so
// that later removals by object cost a few probes per removed delegate, and a call for an object
// with one delegate in the ring visits only that one. Adds and removals keep the index up to date;
// it grows with the ring and halves when the ring falls far under its size; it goes when the ring
// falls to kIndexUntil delegates or fewer, when it is emptied, or when it cannot grow (the ring
// then walks as before; an index that could not be built is not tried again by calls for single
// objects until the ring changes). A delegate's GetObject() must not change while it is in a
// ring. The ring's one word holds either the last delegate, with bit 1 set once the first such
// long removal or call happened and bit 2 while a failed build stands, or, tagged in bit 0, the
// index, which holds the last delegate.
//
// Threads: a ring and its delegates are used by one thread at a time (normally the main
// thread); nothing is locked. The walk records are per thread, which is enough because a
// ring can only change during its own walk from inside a callback on the walking thread.
#pragma once

#include "Core/Delegate/FunctionBase.h"
#include "Core/Diagnostics/Check.h"

#include <cstdint>
#include <memory>

class String;
struct CallbacksIndex;
struct CallbacksWalk;
struct lua_State;

class Callbacks {
public:
    Callbacks() = default;
    // Deletes every delegate (Clear).
    ~Callbacks();
    Callbacks(const Callbacks&) = delete;
    Callbacks& operator=(const Callbacks&) = delete;
    // Takes source's delegates (and its walks on this thread); source is left empty.
    Callbacks(Callbacks&& source) noexcept;
    // Deletes this ring's delegates (Clear), then takes source's as the constructor does.
    // Moving a ring into itself changes nothing.
    Callbacks& operator=(Callbacks&& source) noexcept;

    // Appends the delegate and takes it over. False (nothing kept) for null, or for a
    // delegate that already belongs to a ring.
    bool AddCallback(std::unique_ptr<FunctionBase> delegate);
    // Append a script delegate (LUAFunction, from its pool) of the global function of that name,
    // of the value at index of state, or of the value at index of the engine's script state, as
    // AddCallback does. False (nothing kept) when the pool has no room. The script runtime
    // defines these beside LUAFunction: only code that links it may call them.
    bool AddScriptCallback(const String& functionName);
    bool AddScriptCallback(lua_State* state, int index);
    bool AddScriptCallback(int index);
    // Removes and deletes the first delegate equal to probe (delegate.Equals(probe)); false
    // when there is none. The probe stays the caller's.
    bool RemoveCallback(const FunctionBase& probe);
    // True when some delegate equals probe.
    bool HasCallback(const FunctionBase& probe) const;
    // Removes and deletes every delegate bound to object (GetObject() == object), keeping the
    // order of the rest; returns the number removed. A null object removes nothing: it would
    // otherwise match every free-function delegate.
    uint32_t RemoveCallbacksForObject(const void* object);
    // Calls CallTyped(value, description) on every delegate, first to last; returns the
    // number of calls made (0 for an empty ring).
    uint32_t Call(void* value, const MetaClassDescription* description);
    // What CallForObjects asks of each delegate's object (GetObject()): true to call it.
    using ObjectFilter = bool (*)(const void* object, const void* context);
    // Calls CallTyped(value, description) on every delegate whose object accept takes, first to
    // last, with the same guarantees as Call; the others are passed over and counted in
    // *passedOver when it is given. Returns the number of calls made.
    uint32_t CallForObjects(ObjectFilter accept, const void* context, void* value,
                            const MetaClassDescription* description, uint32_t* passedOver = nullptr);
    // Calls CallTyped(value, description) on every delegate bound to object (GetObject() ==
    // object), as CallForObjects does with a filter taking that object alone, and with the same
    // guarantees. With the side index (see "Large rings"; repeated calls for single objects on a
    // long ring build it too) the other delegates are not visited: *passedOver, when given, is
    // then the number of them when the call began. A null object takes the free-function
    // delegates, by a walk.
    uint32_t CallForObject(const void* object, void* value, const MetaClassDescription* description,
                           uint32_t* passedOver = nullptr);
    // The number of delegates: a walk of a plain ring, constant time with an index.
    uint32_t GetNumCallbacks() const;
    // Constant time.
    bool IsEmpty() const { return mRing == 0; }
    // Deletes every delegate; the ring becomes empty.
    void Clear();

    // The second removal by object that removed delegates after walking more than this many
    // gives the ring its index.
    static constexpr uint32_t kIndexFrom = 32;
    // A ring with an index drops it when it holds this many delegates or fewer.
    static constexpr uint32_t kIndexUntil = 8;
    // Diagnostics and tests: true while the ring keeps its side index.
    bool HasIndex() const { return (mRing & kIndexTag) != 0; }
    // Diagnostics and tests: the slots per table of the side index (0 without one).
    uint32_t GetIndexCapacity() const;

    // Validating builds: every delegate of the ring is linked (FunctionBase's invariant) and
    // the ring closes; with the side index, its count, last delegate, predecessors and object
    // pairs are those of the ring, and it is above kIndexUntil delegates.
    void Validate() const;

private:
    friend struct InvariantTestAccess<Callbacks>;

    // Tags in the ring word: kIndexTag, the word is the index; kLongWalkTag (on a plain ring),
    // a removal by object already removed delegates after a walk longer than kIndexFrom;
    // kIndexFailedTag (on a plain ring), the index could not be built and the ring has not
    // changed since, so calls for single objects do not try again.
    static constexpr uintptr_t kIndexTag = 1;
    static constexpr uintptr_t kLongWalkTag = 2;
    static constexpr uintptr_t kIndexFailedTag = 4;

    FunctionBase* Last() const;
    void SetLast(FunctionBase* last);
    CallbacksIndex* GetIndex() const;
    // Builds the index over the ring (count delegates); nothing when it cannot be allocated.
    void BuildIndex(uint32_t count);
    // Frees the index; the ring word holds the last delegate again.
    void DropIndex();
    // Unlinks current (whose predecessor is previous), moves walks that were to call it on
    // to its successor, and deletes it.
    void Remove(FunctionBase* previous, FunctionBase* current);
    // Calls the delegates from walk's next one on whose object accept takes (a null accept takes
    // none); counts the others in skipped. Returns the number of calls made.
    static uint32_t CallAccepted(CallbacksWalk& walk, ObjectFilter accept, const void* context, void* value,
                                 const MetaClassDescription* description, uint32_t& skipped);
    // Takes source's chain and moves the walks of source on this thread over to this ring;
    // this ring must be empty.
    void TakeFrom(Callbacks& source) noexcept;

    // The last delegate (null: empty), or the index tagged with kIndexTag.
    uintptr_t mRing = 0;
};

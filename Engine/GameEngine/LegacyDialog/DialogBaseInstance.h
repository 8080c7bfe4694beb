// DialogBaseInstance<T>: the common part of a running element of a legacy dialog (T is
// DialogItem, DialogBranch or DialogDialog): the element, the owning dialog instance's id, the
// priority of its background chore, and its memory across runs. That memory is a property set
// stored under the instance's name in the dialog manager's runtime state set, inheriting the
// element kind's default set; every instance of one element shares it (the name is the element's
// unique id), so a new instance continues where the last one stopped. On destruction the set is
// reduced to what differs from the defaults and an empty set is dropped.
//
// Lifetime: owned by whoever made it (the dialog instance, a branch or dialog instance, or a
// short-lived temporary); the element belongs to the resource, which the dialog instance keeps
// loaded. Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class PropertySet;

template <typename T>
class DialogBaseInstance {
public:
    DialogBaseInstance(T* element, const String& name, int32_t dialogInstanceID, int32_t priority);
    virtual ~DialogBaseInstance();
    DialogBaseInstance(const DialogBaseInstance&) = delete;
    DialogBaseInstance& operator=(const DialogBaseInstance&) = delete;

    virtual void Suspend() {}
    virtual void Resume() {}

    // Whether the runtime state set holds this instance's key itself.
    bool HasState() const;
    // The instance's state set, made (empty, with the kind's defaults as parent) when absent;
    // null only when the runtime state set cannot be made.
    PropertySet* GetState();

    T* GetElement() const { return mpElement.Get(); }
    const String& GetName() const { return mName; }
    int32_t GetDialogInstanceID() const { return mDialogInstanceID; }
    int32_t GetPriority() const { return mPriority; }
    bool IsBGChorePushed() const { return mbBGChorePushed; }
    bool IsBGChoreActive() const { return mbBGChoreActive; }
    bool IsSuspended() const { return mbSuspended; }

protected:
    // The element's own background chore on the owning dialog instance (dialogs and branches):
    // pushed unless that instance already holds it (or always with the version-2 behaviour).
    bool StartBackgroundChore();
    // Pops this instance's request, when it made one.
    void StopBackgroundChore();
    // The element's own background chore when it names one that loads; else empty.
    Handle<Chore> OwnBackgroundChore() const;

    Ptr<T> mpElement;
    String mName;
    int32_t mDialogInstanceID = -1;
    bool mbBGChoreActive = false;
    bool mbSuspended = false;
    int32_t mPriority = 0;
    bool mbBGChorePushed = false;
};

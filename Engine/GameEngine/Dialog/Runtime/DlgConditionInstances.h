// The run-time side of dialog conditions. A condition set becomes a DlgConditionSetInstance
// holding one DlgConditionInstance per condition, evaluated while a choice or a wait node waits:
// rule conditions test their rule, time conditions keep a clock (scaled by the engine's and the
// visible scene's time scales, paused with the dialog), and input conditions answer an entry of
// a process-wide table through which scripts select choices.
//
// DlgVisibilityConditionsOwnerInstance is the visibility part of every node and child instance:
// it answers whether the object may run now (rule, died-off state, downstream test, script) and
// records that an object whose conditions die off has been used.
//
// Invariants: a set instance owns its condition instances. The input table holds exactly one
// entry per live input-condition instance. Condition instances refer to their condition only
// weakly; a condition that is gone answers false (rule, time), an input instance still answers
// its table entry.
//
// Threads: main thread only; the input table and its id generator are process-wide and unguarded.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/UID.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Dialog/Model/DlgConditions.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class DlgContext;
class DlgStatePropKeyOwner;

class DlgConditionInstance {
public:
    explicit DlgConditionInstance(DlgCondition* condition) : mpCondition(condition) {}
    DlgConditionInstance(const DlgConditionInstance&) = delete;
    DlgConditionInstance& operator=(const DlgConditionInstance&) = delete;
    virtual ~DlgConditionInstance() = default;

    virtual bool Evaluate(const Ptr<DlgContext>& context) = 0;
    virtual void SetActive(bool active) { mbActive = active; }
    virtual void Pause() {}
    virtual void Resume() {}

    bool mbActive = true;
    WeakPtr<DlgCondition> mpCondition;
};
ENGINE_TYPE_NAME(DlgConditionInstance);

class DlgConditionInstanceRule : public DlgConditionInstance {
public:
    using DlgConditionInstance::DlgConditionInstance;
    // The rule's conditions; false when the condition is gone. Active or not.
    bool Evaluate(const Ptr<DlgContext>& context) override;
};

class DlgConditionInstanceTime : public DlgConditionInstance, public UID::Owner {
public:
    // Remaining time and duration of an indefinite (or vanished) condition.
    static constexpr float kIndefiniteRemaining = 10000.0f;
    static constexpr float kIndefiniteDuration = -1.0f;

    explicit DlgConditionInstanceTime(DlgCondition* condition);

    // Counts the scaled time since the last reading; true once the condition's seconds have
    // passed. Inactive, paused, indefinite or vanished: false, nothing counted.
    bool Evaluate(const Ptr<DlgContext>& context) override;
    // Activating restarts the clock from 0.
    void SetActive(bool active) override;
    // Pausing brings the count up to date first; resuming restarts the reading, so the time in
    // between is not counted.
    void Pause() override;
    void Resume() override;
    virtual float GetTimeRemaining();
    virtual float GetDuration();

    uint64_t mLastCounter = 0;
    float mElapsed = 0.0f;
    bool mbPaused = false;

private:
    DlgConditionTime* GetTime() const;
};

class DlgConditionInstanceInput : public DlgConditionInstance, public UID::Owner {
public:
    // Takes a new input id and enters it in the table as false.
    explicit DlgConditionInstanceInput(DlgCondition* condition);
    // Removes its table entry.
    ~DlgConditionInstanceInput() override;

    // The table entry of its id while active; false otherwise.
    bool Evaluate(const Ptr<DlgContext>& context) override;

    // Sets the entry of inputID; an id without an entry (a destroyed instance) changes nothing.
    static void SetInput(int32_t inputID, bool value);
    // Whether inputID has an entry (a live input instance).
    static bool HasInput(int32_t inputID);
};

class DlgConditionSetInstance {
public:
    // One active instance per condition of set, in order (null entries skipped); none for null.
    explicit DlgConditionSetInstance(const DlgConditionSet* set);
    DlgConditionSetInstance(const DlgConditionSetInstance&) = delete;
    DlgConditionSetInstance& operator=(const DlgConditionSetInstance&) = delete;
    virtual ~DlgConditionSetInstance();

    // True for no conditions; otherwise whether every condition holds (stops at the first false).
    bool Evaluate(const Ptr<DlgContext>& context);
    // The input id of the last input condition (outID -1 when none); whether there was one.
    bool GetInputID(int32_t& outID) const;
    // Remaining time, duration and id of the last time condition; whether there was one.
    bool GetTimeConditionInfo(int32_t& outID, float& remaining, float& duration) const;
    void Pause();
    void Resume();

    DCArray<DlgConditionInstance*> mConditionInstances;
};

class DlgVisibilityConditionsOwnerInstance {
public:
    // Index of the died-off key among an owner's state keys, and the key's suffix.
    static constexpr int32_t kDiedOffKeyIndex = 256;
    static constexpr const char kDiedOffKeySuffix[] = "vis died off";

    explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions = nullptr)
        : mpVisCond(conditions) {}
    DlgVisibilityConditionsOwnerInstance(const DlgVisibilityConditionsOwnerInstance&) = delete;
    DlgVisibilityConditionsOwnerInstance& operator=(const DlgVisibilityConditionsOwnerInstance&) = delete;
    virtual ~DlgVisibilityConditionsOwnerInstance() = default;

    // Whether the object may run now in context: its rule holds, it has not died off, its
    // downstream test (when it has one) passes, and every value its script returns is true. Each
    // part that is missing counts as passed; the downstream test and the script run whatever the
    // answer so far.
    virtual bool IsVisible(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& context);
    virtual bool IsDownstreamVisible() { return true; }
    // The object was taken: conditions that die off record it in the context's state.
    void MarkVisibilityUsed(DlgStatePropKeyOwner& keys, const Ptr<DlgContext>& context);

    bool mbDiedOff = false;
    WeakPtr<DlgVisibilityConditions> mpVisCond;
};

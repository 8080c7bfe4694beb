/*
 * Holds the runtime side of dialog conditions: the model's conditions create instances, and a set
 * instance activates, evaluates, pauses and finally deletes them. Rules are tested afresh on each
 * call, timers add up scaled time between calls, and inputs read a flag from a shared table that
 * outside code sets by id. The visibility part combines a rule, a died-off flag, a downstream test
 * and a Lua script into one answer. The died-off flag is kept in the instance and, given a context
 * with state props, also there, so MarkVisibilityUsed affects later IsVisible calls.
 */
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"

#include "Containers/Templates/Map.h"
#include "Core/Time/Clock.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "PlatformClock.h"

#include "lua.h"

#include <cstring>

namespace {

// Input ids and their states; one entry per live input-condition instance.
UID::Generator gInputIDs;
// A function-local static is built on first use, so the table exists no matter when the first
// caller runs during start-up.
Map<int, bool>& InputStates() {
    static Map<int, bool> sStates;
    return sStates;
}

} // namespace

// --- The model's factories ---

DlgConditionInstance* DlgConditionRule::CreateInstance() {
    // The caller owns the new instance; DlgConditionSetInstance deletes it in its destructor.
    return new DlgConditionInstanceRule(this);
}

DlgConditionInstance* DlgConditionTime::CreateInstance() {
    return new DlgConditionInstanceTime(this);
}

DlgConditionInstance* DlgConditionInput::CreateInstance() {
    return new DlgConditionInstanceInput(this);
}

// --- Rule ---

bool DlgConditionInstanceRule::Evaluate(const Ptr<DlgContext>&) {
    auto* rule = dynamic_cast<DlgConditionRule*>(mpCondition.Get());
    // A missing condition, or one of another type, counts as not met and so holds back the whole
    // set.
    return rule != nullptr && rule->mRule.TestConditions();
}

// --- Time ---

DlgConditionInstanceTime::DlgConditionInstanceTime(DlgCondition* condition)
    : DlgConditionInstance(condition), mLastCounter(PlatformQueryPerformanceCounter()) {
    // Stays inactive until SetActive(true), which also starts the clock; DlgConditionSetInstance
    // calls it right after creation.
    mbActive = false;
}

DlgConditionTime* DlgConditionInstanceTime::GetTime() const {
    return dynamic_cast<DlgConditionTime*>(mpCondition.Get());
}

// Not a pure query: each call adds the time since the previous one. With mSeconds at 2 and a total
// scale of 0.5, three real seconds give 1.5 and false, four give 2.0 and true.
bool DlgConditionInstanceTime::Evaluate(const Ptr<DlgContext>&) {
    if (!mbActive || mbPaused) {
        return false;
    }
    DlgConditionTime* time = GetTime();
    if (time == nullptr || time->mDurationClass == DlgConditionTime::eIndefinitely) {
        return false;
    }
    const uint64_t now = PlatformQueryPerformanceCounter();
    // Subtracts as integers and scales in double, because raw counter values are too large for a
    // float to keep their small differences.
    const uint64_t delta = now - mLastCounter;
    mLastCounter = now;
    float dt = static_cast<float>(static_cast<double>(delta) * PerfCounterGetSecondsPerTick());
    dt *= GameEngine::GetTimeScale();
    if (Scene* scene = Scene::GetBottomVisibleScene()) {
        // An inactive scene freezes the timer. The counter has already moved on, so the frozen
        // time is dropped rather than caught up later. With no visible scene the game's time scale
        // applies alone.
        dt *= scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    }
    mElapsed += dt;
    return mElapsed >= time->mSeconds;
}

void DlgConditionInstanceTime::SetActive(bool active) {
    mbActive = active;
    // Activating again restarts the timer from zero, while deactivating leaves the elapsed time as
    // it stands.
    if (active) {
        mLastCounter = PlatformQueryPerformanceCounter();
        mElapsed = 0.0f;
    }
}

void DlgConditionInstanceTime::Pause() {
    // Banks the time since the last evaluation. It must run before mbPaused is set, as Evaluate
    // returns early on a paused timer. The empty context does no harm because this Evaluate
    // ignores it.
    Evaluate(Ptr<DlgContext>());
    mbPaused = true;
}

void DlgConditionInstanceTime::Resume() {
    mbPaused = false;
    // Restarts the measurement from now; otherwise the next Evaluate would count the whole pause
    // as elapsed time.
    mLastCounter = PlatformQueryPerformanceCounter();
}

float DlgConditionInstanceTime::GetTimeRemaining() {
    DlgConditionTime* time = GetTime();
    if (time == nullptr || time->mDurationClass == DlgConditionTime::eIndefinitely) {
        return kIndefiniteRemaining;
    }
    // As fresh as the last Evaluate, and not clamped: 2.0 seconds with 2.3 elapsed gives about
    // -0.3.
    return time->mSeconds - mElapsed;
}

float DlgConditionInstanceTime::GetDuration() {
    DlgConditionTime* time = GetTime();
    if (time == nullptr || time->mDurationClass == DlgConditionTime::eIndefinitely) {
        return kIndefiniteDuration;
    }
    return time->mSeconds;
}

// --- Input ---

DlgConditionInstanceInput::DlgConditionInstanceInput(DlgCondition* condition)
    : DlgConditionInstance(condition), UID::Owner(gInputIDs) {
    // The entry makes the id known to SetInput and HasInput; it starts as not pressed.
    InputStates()[miUniqueID] = false;
}

DlgConditionInstanceInput::~DlgConditionInstanceInput() {
    // Ends the life of the id: later SetInput calls for it are ignored.
    InputStates().erase(miUniqueID);
}

// Reads the flag without clearing it, so a true input stays true until SetInput changes it.
bool DlgConditionInstanceInput::Evaluate(const Ptr<DlgContext>&) {
    if (!mbActive) {
        return false;
    }
    auto found = InputStates().find(miUniqueID);
    return found != InputStates().end() && found->second;
}

void DlgConditionInstanceInput::SetInput(int32_t inputID, bool value) {
    auto found = InputStates().find(inputID);
    // Unknown ids are ignored on purpose; writing through operator[] would add entries that no
    // instance ever erases.
    if (found != InputStates().end()) {
        found->second = value;
    }
}

bool DlgConditionInstanceInput::HasInput(int32_t inputID) {
    return InputStates().contains(inputID);
}

// --- Sets ---

DlgConditionSetInstance::DlgConditionSetInstance(const DlgConditionSet* set) {
    // A null set leaves no instances, and Evaluate then returns true, as it does for an empty set.
    if (set == nullptr) {
        return;
    }
    for (int32_t index = 0; index < set->mConditions.GetSize(); ++index) {
        DlgCondition* condition = set->mConditions[index].Get();
        if (condition == nullptr) {
            continue;
        }
        if (DlgConditionInstance* instance = condition->CreateInstance()) {
            instance->SetActive(true);
            mConditionInstances.Push(instance);
        }
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance() {
    for (DlgConditionInstance* instance : mConditionInstances) {
        delete instance;
    }
}

// Stops at the first unmet condition, so later timers are not evaluated in that pass. They lose no
// time: a timer behind an input that was false for 3 seconds adds all 3 when it is next reached.
bool DlgConditionSetInstance::Evaluate(const Ptr<DlgContext>& context) {
    for (DlgConditionInstance* instance : mConditionInstances) {
        if (!instance->Evaluate(context)) {
            return false;
        }
    }
    return true;
}

bool DlgConditionSetInstance::GetInputID(int32_t& outID) const {
    outID = -1;
    bool found = false;
    for (DlgConditionInstance* instance : mConditionInstances) {
        if (auto* input = dynamic_cast<DlgConditionInstanceInput*>(instance)) {
            // No break here, so with several inputs the last one's id is returned.
            outID = input->miUniqueID;
            found = true;
        }
    }
    return found;
}

// Without a timer, outID is -1 and remaining and duration keep the caller's values, so check the
// result before using them. With several timers the last one wins.
bool DlgConditionSetInstance::GetTimeConditionInfo(int32_t& outID, float& remaining, float& duration) const {
    outID = -1;
    bool found = false;
    for (DlgConditionInstance* instance : mConditionInstances) {
        if (auto* time = dynamic_cast<DlgConditionInstanceTime*>(instance)) {
            remaining = time->GetTimeRemaining();
            duration = time->GetDuration();
            outID = time->miUniqueID;
            found = true;
        }
    }
    return found;
}

void DlgConditionSetInstance::Pause() {
    for (DlgConditionInstance* instance : mConditionInstances) {
        instance->Pause();
    }
}

void DlgConditionSetInstance::Resume() {
    for (DlgConditionInstance* instance : mConditionInstances) {
        instance->Resume();
    }
}

// --- Visibility ---

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Runs a visibility script in context; false when it returned a false or nil value. A text
// that does not compile as Lua source (a compiled chunk included) is no test.
bool ScriptAllows(const String& source, DlgContext* context) {
    size_t first = 0;
    size_t last = source.length();
    while (first < last && IsBlank(source[first])) {
        ++first;
    }
    while (last > first && IsBlank(source[last - 1])) {
        --last;
    }
    // A blank script is no test, so it allows.
    if (first == last) {
        return true;
    }
    String text(source.c_str() + first, last - first);
    // Lets a bare expression serve as a script: "x > 3" becomes "return x > 3" and a line end.
    // Text that contains "return " anywhere runs as written.
    if (std::strstr(text.c_str(), "return ") == nullptr) {
        text = String("return ") + text + "\n";
    }
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr) {
        return true;
    }
    // The stack height before the script marks where its results begin and what to restore
    // afterwards.
    const int height = lua_gettop(state);
    bool allowed = true;
    if (ScriptManager::CompileBuffer(state, text.c_str(), text.length())) {
        if (context != nullptr) {
            // Has to happen between compiling and starting, while the compiled chunk is on top of
            // the stack.
            context->BindScriptEnvironment(state, -1);
        }
        if (ScriptManager::StartThread(state, -1, -1) != nullptr) {
            // Each returned value must be truthy, so "return true, nil" refuses. A script that
            // returns nothing allows, and in Lua 0 and the empty string count as true.
            for (int index = height + 1; index <= lua_gettop(state); ++index) {
                if (!lua_toboolean(state, index)) {
                    allowed = false;
                }
            }
        }
    }
    // Reached whether or not compiling and running worked, so the shared Lua state does not pile
    // up leftovers.
    lua_settop(state, height);
    return allowed;
}

} // namespace

bool DlgVisibilityConditionsOwnerInstance::IsVisible(DlgStatePropKeyOwner& keys,
                                                     const Ptr<DlgContext>& context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    if (conditions == nullptr) {
        return true;
    }
    PropertySet* state = context ? context->GetStateProps() : nullptr;
    const Symbol& diedOffKey = keys.GetStatePropKey(kDiedOffKeyIndex);
    // The stored flag, when present, overrides the member; without it the member keeps its last
    // value.
    if (state != nullptr && state->ExistKey(diedOffKey, true)) {
        if (const bool* diedOff = state->GetKeyValue<bool>(diedOffKey)) {
            mbDiedOff = *diedOff;
        }
    }
    bool visible = true;
    if (conditions->HasRule(false)) {
        visible = conditions->GetRule().TestConditions();
    }
    if (conditions->mbDiesOff && mbDiedOff) {
        visible = false;
    }
    if (conditions->mDownstreamVisCond.mNodeTypeFlags.mFlags != 0) {
        // Evaluated into a local first, so the downstream check runs even when visible is already
        // false.
        const bool downstream = IsDownstreamVisible();
        visible = visible && downstream;
    }
    // Scripts may have side effects: they run whatever the answer so far.
    if (!ScriptAllows(conditions->mScriptVisCond, context.Get())) {
        visible = false;
    }
    return visible;
}

// Does nothing for conditions that do not die off. Otherwise the next IsVisible on this instance
// returns false, unless a stored flag says otherwise.
void DlgVisibilityConditionsOwnerInstance::MarkVisibilityUsed(DlgStatePropKeyOwner& keys,
                                                              const Ptr<DlgContext>& context) {
    DlgVisibilityConditions* conditions = mpVisCond.Get();
    if (conditions == nullptr || !conditions->mbDiesOff) {
        return;
    }
    mbDiedOff = true;
    if (PropertySet* state = context ? context->GetStateProps() : nullptr) {
        // Uses the same key index that IsVisible reads; the two must stay in step.
        state->SetKeyValue<bool>(keys.GetStatePropKey(kDiedOffKeyIndex), true);
    }
}

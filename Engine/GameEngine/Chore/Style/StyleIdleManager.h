// StyleIdleManager: plays one agent's style idles, looping animations or chores named in the
// agent's style idle property sets, per style slot ("Style Guide": the ordinary idles, "Style
// Guide2": the body idles). A slot has at most one current idle controller, the replaced
// controllers still fading out (oldest first) and, for "Style Guide2", one stopped controller kept
// for reuse. A new idle fades in one priority above the one it replaces; once it has faded in, the
// replaced idles fade out over 0.01 s; when the last of them is gone the current idle returns to
// -600.
//
// Every idle controller carries a FadeData (object data under the empty name) naming the slot and
// the controller it replaced. The manager's delegates (OnFadeFinished, OnControllerDone) hang only
// on controllers it tracks; it removes them before it lets a controller go, so no controller calls
// back a manager that forgot it.
//
// A style idle transition (a chore holding a "trans" resource) steers a slot instead: its instance
// becomes the slot's active transition (one per slot; others wait in the slot's pending list and
// Update promotes a stronger one), a Start marker starts the to-idle under the chore's incoming
// contribution while the from-idle goes on under its outgoing contribution, and the End marker (or
// EndTransition) kills the outgoing idles. While a transition steers the idles no successor's fade
// drives the replaced idle out. The manager holds transition instances by plain pointer: an
// instance takes itself out (RemoveTransition) when it detaches, and the manager detaches every
// instance it still holds when it goes.
//
// An idle change gives up the slot's current idle only once the new idle's controller exists: an
// idle that fails to load leaves the slot as it was.
//
// Lifetime: the last member of its Style, whose agent it reads (mpOwner); its destructor stops and
// kills every controller it still tracks, unless it is a copy: a copy shares the original's
// controllers (and holds none of its delegates), so it only lets go of its references.
// Threads: main thread only (per-frame walk, script calls, property-key callbacks).
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Agent;
class PropertySet;
class Style;

class StyleIdleManager final : public Periodic, public StyleIdleTransitionHost {
public:
    // Rides on an idle controller: the slot it plays in and the controller it replaced.
    struct FadeData {
        Ptr<PlaybackController> mpPrevious;
        Symbol mKey;
        static void DescribeMeta(MetaClassBuilder<FadeData>& meta);
    };

    struct IdleControllerRequest {
        AnimOrChore mAnim;
        Agent* mpAgent = nullptr;
        Symbol mKey;
        int32_t mPriority = kIdlePriority;
        Handle<TransitionMap> mhTransitionMap;
    };

    static constexpr int32_t kIdlePriority = -600;
    // The fade of a replaced idle once its successor is in, and of an idle replaced by nothing.
    static constexpr float kReplacedFadeTime = 0.01f;
    static constexpr float kDefaultFadeTime = 0.5f;
    static constexpr float kDefaultFadeOutAllTime = 0.5f;

    explicit StyleIdleManager(Style* owner);
    // The copy of a copied Style: the idle tables and the owner pointer; a new per-frame object.
    // The transition tables stay empty: an instance answers to one manager only, and a copy
    // holding it would outlive its removal.
    StyleIdleManager(const StyleIdleManager& other);
    // The same, read by owner (the Style being copied into) instead of other's owner.
    StyleIdleManager(const StyleIdleManager& other, Style* owner);
    StyleIdleManager& operator=(const StyleIdleManager&) = delete;
    // Stops and kills every current, parked and outgoing controller (delegates removed first) and
    // detaches every transition instance it holds. A copy leaves the controllers playing: the
    // original still tracks them and stops them when it goes.
    ~StyleIdleManager() override;

    // A manager member a controller calls back with itself (its fade-finished and done rings).
    using ControllerCallback = void (StyleIdleManager::*)(PlaybackController*);
    // The delegate of manager's member for a controller's callback ring; every delegate the
    // manager hangs on a controller (and every one it removes by equality) is made here.
    static std::unique_ptr<FunctionBase> MakeControllerCallback(StyleIdleManager* manager,
                                                                ControllerCallback member);
    // The FadeData of controller under name; made and attached with create, else null when none.
    static FadeData* GetFadeData(PlaybackController* controller, const Symbol& name, bool create);
    // The slot keys.
    static Symbol GetSlotKey(int32_t kind);

    // Plays idleName in the slot of kind (1 or 2) with fadeTime (-1: from the idle's settings).
    // An idle name with the extension of an animation or a chore plays that resource directly.
    // An empty name or " " stops the slot. transitionName names the idle the slot comes from
    // when inst (a style idle transition steering the slot, may be null) drives the change.
    // True when the slot plays the idle (false when it loads as nothing, the slot unchanged).
    bool StartIdle(int32_t kind, const String& transitionName, const String& idleName, Agent* agent,
                   const String& agentName, float fadeTime, StyleIdleTransitionsResInst* inst = nullptr);
    // Makes idle the slot's current idle; transition is the idle the slot is expected to come
    // from under inst (see the source for the same-idle and transition rules). The idle's
    // controller (the one playing already when nothing changes), or null when it loads as
    // nothing (the slot then keeps its idle).
    Ptr<PlaybackController> PlayIdle(const AnimOrChore& transition, const AnimOrChore& idle, int32_t priority,
                                     Agent* agent, float fade, int32_t fadeCurve,
                                     const Handle<TransitionMap>& transitionMap, const Symbol& key,
                                     bool timeSync, StyleIdleTransitionsResInst* inst = nullptr);
    // A playing-ready controller of the request's idle (the slot's parked one when it fits); null
    // when the idle loads as neither an animation nor a chore.
    Ptr<PlaybackController> CreateIdleController(const IdleControllerRequest& request);
    // Makes controller (may be null) the slot's current idle; the old one starts going out (under
    // inst's outgoing contribution when a transition with a property set steers the slot).
    void InstallCurrent(const Symbol& key, PlaybackController* controller, bool timeSync,
                        StyleIdleTransitionsResInst* inst = nullptr);
    void OnFadeFinished(PlaybackController* controller);
    void OnControllerDone(PlaybackController* controller);
    // Lets every idle of both slots fade out over the agent's fade-out time; the manager forgets
    // them.
    void FadeOutAll();
    // Kills the slot's first outgoing idle once a running transition has taken it to nothing, and
    // promotes a pending transition stronger than the active one.
    void Update() override;

    // --- Style idle transitions ---
    // Ends the running transition of the slot: the current idle at full contribution, every other
    // outgoing idle killed.
    void EndTransition(const Symbol& key) override;
    // A Start marker of the slot's active transition: plays toName coming from fromName.
    void StartFromTransition(const Symbol& key, const String& agentName, const String& fromName,
                             const String& toName) override;
    void ActivateTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) override;
    // Forgets inst. When it is the active one and still running, the transition is ended (as its
    // End key would end it) and then its end marker is written.
    void RemoveTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) override;
    // The active transition goes back to the pending list. A running one stops transitioning
    // before its end marker is written, so the marker's key callbacks find it ended (its idles are
    // left as they are for the transition that takes the slot).
    void DeactivateTransition(const Symbol& key);
    // A pending transition becomes the active one and registers its key callbacks again.
    void ActivatePendingTransition(const Symbol& key, StyleIdleTransitionsResInst* inst);
    // Writes "<head>:End Transition" into the agent's qualified Transition key, when it has one
    // (head: the instance's GetTransitionHead, empty once it is no longer transitioning).
    void WriteEndMarker(StyleIdleTransitionsResInst* inst);
    StyleIdleTransitionsResInst* GetActiveTransition(const Symbol& key) const;
    // The slot's pending transitions; an entry may be null.
    const std::vector<StyleIdleTransitionsResInst*>& GetPendingTransitions(const Symbol& key) const;
    bool IsTransitioning(const String& key) const;
    // Every active transition whose callbacks hang on set lets go of it.
    void DropPropertyCallbacks(PropertySet* set);
    // The style idle manager of agent's Style, or null: the finder the transitions use.
    static StyleIdleTransitionHost* FindTransitionHost(Agent* agent);

    PlaybackController* GetCurrentController(const Symbol& key) const override;
    void SetCurrentController(const Symbol& key, PlaybackController* controller) override;
    Symbol GetCurrentIdleName(const Symbol& key) const;
    bool CanReuseParked(const Symbol& name, const Symbol& key) const;
    PlaybackController* GetParkedController(const Symbol& key) const;
    const std::vector<Ptr<PlaybackController>>& GetOutgoingControllers(const Symbol& key) const;
    // A negative (or unset) fade time from settings becomes the preference; none: unchanged.
    static void ResolveFadeTime(float& time, PropertySet* settings);

    Style* GetOwner() const { return mpOwner; }

private:
    // The same with the head taken while the transition still ran.
    void WriteEndMarker(StyleIdleTransitionsResInst* inst, const String& head);
    // The same with the marker key's qualified name taken beforehand (touches no instance).
    void WriteEndMarker(const Symbol& name, const String& head);
    // Removes this manager's two delegates from controller.
    void RemoveDelegates(PlaybackController* controller);
    // Update's work for a manager with active transitions. Kept out of Update, which every
    // agent's frame runs and which, for an agent without transitions, is only a test (so it is
    // not inlined there).
    [[gnu::noinline]] void UpdateTransitions();
    // The pending transition of the slot that takes it from active in Update, or null.
    StyleIdleTransitionsResInst* FindStrongerPending(const Symbol& key,
                                                     StyleIdleTransitionsResInst* active) const;
    Agent* GetAgent() const;
    // Stops and kills controller with this manager's delegates removed first.
    void EndController(PlaybackController* controller);

    std::map<Symbol, Ptr<PlaybackController>, Symbol::CompareCRC> mCurrentControllers;
    std::map<Symbol, Ptr<PlaybackController>, Symbol::CompareCRC> mParkedControllers;
    std::map<Symbol, std::vector<Ptr<PlaybackController>>, Symbol::CompareCRC> mOutgoingControllers;
    // Plain pointers: an instance belongs to its resource controller and leaves these tables when
    // it detaches. An active entry may be null (no transition steers the slot).
    std::map<Symbol, StyleIdleTransitionsResInst*, Symbol::CompareCRC> mActiveTransitions;
    std::map<Symbol, std::vector<StyleIdleTransitionsResInst*>, Symbol::CompareCRC> mPendingTransitions;
    // Update's working lists, kept for their storage only (empty between calls; a copy starts
    // without them).
    struct Promotion {
        Symbol mKey;
        StyleIdleTransitionsResInst* mpActive = nullptr;
        StyleIdleTransitionsResInst* mpStronger = nullptr;
    };
    std::vector<Symbol> mUpdateKeys;
    std::vector<Promotion> mUpdatePromotions;
    Style* mpOwner = nullptr;
    // Made by copying: the controllers belong to the original.
    bool mbCopy = false;
};

ENGINE_TYPE_NAME_AS(StyleIdleManager::FadeData, "StyleIdleManager::FadeData");

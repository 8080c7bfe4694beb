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
// Style idle transitions (chores steering the incoming and outgoing contributions) join through
// the transition instances of the style idle transitions; until then every idle change is a plain
// cross-fade and Update has nothing to steer.
//
// Lifetime: the last member of its Style, whose agent it reads (mpOwner); its destructor stops and
// kills every controller it still tracks.
// Threads: main thread only (per-frame walk, script calls, property-key callbacks).
#pragma once

#include "Containers/Templates/Periodic.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <map>
#include <vector>

class Agent;
class PropertySet;
class Style;

class StyleIdleManager final : public Periodic {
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
    // The copy of a copied Style: the maps and the owner pointer; a new per-frame object.
    StyleIdleManager(const StyleIdleManager& other);
    StyleIdleManager& operator=(const StyleIdleManager&) = delete;
    // Stops and kills every current, parked and outgoing controller (delegates removed first).
    ~StyleIdleManager() override;

    // The FadeData of controller under name; made and attached with create, else null when none.
    static FadeData* GetFadeData(PlaybackController* controller, const Symbol& name, bool create);
    // The slot keys.
    static Symbol GetSlotKey(int32_t kind);

    // Plays idleName in the slot of kind (1 or 2) with fadeTime (-1: from the idle's settings).
    // An idle name with the extension of an animation or a chore plays that resource directly.
    // An empty name or " " stops the slot. True when an idle was started.
    bool StartIdle(int32_t kind, const String& transitionName, const String& idleName, Agent* agent,
                   const String& agentName, float fadeTime);
    // Makes idle the slot's current idle (see the source for the same-idle and transition rules).
    Ptr<PlaybackController> PlayIdle(const AnimOrChore& transition, const AnimOrChore& idle, int32_t priority,
                                     Agent* agent, float fade, int32_t fadeCurve,
                                     const Handle<TransitionMap>& transitionMap, const Symbol& key,
                                     bool timeSync);
    // A playing-ready controller of the request's idle (the slot's parked one when it fits); null
    // when the idle loads as neither an animation nor a chore.
    Ptr<PlaybackController> CreateIdleController(const IdleControllerRequest& request);
    // Makes controller (may be null) the slot's current idle; the old one starts going out.
    void InstallCurrent(const Symbol& key, PlaybackController* controller, bool timeSync);
    void OnFadeFinished(PlaybackController* controller);
    void OnControllerDone(PlaybackController* controller);
    // Lets every idle of both slots fade out over the agent's fade-out time; the manager forgets
    // them.
    void FadeOutAll();
    void Update() override;

    PlaybackController* GetCurrentController(const Symbol& key) const;
    void SetCurrentController(const Symbol& key, PlaybackController* controller);
    Symbol GetCurrentIdleName(const Symbol& key) const;
    bool CanReuseParked(const Symbol& name, const Symbol& key) const;
    PlaybackController* GetParkedController(const Symbol& key) const;
    const std::vector<Ptr<PlaybackController>>& GetOutgoingControllers(const Symbol& key) const;
    // A negative (or unset) fade time from settings becomes the preference; none: unchanged.
    static void ResolveFadeTime(float& time, PropertySet* settings);

    Style* GetOwner() const { return mpOwner; }
    // Whether a style idle transition is running in the slot of key (it owns the slot meanwhile).
    bool IsTransitioning(const Symbol& key) const;

private:
    // Removes this manager's two delegates from controller.
    void RemoveDelegates(PlaybackController* controller);
    Agent* GetAgent() const;

    std::map<Symbol, Ptr<PlaybackController>, Symbol::CompareCRC> mCurrentControllers;
    std::map<Symbol, Ptr<PlaybackController>, Symbol::CompareCRC> mParkedControllers;
    std::map<Symbol, std::vector<Ptr<PlaybackController>>, Symbol::CompareCRC> mOutgoingControllers;
    Style* mpOwner = nullptr;
};

ENGINE_TYPE_NAME_AS(StyleIdleManager::FadeData, "StyleIdleManager::FadeData");

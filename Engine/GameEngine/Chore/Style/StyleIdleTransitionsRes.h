// StyleIdleTransitionsRes: the style idle transition resource ("trans" files). A chore holds one
// for an agent whose style idle changes; the resource's control animation carries curves named
// "<guide>:Incoming Contribution", "<guide>:Outgoing Contribution" and a String track
// "<guide>:Transition" whose keys "from:to:Start Transition" and "...:End Transition" cross-fade
// the agent's style slot <guide> ("Style Guide" or "Style Guide2") from one idle to another.
//
// StyleIdleTransitionsResInst is the playing side: object data (empty name) of the resource's
// playback controller, made when the chore sets the resource up for an agent (meta-operation 3).
// It becomes the active transition of its slot in the agent's style idle manager, hands the two
// contribution curves to the incoming and outgoing idle controllers and acts on the Transition
// key of the agent's property set as the chore writes it.
//
// Invariants: the stored form of the resource is mGuideName alone (mOwningAgent is never
// serialized). An instance's key callbacks hang only on mpIdleTransProperties and its done
// callback only on mpResourceController; Detach removes both and takes the instance out of its
// manager, so nothing calls back an instance whose controller has finished. The contribution
// syncs it linked into the agent instance drive mpIncomingController and mpOutgoingController;
// a sync still driving an idle at Detach stays with the agent instance until the chore ends.
//
// Lifetime: the resource belongs to the resource cache or to its chore. The instance belongs to
// its controller's object data; the manager holds it by plain pointer and forgets it in Detach.
// The Transition track an instance reads is a copy its chore agent instance keeps (the chore's
// own track, shared by every playing instance, is never edited).
// Threads: main thread only (chore set-up, property-key callbacks, the per-frame walk).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class AnimationValueInterfaceBase;
class ChoreAgentInst;
struct ChoreResourceSetupContext;
class PropertySet;
class ResourceConcreteLocation;
class StyleIdleTransitionsResInst;
template <typename T>
class KeyframedValue;

// What a transition instance asks of the style idle manager of its agent. The manager implements
// it; the instance never owns it.
class StyleIdleTransitionHost {
public:
    virtual void EndTransition(const Symbol& key) = 0;
    virtual void StartFromTransition(const Symbol& key, const String& agentName, const String& fromName,
                                     const String& toName) = 0;
    virtual PlaybackController* GetCurrentController(const Symbol& key) const = 0;
    virtual void SetCurrentController(const Symbol& key, PlaybackController* controller) = 0;
    // Makes inst the slot's active transition and calls inst->SetManager(this).
    virtual void ActivateTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) = 0;
    // Forgets inst (active or pending); an active one is cleared with ClearManager. Runs
    // callbacks: the caller keeps inst alive across the call.
    virtual void RemoveTransition(const Symbol& key, StyleIdleTransitionsResInst* inst) = 0;

protected:
    ~StyleIdleTransitionHost() = default;
};

class StyleIdleTransitionsRes {
public:
    StyleIdleTransitionsRes() = default;
    virtual ~StyleIdleTransitionsRes() = default;
    StyleIdleTransitionsRes(const StyleIdleTransitionsRes&) = default;
    StyleIdleTransitionsRes& operator=(const StyleIdleTransitionsRes&) = default;

    // The length without the preference "Style Idle Base Transition Time".
    static constexpr float kDefaultLength = 0.5f;

    // "<mGuideName>:<text>".
    String QualifyName(const char* text) const;
    // The preference "Style Idle Base Transition Time" when it holds a float, else 0.5.
    static float GetLength();

    // The default keys of "module_style_idle_transitions.prop", in order.
    static void FillModuleProperties(PropertySet& out);
    static bool RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location);

    // The style idle manager of an agent, found through the style module, which installs the
    // finder when it starts; null without one.
    using FindHostHook = StyleIdleTransitionHost* (*)(Agent* agent);
    static void SetFindHostHook(FindHostHook hook);
    static FindHostHook GetFindHostHook();
    static StyleIdleTransitionHost* FindHost(Agent* agent);

    static int32_t MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    // Meta-operation 2 (the resource was added to a chore): nothing to do, success.
    static int32_t OnAddToChore(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData);
    static void DescribeMeta(MetaClassBuilder<StyleIdleTransitionsRes>& meta);

    String mOwningAgent;
    String mGuideName;
};

// Splits a Transition value at its first three colons: "A:B:Start Transition" gives A, B and
// ":Start Transition"; a value without a colon gives itself; the last piece keeps its colon and
// everything after it ("a:b:c:d:e" gives a, b, c and ":d:e").
void SplitTransitionValue(const String& value, DCArray<String>& pieces);

// Rewrites a Transition track against the Style Idle track of the same agent: the first key
// becomes (or a new key at time 0 is) ":" followed by ":End Transition"; a Start key that is not
// yet "from:to:Start Transition" names the Style Idle keys around the next Transition key; an End
// key repeats the key before it with ":End Transition". Nothing without keys in both tracks.
void NormalizeTransitionTrack(const KeyframedValue<String>& styleIdle, KeyframedValue<String>& transition);

class StyleIdleTransitionsResInst {
public:
    StyleIdleTransitionsResInst() = default;
    explicit StyleIdleTransitionsResInst(StyleIdleTransitionsRes* resource) : mpIdleTransRes(resource) {}
    // Shallow copy: pointers as they are, Ptr fields counted.
    StyleIdleTransitionsResInst(const StyleIdleTransitionsResInst&) = default;
    StyleIdleTransitionsResInst& operator=(const StyleIdleTransitionsResInst&) = delete;
    // Detach.
    virtual ~StyleIdleTransitionsResInst();

    // The instance on controller (created when create is set and none is there).
    static StyleIdleTransitionsResInst* Of(PlaybackController* controller, bool create);

    // Sets the resource up on the agent instance under controller (see the source); false
    // without an agent.
    bool Attach(StyleIdleTransitionsRes* resource, const ChoreResourceSetupContext& context);
    void Connect();
    void Disconnect();
    void Detach();

    void SetManager(StyleIdleTransitionHost* manager) { mpManager = manager; }
    void ClearManager() { mpManager = nullptr; }
    StyleIdleTransitionHost* GetManager() const { return mpManager; }

    // The incoming idle: its contribution becomes contribution and the Incoming Contribution
    // curve drives it from then on; null lets go of it. Nothing without that curve.
    void SetIncomingController(PlaybackController* controller, float contribution);
    // The outgoing idle, driven by the Outgoing Contribution curve; null lets go of it.
    void SetOutgoingController(PlaybackController* controller);
    PlaybackController* GetIncomingController() const { return mpIncomingController.Get(); }
    PlaybackController* GetOutgoingController() const { return mpOutgoingController.Get(); }
    // A controller went: the curves stop driving it.
    void OnControllerRemoved(PlaybackController* controller);

    // The callbacks of the three qualified keys.
    void OnTransitionChanged(const String& value);
    void SetIncomingContribution(float contribution) { mfIncomingContribution = contribution; }
    void SetOutgoingContribution(float contribution) { mfOutgoingContribution = contribution; }
    void OnResourceControllerDone(PlaybackController* controller);

    // While transitioning, mTransitionValue up to its first colon; otherwise empty.
    String GetTransitionHead() const;
    // QualifyName of the resource; empty without one.
    String QualifyName(const char* text) const;
    Symbol GetGuideKey() const;
    // Replaces the property set the callbacks hang on (the old one loses them).
    void SetProperties(PropertySet* properties);
    void ClearProperties() { SetProperties(nullptr); }

    static void DescribeMeta(MetaClassBuilder<StyleIdleTransitionsResInst>& meta);

    StyleIdleTransitionsRes* mpIdleTransRes = nullptr;
    StyleIdleTransitionHost* mpManager = nullptr;
    float mfIncomingContribution = 0.0f;
    float mfOutgoingContribution = 1.0f;
    String mTransitionValue;
    bool mTransitioning = false;
    PropertySet* mpIdleTransProperties = nullptr;
    // The two contribution curves of the chore and the controllers they drive through the agent
    // instance's contribution list.
    AnimationValueInterfaceBase* mpIncomingValue = nullptr;
    AnimationValueInterfaceBase* mpOutgoingValue = nullptr;
    Ptr<PlaybackController> mpIncomingController;
    Ptr<PlaybackController> mpOutgoingController;
    ChoreAgentInst* mpAgentInst = nullptr;
    KeyframedValue<String>* mpStyleIdleTrack = nullptr;
    KeyframedValue<String>* mpTransitionTrack = nullptr;
    Ptr<PlaybackController> mpResourceController;

private:
    // mpStyleIdleTrack: the "Style Idle" ("Style Idle2" for the body slot) value of the chore
    // resource named like the agent instance's role; null without one or for another guide.
    void FindStyleIdleTrack();
    void RemoveCallbacks(PropertySet* set);
    void AddCallbacks(PropertySet* set, bool transition);
};

// The transition instances are held by plain pointer (the controller's object data owns them).
template <>
struct PtrTraits<StyleIdleTransitionsResInst> : PtrHookNone<StyleIdleTransitionsResInst> {};

ENGINE_TYPE_NAME(StyleIdleTransitionsRes);
ENGINE_TYPE_NAME(StyleIdleTransitionsResInst);

// Registers the transition resource, its handle, the instance and the containers of the style
// idle manager's tables. Once per engine start on the main thread, with the chore types.
void RegisterStyleIdleTransitionTypes();

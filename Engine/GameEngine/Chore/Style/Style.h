// Style: the per-agent acting-style module, object data of the agent's node under the empty name.
// An agent whose property set inherits "module_style.prop" gets one at its module set-up. The
// Style turns the agent's style keys into running idles:
// - five style slots (1 to 5), each with an idle key ("Style Idle", "Style Idle2", ...) and a
//   style-guide key ("Style Guide", "Style Guide2", ...);
// - the switch `Style Idles On`, which turns the agent's style idles on and off;
// - the base idle `Style Base Idle`, looping at -999 under everything while the switch is on.
// An idle is applied to a slot along one of two paths, chosen by the cached game preference "Use
// New Style Idles": the acting palette classes (slots 1 to 4 as style layers; slot 5 is refused
// there) or the style idle manager embedded here. Applying, stopping and releasing a slot all read
// the cached switch (UseNewStyleIdles), never the preference itself, so they cannot disagree.
//
// A slot's keys are listened to for the Style's whole life when the slot is persistent at set-up,
// otherwise only while an animation drives them (TakeAnimatedKey takes a driven key, ReleaseAnimatedKeys
// lets the driving controller's keys go).
//
// Invariants: mStyleIdleManager is the last member and its owner is this Style, so the manager
// never outlives the agent reference it reads. Every key callback this Style registers reports
// this Style as its object and calls its member only with a value of the member's argument class,
// so a key of another type in an agent's file is ignored; the destructor removes them all.
//
// Lifetime: made by the module set-up (or by a caller attaching it to the node) and destroyed with
// the node's object data, while the agent and its property set still exist; the agent pointer is
// plain (the Style goes with the agent). The driven-key controllers are held by reference; the
// base idle controller is stopped and killed with the Style.
// Threads: main thread only (module set-up, key callbacks, animation application, controller
// completion); the process-wide flags are plain variables.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <array>
#include <cstdint>
#include <memory>

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;

class Style {
public:
    static constexpr int32_t kSlotCount = 5;
    // The priority of the base idle, below every other idle.
    static constexpr int32_t kBaseIdlePriority = -999;
    // Base idle fades without the preference `Style Base Idle Transition Time`.
    static constexpr float kDefaultBaseIdleFadeIn = 0.5f;
    static constexpr float kDefaultBaseIdleFadeOut = 1.5f;
    // The option word handed to the animation manager for the base idle.
    static constexpr uint32_t kBaseIdleAnimationOptions = 0xFFFFFFFDu;
    // The idle name made of one blank: no idle (what a stopped slot receives).
    static constexpr const char* kNoIdle = " ";
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleStyle);

    Style();
    // Lets go of every driven key, removes every callback this Style holds on the agent's set and
    // the style idle property keys, stops and kills the base idle; then the manager stops and kills its
    // idles.
    ~Style();
    // A copy takes every field (controllers by reference) and copies the manager; it registers
    // no callbacks and its destructor leaves the shared keys and controllers alone.
    Style(const Style& other);
    Style& operator=(const Style&) = delete;

    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent; }
    StyleIdleManager& GetStyleIdleManager() { return mStyleIdleManager; }

    // The Style of agent's node, or null (no agent, no node, no Style).
    static Style* Of(Agent* agent);
    // Attaches a new Style for agent to its node unless one is there; the agent's Style, or null
    // without a node. Registers no callbacks (SetupAgent does).
    static Style* Attach(Agent* agent);

    // --- Module set-up and defaults ---
    // The set-up of "module_style.prop": when the agent inherits moduleFile, a new Style is bound
    // to it, listens to `Style Idles On` and the keys of the slots persistent now, is hung on the
    // node and runs its callbacks with the keys' current values.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The default keys of "module_style.prop", in order.
    static void BuildModuleProperties(PropertySet& out);
    static bool RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location);
    // Reads "Use New Style Idles" from the game preferences and follows the key from then on.
    // Nothing when the preferences are not loaded.
    static void RegisterUseNewStyleIdles();
    // The callback that follows the preference (context: the switch).
    static void OnUseNewStyleIdlesChanged(void* context, const bool& value);
    // "<guide file name without extension>-IDLES.prop".
    static String MakeIdlesPropName(const String& guideName);

    // --- Process-wide switches ---
    // index below 0: all five slots; 0 to 4: slot index + 1; 5 or more: nothing.
    static void SetPersistentBehavior(bool on, int32_t index);
    // Slot 1 to 5; false outside.
    static bool IsPersistent(int32_t slot);
    // Scripts own `Style Idles On` while set; setting it also makes all five slots persistent
    // (clearing it leaves them so).
    static void SetManualControl(bool manual);
    static bool GetManualControl() { return sManualControl; }
    static bool UseNewStyleIdles() { return sUseNewStyleIdles; }
    static void SetUseNewStyleIdles(bool on) { sUseNewStyleIdles = on; }
    // Every switch back to its start value (engine restart, tests).
    static void ResetSwitches();

    // The id of the legacy dialog that is current (the requester of palette statuses); -1 when
    // none. The legacy dialog manager installs the query; without it there is none.
    using CurrentDialogIdQuery = int32_t (*)();
    static void SetCurrentDialogIdQuery(CurrentDialogIdQuery query);
    static int32_t GetCurrentDialogId();

    // The agent keys of the five slots: idle 1, guide 1, idle 2, guide 2, ... idle 5, guide 5.
    static const std::array<Symbol, 10>& GetStyleSlotKeys();
    static Symbol GetIdleKey(int32_t slot);
    static Symbol GetGuideKey(int32_t slot);
    static Symbol GetRefreshKey(int32_t slot);
    static Symbol GetIdlePropsKey(int32_t slot);
    // `Style Idles On`.
    static Symbol GetStyleIdlesOnKey();
    static Symbol GetBaseIdleKey();
    // Writes `Style Idles On` = on into set, unless scripts hold manual control.
    static void SetStyleIdlesOn(PropertySet* set, bool on);

    // --- Key callbacks ---
    // What a key callback of a Style runs: the member for slot (0 for keys of no slot).
    template <class Value>
    using KeyHandler = void (*)(Style& style, int32_t slot, const Value& value);
    // A delegate of style for a String or bool key (see the invariant); null when none could be
    // made.
    static std::unique_ptr<FunctionBase> MakeStringCallback(Style* style, KeyHandler<String> handler,
                                                            int32_t slot);
    static std::unique_ptr<FunctionBase> MakeBoolCallback(Style* style, KeyHandler<bool> handler);
    // Registers handler of style on key in set unless an equal callback is there; whether one is.
    static bool AddKeyCallback(PropertySet* set, const Symbol& key, Style* style, KeyHandler<String> handler,
                               int32_t slot);
    // Removes the callback AddKeyCallback registered; whether one was there.
    static bool RemoveKeyCallback(PropertySet* set, const Symbol& key, Style* style,
                                  KeyHandler<String> handler, int32_t slot);

    void OnStyleIdlesOnChanged(bool on);
    void OnStyleIdleChanged(int32_t slot, const String& value);
    void OnStyleGuideChanged(int32_t slot, const String& value);
    void OnRefreshKeyChanged(const String& value);

    // --- Animated style keys ---
    // value (flagged as a style value) is applied under controller: a slot key it animates is
    // driven by controller from now on. False when another controller drives that key already.
    bool TakeAnimatedKey(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // controller finished: the keys it drove are let go (and, when not persistent, reset).
    void ReleaseAnimatedKeys(PlaybackController* controller);
    PlaybackController* GetIdleKeyController(int32_t slot) const;
    PlaybackController* GetGuideKeyController(int32_t slot) const;

    // --- Slots and the base idle ---
    // Applies idleValue to slot with guideName; true when something was started or handed on.
    bool SetStyleIdle(int32_t slot, const String& guideName, const String& idleValue, bool reapply);
    void StopSlot(int32_t slot);
    void ReapplyPersistentSlots();
    void StartBaseIdle();
    void StopBaseIdle();
    PlaybackController* GetBaseIdleController() const { return mpBaseIdleController.Get(); }
    const String& GetGuideName(int32_t slot) const;
    // value, or the String of the agent key it names; empty becomes " ".
    String ResolveIdleName(const String& value) const;
    // Whether an idle may be applied now (see the source for the two paths).
    bool CanApplyIdle(const String& guideName, bool useNew, const String& name) const;

    // The animation manager's notice that a controller it bound finished: the keys the
    // controller drove are let go and, when a chore whose role for the agent asks for it
    // (chore-agent flag 0x8) ended, the manager fades out every idle it plays.
    static void OnChoreControllerDone(Agent* agent, PlaybackController* controller);
    // The animation manager's style consumer: the agent's Style takes value (TakeAnimatedKey); false
    // without a Style.
    static bool AddAnimatedValue(Agent* agent, PlaybackController* controller,
                                 AnimationValueInterfaceBase* value, const HandleBase& transitionMap);

    // The chore remap that plays an idle chore's default role ("default", "Default" or "DEFAULT")
    // as agent; empty without an agent.
    static Map<String, String> MakeDefaultRoleRemap(const Agent* agent);

    static void DescribeMeta(MetaClassBuilder<Style>& meta);

private:
    PropertySet* GetAgentProps() const;
    // The palette-class side of ReleaseAnimatedKeys.
    void ReleasePaletteKeys(PlaybackController* controller);
    bool ApplyOnPaletteClassPath(int32_t slot, const String& guideName, const String& name, bool reapply);
    // Registers (or removes) the idle, guide and refresh callbacks of slot.
    void ListenToSlot(PropertySet* set, int32_t slot);

    static bool sPersistentBehavior[kSlotCount];
    static bool sManualControl;
    static bool sUseNewStyleIdles;

    Agent* mpAgent = nullptr;
    Ptr<PlaybackController> mpBaseIdleController;
    std::array<String, kSlotCount> mGuideNames;
    std::array<Ptr<PlaybackController>, kSlotCount> mpIdleKeyControllers;
    std::array<Ptr<PlaybackController>, kSlotCount> mpGuideKeyControllers;
    // A copy shares the original's controllers and registered nothing: when it goes it neither
    // lets go of the driven keys nor stops the base idle.
    bool mbCopy = false;
    // Last: built after, and destroyed before, everything it reads through its owner.
    StyleIdleManager mStyleIdleManager;
};

ENGINE_TYPE_NAME(Style);

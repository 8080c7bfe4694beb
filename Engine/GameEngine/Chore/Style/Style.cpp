/*
 * Plays an agent's idles in five numbered slots, plus one looping base idle, as keys in the
 * agent's property set direct. SetupAgent puts a Style on the agent's node and hangs key
 * callbacks; a changed key then runs through its handler to SetStyleIdle, which passes the idle
 * name to the style idle manager or to the palette classes, as one process-wide switch decides. An
 * animation can drive a slot's keys too: TakeAnimatedKey records its controller and starts
 * listening, and ReleaseAnimatedKeys undoes that when the controller ends. The callbacks hold a
 * plain pointer to the Style, so they have to leave the property set before the Style goes.
 */
#include "GameEngine/Chore/Style/Style.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceKeyCallback.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <new>

// Shared by the Styles of all agents and indexed by slot - 1. Flipping a flag neither adds nor
// removes a callback; it changes what later checks of IsPersistent answer.
bool Style::sPersistentBehavior[Style::kSlotCount] = {};
// While this is set, SetStyleIdlesOn does nothing, so animations that take or release an idle key
// no longer switch the style idles.
bool Style::sManualControl = false;
// A cached preference: RegisterUseNewStyleIdles fills it and hands its address to the preference's
// callback, which writes through it later.
bool Style::sUseNewStyleIdles = false;

namespace {

constexpr const char* kBaseIdleTransitionTimeKey = "Style Base Idle Transition Time";

// Entry slot - 1 belongs to the slot, but a change of any one of them applies all persistent slots
// again, because the handler ignores which key it came from.
constexpr Symbol kStyleRefreshKeys[Style::kSlotCount] = {
    Symbol(0xBCE3F22B573AE08Full), Symbol(0x7BF2D017AD04BB3Aull), Symbol(0x390231FC04EE8DA9ull),
    Symbol(0xB7207585F0923AC3ull), Symbol(0xF5D0946E59780C50ull),
};
// Nested property sets, empty in the module's defaults. The destructor removes these keys from the
// agent's set.
constexpr Symbol kStyleIdlePropsKeys[Style::kSlotCount] = {
    Symbol(0xC9685747F6CD6901ull), Symbol(0x0E79757B0CF332B4ull), Symbol(0x4C899490A5190427ull),
    Symbol(0xC2ABD0E95165B34Dull), Symbol(0x805B3102F88F85DEull),
};

// A static inside the function exists as soon as anyone asks, whatever the order of start-up; the
// reference lets SetCurrentDialogIdQuery assign to it.
Style::CurrentDialogIdQuery& DialogIdQuery() {
    static Style::CurrentDialogIdQuery sQuery = nullptr;
    return sQuery;
}

// Slots count from 1 and the arrays from 0, so slot 5 sits at index 4. This check has to come
// before any indexing with slot - 1.
bool IsStyleSlot(int32_t slot) {
    return slot >= 1 && slot <= Style::kSlotCount;
}

PropertySet* LoadStylePreferences() {
    return PropertySet::LoadSet(GameEngine::GetPreferences());
}

// Starting and stopping the base idle read the same preference but bring their own fallback, used
// when the preferences do not load or lack the key.
float ReadBaseIdleTransitionTime(float fallback) {
    PropertySet* preferences = LoadStylePreferences();
    const float* value = preferences != nullptr
                             ? preferences->GetKeyValue<float>(Symbol(kBaseIdleTransitionTimeKey), true)
                             : nullptr;
    return value != nullptr ? *value : fallback;
}

// A key callback of a Style: the handler runs only with a value of exactly its class, so a key of
// another type in an agent's file is ignored instead of being read as the wrong type. Equal to
// another when it runs the same handler of the same Style for the same slot; it reports the Style
// as its object, so removing every callback of the Style finds it.
template <class Value>
class StyleKeyCallback final : public FunctionBase {
public:
    // Keeps a plain pointer, which does not hold the Style alive.
    StyleKeyCallback(Style* style, Style::KeyHandler<Value> handler, int32_t slot)
        : mpStyle(style), mpHandler(handler), mSlot(slot) {}

    // The slot takes part in the comparison because one handler serves all slots: without it, slot
    // 2's callback would pass for slot 1's. The cast also rules out a callback for another value
    // class, as each Value makes a class of its own.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const StyleKeyCallback*>(other);
        return same != nullptr && same->mpStyle == mpStyle && same->mpHandler == mpHandler &&
               same->mSlot == mSlot;
    }
    void* GetObject() const override { return mpStyle; }
    const MetaClassDescription* GetArgumentClassDescription() const override {
        return GetMetaClassDescription<Value>();
    }
    void CallTyped(void* value, const MetaClassDescription* description) override {
        // The value arrives untyped, so the class is compared before the cast; the comparison is
        // by address of the description.
        if (value != nullptr && description == GetMetaClassDescription<Value>()) {
            mpHandler(*mpStyle, mSlot, *static_cast<const Value*>(value));
        }
    }

private:
    Style* mpStyle;
    Style::KeyHandler<Value> mpHandler;
    int32_t mSlot;
};

void HandleStyleIdlesOn(Style& style, int32_t, const bool& on) {
    style.OnStyleIdlesOnChanged(on);
}
void HandleStyleIdle(Style& style, int32_t slot, const String& value) {
    style.OnStyleIdleChanged(slot, value);
}
void HandleStyleGuide(Style& style, int32_t slot, const String& value) {
    style.OnStyleGuideChanged(slot, value);
}
// Both the slot and the new value are dropped: the change itself is the signal.
void HandleRefreshKey(Style& style, int32_t, const String& value) {
    style.OnRefreshKeyChanged(value);
}

} // namespace

// --- Life -------------------------------------------------------------------------------------------

Style::Style() : mStyleIdleManager(this) {}

// A copy shares the controllers with its source, and mbCopy keeps its destructor from stopping
// them. The key callbacks still name the source, so a copy hears no key changes.
Style::Style(const Style& other)
    : mpAgent(other.mpAgent), mpBaseIdleController(other.mpBaseIdleController),
      mGuideNames(other.mGuideNames), mpIdleKeyControllers(other.mpIdleKeyControllers),
      mpGuideKeyControllers(other.mpGuideKeyControllers), mbCopy(true),
      mStyleIdleManager(other.mStyleIdleManager, this) {}

Style::~Style() {
    if (mbCopy) {
        return; // the original lets go of what they share
    }
    // The driven keys first, in slot order (idle before guide), as their controllers were set.
    for (int32_t index = 0; index < kSlotCount; ++index) {
        // The release clears the array entry, so the local Ptr holds the controller through the
        // call. A controller that drives several slots is released from all of them at the first
        // one, and the later turns find null.
        if (Ptr<PlaybackController> idle = mpIdleKeyControllers[index]) {
            ReleaseAnimatedKeys(idle.Get());
        }
        if (Ptr<PlaybackController> guide = mpGuideKeyControllers[index]) {
            ReleaseAnimatedKeys(guide.Get());
        }
    }
    if (PropertySet* props = GetAgentProps()) {
        // Every callback of this Style, whatever the slots' persistence is now.
        props->RemoveAllCallbacks(this);
        for (const Symbol& key : kStyleIdlePropsKeys) {
            props->RemoveKey(key);
        }
    }
    // Nobody else stops the base idle: left alone it would loop for good.
    if (Ptr<PlaybackController> base = mpBaseIdleController) {
        // The member is cleared first, so anything that runs during Stop or Kill sees no base
        // idle; the local Ptr keeps the controller alive until both are done.
        mpBaseIdleController = nullptr;
        base->Stop();
        base->Kill();
    }
    for (Ptr<PlaybackController>& controller : mpIdleKeyControllers) {
        controller = nullptr;
    }
    for (Ptr<PlaybackController>& controller : mpGuideKeyControllers) {
        controller = nullptr;
    }
}

void Style::DescribeMeta(MetaClassBuilder<Style>& meta) {
    meta.DefaultObjectFunctions();
}

// The Style is object data on the agent's node, so an agent without a node has none. This only
// looks; Attach asks for one to be made.
Style* Style::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<Style>(Symbol(), false);
}

Style* Style::Attach(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    // Unlike SetupAgent, this hangs no key callbacks. A Style made here hears a slot's keys once
    // an animation drives them, and SetupAgent then returns early for the agent because Of finds
    // it.
    Style* style = agent->mpNode->GetObjData<Style>(Symbol(), true);
    if (style != nullptr) {
        style->SetAgent(agent);
    }
    return style;
}

PropertySet* Style::GetAgentProps() const {
    return mpAgent != nullptr ? mpAgent->GetAgentProps() : nullptr;
}

// --- Module set-up and defaults ---------------------------------------------------------------------

void Style::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // An agent that already has a Style stops here, which keeps a repeated set-up from making a
    // second one with its own callbacks.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode || Of(agent) != nullptr) {
        return;
    }
    PropertySet* props = agent->GetAgentProps();
    MetaClassDescription* type = GetMetaClassDescription<Style>();
    auto* style = static_cast<Style*>(MetaClassDescription::New(type));
    if (style == nullptr) {
        return;
    }
    // The agent comes before the callbacks, since the handlers reach the property set through it.
    style->SetAgent(agent);
    props->AddKeyCallback(GetStyleIdlesOnKey(), MakeBoolCallback(style, &HandleStyleIdlesOn));
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (IsPersistent(slot)) {
            style->ListenToSlot(props, slot);
        }
    }
    if (!agent->mpNode->AddObjData(type, Symbol(), style)) {
        MetaClassDescription::Delete(type, style); // its destructor removes the callbacks
        return;
    }
    // Comes last, once the node holds the Style: the handlers run for the values the keys have
    // already, so an agent whose style idles are on from the start need not wait for a change.
    props->CallAllCallbacks(style);
}

void Style::ListenToSlot(PropertySet* set, int32_t slot) {
    // The slot is stored in the callback, as the handler is not told which key changed.
    AddKeyCallback(set, GetIdleKey(slot), this, &HandleStyleIdle, slot);
    AddKeyCallback(set, GetGuideKey(slot), this, &HandleStyleGuide, slot);
    // Slot 0 because a refresh is not tied to one slot. The callbacks on the refresh keys
    // therefore compare equal and are told apart by the key they hang on.
    AddKeyCallback(set, GetRefreshKey(slot), this, &HandleRefreshKey, 0);
}

void Style::BuildModuleProperties(PropertySet& out) {
    // Off by default, so a new agent's idles are refused by CanApplyIdle until something switches
    // them on.
    out.SetKeyValue<bool>(GetStyleIdlesOnKey(), false);
    for (const Symbol& key : GetStyleSlotKeys()) {
        out.SetKeyValue<String>(key, String());
    }
    out.SetKeyValue<AnimOrChore>(GetBaseIdleKey(), AnimOrChore());
    for (const Symbol& key : kStyleRefreshKeys) {
        out.SetKeyValue<String>(key, String());
    }
    for (const Symbol& key : kStyleIdlePropsKeys) {
        out.SetKeyValue<PropertySet>(key, PropertySet());
    }
}

bool Style::RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildModuleProperties(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(kModuleFileName), defaults);
}

void Style::RegisterUseNewStyleIdles() {
    PropertySet* preferences = LoadStylePreferences();
    if (preferences == nullptr) {
        return;
    }
    const Symbol& key = EngineNames::kUseNewStyleIdles;
    const void* value = preferences->GetKeyValuePtr(key, true);
    // GetKeyValuePtr gives an untyped pointer, so the key's class is checked before the cast; with
    // another class the cached switch keeps its value.
    if (value != nullptr && PreferenceTypeMatches(preferences->GetKeyMetaClassDescription(key),
                                                  GetMetaClassDescription<bool>())) {
        sUseNewStyleIdles = *static_cast<const bool*>(value);
    }
    // A restart on the same preferences finds the callback of the previous run: it is replaced.
    std::unique_ptr<FunctionBase> probe =
        PreferenceKeyCallback<bool>::Create(&Style::OnUseNewStyleIdlesChanged, &sUseNewStyleIdles);
    // One object does both jobs: it is first the pattern that finds an equal callback to remove,
    // then the callback that is added. The removal has to come before the move empties the
    // pointer.
    if (probe != nullptr) {
        preferences->RemoveKeyCallback(key, *probe);
        preferences->AddKeyCallback(key, std::move(probe));
    }
}

// The context is the address of sUseNewStyleIdles given at registration, so this updates the cache
// that SetStyleIdle and StopSlot go by.
void Style::OnUseNewStyleIdlesChanged(void* context, const bool& value) {
    *static_cast<bool*>(context) = value;
}

String Style::MakeIdlesPropName(const String& guideName) {
    // The extension is appended, not set: a guide whose name keeps a dot ("main.v2.style")
    // would otherwise lose everything after that dot, "-IDLES" included.
    String name = guideName.FileNameNoExtension();
    // "hero.style" becomes "hero-IDLES." followed by the property set extension.
    name += "-IDLES.";
    name += GetMetaClassDescription<PropertySet>()->mpExtension;
    return name;
}

// --- Process-wide switches --------------------------------------------------------------------------

void Style::SetPersistentBehavior(bool on, int32_t index) {
    // The index counts from 0, while IsPersistent takes a slot counted from 1: index 1 is slot 2.
    // A negative index sets all flags, and one past the end is ignored.
    if (index < 0) {
        for (bool& flag : sPersistentBehavior) {
            flag = on;
        }
    } else if (index < kSlotCount) {
        sPersistentBehavior[index] = on;
    }
}

bool Style::IsPersistent(int32_t slot) {
    return IsStyleSlot(slot) && sPersistentBehavior[slot - 1];
}

void Style::SetManualControl(bool manual) {
    sManualControl = manual;
    // Manual control makes all slots persistent. Turning it off again leaves them so;
    // ResetSwitches clears both.
    if (manual) {
        SetPersistentBehavior(true, -1);
    }
}

void Style::ResetSwitches() {
    SetPersistentBehavior(false, -1);
    sManualControl = false;
    // Clears the cache and not the preference: it stays off until the preference changes or
    // RegisterUseNewStyleIdles reads it again.
    sUseNewStyleIdles = false;
}

void Style::SetCurrentDialogIdQuery(CurrentDialogIdQuery query) {
    DialogIdQuery() = query;
}

int32_t Style::GetCurrentDialogId() {
    const CurrentDialogIdQuery query = DialogIdQuery();
    // -1 stands for no dialog. ReleasePaletteKeys compares a status's requester with the same
    // number.
    return query != nullptr ? query() : -1;
}

// --- Keys -------------------------------------------------------------------------------------------

const std::array<Symbol, 10>& Style::GetStyleSlotKeys() {
    // Idle key, then guide key, slot after slot. GetIdleKey and GetGuideKey compute their index
    // from this order, so entries cannot be regrouped alone.
    static const std::array<Symbol, 10> sKeys = {
        Symbol(ActingNames::kStyleIdle),  Symbol(ActingNames::kStyleGuide),
        Symbol(ActingNames::kStyleIdle2), Symbol(ActingNames::kStyleGuide2),
        Symbol(0xA4C000EF6F5AEC92ull),    Symbol(0xC954E1E553CE8C2Dull), // slot 3
        Symbol(0x2AE244969B265BF8ull),    Symbol(0x4776A59CA7B23B47ull), // slot 4
        Symbol(0x6812A57D32CC6D6Bull),    Symbol(0x058644770E580DD4ull), // slot 5
    };
    return sKeys;
}

Symbol Style::GetIdleKey(int32_t slot) {
    // Slot 3 gives 2 * (3 - 1) = 4, and its guide key is the next entry, 5.
    return IsStyleSlot(slot) ? GetStyleSlotKeys()[2 * (slot - 1)] : Symbol();
}

Symbol Style::GetGuideKey(int32_t slot) {
    return IsStyleSlot(slot) ? GetStyleSlotKeys()[2 * (slot - 1) + 1] : Symbol();
}

Symbol Style::GetRefreshKey(int32_t slot) {
    return IsStyleSlot(slot) ? kStyleRefreshKeys[slot - 1] : Symbol();
}

Symbol Style::GetIdlePropsKey(int32_t slot) {
    return IsStyleSlot(slot) ? kStyleIdlePropsKeys[slot - 1] : Symbol();
}

Symbol Style::GetStyleIdlesOnKey() {
    return Symbol(0x225F4A10E80B37ADull);
}

Symbol Style::GetBaseIdleKey() {
    return Symbol(0x1DB0F9232E38E12Full);
}

void Style::SetStyleIdlesOn(PropertySet* set, bool on) {
    if (set == nullptr || sManualControl) {
        return;
    }
    // Writing the key does the work: the callback that SetupAgent hung on it runs
    // OnStyleIdlesOnChanged, which starts or stops the idles.
    set->SetKeyValue<bool>(GetStyleIdlesOnKey(), on);
}

const String& Style::GetGuideName(int32_t slot) const {
    // A static, because the function returns a reference and needs something lasting to refer to
    // when the slot is out of range.
    static const String sNone;
    return IsStyleSlot(slot) ? mGuideNames[slot - 1] : sNone;
}

PlaybackController* Style::GetIdleKeyController(int32_t slot) const {
    return IsStyleSlot(slot) ? mpIdleKeyControllers[slot - 1].Get() : nullptr;
}

PlaybackController* Style::GetGuideKeyController(int32_t slot) const {
    return IsStyleSlot(slot) ? mpGuideKeyControllers[slot - 1].Get() : nullptr;
}

// --- Key callbacks ----------------------------------------------------------------------------------

std::unique_ptr<FunctionBase> Style::MakeStringCallback(Style* style, KeyHandler<String> handler,
                                                        int32_t slot) {
    if (style == nullptr || handler == nullptr) {
        return nullptr;
    }
    // A failed allocation gives null instead of an exception; AddKeyCallback and RemoveKeyCallback
    // then return false.
    return std::unique_ptr<FunctionBase>(new (std::nothrow) StyleKeyCallback<String>(style, handler, slot));
}

std::unique_ptr<FunctionBase> Style::MakeBoolCallback(Style* style, KeyHandler<bool> handler) {
    if (style == nullptr || handler == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<FunctionBase>(new (std::nothrow) StyleKeyCallback<bool>(style, handler, 0));
}

bool Style::AddKeyCallback(PropertySet* set, const Symbol& key, Style* style, KeyHandler<String> handler,
                           int32_t slot) {
    // Made before the checks because it is both the pattern for finding an equal callback and the
    // one that gets added.
    std::unique_ptr<FunctionBase> callback = MakeStringCallback(style, handler, slot);
    if (set == nullptr || callback == nullptr) {
        return false;
    }
    // A slot listened to already (persistent, then driven) keeps one callback, not two.
    if (set->HasKeyCallback(key, callback.get())) {
        return true;
    }
    return set->AddKeyCallback(key, std::move(callback));
}

bool Style::RemoveKeyCallback(PropertySet* set, const Symbol& key, Style* style, KeyHandler<String> handler,
                              int32_t slot) {
    // An equal callback is enough to find the hung one, so nobody has to keep a pointer to what
    // was added.
    std::unique_ptr<FunctionBase> probe = MakeStringCallback(style, handler, slot);
    return set != nullptr && probe != nullptr && set->RemoveKeyCallback(key, *probe);
}

void Style::OnStyleIdlesOnChanged(bool on) {
    if (on) {
        // Key changes refused while the idles were off left their values in the set; the
        // persistent slots pick them up from there.
        ReapplyPersistentSlots();
        StartBaseIdle();
        return;
    }
    // Slots that are driven but not persistent are not stopped here; their release deals with
    // them.
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (IsPersistent(slot)) {
            StopSlot(slot);
        }
    }
    StopBaseIdle();
}

void Style::OnStyleIdleChanged(int32_t slot, const String& value) {
    if (IsStyleSlot(slot)) {
        // The guide name comes from this Style's own record, not from the set. Until the slot's
        // guide key has been heard the name is empty, and SetStyleIdle refuses the idle.
        SetStyleIdle(slot, mGuideNames[slot - 1], value, false);
    }
}

void Style::OnStyleGuideChanged(int32_t slot, const String& value) {
    // An equal value ends here, so writing the same guide again does not restart the idles.
    if (!IsStyleSlot(slot) || mGuideNames[slot - 1] == value) {
        return;
    }
    // Recorded for every slot: one that is not persistent uses the name at its next idle change,
    // while the persistent ones are applied again at once.
    mGuideNames[slot - 1] = value;
    if (IsPersistent(slot)) {
        ReapplyPersistentSlots();
    }
}

void Style::OnRefreshKeyChanged(const String&) {
    ReapplyPersistentSlots();
}

// --- Animated style keys ----------------------------------------------------------------------------

bool Style::TakeAnimatedKey(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    // True also covers a value that is no style key. False means that the slot's key already has a
    // driver, which keeps it, even if the same controller asks twice.
    if (controller == nullptr || value == nullptr) {
        return true;
    }
    const Symbol& name = value->mName;
    PropertySet* props = GetAgentProps();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (name == GetIdleKey(slot)) {
            Ptr<PlaybackController>& driver = mpIdleKeyControllers[slot - 1];
            if (driver) {
                return false;
            }
            driver = controller;
            // The key has to be a String, as the callback added below ignores values of another
            // class.
            if (props != nullptr) {
                props->CreateKeyIfAbsent(name, GetMetaClassDescription<String>());
            }
            // Without this, CanApplyIdle would refuse the animation's idle on an agent whose style
            // idles are off.
            SetStyleIdlesOn(props, true);
            // Listened to from now on; a persistent slot keeps its one callback (and keeps it
            // after the release), so a slot made persistent after set-up is heard from here on.
            AddKeyCallback(props, name, this, &HandleStyleIdle, slot);
            return true;
        }
        if (name == GetGuideKey(slot)) {
            Ptr<PlaybackController>& driver = mpGuideKeyControllers[slot - 1];
            if (driver) {
                return false;
            }
            // Taking a guide key leaves the style idles switch alone: a guide selects where idle
            // names are looked up and asks for no idle itself.
            driver = controller;
            if (props != nullptr) {
                props->CreateKeyIfAbsent(name, GetMetaClassDescription<String>());
            }
            AddKeyCallback(props, name, this, &HandleStyleGuide, slot);
            return true;
        }
    }
    return true;
}

void Style::ReleaseAnimatedKeys(PlaybackController* controller) {
    bool drives = false;
    for (int32_t index = 0; index < kSlotCount; ++index) {
        drives = drives || (controller != nullptr && (mpIdleKeyControllers[index].Get() == controller ||
                                                      mpGuideKeyControllers[index].Get() == controller));
    }
    if (!drives) {
        return; // every controller the agent's animation manager ends comes here
    }
    // The palette path clears each entry that names this controller, so after it the loop below
    // finds nothing left to do. The loop's work is for the style idle manager's path.
    if (!UseNewStyleIdles()) {
        ReleasePaletteKeys(controller);
    }
    PropertySet* props = GetAgentProps();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        const bool persistent = IsPersistent(slot);
        if (mpIdleKeyControllers[slot - 1].Get() == controller) {
            // The callback goes before the key is written below, so the stop name does not come
            // back as an idle change.
            if (!persistent) {
                RemoveKeyCallback(props, GetIdleKey(slot), this, &HandleStyleIdle, slot);
            }
            SetStyleIdlesOn(props, false);
            // A persistent slot keeps its value, which ReapplyPersistentSlots reads when the style
            // idles come on again.
            if (!persistent && props != nullptr) {
                props->SetKeyValue<String>(GetIdleKey(slot), String(kNoIdle));
            }
            mpIdleKeyControllers[slot - 1] = nullptr;
        }
        if (mpGuideKeyControllers[slot - 1].Get() == controller) {
            if (!persistent) {
                // With the callback gone, clearing the key does not reach OnStyleGuideChanged, and
                // mGuideNames keeps the last name.
                RemoveKeyCallback(props, GetGuideKey(slot), this, &HandleStyleGuide, slot);
                if (props != nullptr) {
                    props->SetKeyValue<String>(GetGuideKey(slot), String());
                }
            }
            mpGuideKeyControllers[slot - 1] = nullptr;
        }
    }
}

void Style::ReleasePaletteKeys(PlaybackController* controller) {
    PropertySet* props = GetAgentProps();
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        const bool persistent = IsPersistent(slot);
        if (mpIdleKeyControllers[slot - 1].Get() == controller) {
            if (!persistent) {
                RemoveKeyCallback(props, GetIdleKey(slot), this, &HandleStyleIdle, slot);
            }
            const ActingPaletteClass::PaletteClassStatus* status =
                ActingPaletteClass::FindCurrentStatus(slot, mpAgent);
            // With a requester of, say, 7 the switch, the key's value and the status all stay, and
            // just the callback and the driver are let go. With -1 or no status the slot is wound
            // down.
            if (status == nullptr || status->mRequesterID == -1) {
                SetStyleIdlesOn(props, false);
                if (!persistent && props != nullptr) {
                    props->SetKeyValue<String>(GetIdleKey(slot), String());
                }
                // Stopping a persistent slot is left to OnStyleIdlesOnChanged, which the switch
                // above sets off.
                if (!persistent && status != nullptr) {
                    StopSlot(slot);
                }
            }
            // A status a dialog requested stays: the dialog stops it when it ends.
            mpIdleKeyControllers[slot - 1] = nullptr;
        }
        if (mpGuideKeyControllers[slot - 1].Get() == controller) {
            if (!persistent) {
                RemoveKeyCallback(props, GetGuideKey(slot), this, &HandleStyleGuide, slot);
                if (props != nullptr) {
                    props->SetKeyValue<String>(GetGuideKey(slot), String());
                }
            }
            mpGuideKeyControllers[slot - 1] = nullptr;
        }
    }
}

// --- Slots ------------------------------------------------------------------------------------------

String Style::ResolveIdleName(const String& value) const {
    PropertySet* props = GetAgentProps();
    // The value may name another String key of the agent, whose text is then used instead. If the
    // key "mood" holds "Talk(Calm)", the value "mood" resolves to "Talk(Calm)". The lookup goes
    // one step: the text found is not looked up again.
    const String* named =
        props != nullptr && !value.empty() ? props->GetKeyValue<String>(Symbol(value), true) : nullptr;
    String name = named != nullptr ? *named : value;
    if (name.empty()) {
        // An empty result becomes the stop name, so clearing a key stops the slot instead of
        // leaving the old idle on.
        name = kNoIdle;
    }
    return name;
}

bool Style::CanApplyIdle(const String&, bool useNew, const String& name) const {
    PropertySet* props = GetAgentProps();
    const bool* value = props != nullptr ? props->GetKeyValue<bool>(GetStyleIdlesOnKey(), true) : nullptr;
    // A set without the key counts as switched off.
    const bool on = value != nullptr && *value;
    // On the palette path a stop needs no exception, because StopSlot calls PlayPaletteClass
    // without passing this gate.
    if (!useNew) {
        return on;
    }
    // The manager's path lets a stop (" ") through while style idles are off.
    return on || name == kNoIdle;
}

bool Style::SetStyleIdle(int32_t slot, const String& guideName, const String& idleValue, bool reapply) {
    // A slot needs a guide name even for an idle that is a chore or animation file and never looks
    // into the guide.
    if (guideName.empty() || !IsStyleSlot(slot)) {
        return false;
    }
    const String name = ResolveIdleName(idleValue);
    // One switch decides the gate and the path: the cached "Use New Style Idles", which the
    // preference's callback keeps current.
    const bool useNew = UseNewStyleIdles();
    if (!CanApplyIdle(guideName, useNew, name)) {
        return false;
    }
    if (useNew) {
        const Symbol key = StyleIdleManager::GetSlotKey(slot);
        // A running style idle transition owns the slot until it ends.
        const StyleIdleTransitionsResInst* transition = mStyleIdleManager.GetActiveTransition(key);
        // The request is dropped, not queued: the caller gets false and the idle is not tried
        // again from here.
        if (transition != nullptr && transition->mTransitioning) {
            return false;
        }
        return mStyleIdleManager.StartIdle(slot, String(), name, mpAgent,
                                           mpAgent != nullptr ? mpAgent->mName : String(), -1.0f);
    }
    // The reapply flag matters on this path alone; the manager's StartIdle is not given it.
    return ApplyOnPaletteClassPath(slot, guideName, name, reapply);
}

bool Style::ApplyOnPaletteClassPath(int32_t slot, const String& guideName, const String& name, bool reapply) {
    // The palette classes keep style layers 1 to 4: an idle for slot 5 is refused there.
    if (slot > ActingPaletteClass::kStyleLayerCount) {
        return false;
    }
    const String extension = name.Extension();
    MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str());
    // A name with the extension of a chore or animation is played as that file, without loading a
    // guide. Anything else is taken as a palette class of the slot's guide.
    if (type != nullptr &&
        (type == GetMetaClassDescription<Chore>() || type == GetMetaClassDescription<Animation>())) {
        AnimOrChore idle;
        idle.SetFromText(name);
        ActingPaletteClass::PlayIdle(slot, mpAgent, idle, reapply, GetCurrentDialogId());
        return true;
    }
    String guideFile = guideName;
    guideFile.SetExtension(GetMetaClassDescription<StyleGuide>()->mpExtension);
    // The palette class found below belongs to the loaded guide, so the lock stays in scope until
    // the play call has returned.
    HandleLock<StyleGuide> guide{Handle<StyleGuide>(Symbol(guideFile))};
    StyleGuide* loaded = guide.EnsureLoaded() ? guide.GetObject() : nullptr;
    if (loaded == nullptr) {
        return false;
    }
    // "Class(Group)": the group between the first "(" and the first ")", the class without the
    // bracketed spans.
    String className = name;
    String groupName;
    const uint64_t open = name.Find("(");
    const uint64_t close = name.Find(")");
    if (open != String::npos && close != String::npos) {
        // In "Talk(Calm)" open is 4 and close is 9, so 9 - 4 - 1 = 4 characters from index 5 give
        // "Calm", and the class is "Talk". With the brackets the other way round the unsigned
        // length would wrap, hence the test; such a name has no group.
        if (close > open) {
            groupName = String(name.c_str() + open + 1, close - open - 1);
        }
        className.RemoveDelimitedSpans("(", ")", false).Trim();
    }
    ActingPaletteClass* paletteClass = loaded->FindPaletteClassByName(className);
    // Stays -1 when no group is named or the class has none of that name; the class is then played
    // without a chosen group.
    int32_t groupId = -1;
    if (paletteClass != nullptr && !groupName.empty()) {
        if (const ActingPaletteGroup* group = paletteClass->FindPaletteGroupByName(groupName)) {
            groupId = group->miUniqueID;
        }
    }
    // A class that was not found goes on as null, which stops the layer's statuses as in StopSlot.
    // True therefore means that the request was handed over, not that an idle plays.
    ActingPaletteClass::PlayPaletteClass(slot, mpAgent, guide, paletteClass, reapply, groupId,
                                         GetCurrentDialogId());
    return true;
}

void Style::StopSlot(int32_t slot) {
    if (UseNewStyleIdles()) {
        if (mpAgent != nullptr && IsStyleSlot(slot)) {
            const String guide = mGuideNames[slot - 1];
            // The stop name passes CanApplyIdle even when the style idles have just been switched
            // off. The other checks still hold: a slot without a guide name or with a running
            // transition is left as it is.
            SetStyleIdle(slot, guide, String(kNoIdle), true);
        }
        return;
    }
    // No class: the agent's statuses of that layer stop (slot 5 has none).
    ActingPaletteClass* none = nullptr;
    ActingPaletteClass::PlayPaletteClass(slot, mpAgent, HandleBase(), none, true, -1, -1);
}

void Style::ReapplyPersistentSlots() {
    PropertySet* props = GetAgentProps();
    if (mpAgent == nullptr) {
        return;
    }
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
        if (!IsPersistent(slot)) {
            continue;
        }
        // A slot without its idle key gets an empty value, which ResolveIdleName turns into the
        // stop name, so the slot is stopped and not skipped.
        const String* value = props != nullptr ? props->GetKeyValue<String>(GetIdleKey(slot), true) : nullptr;
        SetStyleIdle(slot, mGuideNames[slot - 1], value != nullptr ? *value : String(), true);
    }
}

// --- Base idle --------------------------------------------------------------------------------------

void Style::StartBaseIdle() {
    // A base idle already held keeps playing, so switching the style idles on repeatedly does not
    // restart it.
    if (mpBaseIdleController || mpAgent == nullptr) {
        return;
    }
    PropertySet* props = GetAgentProps();
    const AnimOrChore* base =
        props != nullptr ? props->GetKeyValue<AnimOrChore>(GetBaseIdleKey(), true) : nullptr;
    if (base == nullptr) {
        return;
    }
    const float fadeIn = ReadBaseIdleTransitionTime(kDefaultBaseIdleFadeIn);
    Ptr<PlaybackController> controller;
    // The animation is tried first; the chore gets its turn when there is no animation or it does
    // not load.
    if (!base->mhAnim.IsEmpty() && base->mhAnim.EnsureLoaded()) {
        Animation* animation = base->mhAnim.GetObject();
        AnimationManager* manager = AnimationManager::Get(mpAgent, true);
        if (manager != nullptr) {
            manager->SetAgent(mpAgent);
        }
        controller = new PlaybackController();
        controller->SetLength(animation->mLength);
        controller->SetPriority(kBaseIdlePriority);
        if (manager != nullptr) {
            manager->AddAnimation(controller, animation, kBaseIdleAnimationOptions, HandleBase());
        }
        controller->mName = animation->mName;
    } else if (!base->mhChore.IsEmpty() && base->mhChore.EnsureLoaded()) {
        // The chore's default role has to be bound to this agent, or the idle would not be played
        // by it.
        const ChoreInst::Remap remap = MakeDefaultRoleRemap(mpAgent);
        controller = new PlaybackController();
        if (ChoreInst::Create(base->mhChore.GetObject(), mpAgent->mpScene.Get(), kBaseIdlePriority, &remap,
                              controller, false, false, HandleBase(),
                              static_cast<int32_t>(kBaseIdleAnimationOptions)) == nullptr) {
            // The controller was made before the chore instance, so a failed creation has to end
            // it here. The member is still empty, and the next start tries again.
            controller->Kill();
            return;
        }
    } else {
        return;
    }
    // Recorded once the idle is sure to exist; until StopBaseIdle clears it, further starts return
    // at the top.
    mpBaseIdleController = controller;
    controller->Play();
    controller->FadeIn(fadeIn, 0);
    // Set by or, which keeps the controller's other flags. The loop goes on until StopBaseIdle or
    // the destructor ends it.
    controller->mFlags |= PlaybackController::eFlag_Looping;
}

void Style::StopBaseIdle() {
    if (!mpBaseIdleController) {
        return;
    }
    Ptr<PlaybackController> controller = mpBaseIdleController;
    // Cleared while the fade still runs, so the style idles can come back on at once: a new base
    // idle then fades in over the old one fading out.
    mpBaseIdleController = nullptr;
    controller->FadeOut(ReadBaseIdleTransitionTime(kDefaultBaseIdleFadeOut), 0);
}

// --- The animation manager's consumers --------------------------------------------------------------

bool Style::AddAnimatedValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value,
                             const HandleBase&) {
    // An agent without a Style gives false, the same answer as for a slot that already has a
    // driver.
    Style* style = Of(agent);
    return style != nullptr && style->TakeAnimatedKey(controller, value);
}

Map<String, String> Style::MakeDefaultRoleRemap(const Agent* agent) {
    Map<String, String> remap;
    if (agent != nullptr) {
        // A chore may spell its default role in any of these ways, so each is mapped to the
        // agent's name. Without an agent the map stays empty.
        for (const char* role : {"default", "Default", "DEFAULT"}) {
            remap[String(role)] = agent->mName;
        }
    }
    return remap;
}

void Style::OnChoreControllerDone(Agent* agent, PlaybackController* controller) {
    Style* style = Of(agent);
    if (style == nullptr) {
        return;
    }
    // Comes before the chore lookup, because a controller without a chore instance can drive style
    // keys as well.
    style->ReleaseAnimatedKeys(controller);
    ChoreInst* inst = controller != nullptr ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
    if (inst == nullptr) {
        return;
    }
    // An agent instance lets go of its agent when the chore's controller finishes (before this
    // notice comes), so the role is matched by the name it was bound by as well.
    for (const ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
        const ChoreAgent* role = agentInst->GetChoreAgent();
        const bool forAgent = agentInst->GetAgent() == agent ||
                              (agentInst->GetAgent() == nullptr && role != nullptr &&
                               Symbol(inst->RemapName(role->mAgentName, true)) == agent->mNameSymbol);
        // FadeOutAll covers all of the manager's idles at once, so the first flagged role bound to
        // this agent settles it and the search ends.
        if (forAgent && agentInst->IsChoreAgentFlag8Set()) {
            style->GetStyleIdleManager().FadeOutAll();
            return;
        }
    }
}

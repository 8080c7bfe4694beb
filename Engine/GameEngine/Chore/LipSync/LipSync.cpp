/*
 * Plays phoneme animations on an agent, driven by callbacks on the agent's properties. A table
 * change selects or builds a table entry, which owns a controller, a mix animation and one
 * instance for each phoneme it could prepare. A phoneme change moves an instance from the entry's
 * idle map to its active list, and the frame update fades it along a curve and returns it to the
 * idle map when its time is up. An entry whose table is no longer current stays until its last
 * phoneme has ended, then it is erased.
 */
#include "GameEngine/Chore/LipSync/LipSync.h"

#include "Animation/UnitBoneWeights.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Chore/LipSync/LipSyncContainers.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>

namespace {

// Value kinds the driver treats apart: per-bone transforms are gathered into one pose value.
constexpr uint32_t kLipSyncKind_Joint = 3;
constexpr uint32_t kLipSyncKind_SkeletonPose = 8;
// The mixing bits a gathered pose takes over from the first joint value put into it.
constexpr uint32_t kLipSyncPoseModeBits =
    AnimationValueInterfaceBase::eValueFlag_MixMode1 | AnimationValueInterfaceBase::eValueFlag_MixMode2;

float ClampUnit(float m) {
    // Not-a-number clamps to 0.
    return m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;
}

// Adds value, played under controller, to the mixer of its name, class and kind in animation,
// made (and appended) when there is none. False when no mixer could be had (the value is then
// not taken).
bool AddToLipSyncMixer(Animation& animation, AnimationValueInterfaceBase* value,
                       PlaybackController* controller) {
    MetaClassDescription* type = value->GetValueClassDescription();
    const uint32_t kind = value->GetValueKindByte();
    AnimationValueInterfaceBase* found =
        animation.FindValue(value->mName, type, static_cast<int32_t>(kind), 0);
    // A value of that name without a mixer counts as not found, so a mixer is made beside it.
    AnimationMixerBase* mixer = found != nullptr ? found->GetAnimationMixer() : nullptr;
    if (mixer == nullptr) {
        MetaCreateMixerRequest request;
        Meta::PerformOperation(nullptr, type, nullptr, MetaOperation_CreateAnimMixer, &request);
        if (request.mpResult == nullptr) {
            return false;
        }
        mixer = request.mpResult;
        mixer->mName = value->mName;
        // The mixer keeps the flags of the value it was first made for, less the owned bit; values
        // added to it later do not change them.
        mixer->mFlags |= value->mFlags & ~AnimationValueInterfaceBase::eValueFlag_Owned;
        if (!animation.AddValue(mixer)) {
            delete mixer;
            return false;
        }
    }
    // The reference is taken only after the last failing return. On false the caller therefore
    // still holds the value, and CreatePhonemeInstance relies on this when it deletes a refused
    // pose.
    Ptr<AnimationValueInterfaceBase> taken(value);
    mixer->AddMixerValue(controller, taken, HandleBase(), UnitBoneWeights);
    return true;
}

} // namespace

// Installed by RegisterLipSyncTypes as the setup of the lip-sync slot, so one module file serves
// both this class and LipSync2 on the same agent.
void LipSync::SetupModule(Agent* agent, const Handle<PropertySet>& moduleFile) {
    SetupAgent(agent, moduleFile);
    LipSync2::CreateForAgent(agent, moduleFile);
}

// --- Table entries ---

LipSync::TableEntry::~TableEntry() {
    // The table's controller and the phonemes' controllers are all killed while instances and
    // mixers still exist; deleting an instance earlier would leave the loops below walking freed
    // memory.
    if (mpTableController) {
        mpTableController->Kill();
    }
    // A controller another follower drives (externally driven) is that follower's to end; every
    // other one is killed, also one already done (a kill of every controller, as at shut-down or
    // before a restore, came first): its end and done callbacks then run again, for the callbacks
    // still registered (a chore phoneme's instance took its own off at the first).
    auto killController = [](PhonemeInstance* instance) {
        if (instance->mpController &&
            (instance->mpController->mFlags & PlaybackController::eFlag_ExternallyDriven) == 0) {
            instance->mpController->Kill();
        }
    };
    for (PhonemeInstance* instance = mpFirstActive; instance != nullptr; instance = instance->mpNext) {
        killController(instance);
    }
    for (auto& [phoneme, instance] : mIdleInstances) {
        killController(instance);
    }
    // The mixers let go of their entries before the controllers those entries name go.
    mMixAnimation.Clear();
    mpTableController = nullptr;
    for (PhonemeInstance* instance = mpFirstActive; instance != nullptr;) {
        PhonemeInstance* next = instance->mpNext;
        delete instance;
        instance = next;
    }
    mpFirstActive = mpLastActive = nullptr;
    mActiveCount = 0;
    for (auto& [phoneme, instance] : mIdleInstances) {
        delete instance;
    }
    mIdleInstances.clear();
    // Gives back the lock CreateTableEntry took. It has to come before the handle is cleared,
    // since the record is reached through the handle.
    if (HandleObjectInfo* info = mhTable.GetHandleObjectInfo()) {
        info->ModifyLockCount(-1);
    }
    mhTable.Clear();
}

// --- The driver ---

LipSync::LipSync(const LipSync& other)
    : Periodic(other), mAgent(other.mAgent), mNextPriority(other.mNextPriority),
      mCurrentKey(other.mCurrentKey), mbEnabled(other.mbEnabled) {}

// The current table names one of the map's entries, so it is reset before the map is emptied. The
// sweep for unreferenced controllers comes last, when the entries have dropped their references.
LipSync::~LipSync() {
    mCurrentTable = nullptr;
    mTableEntries.clear();
    DetachFromAgent();
    PlaybackController::DeleteUnreferenced();
}

// Gives each key a default value. SetAgent listens to the two phoneme keys, the table key and the
// enable key; it registers no callback for the two mumble animations.
void LipSync::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(Symbol(kPhonemeKey), PhonemeKey());
    set.SetKeyValue(Symbol(kPhonemeOverrideKey), PhonemeKey());
    set.SetKeyValue(Symbol(kPhonemeTableKey), Handle<PhonemeTable>());
    set.SetKeyValue(Symbol(kPhonemeEnableKey), true);
    set.SetKeyValue(Symbol(ActingNames::kMumbleMouthAnimation), AnimOrChore());
    set.SetKeyValue(Symbol(kSecondMumbleAnimationKey), AnimOrChore());
}

bool LipSync::RegisterModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    BuildModuleProperties(set);
    return PropertySetCache::SaveToResourceLocation(location, String(kModuleFileName), set);
}

void LipSync::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<LipSync>(agent, moduleFile);
}

LipSync* LipSync::Of(Agent* agent) {
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<LipSync>(Symbol(), false) : nullptr;
}

// May be called again with another agent or with null: the old agent's callbacks are removed
// first. Without properties the agent is remembered but nothing is listened to.
void LipSync::SetAgent(Agent* agent) {
    DetachFromAgent();
    mAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(Symbol(kPhonemeKey), MakeMethodDelegate(this, &LipSync::OnPhonemeChanged));
    props->AddKeyCallback(Symbol(kPhonemeOverrideKey), MakeMethodDelegate(this, &LipSync::OnPhonemeChanged));
    props->AddKeyCallback(Symbol(kPhonemeTableKey),
                          MakeMethodDelegate(this, &LipSync::OnPhonemeTableChanged));
    props->AddKeyCallback(Symbol(kPhonemeEnableKey),
                          MakeMethodDelegate(this, &LipSync::OnPhonemeEnableChanged));
    // Hands the values already in the properties to the handlers, so a table set before this call
    // takes effect without waiting for a change. mAgent must be set by now, because the table
    // handler uses it to find the animation manager.
    props->CallAllCallbacks(this);
}

void LipSync::DetachFromAgent() {
    // The callbacks are found through the agent, so they are removed before mAgent is reset.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mAgent.Get(), this);
    mAgent = nullptr;
}

LipSync::TableEntry* LipSync::FindTableEntry(const Symbol& tableName) const {
    auto found = mTableEntries.find(tableName);
    return found != mTableEntries.end() ? found->second.Get() : nullptr;
}

void LipSync::OnPhonemeChanged(const PhonemeKey& key) {
    mCurrentKey = key;
    // Without a current table the key is only stored and nothing plays.
    if (mCurrentTable == nullptr) {
        return;
    }
    PhonemeInstance* instance = ActivatePhoneme(*mCurrentTable, key);
    if (instance == nullptr) {
        return;
    }
    instance->mTargetContribution = key.mTargetContribution;
    instance->mFadeInTime = key.mFadeInTime;
    instance->mHoldTime = key.mHoldTime;
    instance->mFadeOutTime = key.mFadeOutTime;
    instance->mElapsed = 0.0f;
    // Each new phoneme gets a higher priority than those still fading, assuming a positive step as
    // the numbering suggests by its reset. The count starts over once no phoneme is active.
    instance->mpController->SetPriority(mNextPriority);
    mNextPriority += kPriorityStep;
}

void LipSync::OnPhonemeTableChanged(const Handle<PhonemeTable>& table) {
    // Tables are compared by name, so setting the same table again keeps its entry and its running
    // phonemes.
    if (mCurrentTable != nullptr && mCurrentTable->mhTable.GetNameValue() == table.GetNameValue()) {
        return;
    }
    if (table.IsEmpty() || !table.EnsureLoaded()) {
        // The entries stay and finish their phonemes.
        mCurrentTable = nullptr;
        return;
    }
    const Symbol name(table.GetNameValue());
    // Finds the entry of a table that was switched away from and back to while its phonemes were
    // still fading. It is reused with its controller and lock, and is not added to the animation
    // manager a second time.
    if (TableEntry* existing = FindTableEntry(name)) {
        mCurrentTable = existing;
        return;
    }
    Ptr<TableEntry> created = CreateTableEntry(table);
    if (!created) {
        mCurrentTable = nullptr;
        return;
    }
    // Read before the move below, which leaves created empty.
    TableEntry* entry = created.Get();
    mTableEntries[name] = std::move(created);
    mCurrentTable = entry;
    if (AnimationManager* manager = AnimationManager::Get(mAgent.Get(), true)) {
        manager->SetAgent(mAgent.Get());
        manager->AddAnimation(entry->mpTableController, &entry->mMixAnimation,
                              AnimationManager::eConsumer_Skeleton | AnimationManager::eConsumer_Mesh,
                              HandleBase());
    }
    entry->mpTableController->Play();
}

void LipSync::OnPhonemeEnableChanged(bool enabled) {
    if (enabled == mbEnabled) {
        return;
    }
    mbEnabled = enabled;
    // Entries of former tables are included, as their phonemes may still be fading. Phonemes are
    // not stopped: their time runs on while the table's contribution is 0. Entries built later
    // read mbEnabled in CreateTableEntry.
    for (auto& [name, entry] : mTableEntries) {
        entry->mpTableController->SetContribution(enabled ? 1.0f : 0.0f);
    }
}

// Builds the instances of all animated phonemes ahead of time, so activating one is normally a map
// lookup. Returns null when the table has no loaded object.
Ptr<LipSync::TableEntry> LipSync::CreateTableEntry(const Handle<PhonemeTable>& table) {
    PhonemeTable* loaded = table.GetObject();
    if (loaded == nullptr) {
        return nullptr;
    }
    Ptr<TableEntry> entry(new TableEntry());
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mName = Symbol(table.GetNameValue());
    controller->SetLength(1.0f);
    controller->SetContribution(mbEnabled ? 1.0f : 0.0f);
    // Looping keeps the table's controller running past its length of 1, for as long as the entry
    // needs it as parent of the phonemes' controllers.
    controller->mFlags |= PlaybackController::eFlag_Looping;
    controller->SetPriority(kIdlePriority);
    entry->mpTableController = controller;
    entry->mhTable = table;
    if (HandleObjectInfo* info = entry->mhTable.GetHandleObjectInfo()) {
        // One lock for the life of the entry, given back in its destructor.
        info->ModifyLockCount(1);
    }
    Set<Symbol> phonemes;
    loaded->CollectAnimatedPhonemes(phonemes);
    for (const Symbol& phoneme : phonemes) {
        PhonemeKey key;
        key.mPhoneme = phoneme;
        // A phoneme that cannot be prepared is left out here; ActivatePhoneme tries again when it
        // is asked for.
        if (PhonemeInstance* instance = CreatePhonemeInstance(*entry, key)) {
            entry->mIdleInstances.emplace(phoneme, instance);
        }
    }
    return entry;
}

// Makes a controller under the table's controller and feeds the phoneme's values to the entry's
// mixers under it. Null when the table is not loaded, has no animation name for the phoneme or
// yields no animation. The instance is not yet in the idle map or the active list; the caller puts
// it there.
LipSync::PhonemeInstance* LipSync::CreatePhonemeInstance(TableEntry& entry, const PhonemeKey& key) {
    PhonemeTable* table = entry.mhTable.GetObject();
    if (table == nullptr) {
        return nullptr;
    }
    const Symbol name = table->GetPhonemeAnimationName(key.mPhoneme);
    if (name.IsEmpty()) {
        return nullptr;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mName = name;
    controller->SetParent(entry.mpTableController);
    controller->mFlags |= PlaybackController::eFlag_Looping;
    // The values join the mixers at once, so the contribution stays 0 until UpdateTableEntry sets
    // it from the curve.
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetPhonemeLength(key.mPhoneme));
    controller->SetPriority(entry.mpTableController->mPriority);
    Animation* animation = table->CreatePhonemeAnimation(key, mAgent.Get(), controller);
    if (animation == nullptr) {
        // The controller was attached to the table's controller above, so a failure has to undo
        // that link before returning.
        controller->DetachFromParent(entry.mpTableController.Get());
        return nullptr;
    }
    auto* instance = new PhonemeInstance();
    instance->mpController = controller;
    instance->mPhoneme = key.mPhoneme;
    SkeletonPoseCompoundValue* pose = nullptr;
    for (const Ptr<AnimationValueInterfaceBase>& slot : animation->mValues) {
        AnimationValueInterfaceBase* value = slot.Get();
        if (value == nullptr) {
            continue;
        }
        // Joints are not mixed one by one. An animation with 40 joint values and 1 other value
        // gives a single pose holding the 40 and one separate mixer entry for the other. Since the
        // pose has a fixed name, phonemes of the entry whose poses match in class and kind share
        // one pose mixer.
        if (value->GetValueKindByte() == kLipSyncKind_Joint) {
            if (pose == nullptr) {
                // From the size-class pool: null when it has no room, and the bone is left out.
                pose = new SkeletonPoseCompoundValue();
                if (pose != nullptr) {
                    pose->mName = Symbol("SkeletonPose");
                    pose->SetValueKind(kLipSyncKind_SkeletonPose);
                    pose->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned |
                                    (value->mFlags & kLipSyncPoseModeBits);
                }
            }
            if (pose != nullptr) {
                pose->AddValue(value, 1.0f);
            }
            continue;
        }
        AddToLipSyncMixer(entry.mMixAnimation, value, controller.Get());
    }
    // The pose goes to its mixer only after the loop, when it holds every joint. If it is refused
    // nothing else refers to it, so it is deleted here.
    if (pose != nullptr && !AddToLipSyncMixer(entry.mMixAnimation, pose, controller.Get())) {
        delete pose;
    }
    return instance;
}

// Takes an idle instance of the phoneme or, when none is left because it is already playing, makes
// another, so the same phoneme can overlap itself. The instance goes to the end of the active
// list. Its times are not set here: after Deactivate they are 0, and the caller must fill them in
// before the next update or the instance ends there.
LipSync::PhonemeInstance* LipSync::ActivatePhoneme(TableEntry& entry, const PhonemeKey& key) {
    PhonemeInstance* instance = nullptr;
    auto idle = entry.mIdleInstances.find(key.mPhoneme);
    if (idle != entry.mIdleInstances.end()) {
        instance = idle->second;
        entry.mIdleInstances.erase(idle);
    } else {
        instance = CreatePhonemeInstance(entry, key);
    }
    if (instance == nullptr) {
        return nullptr;
    }
    instance->mpController->Play();
    instance->mpNext = nullptr;
    instance->mpPrev = entry.mpLastActive;
    if (entry.mpLastActive != nullptr) {
        entry.mpLastActive->mpNext = instance;
    } else {
        entry.mpFirstActive = instance;
    }
    entry.mpLastActive = instance;
    ++entry.mActiveCount;
    return instance;
}

// The instance must be in this entry's active list. With no neighbour on a side, the entry's own
// first or last pointer is changed instead, so removing a sole instance leaves both null. The
// caller must have read mpNext beforehand, as it is cleared here.
void LipSync::Deactivate(TableEntry& entry, PhonemeInstance* instance) {
    (instance->mpPrev != nullptr ? instance->mpPrev->mpNext : entry.mpFirstActive) = instance->mpNext;
    (instance->mpNext != nullptr ? instance->mpNext->mpPrev : entry.mpLastActive) = instance->mpPrev;
    instance->mpPrev = instance->mpNext = nullptr;
    --entry.mActiveCount;
    // Stopped and not killed, because ActivatePhoneme plays the same controller again.
    instance->mpController->Stop();
    instance->mElapsed = 0.0f;
    instance->mFadeInTime = instance->mHoldTime = instance->mFadeOutTime = 0.0f;
    instance->mTargetContribution = 0.0f;
    instance->mpController->SetContribution(0.0f);
    instance->mpController->SetPriority(kIdlePriority);
    entry.mIdleInstances.emplace(instance->mPhoneme, instance);
}

float LipSync::CurveContribution(float t, float a, float h, float o, float g) {
    // With a fade-in of 0, t = 0 is not below a and goes on to the next piece, so this division is
    // never by zero.
    if (t < a) {
        const float m = ClampUnit(t / a);
        return g * (-m * m * m + 1.5f * m * m + 0.5f * m);
    }
    if (t < a + h) {
        const float m = ClampUnit((t - a) / h);
        return g * (1.0f + 0.5f * m - 0.5f * m * m);
    }
    // UpdateTableEntry calls this only while t is below the sum of the three times, so o is above
    // 0 here.
    const float m = ClampUnit((t - a - h) / o);
    return g * (1.0f - 0.5f * m - 1.5f * m * m + m * m * m);
}

void LipSync::UpdateTableEntry(TableEntry& entry, float delta) {
    for (PhonemeInstance* instance = entry.mpFirstActive; instance != nullptr;) {
        // Read first, because Deactivate clears the instance's links.
        PhonemeInstance* next = instance->mpNext;
        const float total = instance->mFadeInTime + instance->mHoldTime + instance->mFadeOutTime;
        float t = instance->mElapsed;
        // Written as "not below" so that a key whose times are not numbers ends at once.
        if (!(t < total)) {
            Deactivate(entry, instance);
            instance = next;
            continue;
        }
        // The weight belongs to the time before this frame's step, so a new phoneme starts at t =
        // 0 with weight 0.
        instance->mpController->SetContribution(CurveContribution(t, instance->mFadeInTime,
                                                                  instance->mHoldTime, instance->mFadeOutTime,
                                                                  instance->mTargetContribution));
        t += delta;
        instance->mElapsed = t;
        // Ends the phoneme in the frame its time runs out: with a total of 0.4, an elapsed 0.35
        // and a step of 0.1, it is idle again now and the weight just set is replaced by 0.
        if (!(t < total)) {
            Deactivate(entry, instance);
        }
        instance = next;
    }
}

void LipSync::Update() {
    // An agent that is not speaking holds at most the entry of its current table, with nothing
    // active: its frame ends here, as UpdateWithDelta would leave it.
    if (mTableEntries.empty() ||
        (mTableEntries.size() == 1 && mCurrentTable != nullptr && mCurrentTable->mActiveCount == 0 &&
         mTableEntries.begin()->second.Get() == mCurrentTable)) {
        mNextPriority = kFirstPhonemePriority;
        return;
    }
    UpdateWithDelta(GameEngine::GetFrameDelta());
}

void LipSync::UpdateWithDelta(float delta) {
    // What the phonemes' controllers and mixers do adds nothing to the event open around the
    // frame's lip-sync work.
    const EventLogSuppressDataScope suppress;
    for (auto& [name, entry] : mTableEntries) {
        UpdateTableEntry(*entry, delta);
    }
    // A separate pass after all updates, so a former table whose last phoneme ended in this frame
    // is erased in the same frame. The current table's entry stays even with nothing active.
    int32_t active = 0;
    for (auto it = mTableEntries.begin(); it != mTableEntries.end();) {
        TableEntry* entry = it->second.Get();
        if (entry != mCurrentTable && entry->mActiveCount == 0) {
            it = mTableEntries.erase(it);
            continue;
        }
        active += entry->mActiveCount;
        ++it;
    }
    // Starting over while a phoneme still fades would put the next one at or below its priority,
    // so the reset waits until no entry has an active one.
    if (active == 0) {
        mNextPriority = kFirstPhonemePriority;
    }
}

void LipSync::DescribeMeta(MetaClassBuilder<LipSync>& meta) {
    // The agent and the current entry are plain pointers to reflection.
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &LipSync::mAgent>("mAgent")
        .MemberAs<Ptr<PtrBase>, &LipSync::mCurrentTable>("mCurrentTable")
        .Member<&LipSync::mCurrentKey>("mCurrentKey");
}

void RegisterLipSyncTypes() {
    RegisterPhonemeTableTypes();
    GetMetaClassDescription<LipSync>();
    RegisterLipSyncContainerTypes();
    // From here on the module registry can set up lip sync on agents through SetupModule.
    AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_LipSync, &LipSync::SetupModule);
}

/*
 * Plays the mouth shapes of one voice line by turning its phoneme keys into a generated chore per
 * phoneme table and running each under a child controller of the lip-sync controller. Start has to
 * come first, since table switches and style transitions return at once without that controller. A
 * switch finds the table's controller or creates it, which takes the chore from the handle cache
 * or builds it, then fades the old table down and the new one up. All tables of a line share one
 * pair of sync curves, made with the first chore. Reset undoes the wiring when the lip-sync
 * controller is done.
 */
#include "GameEngine/Chore/LipSync/PhonemeAnimationData.h"

#include "Animation/PhonemeKey.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceAddress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// BeginStyleTransition clears these bits together, so that UpdateTableFades, which looks for
// eFlag_FadeRunning, no longer moves a contribution that the transition now sets.
constexpr uint32_t kFadeFlags = PlaybackController::eFlag_FadingOut | PlaybackController::eFlag_FadeRunning |
                                PlaybackController::eFlag_PauseAtFadeEnd;
// Table fades run on the accumulated frame time.
constexpr int32_t kTableFadeMode = 2;

bool PhonemeDataTableLoads(const HandleBase& table) {
    return !table.IsEmpty() && table.EnsureLoaded();
}

// The "Phoneme" keys of a lip-sync animation; null when it has none (or another type).
AnimationValueInterfaceBase* FindPhonemeValue(const Handle<Animation>& animation) {
    Animation* loaded = animation.IsEmpty() ? nullptr : animation.GetObject();
    if (loaded == nullptr) {
        return nullptr;
    }
    AnimationValueInterfaceBase* value =
        loaded->FindValue(Symbol("Phoneme"), GetMetaClassDescription<PhonemeKey>(), 0, 0);
    // A value without keys counts as no value, so callers that get a pointer can rely on at least
    // one key.
    return value != nullptr && value->GetKeyData(nullptr, nullptr, nullptr) > 0 ? value : nullptr;
}

// The resource's "contribution" curve when it is a float keyframed value; else null.
KeyframedValue<float>* ContributionCurveOf(ChoreResource* resource) {
    AnimationValueInterfaceBase* value = resource->FindControlValue(Symbol("contribution"), 0);
    // The class is compared first because the static_cast below checks nothing itself; a curve of
    // another type is treated like a missing one.
    if (value == nullptr ||
        value->GetObjectMetaClassDescription() != GetMetaClassDescription<KeyframedValue<float>>()) {
        return nullptr;
    }
    return static_cast<KeyframedValue<float>*>(value->GetMetaObjectPointer());
}

// The address depends on the name alone. The same animation and table therefore lead to the same
// cache entry, which is how a later build finds a chore that was generated before.
ResourceAddress GeneratedChoreAddress(const String& name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
    return address;
}

} // namespace

// --- Life ---

PhonemeAnimationData::PhonemeAnimationData(const PhonemeAnimationData& other)
    : mpAgent(other.mpAgent), mpChoreAgentInst(other.mpChoreAgentInst),
      mpChoreController(other.mpChoreController), mpResourceController(other.mpResourceController),
      mpLipSyncController(other.mpLipSyncController), mhPhonemeAnimation(other.mhPhonemeAnimation),
      mTableControllers(other.mTableControllers), mContributionSync(other.mContributionSync),
      mTimeSync(other.mTimeSync), mResourceStartTime(other.mResourceStartTime),
      mVoiceStartTime(other.mVoiceStartTime), mVoiceEndTime(other.mVoiceEndTime) {}

// The table controllers are held through pointers, so a copy shares the running controllers with
// the source and does not clone them.
PhonemeAnimationData& PhonemeAnimationData::operator=(const PhonemeAnimationData& other) {
    if (this != &other) {
        mpAgent = other.mpAgent;
        mpChoreAgentInst = other.mpChoreAgentInst;
        mpChoreController = other.mpChoreController;
        mpResourceController = other.mpResourceController;
        mpLipSyncController = other.mpLipSyncController;
        mhPhonemeAnimation = other.mhPhonemeAnimation;
        mTableControllers = other.mTableControllers;
        mContributionSync = other.mContributionSync;
        mTimeSync = other.mTimeSync;
        mResourceStartTime = other.mResourceStartTime;
        mVoiceStartTime = other.mVoiceStartTime;
        mVoiceEndTime = other.mVoiceEndTime;
    }
    return *this;
}

// Only the table map is really moved; the other members are copied, so the source keeps its own
// controller links and sync samples.
PhonemeAnimationData& PhonemeAnimationData::operator=(PhonemeAnimationData&& other) noexcept {
    if (this != &other) {
        mpAgent = other.mpAgent;
        mpChoreAgentInst = other.mpChoreAgentInst;
        mpChoreController = other.mpChoreController;
        mpResourceController = other.mpResourceController;
        mpLipSyncController = other.mpLipSyncController;
        mhPhonemeAnimation = other.mhPhonemeAnimation;
        // The maps are swapped through a local. The controllers this object had end up in the
        // source and are let go when the source is cleared or destroyed.
        TableControllers mine(std::move(mTableControllers));
        mTableControllers = std::move(other.mTableControllers);
        other.mTableControllers = std::move(mine);
        mContributionSync = other.mContributionSync;
        mTimeSync = other.mTimeSync;
        mResourceStartTime = other.mResourceStartTime;
        mVoiceStartTime = other.mVoiceStartTime;
        mVoiceEndTime = other.mVoiceEndTime;
    }
    return *this;
}

PhonemeAnimationData::~PhonemeAnimationData() {
    mContributionSync.mSamples.Truncate(0);
    mTimeSync.mSamples.Truncate(0);
    mTableControllers.clear();
    mhPhonemeAnimation.Clear();
    mpLipSyncController = nullptr;
    mpResourceController = nullptr;
    mpChoreController = nullptr;
    mpAgent = nullptr;
}

// --- Start ---

void PhonemeAnimationData::Start(Agent* agent, const Ptr<PlaybackController>& resourceController,
                                 const Ptr<PlaybackController>& lipSyncController,
                                 const Handle<Animation>& animation,
                                 const ChoreResourceSetupContext* context) {
    mpLipSyncController = lipSyncController;
    mpResourceController = resourceController;
    if (mpLipSyncController) {
        // A new delegate for the same object and method is enough to find the one already
        // attached. Removing it before adding keeps a repeated Start on the same controller from
        // having the end of the line reported twice.
        auto probe = MakeMethodDelegate(this, &PhonemeAnimationData::OnLipSyncControllerDone);
        mpLipSyncController->mDoneCallbacks.RemoveCallback(*probe);
        mpLipSyncController->mDoneCallbacks.AddCallback(std::move(probe));
    }
    // Until timing keys say otherwise, the voice window is the whole resource, from 0 to the
    // resource controller's length.
    mVoiceStartTime = 0.0f;
    mVoiceEndTime = mpResourceController ? mpResourceController->mLength : 0.0f;
    // With an agent already set, Start only takes the new controllers and puts the window back to
    // the full length; agent, animation and chore links are not taken again.
    if (mpAgent) {
        return;
    }
    mpAgent = agent;
    mhPhonemeAnimation = animation;
    mpChoreAgentInst = context != nullptr ? context->mpAgentInst : nullptr;
    ChoreInst* owner = mpChoreAgentInst != nullptr ? mpChoreAgentInst->GetOwner() : nullptr;
    mpChoreController = owner != nullptr ? owner->GetController() : nullptr;
    ChoreResource* resource = context != nullptr ? context->mpResource : nullptr;
    // Without a resource block there is no start time to measure from, so the full-length window
    // stands.
    if (resource == nullptr || resource->mBlocks.IsEmpty()) {
        return;
    }
    mResourceStartTime = resource->mBlocks[0].mStartTime;
    AnimationValueInterfaceBase* timing =
        resource->GetControlAnimation().FindValue(Symbol(kVoiceTimingValue), nullptr, 0, 0);
    const int32_t count = timing != nullptr ? timing->GetKeyData(nullptr, nullptr, nullptr) : 0;
    if (count > 0) {
        std::vector<float> times(static_cast<size_t>(count));
        timing->GetKeyData(times.data(), nullptr, nullptr);
        // Key times are in the chore's time, the window in the resource's own. With a block
        // starting at 2.0 and timing keys from 2.5 to 4.0, the window becomes 0.5 to 2.0. Only the
        // first and last key count, which relies on the keys being in time order.
        mVoiceStartTime = times.front() - mResourceStartTime;
        mVoiceEndTime = times.back() - mResourceStartTime;
    }
}

// --- Table switches ---

PlaybackController* PhonemeAnimationData::FindTableController(const Handle<PhonemeTable>& table) const {
    if (table.IsEmpty()) {
        return nullptr;
    }
    auto found = mTableControllers.find(table);
    return found != mTableControllers.end() ? found->second.Get() : nullptr;
}

// Follows two steps: the agent's properties name the idle under the first style slot key, and that
// name picks the embedded set from the driver's style idle properties. Null comes back as soon as
// a link is missing, and callers then go on with their defaults.
PropertySet* PhonemeAnimationData::CurrentStyleIdleProps() const {
    Agent* agent = mpAgent.Get();
    PropertySet* agentProps = AgentModuleRegistry::AgentPropsOf(agent);
    LipSync2* driver = LipSync2::Of(agent);
    if (agentProps == nullptr || driver == nullptr) {
        return nullptr;
    }
    const String* idle = agentProps->GetKeyValue<String>(Style::GetStyleSlotKeys()[0]);
    PropertySet* styleIdles =
        driver->GetStyleIdleProps().IsEmpty() ? nullptr : PropertySet::LoadSet(driver->GetStyleIdleProps());
    if (idle == nullptr || styleIdles == nullptr) {
        return nullptr;
    }
    return styleIdles->FindEmbeddedSet(Symbol(*idle), true);
}

// Picks the fade time from the most specific source. Without new style idles the project's time is
// used even for an immediate switch; with them, immediate means 0. Otherwise the idle's own time
// wins: a project time of 0.2 and an own time of 0.5 give 0.5, while an own time of -1 with a
// preference of 0.3 gives 0.3.
float PhonemeAnimationData::StyleIdleFadeTime(bool immediate) const {
    float fade = LipSyncProjectSettings::PhonemeTableFadeTime();
    if (!Style::UseNewStyleIdles()) {
        return fade;
    }
    if (immediate) {
        return 0.0f;
    }
    if (PropertySet* idleProps = CurrentStyleIdleProps()) {
        if (const float* own = idleProps->GetKeyValue<float>(Symbol(kStyleIdleFadeTimeKey))) {
            fade = *own;
        }
        // A negative time, the idle's own or the project's kept for lack of one, stands for the
        // preferences' default.
        if (fade < 0.0f) {
            PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
            const float* preferred = preferences != nullptr
                                         ? preferences->GetKeyValue<float>(Symbol(kPreferenceFadeTimeKey))
                                         : nullptr;
            if (preferred != nullptr) {
                fade = *preferred;
            }
        }
    }
    return fade;
}

// Takes off only the callbacks bound to this object; those that others attached stay. Calling it
// before adding a callback keeps at most one of ours on a controller.
void PhonemeAnimationData::DropFadeDelegates(PlaybackController* controller) {
    controller->mFadeDoneCallbacks.RemoveCallbacksForObject(this);
}

// The resting state after a switch: none of our fade callbacks, no mixer value, and the common
// table priority, which undoes the raise given to an incoming table.
void PhonemeAnimationData::Settle(PlaybackController* controller) {
    DropFadeDelegates(controller);
    controller->SetMixerValueHandle(HandleBase());
    controller->SetPriority(kTablePriority);
}

void PhonemeAnimationData::SwitchPhonemeTable(const Handle<PhonemeTable>& oldTable,
                                              const Handle<PhonemeTable>& newTable, bool immediate) {
    if (!mpLipSyncController) {
        return;
    }
    const bool newStyleIdles = Style::UseNewStyleIdles();
    float fade = StyleIdleFadeTime(immediate);
    int32_t basePriority = kTablePriority;
    Ptr<PlaybackController> oldController(FindTableController(oldTable));
    if (oldController) {
        // The new table is placed relative to the old one's present priority, which may still be
        // raised from a switch that has not finished. With P as the table priority, a second
        // switch during a fade finds the old table at P+1 and puts the new one at P+2; Settle
        // later brings each back to P.
        basePriority = oldController->mPriority;
        DropFadeDelegates(oldController.Get());
        oldController->mFadeDoneCallbacks.AddCallback(
            MakeMethodDelegate(this, &PhonemeAnimationData::OnTableFadeDone));
        // The fade starts from the present contribution, so a table caught halfway up goes down
        // from there without a jump.
        oldController->FadeTo(fade, oldController->mContribution, 0.0f, true, kTableFadeMode);
    } else {
        // With no old table to fade out there is nothing to blend with, so the new one takes over
        // at once and is settled below.
        fade = 0.0f;
    }
    Ptr<PlaybackController> newController(FindTableController(newTable));
    if (!newController && PhonemeDataTableLoads(newTable)) {
        newController = CreateTableController(newTable);
    }
    if (newController) {
        // At or before time 0 of the owning chore nothing has been shown yet, so the line opens
        // with the new table in full. The old controller may have begun a longer fade above, but a
        // zero fade also settles and drops it below.
        if (mpChoreController && mpChoreController->mCurrentTime <= 0.0f) {
            fade = 0.0f;
        }
        if (newStyleIdles) {
            newController->SetPriority(basePriority + 1);
        }
        // A table that is switched back to during its fade-out still has our callback attached, so
        // it is taken off before the new one goes on.
        DropFadeDelegates(newController.Get());
        newController->mFadeDoneCallbacks.AddCallback(
            MakeMethodDelegate(this, &PhonemeAnimationData::OnTableFadeDone));
        newController->FadeTo(fade, newController->mContribution, 1.0f, true, kTableFadeMode);
    }
    // A timed fade is finished by OnTableFadeDone, and the old controller then stays in the map,
    // ready for a switch back. A zero fade is finished here instead, and the old controller is
    // removed from the map, so a later switch to that table has to create one again.
    if (fade != 0.0f) {
        return;
    }
    if (oldController) {
        Settle(oldController.Get());
        mTableControllers.erase(oldTable);
    }
    if (newController) {
        Settle(newController.Get());
    }
}

// Settles the controller but leaves its map entry alone. That also keeps the loop in
// UpdateTableFades valid should a fade end, and call this, while the map is being walked.
void PhonemeAnimationData::OnTableFadeDone(PlaybackController* controller) {
    if (controller != nullptr) {
        Settle(controller);
    }
}

// A table without a controller is ignored.
void PhonemeAnimationData::ResetTablePriority(const Handle<PhonemeTable>& table) {
    if (PlaybackController* controller = FindTableController(table)) {
        controller->SetPriority(kTablePriority);
    }
}

void PhonemeAnimationData::UpdateTableFades(float delta) {
    for (auto& [table, controller] : mTableControllers) {
        // Controllers at rest, and those whose fade bits a style transition cleared, are passed
        // over and keep their contribution.
        if (controller && (controller->mFlags & PlaybackController::eFlag_FadeRunning) != 0) {
            controller->UpdateFade(controller->mCurrentTime, delta);
        }
    }
}

// --- Style transitions ---

void PhonemeAnimationData::BeginStyleTransition(const Handle<PhonemeTable>& oldTable, float outgoing,
                                                const Handle<PhonemeTable>& newTable, float incoming) {
    if (!mpLipSyncController) {
        return;
    }
    int32_t basePriority = kTablePriority;
    if (PlaybackController* old = FindTableController(oldTable)) {
        basePriority = old->mPriority;
        // From here the transition alone drives this table: a running fade is stopped and its
        // callback removed, so that it cannot settle the controller midway.
        old->mFlags &= ~kFadeFlags;
        DropFadeDelegates(old);
        // The outgoing table may only go down. At 0.4 with an outgoing value of 0.7 it stays at
        // 0.4, so the old mouth does not swell as the transition begins.
        old->SetContribution(std::min(outgoing, old->mContribution));
    }
    Ptr<PlaybackController> incomingController(FindTableController(newTable));
    if (!incomingController) {
        incomingController = CreateTableController(newTable);
    }
    if (incomingController) {
        // One above the old table, as in a switch with new style idles; EndStyleTransition returns
        // both to the common priority.
        incomingController->SetPriority(basePriority + 1);
        incomingController->mFlags &= ~kFadeFlags;
        DropFadeDelegates(incomingController.Get());
        // The mirror of the outgoing case: the incoming table may only go up. A newly created
        // controller starts at 0 and takes the incoming value, while one already at 0.3 is not
        // pulled down to 0.1.
        incomingController->SetContribution(std::max(incoming, incomingController->mContribution));
    }
}

void PhonemeAnimationData::UpdateStyleTransition(const Handle<PhonemeTable>& oldTable, float outgoing,
                                                 const Handle<PhonemeTable>& newTable, float incoming) {
    // Moves on the fades still running on other tables; the fade bits of the transition's own two
    // were cleared when it began.
    UpdateTableFades(GameEngine::GetFrameDelta());
    const float step = LipSyncProjectSettings::StyleTransitionMaxStep();
    // Sets the target only when it lies within one step of the present contribution; a more
    // distant target is not approached part of the way. With a step of 0.1 and an old table held
    // at 0.4, targets of 0.7 and 0.6 are passed over and 0.45 is taken, so the table waits until
    // the falling curve reaches it and then follows.
    auto follow = [step](PlaybackController* controller, float target) {
        if (controller != nullptr && !(std::abs(target - controller->mContribution) > step)) {
            controller->SetContribution(target);
        }
    };
    follow(FindTableController(newTable), incoming);
    follow(FindTableController(oldTable), outgoing);
}

void PhonemeAnimationData::EndStyleTransition(const Handle<PhonemeTable>& oldTable,
                                              const Handle<PhonemeTable>& newTable) {
    // Puts a table in its final state whatever the last update reached: exactly 0 or 1, no mixer
    // value, common priority, paused. The old table's controller stays in the map, so a later
    // transition can take it up again.
    auto rest = [this](const Handle<PhonemeTable>& table, float contribution) {
        if (!PhonemeDataTableLoads(table)) {
            return;
        }
        if (PlaybackController* controller = FindTableController(table)) {
            controller->SetContribution(contribution);
            controller->SetMixerValueHandle(HandleBase());
            controller->SetPriority(kTablePriority);
            controller->Pause();
        }
    };
    rest(oldTable, 0.0f);
    rest(newTable, 1.0f);
}

// --- The table's controller and chore ---

Ptr<PlaybackController> PhonemeAnimationData::CreateTableController(const Handle<PhonemeTable>& table) {
    // Gives back null on every failure and enters the controller in the map only at the very end,
    // so a failed table can be tried again by the next switch.
    if (!PhonemeDataTableLoads(table) || !mpLipSyncController) {
        return nullptr;
    }
    Map<String, String> remap;
    Handle<Chore> chore = BuildLipSyncChore(table, remap);
    Chore* loaded = chore.IsEmpty() ? nullptr : chore.GetObject();
    Agent* agent = mpAgent.Get();
    if (loaded == nullptr || agent == nullptr) {
        return nullptr;
    }
    // A chore taken from the cache skips the step that fills remap. Its "default" agent still has
    // to be bound to the agent speaking now, which need not be the one the chore was first built
    // for.
    if (remap.empty()) {
        remap[String("default")] = agent->mName;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetParent(mpLipSyncController);
    controller->SyncTimeToParent();
    // The new table starts without influence; the caller raises it by a fade or a transition.
    controller->SetContribution(0.0f);
    HandleBase transitionMap;
    if (Style::UseNewStyleIdles()) {
        if (PropertySet* idleProps = CurrentStyleIdleProps()) {
            if (const auto* map =
                    idleProps->GetKeyValue<Handle<TransitionMap>>(Symbol(kStyleIdleTransitionMapKey))) {
                transitionMap = *map;
            }
        }
    }
    if (ChoreInst::Create(loaded, agent->mpScene.Get(), kTablePriority, &remap, controller, false, false,
                          transitionMap, -1) == nullptr) {
        // The controller was already made a child of the lip-sync controller, so a failed instance
        // has to be detached again or it would remain there with nothing to play.
        controller->DetachFromParent(mpLipSyncController.Get());
        return nullptr;
    }
    mTableControllers[table] = controller;
    return controller;
}

// Two names make one key: values 12 and 34 give "12_34.chore". A 64-bit number has at most 20
// digits, so the longest text is 47 characters plus the terminator and fits the buffer.
String PhonemeAnimationData::MakeChoreName(const Symbol& animation, const Symbol& table) {
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 "_%" PRIu64 ".chore", animation.GetCRC(), table.GetCRC());
    return String(text);
}

// Does for a cached chore what a build does at its end: sets the controller's length and makes the
// sync values. When this line already has sync values, or there is no chore agent instance to hold
// them, the chore is handed back untouched.
Handle<Chore> PhonemeAnimationData::ReuseLipSyncChore(const Handle<Chore>& chore) {
    if (!mTimeSync.mSamples.IsEmpty() || !mContributionSync.mSamples.IsEmpty() ||
        mpChoreAgentInst == nullptr) {
        return chore;
    }
    Chore* loaded = chore.GetObject();
    // An empty handle makes CreateTableController give up, just as it does when a build finds no
    // phoneme keys.
    if (FindPhonemeValue(mhPhonemeAnimation) == nullptr || loaded == nullptr) {
        return Handle<Chore>();
    }
    if (mpLipSyncController) {
        mpLipSyncController->SetLength(loaded->mLength);
    }
    CreateSyncValues(mResourceStartTime, mResourceStartTime + loaded->mLength);
    return chore;
}

Handle<Chore> PhonemeAnimationData::BuildLipSyncChore(const Handle<PhonemeTable>& table,
                                                      Map<String, String>& remap) {
    PhonemeTable* phonemes = PhonemeDataTableLoads(table) ? table.GetObject() : nullptr;
    if (phonemes == nullptr) {
        return Handle<Chore>();
    }
    const String name =
        MakeChoreName(Symbol(mhPhonemeAnimation.GetNameValue()), Symbol(table.GetNameValue()));
    const ResourceAddress address = GeneratedChoreAddress(name);
    HandleBase cached = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* cachedInfo = cached.GetHandleObjectInfo();
    // The cache may answer with its shared null record, which does not count as an entry. A real
    // record whose object is not in memory does not end the search either: the chore is built anew
    // under the same address.
    const bool hasRecord = cachedInfo != nullptr && cachedInfo != HandleObjectCache::GetNullInfo();
    if (hasRecord && cachedInfo->GetObjectPointer() != nullptr) {
        return ReuseLipSyncChore(Handle<Chore>(cached));
    }
    AnimationValueInterfaceBase* phonemeValue = FindPhonemeValue(mhPhonemeAnimation);
    if (phonemeValue == nullptr) {
        return Handle<Chore>();
    }
    PhonemeTable::MetaLoadAndLockResources(phonemes, GetMetaClassDescription<PhonemeTable>(), nullptr,
                                           nullptr);

    // Sized from the keys the value really holds.
    const int32_t count = phonemeValue->GetKeyData(nullptr, nullptr, nullptr);
    std::vector<float> times(static_cast<size_t>(count));
    std::unique_ptr<PhonemeKey[]> keys(new PhonemeKey[static_cast<size_t>(count)]);
    // Keys are plain values: constructing over the defaults needs no destruction first.
    static_assert(std::is_trivially_destructible_v<PhonemeKey>);
    phonemeValue->GetKeyData(times.data(), nullptr, keys.get());
    auto chore = std::make_unique<Chore>();
    chore->mName = name;
    Map<String, ChoreAgent*> agents;
    // Starting from the voice window's end keeps the chore at least as long as the voice, even
    // when the last phoneme fades out earlier.
    float length = mVoiceEndTime;
    int32_t level = 0;
    float highest = 0.0f;
    // The "Default" mouth fades in at the first key's full-in time (from the line's start when
    // that key is "Default" itself) and out from the last spoken phoneme's. "Default" keys are
    // not spoken (the "Default" resource spans the line), so a line that ends on one takes the
    // last phoneme inside it; taking 0 there would end the default mouth 0.25 s into the line.
    float fullInFirst = 0.0f;
    float fullInLast = 0.0f;
    const Symbol defaultPhoneme("Default");
    for (int32_t j = 0; j < count; ++j) {
        const float t = times[static_cast<size_t>(j)];
        const PhonemeKey& key = keys[static_cast<size_t>(j)];
        if (key.mPhoneme == defaultPhoneme) {
            continue;
        }
        if (j == 0) {
            fullInFirst = t + key.mFadeInTime;
        }
        fullInLast = t + key.mFadeInTime;
        // Priority rises with each later key time, so a newer phoneme lies above the ones still
        // fading out. Spoken keys at 0, 0.1, 0.1 and 0.3 get levels 0, 1, 1 and 2: equal times
        // share a level, and a first key at 0 stays on level 0.
        if (t > highest) {
            ++level;
        }
        highest = std::max(highest, t);
        const PhonemeTable::PhonemeEntry* entry = phonemes->FindEntry(key.mPhoneme);
        if (entry == nullptr) {
            continue; // a phoneme the table lacks shows nothing
        }
        const int32_t before = chore->GetNumResources();
        const int32_t index =
            chore->AddResource(entry->mAnimation.GetName(), entry->mAnimation.GetObjectClass(),
                               kPhonemeResourceOptions, HandleBase());
        if (index < 0) {
            continue;
        }
        // An index equal to the count before the call means the resource was appended; a lower one
        // is a resource already in the chore, which agents may hold, so their lists must be
        // scanned.
        AddResourceAgents(*chore, entry->mAnimation, agents, remap, index, index == before);
        ChoreResource* resource = chore->GetResource(index);
        resource->mPriority = level;
        KeyframedValue<float>* curve = ContributionCurveOf(resource);
        if (curve == nullptr) {
            continue;
        }
        // The table entry, the key and the whole table each scale the weight, and the product is
        // capped at full contribution: 0.9 * 1.2 * 1.0 gives 1.0, while 0.5 * 0.8 * 1.0 gives 0.4.
        const float weight = std::min(
            entry->mContributionScalar * key.mTargetContribution * phonemes->mContributionScaler, 1.0f);
        float at = t + key.mFadeInTime;
        // A key at 1.0 with fade-in 0.1, a hold of 0.2 that passes the threshold, fade-out 0.15
        // and weight 0.8 gives 0 at 1.0, 0.8 at 1.1 and 1.3, and 0 at 1.45. A hold at or below the
        // threshold adds no second peak, and the fade-out begins right at the first. Only the
        // opening key is held to time 0 or later.
        curve->AddKey(std::max(t, 0.0f), 0.0f, eTangentFlat);
        curve->AddKey(at, weight, eTangentSmooth);
        if (key.mHoldTime - kHoldThreshold > 0.0f) {
            at += key.mHoldTime;
            curve->AddKey(at, weight, eTangentSmooth);
        }
        at += key.mFadeOutTime;
        curve->AddKey(at, 0.0f, eTangentFlat);
        length = std::max(length, at);
    }
    chore->SetLength(length);
    if (mpLipSyncController) {
        mpLipSyncController->SetLength(length);
    }

    // Comes after the loop because it needs the last phoneme's full-in time and the complete list
    // of agents. For full-in times of 0.1 and 2.0 the curve has keys at 0.1, 0.1 plus the fade-in
    // time, 2.0, and 2.0 plus the fade-out time. This last key does not count toward the chore's
    // length, which is already set.
    if (const PhonemeTable::PhonemeEntry* entry = phonemes->FindEntry(defaultPhoneme)) {
        const int32_t index = chore->AddResource(entry->mAnimation.GetName(),
                                                 entry->mAnimation.GetObjectClass(), 0, HandleBase());
        if (index >= 0) {
            ChoreResource* resource = chore->GetResource(index);
            resource->mPriority = 0;
            // The project can fix the moment the default mouth starts to fade in, whatever the
            // first phoneme's time is.
            if (LipSyncProjectSettings::OverrideDefaultFadeIn()) {
                fullInFirst = LipSyncProjectSettings::DefaultFadeInStart();
            }
            if (KeyframedValue<float>* curve = ContributionCurveOf(resource)) {
                curve->AddKey(fullInFirst, LipSyncProjectSettings::DefaultStartContribution(), eTangentFlat);
                curve->AddKey(fullInFirst + LipSyncProjectSettings::DefaultFadeInTime(),
                              LipSyncProjectSettings::DefaultTalkContribution(), eTangentFlat);
                curve->AddKey(fullInLast, LipSyncProjectSettings::DefaultLastPhonemeContribution(),
                              eTangentFlat);
                curve->AddKey(fullInLast + LipSyncProjectSettings::DefaultFadeOutTime(),
                              LipSyncProjectSettings::DefaultEndContribution(), eTangentFlat);
            }
            for (auto& [agentName, choreAgent] : agents) {
                if (choreAgent != nullptr) {
                    // One chore agent can be listed twice in agents, under the speaker's name and
                    // under "default". The scanning AddResource is used for that reason, not
                    // AddFreshResource.
                    choreAgent->AddResource(index);
                }
            }
        }
    }
    CreateSyncValues(mResourceStartTime, mResourceStartTime + length);

    HandleBase added =
        HandleObjectCache::AddCachedObject(address, chore.get(), GetMetaClassDescription<Chore>());
    HandleObjectInfo* info = added.GetHandleObjectInfo();
    // The chore counts as cached only if the record holds this very object. Otherwise the
    // unique_ptr still owns it and deletes it on return, and the caller gets an empty handle.
    if (info == nullptr || info == HandleObjectCache::GetNullInfo() ||
        info->GetObjectPointer() != chore.get()) {
        return Handle<Chore>();
    }
    chore.release(); // the cache record owns it now
    return Handle<Chore>(added);
}

// Gives the resource to the agents that play it. An entry that is a chore names its own agents,
// and each is matched or added by name; a plain animation goes to the speaking agent alone. The
// agents map lasts for the whole build, so each name is added to the chore once.
void PhonemeAnimationData::AddResourceAgents(Chore& chore, const AnimOrChore& entry,
                                             Map<String, ChoreAgent*>& agents, Map<String, String>& remap,
                                             int32_t resourceIndex, bool fresh) {
    // A resource this build just added is new to every agent: adding it skips the scan of the
    // agent's list, which would make the build quadratic in the line's keys.
    auto addTo = [resourceIndex, fresh](ChoreAgent* agent) {
        if (fresh) {
            agent->AddFreshResource(resourceIndex);
        } else {
            agent->AddResource(resourceIndex);
        }
    };
    for (int32_t index = 0; index < chore.GetNumAgents(); ++index) {
        ChoreAgent* present = chore.GetAgent(index);
        // Looking up a name creates an empty slot when there is none; a slot that is already
        // filled keeps its agent.
        ChoreAgent*& slot = agents[present->GetAgentName()];
        if (slot == nullptr) {
            slot = present;
        }
    }
    Chore* source = entry.mhChore.IsEmpty() ? nullptr : entry.mhChore.GetObject();
    if (source != nullptr) {
        for (int32_t index = 0; index < source->GetNumAgents(); ++index) {
            const String& agentName = source->GetAgent(index)->GetAgentName();
            ChoreAgent*& slot = agents[agentName];
            if (slot == nullptr) {
                slot = chore.GetAgent(chore.AddAgent(agentName));
            }
            if (slot != nullptr) {
                addTo(slot);
            }
        }
        return;
    }
    Agent* agent = mpAgent.Get();
    const String agentName = agent != nullptr ? agent->mName : String();
    ChoreAgent*& slot = agents[agentName];
    if (slot == nullptr) {
        // The agent is stored in the chore as "default" but in the map under the speaker's name.
        // The chore thus stays free of any one speaker, and remap supplies the real name when an
        // instance is created.
        slot = chore.GetAgent(chore.AddAgent(String("default")));
        remap[String("default")] = agentName;
    }
    if (slot != nullptr) {
        addTo(slot);
    }
}

void PhonemeAnimationData::CreateSyncValues(float start, float end) {
    // Samples in either curve mean the line has its sync values, so tables created later share
    // them and do not add a second set.
    if (!mTimeSync.mSamples.IsEmpty() || !mContributionSync.mSamples.IsEmpty() ||
        mpChoreAgentInst == nullptr || !mpLipSyncController) {
        return;
    }
    // Both curves are in the owning chore's time. For a resource starting at 2.0 and a chore 3.0
    // long, time sync goes from 0 at 2.0 to 1 at 5.0, the span of the generated chore.
    // Contribution is stepped: 0 at 2.0, 1 from kWindowInset later, and 0 again at 5.0.
    mTimeSync.AddKey(start, 0.0f, eTangentKnot);
    mTimeSync.AddKey(end, 1.0f, eTangentKnot);
    mContributionSync.AddKey(start, 0.0f, eTangentStepped);
    mContributionSync.AddKey(start + kWindowInset, 1.0f, eTangentStepped);
    mContributionSync.AddKey(end - kWindowInset, 1.0f, eTangentStepped);
    mContributionSync.AddKey(end, 0.0f, eTangentStepped);
    // The agent instance is given pointers to members of this object, so Reset has to remove these
    // values before the links to the instance and the controller are dropped.
    mpChoreAgentInst->AddSyncValue(ChoreAgentInst::eSync_Time, mpLipSyncController.Get(),
                                   static_cast<AnimatedValueInterface<float>*>(&mTimeSync));
    mpChoreAgentInst->AddSyncValue(ChoreAgentInst::eSync_Contribution, mpLipSyncController.Get(),
                                   static_cast<AnimatedValueInterface<float>*>(&mContributionSync));
}

// --- The end of the line ---

void PhonemeAnimationData::OnLipSyncControllerDone(PlaybackController*) {
    Reset();
}

void PhonemeAnimationData::Reset() {
    MetaClassDescription* choreInstType = GetMetaClassDescription<ChoreInst>();
    for (auto& [table, controller] : mTableControllers) {
        if (!controller) {
            continue;
        }
        // Our callbacks go first, so that nothing set off by deleting the chore instance can call
        // back into this object. The instance is taken off the controller before it is deleted, so
        // the controller no longer refers to it.
        DropFadeDelegates(controller.Get());
        if (void* inst = controller->TakeObjData(choreInstType, Symbol())) {
            MetaClassDescription::Delete(choreInstType, inst);
        }
    }
    mTableControllers.clear();
    // Empty curves also let CreateSyncValues work again, as it takes any samples to mean that the
    // values are in place.
    mContributionSync.mSamples.Truncate(0);
    mTimeSync.mSamples.Truncate(0);
    // The removals need both the agent instance and the lip-sync controller, so they come before
    // the pointers are cleared. A second Reset finds an empty map and null pointers and changes
    // nothing more.
    if (mpChoreAgentInst != nullptr && mpLipSyncController) {
        mpChoreAgentInst->RemoveSyncValues(ChoreAgentInst::eSync_Time, mpLipSyncController.Get());
        mpChoreAgentInst->RemoveSyncValues(ChoreAgentInst::eSync_Contribution, mpLipSyncController.Get());
    }
    if (mpLipSyncController) {
        mpLipSyncController->mDoneCallbacks.RemoveCallback(
            *MakeMethodDelegate(this, &PhonemeAnimationData::OnLipSyncControllerDone));
        mpLipSyncController = nullptr;
    }
    mpResourceController = nullptr;
    mpChoreController = nullptr;
    mpChoreAgentInst = nullptr;
}

void PhonemeAnimationData::DescribeMeta(MetaClassBuilder<PhonemeAnimationData>& meta) {
    meta.DefaultObjectFunctions();
}

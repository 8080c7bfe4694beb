/*
 * Turns the movement of an agent's foot nodes into footstep sounds. SetAgent binds the key setters
 * to the agent's property set and runs them, which fills the banks, heights, monitors and bus.
 * From then on Update tests the monitors each frame, and a step goes through PlayFootstep to
 * PlayFromBank, which picks a bank, a material list and the next loadable sound, then plays it.
 * The setters that replace sounds also go through SetPreload, whose record of announced sounds the
 * destructor uses to cancel them. Playing changes the banks' round-robin indexes, so they are
 * handled by reference.
 */
#include "GameEngine/Sound/Footsteps/FootSteps.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundSource.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySetCache.h"

// SetAgent and BuildDefaults share these constants, so the defaults written to the module file are
// found again by the callbacks. Changing a value would leave the entries of files already saved
// under a key that nothing here reads.
const Symbol FootSteps::kFootNodesKey(0xED90181F61284D2Full);
const Symbol FootSteps::kDefaultSoundsKey(0xC4A82F085B98F554ull);
const Symbol FootSteps::kDefaultMaterialSoundsKey(0xEEB02E07E59360FAull);
const Symbol FootSteps::kVolumeKey(0x31C5146FA2639975ull);
const Symbol FootSteps::kFootDownHeightKey(0xEB7167E8F0F7DB04ull);
const Symbol FootSteps::kFootUpHeightKey(0xCB805DEBB746366Eull);
const Symbol FootSteps::kForwardWalkGateKey(0x833A07DD404A3860ull);
const Symbol FootSteps::kPreloadSoundsKey(0x5C357343848A5097ull);
const Symbol FootSteps::kBusKey(0x74F547075F393CA1ull);
const Symbol FootSteps::kBankKey(0x97BCF9F5EEC321DAull);
const Symbol FootSteps::kBanksKey(0xF9DCA16C9AA25644ull);

namespace {

// The sound's name and location for the preload notices; false for a sound that cannot load.
bool SoundDataOf(const Handle<SoundData>& handle, SoundData*& data) {
    // The load happens on demand here, so announcing a large set of banks can load many sound
    // descriptions in one call.
    if (handle.IsEmpty() || !handle.EnsureLoaded()) {
        return false;
    }
    data = static_cast<SoundData*>(handle.GetObject());
    // SetPreload reads the location's name without a further test, so a sound without a location
    // has to be refused here.
    return data != nullptr && data->GetLocation();
}

} // namespace

void FootSteps::FootStepMonitor::DescribeMeta(MetaClassBuilder<FootStepMonitor>& meta) {
    meta.DefaultObjectFunctions();
}

void FootSteps::FootstepBank::SetMaterialLists(const MaterialLists& lists) {
    mMaterialFootsteps = lists;
    // Clearing first drops the indexes of materials that the new lists no longer have.
    // PlayFromBank treats a material without an index like one without sounds, so the two maps
    // must keep the same keys.
    mNextMaterialSound.clear();
    for (const auto& entry : mMaterialFootsteps) {
        mNextMaterialSound[entry.first] = 0;
    }
}

void FootSteps::FootstepBank::DescribeMeta(MetaClassBuilder<FootstepBank>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&FootstepBank::mSounds>("mSounds")
        .Member<&FootstepBank::mMaterialFootsteps>("mMaterialFootsteps");
}

// The preload flag is copied but the announcements are not. A copy whose flag is already true
// therefore announces nothing on its first footstep; it does so when SetPreload(true) next runs on
// it, for instance through a setter that replaces its sounds.
FootSteps::FootSteps(const FootSteps& other)
    : Periodic(other), mpAgent(other.mpAgent), mbForwardWalkGate(other.mbForwardWalkGate),
      mbPreloadSounds(other.mbPreloadSounds), mbPreloaded(other.mbPreloaded), mBus(other.mBus),
      mVolume(other.mVolume), mFootDownHeight(other.mFootDownHeight), mFootUpHeight(other.mFootUpHeight),
      mFootNodeNames(other.mFootNodeNames), mDefaultBank(other.mDefaultBank), mBankName(other.mBankName),
      mBanks(other.mBanks), mMonitors(other.mMonitors), mAgentAlive(other.mAgentAlive) {
    // The original's announcements stay the original's: this copy withdraws nothing.
}

FootSteps::~FootSteps() {
    // Must come before mAgentAlive is cleared, because GetAgent reads that pointer and would
    // return null for an agent that is still alive.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(GetAgent(), this);
    if (SoundSystem* system = SoundSystem::Get()) {
        for (const AnnouncedSound& sound : mAnnounced) {
            system->CancelPreload(sound.mName, sound.mLocation);
        }
    }
    mAnnounced.clear();
    mMonitors.Release();
    mpAgent = nullptr;
    mAgentAlive = nullptr;
}

void FootSteps::SetAgent(Agent* agent) {
    // Unbinds from the previous agent while GetAgent still returns it; after the two assignments
    // below, that agent could no longer be reached from here.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(GetAgent(), this);
    mpAgent = agent;
    mAgentAlive = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kDefaultSoundsKey, MakeMethodDelegate(this, &FootSteps::OnDefaultSounds));
    props->AddKeyCallback(kDefaultMaterialSoundsKey,
                          MakeMethodDelegate(this, &FootSteps::OnDefaultMaterialSounds));
    props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &FootSteps::OnVolume));
    props->AddKeyCallback(kFootDownHeightKey, MakeMethodDelegate(this, &FootSteps::OnFootDownHeight));
    props->AddKeyCallback(kFootUpHeightKey, MakeMethodDelegate(this, &FootSteps::OnFootUpHeight));
    props->AddKeyCallback(kForwardWalkGateKey, MakeMethodDelegate(this, &FootSteps::OnForwardWalkGate));
    props->AddKeyCallback(kPreloadSoundsKey, MakeMethodDelegate(this, &FootSteps::OnPreloadSounds));
    props->AddKeyCallback(kFootNodesKey, MakeMethodDelegate(this, &FootSteps::OnFootNodes));
    props->AddKeyCallback(kBusKey, MakeMethodDelegate(this, &FootSteps::OnBus));
    props->AddKeyCallback(kBankKey, MakeMethodDelegate(this, &FootSteps::OnBank));
    props->AddKeyCallback(kBanksKey, MakeMethodDelegate(this, &FootSteps::OnBanks));
    // Runs last, when the setters are bound. They may run in any order: new monitors copy the
    // current heights and the height setters update existing monitors, while the sound setters and
    // the preload setter each announce whatever is known by then.
    props->CallAllCallbacks(this);
}

void FootSteps::OnFootNodes(const DCArray<String>& names) {
    // The old monitors go even when there is no agent, so none keeps a node from an earlier list
    // of names; Update then returns early.
    mMonitors.Release();
    mFootNodeNames = names;
    Agent* agent = GetAgent();
    if (agent == nullptr) {
        return;
    }
    for (const String& name : mFootNodeNames) {
        Ptr<Node> node = agent->FindNode(Symbol(name));
        if (!node) {
            continue;
        }
        FootStepMonitor monitor;
        monitor.mpNode = node;
        monitor.mFootDownHeight = mFootDownHeight;
        monitor.mFootUpHeight = mFootUpHeight;
        // A new record's default is up. Starting as down keeps a foot that is resting when the
        // names are set from being recorded as raised.
        monitor.mbDown = true;
        // Without a root node there is no agent space to measure in, so the position stays zero.
        // TestMonitor makes the same check before measuring.
        if (agent->mpNode) {
            monitor.mLastLocalPosition = FootstepGround::GetFootLocalPosition(agent, node.Get());
        }
        mMonitors.Push(monitor);
    }
}

void FootSteps::OnDefaultSounds(const SoundList& sounds) {
    mDefaultBank.mSounds = sounds;
    // Passing the current flag back keeps the setting. If it is true the new sounds are announced;
    // if false nothing is. Sounds dropped from the list stay announced until the destructor runs.
    SetPreload(mbPreloadSounds);
}

void FootSteps::OnDefaultMaterialSounds(const MaterialLists& lists) {
    mDefaultBank.SetMaterialLists(lists);
    SetPreload(mbPreloadSounds);
}

void FootSteps::OnFootDownHeight(float height) {
    mFootDownHeight = height;
    for (FootStepMonitor& monitor : mMonitors) {
        monitor.mFootDownHeight = height;
    }
}

void FootSteps::OnFootUpHeight(float height) {
    mFootUpHeight = height;
    for (FootStepMonitor& monitor : mMonitors) {
        monitor.mFootUpHeight = height;
    }
}

void FootSteps::OnBanks(const BankMap& banks) {
    // Each bank is made anew: its indexes start at the first sound.
    mBanks.clear();
    for (const auto& entry : banks) {
        FootstepBank& bank = mBanks[entry.first];
        bank.mSounds = entry.second.mSounds;
        bank.SetMaterialLists(entry.second.mMaterialFootsteps);
    }
    SetPreload(mbPreloadSounds);
}

void FootSteps::SetPreload(bool preload) {
    mbPreloadSounds = preload;
    // Turning the flag off withdraws nothing. It also does not last: the next footstep that finds
    // a list with sounds turns it on again in PlayFromBank.
    if (!preload) {
        return;
    }
    if (SoundSystem* system = SoundSystem::Get()) {
        ForEachSound([this, system](const Handle<SoundData>& handle) {
            SoundData* data = nullptr;
            if (!SoundDataOf(handle, data)) {
                return;
            }
            const AnnouncedSound sound{*handle.GetObjectName(), data->GetLocation()->GetName()};
            // Name and location are compared together, so a sound listed in several banks or
            // materials is announced once, while equal names in two locations count as two sounds.
            for (const AnnouncedSound& announced : mAnnounced) {
                if (announced.mName == sound.mName && announced.mLocation == sound.mLocation) {
                    return;
                }
            }
            system->NotifyPreloadAt(sound.mName, sound.mLocation, 0.0f, -1.0f, -1, false);
            mAnnounced.push_back(sound);
        });
    }
    mbPreloaded = true;
}

void FootSteps::ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) {
    auto visitBank = [&visit](const FootstepBank& bank) {
        for (const Handle<SoundData>& sound : bank.mSounds) {
            visit(sound);
        }
        for (const auto& list : bank.mMaterialFootsteps) {
            for (const Handle<SoundData>& sound : list.second) {
                visit(sound);
            }
        }
    };
    visitBank(mDefaultBank);
    for (const auto& entry : mBanks) {
        visitBank(entry.second);
    }
}

void FootSteps::Update() {
    // A copy whose agent is gone has nothing to watch: its nodes' agent pointers may dangle.
    if (mMonitors.IsEmpty() || GetAgent() == nullptr) {
        return;
    }
    bool stepped = false;
    for (FootStepMonitor& monitor : mMonitors) {
        // The test stands on the left of the "or" so that it runs for each monitor. With the
        // operands swapped, the first step would stop later feet from being tested in that frame.
        stepped = TestMonitor(monitor) || stepped;
    }
    if (stepped) {
        PlayFootstep();
    }
}

bool FootSteps::TestMonitor(FootStepMonitor& monitor) {
    Node* node = monitor.mpNode.Get();
    Agent* agent = node != nullptr ? node->GetAgent() : nullptr;
    if (agent == nullptr || !agent->mpNode) {
        return false;
    }
    // This early return and those around it leave the monitor untouched, so its state and last
    // position are those of the last completed test.
    if (FootstepGround::GetSceneFrameTime(agent) < FootstepGround::kMinSceneTime) {
        return false;
    }
    if (mbForwardWalkGate && !FootstepGround::MayStep(agent)) {
        return false;
    }
    const Vector3 local = FootstepGround::GetFootLocalPosition(agent, node);
    const bool step = FootstepGround::StepHysteresis(monitor.mbDown, local.y, monitor.mFootDownHeight,
                                                     monitor.mFootUpHeight);
    monitor.mLastLocalPosition = local;
    return step;
}

void FootSteps::PlayFootstep() {
    Agent* agent = GetAgent();
    if (agent == nullptr) {
        return; // the footstep of an agent that is gone
    }
    PlayFromBank(mBankName, FootstepGround::GetGroundMaterial(agent));
}

// Returns a reference because the caller advances the bank's indexes; a copy would start at the
// same sound on each footstep.
FootSteps::FootstepBank& FootSteps::ResolveBank(const Symbol& bankName) {
    if (!bankName.IsEmpty()) {
        auto found = mBanks.find(bankName);
        if (found != mBanks.end()) {
            return found->second;
        }
    }
    return mDefaultBank;
}

void FootSteps::PlayFromBank(const Symbol& bankName, int32_t material) {
    FootstepBank& bank = ResolveBank(bankName);
    SoundList* list = &bank.mSounds;
    int32_t* next = &bank.mNextSound;
    if (material == FootstepGround::kDefaultMaterial) {
        // The list must not be empty below: the loop makes one try even for a count of 0 and would
        // read element 0. The other branch rules out an empty list as well.
        if (list->IsEmpty()) {
            return;
        }
    } else {
        SoundFootstepsEnumMaterial key;
        key.mVal = material;
        auto lists = bank.mMaterialFootsteps.find(key);
        auto index = bank.mNextMaterialSound.find(key);
        if (lists == bank.mMaterialFootsteps.end() || lists->second.IsEmpty() ||
            index == bank.mNextMaterialSound.end()) {
            // The second call takes the default-material branch, which never falls back again, so
            // the recursion ends after one level.
            PlayFromBank(mBankName, FootstepGround::kDefaultMaterial);
            return;
        }
        list = &lists->second;
        next = &index->second;
    }
    // Comes after the checks for empty lists, so a footstep that finds no sounds does not start
    // preloading.
    if (!mbPreloadSounds) {
        // The first footstep makes every bank's sounds preload.
        SetPreload(true);
    }

    // Round robin: up to count + 1 tries, each moving the list's index on past the sound taken.
    const int32_t count = list->GetSize();
    const Handle<SoundData>* chosen = nullptr;
    // With 3 sounds and an index of 2, sound 2 is tried and the index becomes 3, which the next
    // try wraps to 0. If sound 2 fails, 0, 1 and then 2 again follow. The range check also covers
    // an index left over from a longer list, since replacing mSounds in the default bank keeps its
    // index.
    for (int32_t attempt = 0; attempt <= count && chosen == nullptr; ++attempt) {
        int32_t index = *next;
        if (index < 0 || index >= count) {
            index = 0;
        }
        *next = index + 1;
        const Handle<SoundData>& sound = (*list)[index];
        if (!sound.IsEmpty() && sound.EnsureLoaded()) {
            chosen = &sound;
        }
    }
    if (chosen == nullptr) {
        // Reached when no sound of the list could be loaded. A material then gets one more chance
        // with mSounds; for the default material the step stays silent.
        if (material != FootstepGround::kDefaultMaterial) {
            PlayFromBank(mBankName, FootstepGround::kDefaultMaterial);
        }
        return;
    }

    SoundSystem* system = SoundSystem::Get();
    Agent* agent = GetAgent();
    if (system == nullptr) {
        return;
    }
    SoundSource source;
    source.SetHandle(*chosen);
    PlaybackControllerPlayTarget target;
    target.mpScene = agent != nullptr ? agent->mpScene : Ptr<Scene>();
    target.mBus = mBus;
    target.mContribution = mVolume;
    target.mbStartNow = true;
    const SoundPlayResult result = system->Play(source, target);
    if (result.mpController) {
        result.mpController->mFlags |= PlaybackController::eFlag_Drift;
    }
}

void FootSteps::DescribeMeta(MetaClassBuilder<FootSteps>& meta) {
    // The counted pointer is one agent pointer, described as such.
    meta.DefaultObjectFunctions().MemberAs<Agent*, &FootSteps::mpAgent>("mpAgent");
}

void FootStepsModule::BuildDefaults(PropertySet& set) {
    // The value types match the parameters of the setters bound in SetAgent, so a changed type has
    // to be changed in both places.
    set.SetKeyValue(FootSteps::kFootNodesKey, DCArray<String>());
    set.SetKeyValue(FootSteps::kDefaultSoundsKey, FootSteps::SoundList());
    set.SetKeyValue(FootSteps::kDefaultMaterialSoundsKey, FootSteps::MaterialLists());
    // Replaces the member's initial 0.5 once OnVolume runs with this key's value.
    set.SetKeyValue(FootSteps::kVolumeKey, 0.9f);
    set.SetKeyValue(FootSteps::kFootDownHeightKey, 0.05f);
    set.SetKeyValue(FootSteps::kFootUpHeightKey, 0.075f);
    set.SetKeyValue(FootSteps::kForwardWalkGateKey, true);
    set.SetKeyValue(FootSteps::kPreloadSoundsKey, false);
    set.SetKeyValue(FootSteps::kBusKey, Symbol());
    set.SetKeyValue(FootSteps::kBankKey, Symbol());
    set.SetKeyValue(FootSteps::kBanksKey, FootSteps::BankMap());
}

bool FootStepsModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(FootSteps::kModuleFileName), defaults);
}

void FootStepsModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<FootSteps>(agent, moduleFile);
}

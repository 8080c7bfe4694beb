/*
 * Keeps a speaking agent's voice events and event banks in step with its property set. SetAgent
 * gives back what an earlier agent held, binds the new one, registers a callback per key and runs
 * them; from then on OnBanks turns each new set into loads and unloads at the sound system. Banks
 * are held under the agent's name, so every unload must happen while mpAgent still points at the
 * agent they were loaded for.
 */
#include "GameEngine/Sound/Modules/VoiceSpeaker.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySetCache.h"

// The same keys the voice path reads (SoundEventData::kSpeakerDialogEventKey and its alternate).
const Symbol VoiceSpeaker::kVoiceEventKey(0x411CE4475A2E6970ull);
const Symbol VoiceSpeaker::kAlternateVoiceEventKey(0xD52DDACB4E5A16F5ull);
const Symbol VoiceSpeaker::kBanksKey(0x58847C4C01DB5A87ull);

// mbHoldsBanks is left out of the list and keeps its false initialiser. Copying it would let two
// objects unload banks that were loaded once.
VoiceSpeaker::VoiceSpeaker(const VoiceSpeaker& other)
    : mpAgent(other.mpAgent), mVoiceEvent(other.mVoiceEvent),
      mAlternateVoiceEvent(other.mAlternateVoiceEvent), mBanks(other.mBanks) {}

VoiceSpeaker::~VoiceSpeaker() {
    // Needs both mpAgent and mBanks, so it precedes the reset of the pointer.
    UnloadHeldBanks();
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = nullptr;
}

void VoiceSpeaker::UnloadHeldBanks() {
    SoundSystem* sound = SoundSystem::Get();
    if (mbHoldsBanks && mpAgent != nullptr && sound != nullptr) {
        for (const FileName<SoundEventBankDummy>& bank : mBanks) {
            sound->UnloadBankWaveMap(mpAgent->mNameSymbol, bank.mFileName);
        }
    }
    // Emptied even when nothing was unloaded. After a rebind OnBanks compares with an empty set,
    // so all banks of the new agent count as joined and get loaded.
    mBanks.clear();
}

void VoiceSpeaker::SetAgent(Agent* agent) {
    // Banks held for a previous agent are given back under that agent's name.
    UnloadHeldBanks();
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    // The banks are held for this agent from the first banks callback on.
    mbHoldsBanks = true;
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        props->AddKeyCallback(kVoiceEventKey, MakeMethodDelegate(this, &VoiceSpeaker::OnVoiceEvent));
        props->AddKeyCallback(kAlternateVoiceEventKey,
                              MakeMethodDelegate(this, &VoiceSpeaker::OnAlternateVoiceEvent));
        props->AddKeyCallback(kBanksKey, MakeMethodDelegate(this, &VoiceSpeaker::OnBanks));
        // Runs last because OnBanks loads only when mpAgent and mbHoldsBanks are already set;
        // earlier it would merely record the set.
        props->CallAllCallbacks(this);
    }
}

void VoiceSpeaker::OnVoiceEvent(const SoundEventName<2>& event) {
    mVoiceEvent.mEventGuid = event.mEventGuid;
    mVoiceEvent.mEventDisplayName = event.mEventDisplayName;
}

void VoiceSpeaker::OnAlternateVoiceEvent(const SoundEventName<2>& event) {
    mAlternateVoiceEvent.mEventGuid = event.mEventGuid;
    mAlternateVoiceEvent.mEventDisplayName = event.mEventDisplayName;
}

void VoiceSpeaker::OnBanks(const BankSet& banks) {
    SoundSystem* sound = SoundSystem::Get();
    if (mbHoldsBanks && mpAgent != nullptr && sound != nullptr) {
        const Symbol owner = mpAgent->mNameSymbol;
        // Both sets iterate in name order.
        for (const FileName<SoundEventBankDummy>& bank : mBanks) {
            // With {A, B} held and {B, C} arriving, A is unloaded here and C loaded below, while B
            // is left alone and keeps its wave map.
            if (!banks.contains(bank)) {
                sound->UnloadBankWaveMap(owner, bank.mFileName);
            }
        }
        for (const FileName<SoundEventBankDummy>& bank : banks) {
            if (!mBanks.contains(bank)) {
                sound->LoadBankWaveMap(owner, bank.mFileName);
            }
        }
    }
    // A caller may pass the reference from GetBanks; both loops then find no difference and the
    // self-assignment is skipped.
    if (&banks != &mBanks) {
        mBanks = banks;
    }
}

void VoiceSpeaker::DescribeMeta(MetaClassBuilder<VoiceSpeaker>& meta) {
    meta.DefaultObjectFunctions().Member<&VoiceSpeaker::mpAgent>("mpAgent");
}

void VoiceSpeakerModule::BuildDefaults(PropertySet& set) {
    // Each default has the type its callback takes, so a new key needs an entry here and a
    // registration in SetAgent.
    set.SetKeyValue(VoiceSpeaker::kVoiceEventKey, SoundEventName<2>());
    set.SetKeyValue(VoiceSpeaker::kAlternateVoiceEventKey, SoundEventName<2>());
    set.SetKeyValue(VoiceSpeaker::kBanksKey, VoiceSpeaker::BankSet());
}

bool VoiceSpeakerModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(VoiceSpeaker::kModuleFileName),
                                                    defaults);
}

void VoiceSpeakerModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<VoiceSpeaker>(agent, moduleFile);
}

// VoiceSpeaker: the voice-speaker agent module ("module_voicespeaker.prop"). An agent that
// speaks names its voice event, an alternate voice event that lines may ask for, and the event
// banks its lines need. The voice path reads the two events from the agent's property set; this
// object keeps the banks loaded, with their wave maps, for as long as the agent names them.
//
// Invariant: while bound to an agent that holds its bank references, every bank of the set is
// held for the owner "the agent's name" (SoundSystem::LoadBankWaveMap) and no other bank is held
// by this object; other owners of the same bank share it. A copy keeps the values but holds no
// bank references, so destroying it unloads nothing.
//
// The keys have no text: they are known by their Symbol values only.
// Lifetime: the agent's node owns the object; the agent outlives it. Threads: main thread.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/SoundEventName.h"
#include "Meta/Types/SceneResourceDescriptions.h"
#include "Sound/SoundEventBankDummy.h"

class Agent;
class ResourceConcreteLocation;

class VoiceSpeaker {
public:
    using BankSet = Set<FileName<SoundEventBankDummy>>;

    static const Symbol kVoiceEventKey;          // SoundEventName<2>, empty
    static const Symbol kAlternateVoiceEventKey; // SoundEventName<2>, empty
    static const Symbol kBanksKey;               // Set<FileName<SoundEventBankDummy>>, empty
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleVoiceSpeaker);

    VoiceSpeaker() = default;
    // Copies the values; the copy holds no banks and no callbacks.
    VoiceSpeaker(const VoiceSpeaker& other);
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;
    // Unloads every bank it holds and unbinds from the agent's property set.
    ~VoiceSpeaker();

    // Binds to agent: registers one callback per key and runs them once (which loads the banks).
    void SetAgent(Agent* agent);

    void OnVoiceEvent(const SoundEventName<2>& event);
    void OnAlternateVoiceEvent(const SoundEventName<2>& event);
    // Unloads the banks that left the set and loads those that joined it (each in name order),
    // then keeps a copy of the set.
    void OnBanks(const BankSet& banks);

    const SoundEventName<2>& GetVoiceEvent() const { return mVoiceEvent; }
    const SoundEventName<2>& GetAlternateVoiceEvent() const { return mAlternateVoiceEvent; }
    const BankSet& GetBanks() const { return mBanks; }

    static void DescribeMeta(MetaClassBuilder<VoiceSpeaker>& meta);

    // The only reflected member.
    Agent* mpAgent = nullptr;

private:
    // Unloads the banks held for the bound agent and empties the set.
    void UnloadHeldBanks();

    SoundEventName<2> mVoiceEvent;
    SoundEventName<2> mAlternateVoiceEvent;
    BankSet mBanks;
    // The banks of mBanks are held for the agent (false for a copy).
    bool mbHoldsBanks = false;
};
ENGINE_TYPE_NAME(VoiceSpeaker);

struct VoiceSpeakerModule {
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

// FootSteps: the sound-file footstep module. An agent whose property set inherits
// "module_footsteps.prop" gets one; it watches the agent's foot nodes and, in a frame in which
// any foot comes down, plays one sound file chosen by the ground material under the agent from
// the current bank. Selection is round robin per list, not random: successive steps on one list
// play its sounds in order and wrap; a sound that cannot be loaded is skipped.
//
// Banks: the default bank (the "default sounds" and "default material sounds" keys) and named
// banks (the "banks" key); the "bank" key names the current one. A missing named bank is the
// default bank, a material without sounds falls back to material 1 (the bank's mSounds).
//
// Invariants: one monitor per foot name that named a node when the names were last set; every
// material list of a bank has an index entry (0 when the lists were set); once preloaded (the
// first true "preload sounds" value or the first footstep) the object stays so. Each sound is
// announced for preloading at most once per object (mAnnounced lists them), and exactly those
// announcements are withdrawn when the object goes: the audio thread's loader counts one
// reference per retained sound, so a second withdrawal would take a reference someone else holds.
//
// Lifetime: object data of the agent's root node, which deletes it; a Periodic, updated once per
// frame by the game loop. The destructor removes its key callbacks from the agent's property set.
// A copy (the class description's copy operation, e.g. a script's value copy) is a new Periodic
// with the same fields; it has no key callbacks and announced nothing, so it withdraws nothing,
// and it may outlive the agent: the agent is also held weakly, and once it is gone the object
// neither steps nor plays and its destructor leaves the agent alone.
// Threads: main thread only (key callbacks, the update, sound requests, loading on demand).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/SoundDescriptions.h"

#include <cstdint>
#include <functional>
#include <vector>

class Agent;
class ResourceConcreteLocation;

class FootSteps : public Periodic {
public:
    using SoundList = DCArray<Handle<SoundData>>;
    using MaterialLists = Map<SoundFootstepsEnumMaterial, SoundList, std::less<SoundFootstepsEnumMaterial>>;
    using MaterialIndexes = Map<SoundFootstepsEnumMaterial, int32_t, std::less<SoundFootstepsEnumMaterial>>;

    // One watched foot. A new record is all zero (no node, heights 0, up, zero position); the
    // module fills it from its own heights. Copies share the node (its count raised).
    struct FootStepMonitor {
        Ptr<Node> mpNode;
        float mFootDownHeight = 0.0f;
        float mFootUpHeight = 0.0f;
        bool mbDown = false;
        // The foot's position in the agent's space at the last test.
        Vector3 mLastLocalPosition;

        static void DescribeMeta(MetaClassBuilder<FootStepMonitor>& meta);
    };

    // Sound files by material: mSounds for material 1 and any material without a list of its
    // own. The two indexes (next of mSounds, next per material) are run-time state, not stored.
    struct FootstepBank {
        SoundList mSounds;
        MaterialLists mMaterialFootsteps;
        int32_t mNextSound = 0;
        MaterialIndexes mNextMaterialSound;

        // Copies lists into mMaterialFootsteps and starts every material at its first sound;
        // the index into mSounds is kept.
        void SetMaterialLists(const MaterialLists& lists);
        static void DescribeMeta(MetaClassBuilder<FootstepBank>& meta);
    };
    using BankMap = Map<Symbol, FootstepBank>;

    // Keys of "module_footsteps.prop" (known by their values only).
    static const Symbol kFootNodesKey;             // DCArray<String>
    static const Symbol kDefaultSoundsKey;         // DCArray<Handle<SoundData>>
    static const Symbol kDefaultMaterialSoundsKey; // MaterialLists
    static const Symbol kVolumeKey;                // float, 0.9
    static const Symbol kFootDownHeightKey;        // float, 0.05
    static const Symbol kFootUpHeightKey;          // float, 0.075
    static const Symbol kForwardWalkGateKey;       // bool, true
    static const Symbol kPreloadSoundsKey;         // bool, false
    static const Symbol kBusKey;                   // Symbol
    static const Symbol kBankKey;                  // Symbol
    static const Symbol kBanksKey;                 // BankMap
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleFootsteps);

    FootSteps() = default;
    // A new member of the periodic list with copies of every field (monitors included); no key
    // callbacks are bound to the copy and it holds none of the original's preloads.
    FootSteps(const FootSteps& other);
    FootSteps& operator=(const FootSteps&) = delete;
    // Removes the key callbacks (while the agent lives), withdraws the preloads this object
    // announced. Loads nothing.
    ~FootSteps() override;

    // Binds to agent: one callback per key on its property set, then runs them all.
    void SetAgent(Agent* agent);
    // The agent, or null once it is gone.
    Agent* GetAgent() const { return mAgentAlive.Get(); }

    // The step test of every monitor; one footstep when any foot came down.
    void Update() override;
    // The material under the agent, then PlayFromBank with the current bank; nothing once the
    // agent is gone.
    void PlayFootstep();
    // Chooses and plays one sound of the named bank for material (see the header).
    void PlayFromBank(const Symbol& bankName, int32_t material);
    // Stores the value; true announces every sound of every bank for preloading (each sound
    // once: what this object announced before is not announced again).
    void SetPreload(bool preload);

    // Key setters.
    void OnFootNodes(const DCArray<String>& names);
    void OnDefaultSounds(const SoundList& sounds);
    void OnDefaultMaterialSounds(const MaterialLists& lists);
    void OnVolume(float volume) { mVolume = volume; }
    void OnFootDownHeight(float height);
    void OnFootUpHeight(float height);
    void OnForwardWalkGate(bool on) { mbForwardWalkGate = on; }
    void OnPreloadSounds(bool preload) { SetPreload(preload); }
    void OnBus(const Symbol& bus) { mBus = bus; }
    void OnBank(const Symbol& bank) { mBankName = bank; }
    void OnBanks(const BankMap& banks);

    const DCArray<FootStepMonitor>& GetMonitors() const { return mMonitors; }
    const FootstepBank& GetDefaultBank() const { return mDefaultBank; }
    const BankMap& GetBanks() const { return mBanks; }
    bool IsPreloadOn() const { return mbPreloadSounds; }
    bool IsPreloaded() const { return mbPreloaded; }
    float GetVolume() const { return mVolume; }
    // The preloads this object announced and will withdraw, by sound name and location name.
    struct AnnouncedSound {
        Symbol mName;
        Symbol mLocation;
    };
    const std::vector<AnnouncedSound>& GetAnnouncedPreloads() const { return mAnnounced; }

    static void DescribeMeta(MetaClassBuilder<FootSteps>& meta);

    // The agent (the reflected member). Not counted: read it through GetAgent, which sees the
    // agent go.
    Ptr<Agent> mpAgent;

private:
    // Tests one monitor; true when its foot came down.
    bool TestMonitor(FootStepMonitor& monitor);
    FootstepBank& ResolveBank(const Symbol& bankName);
    // Visits every sound handle of every bank, default bank first.
    void ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit);

    bool mbForwardWalkGate = true;
    bool mbPreloadSounds = false;
    bool mbPreloaded = false;
    Symbol mBus;
    float mVolume = 0.5f;
    float mFootDownHeight = 0.05f;
    float mFootUpHeight = 0.075f;
    DCArray<String> mFootNodeNames;
    FootstepBank mDefaultBank;
    Symbol mBankName;
    BankMap mBanks;
    DCArray<FootStepMonitor> mMonitors;
    // mpAgent, weakly: null once the agent is destroyed (a copy can outlive it).
    WeakPtr<Agent> mAgentAlive;
    // What this object announced for preloading, in order; withdrawn by the destructor.
    std::vector<AnnouncedSound> mAnnounced;
};

ENGINE_TYPE_NAME(FootSteps);
ENGINE_TYPE_NAME_AS(FootSteps::FootStepMonitor, "FootSteps::FootStepMonitor");
ENGINE_TYPE_NAME_AS(FootSteps::FootstepBank, "FootSteps::FootstepBank");

// The module's defaults builder and agent set-up.
struct FootStepsModule {
    // Fills set with the module's keys and defaults, in order.
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

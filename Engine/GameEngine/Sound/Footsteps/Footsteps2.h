// Footsteps2: the event footstep module. An agent whose property set inherits
// "module_footsteps2.prop" gets one; it watches the agent's foot nodes like FootSteps but plays
// one sound event per foot that lands, placed at that foot, chosen by the ground material under
// the agent from a bank of event names (Footsteps2FootstepBank). There is no forward-walk gate,
// and two feet landing in one frame play two events.
//
// Invariant: one monitor per foot name that named a node when the names were last set (none
// without an agent); nothing is preloaded, so nothing is withdrawn.
//
// Lifetime: object data of the agent's root node, which deletes it; made only by the module's
// set-up (its description makes, copies and destroys in place nothing; it only deletes). A Periodic, updated
// once per frame by the game loop. The destructor removes its key callbacks and releases each monitor's node
// once. Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Periodic.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/SoundDescriptions.h"

#include <cstdint>
#include <vector>

class Agent;
class ResourceConcreteLocation;

class Footsteps2 : public Periodic {
public:
    using BankMap = Map<Symbol, Footsteps2FootstepBank>;

    // One watched foot.
    struct Monitor {
        Ptr<Node> mpNode;
        bool mbDown = true;
    };

    // Keys of "module_footsteps2.prop" (known by their values only).
    static const Symbol kFootDownHeightKey; // float, 0.05
    static const Symbol kFootUpHeightKey;   // float, 0.075
    static const Symbol kVolumeKey;         // float, 1.0
    static const Symbol kBankKey;           // Symbol
    static const Symbol kFootNodesKey;      // DCArray<Symbol>
    static const Symbol kDefaultBankKey;    // Footsteps2FootstepBank
    static const Symbol kBanksKey;          // BankMap
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleFootsteps2);

    Footsteps2() = default;
    Footsteps2(const Footsteps2&) = delete;
    Footsteps2& operator=(const Footsteps2&) = delete;
    ~Footsteps2() override;

    // Binds to agent: one callback per key on its property set, then runs them all.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // Tests every monitor; each foot that lands plays a step at its world position.
    void Update() override;
    // The material under the agent, then PlayFromBank with the current bank.
    void PlayFootstepAt(const Vector3& position);
    void PlayFromBank(const Vector3& position, const Symbol& bankName, int32_t material);

    // Key setters.
    void OnFootDownHeight(float height) { mFootDownHeight = height; }
    void OnFootUpHeight(float height) { mFootUpHeight = height; }
    void OnVolume(float volume) { mVolume = volume; }
    void OnBank(const Symbol& bank) { mBankName = bank; }
    void OnFootNodes(const DCArray<Symbol>& names);
    void OnDefaultBank(const Footsteps2FootstepBank& bank) { mDefaultBank = bank; }
    void OnBanks(const BankMap& banks);

    const std::vector<Monitor>& GetMonitors() const { return mMonitors; }
    const BankMap& GetBanks() const { return mBanks; }
    float GetVolume() const { return mVolume; }

    static void DescribeMeta(MetaClassBuilder<Footsteps2>& meta);

private:
    void RebuildMonitors();

    Ptr<Agent> mpAgent;
    float mFootDownHeight = 0.05f;
    float mFootUpHeight = 0.075f;
    float mVolume = 1.0f;
    Symbol mBankName;
    DCArray<Symbol> mFootNodeNames;
    Footsteps2FootstepBank mDefaultBank;
    BankMap mBanks;
    std::vector<Monitor> mMonitors;
};

ENGINE_TYPE_NAME(Footsteps2);

// The module's defaults builder and agent set-up.
struct Footsteps2Module {
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    // Hangs a new Footsteps2 on the root node of an agent that inherits moduleFile.
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

// Describes the footstep classes and the containers only they use (start-up registration).
void RegisterFootstepTypes();

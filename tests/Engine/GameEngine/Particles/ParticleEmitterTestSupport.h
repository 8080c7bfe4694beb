// The fixture of the emitter tests: the particle types and modules registered, the emitter
// module files built from the base defaults (without a random start phase, so a start owes
// nothing at once), and a scene with an emitter agent "fx".
#pragma once

#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace particle_emitter_test_support {

class EmitterFixture : public module_object_test::ModuleObjectFixture {
protected:
    static inline const Symbol kRandomStartPhase{ParticleEmitterKeys::kRandomStartPhase.GetCRC()};

    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterSceneTypes();
        RegisterParticleTypes();
        RegisterParticleModules();
        RegisterParticleResourceTypes();
        PropertySet* base = ModuleSet(AgentModuleRegistry::eSlot_BaseParticleEmitter);
        ParticleEmitter::BuildBaseDefaults(*base);
        // A known start: no random share owed at once.
        base->SetKeyValue(kRandomStartPhase, false);
        const Handle<PropertySet> baseHandle =
            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_BaseParticleEmitter);
        ModuleSet(AgentModuleRegistry::eSlot_ParticleEmitter)
            ->AddParent(baseHandle, false, true, false, false);
        ModuleSet(AgentModuleRegistry::eSlot_MaterialParticleEmitter)
            ->AddParent(baseHandle, false, true, false, false);
    }

    // An open scene with an emitter agent "fx" (and the other agents given, by module slot)
    // whose own set holds the given keys first.
    ParticleEmitter* MakeEmitter(const std::vector<std::pair<Symbol, float>>& floats = {},
                                 const std::vector<std::pair<Symbol, int>>& ints = {},
                                 const std::vector<std::pair<std::string, int32_t>>& others = {}) {
        std::vector<std::pair<std::string, int32_t>> entries{
            {"fx", AgentModuleRegistry::eSlot_ParticleEmitter}};
        entries.insert(entries.end(), others.begin(), others.end());
        mpScene = MakeSceneWith("fx.scene", entries);
        mpAgent = Find("fx", mpScene);
        EXPECT_NE(mpAgent, nullptr);
        ParticleEmitter* emitter = ParticleEmitter::Of(mpAgent);
        EXPECT_NE(emitter, nullptr);
        for (const auto& [key, value] : floats) {
            SetKey(mpAgent, key, value);
        }
        for (const auto& [key, value] : ints) {
            SetKey(mpAgent, key, value);
        }
        return emitter;
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};

} // namespace particle_emitter_test_support

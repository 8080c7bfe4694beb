// Files of the life-cycle tests' particle games, written by the engine's own writers into a game
// or user folder:
// - "fx_emitter.prop": an agent set of the material emitter module (30 particles a second, lives
//   of 2 s, seed 7, no random start phase) with an empty material set and an empty properties
//   resource;
// - "fx_group.prop": an agent set of the effect-group module whose two members
//   ("fx_member_a.prop", "fx_member_b.prop") are emitters like the one above, restarted every
//   half second;
// - "fx_affector.prop": an agent set of the affector module feeding the affector group "wind";
// - "fx_sprite.prop": an agent set of the sprite emitter module drawing the sample's sprite sheet
//   ("sample_sheet.sprite", whose texture "sample_sheet.d3dtx" the test copies in), spawning
//   like the emitter above.
// Module files are recorded as parents by name: they are not loadable while these are written.
// kMakeParticleAgents makes the first three agents in a script, kMakeSpriteAgent the fourth.
#pragma once

#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include "Containers/Templates/Set.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Render/Overlay/ParticleSprite.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace particle_game_files {

// Lua for a script thread: waits (at most 30 frames) until "fx.scene" is active, then makes its
// camera and the three agents of the files below in it.
constexpr const char* kMakeParticleAgents = R"lua(
function MakeParticleAgents()
    local frames = 0
    while not SceneIsActive("fx.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("cam", "module_camera.prop", Vector(0, 0, -5), Vector(0, 0, 0), "fx.scene")
    CameraActivate("cam")
    AgentCreate("fx", "fx_emitter.prop", Vector(1, 2, 3), Vector(0, 0, 0), "fx.scene")
    AgentCreate("grp", "fx_group.prop", Vector(-1, 0, 0), Vector(0, 0, 0), "fx.scene")
    AgentCreate("aff", "fx_affector.prop", Vector(0, 1, 0), Vector(0, 0, 0), "fx.scene")
end
)lua";

// Lua: makes the sprite emitter's agent "spr" in "fx.scene", in front of the camera.
constexpr const char* kMakeSpriteAgent = R"lua(
function MakeSpriteAgent()
    AgentCreate("spr", "fx_sprite.prop", Vector(0, 0, 0), Vector(0, 0, 0), "fx.scene")
end
)lua";

// The sample's sprite sheet and its texture, which the sprite emitter draws.
inline constexpr const char* kSpriteSheetFiles[2] = {"sample_sheet.sprite", "sample_sheet.d3dtx"};

inline void AddModuleParent(PropertySet& set, int32_t slot) {
    ResourceAddress moduleAddress;
    moduleAddress.InitFromText(AgentModuleRegistry::GetSlotFileName(slot));
    Handle<PropertySet> module;
    module.SetObjectFromAddress(moduleAddress, GetMetaClassDescription<PropertySet>());
    set.AddParent(module, false, true, false, false);
    if (!set.IsMyParent(module, false)) {
        set.InsertParentInfo(module, false, nullptr, false);
    }
}

// An emitter set of module slot (a particle emitter module) with the properties resource,
// spawning 30 a second for 2 s, seed 7.
inline void FillSpawnKeys(PropertySet& emitter, int32_t slot) {
    AddModuleParent(emitter, slot);
    emitter.SetKeyValue(Symbol(0x17A0A04F82E764F3ull), Handle<ParticleProperties>(Symbol("fx.particle")));
    emitter.SetKeyValue(Symbol(0x2611B5EDA252063Eull), 30.0f); // spawn rate
    emitter.SetKeyValue(Symbol(0x412ED7AA59CD2AA4ull), 2.0f);  // life min
    emitter.SetKeyValue(Symbol(0x982BDE33AF640CB6ull), 2.0f);  // life max
    emitter.SetKeyValue(Symbol(0x3841DDDF754AAF36ull), 7);     // random seed
    emitter.SetKeyValue(Symbol(0xD3E2539DFF4FCCF1ull), false); // random start phase
}

// An emitter set of the material module spawning 30 a second for 2 s, seed 7.
inline void FillEmitterSet(PropertySet& emitter) {
    FillSpawnKeys(emitter, AgentModuleRegistry::eSlot_MaterialParticleEmitter);
    emitter.SetKeyValue(Symbol(0x98EC6B89C15BA7B0ull), Handle<PropertySet>(Symbol("fx_material.prop")));
}

inline bool WriteParticleFiles(const std::filesystem::path& folder) {
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    RegisterSceneTypes();
    RegisterParticleTypes();
    RegisterParticleResourceTypes();
    bool written = false;
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<ParticleFiles>/"), String(folder.string().c_str()), false);
        auto save = [&](const char* name, PropertySet& set) {
            return PropertySetCache::SaveToResourceLocation(location, String(name), set);
        };
        PropertySet material;
        written = location && save("fx_material.prop", material);
        PropertySet emitter;
        PropertySet memberA;
        PropertySet memberB;
        for (PropertySet* set : {&emitter, &memberA, &memberB}) {
            FillEmitterSet(*set);
        }
        written = written && save("fx_emitter.prop", emitter) && save("fx_member_a.prop", memberA) &&
                  save("fx_member_b.prop", memberB);

        PropertySet group;
        AddModuleParent(group, AgentModuleRegistry::eSlot_VfxGroup);
        DCArray<Handle<PropertySet>> members;
        members.Push(Handle<PropertySet>(Symbol("fx_member_a.prop")));
        members.Push(Handle<PropertySet>(Symbol("fx_member_b.prop")));
        group.SetKeyValue(Symbol(0x310EF51DFED3726Bull), members); // emitter sets
        group.SetKeyValue(Symbol(0x52F7C03FF99ACCD4ull), true);    // auto retrigger
        group.SetKeyValue(Symbol(0x2A9EBBE0AB93E935ull), 0.5f);    // retrigger interval
        written = written && save("fx_group.prop", group);

        PropertySet affector;
        AddModuleParent(affector, AgentModuleRegistry::eSlot_ParticleAffector);
        Set<Symbol> groups;
        groups.insert(Symbol("wind"));
        affector.SetKeyValue(Symbol(0x08B950BF8506BC41ull), groups);
        written = written && save("fx_affector.prop", affector);

        PropertySet sprite;
        FillSpawnKeys(sprite, AgentModuleRegistry::eSlot_ParticleEmitter);
        sprite.SetKeyValue(Symbol(0x8D0BA39504D7BB4Cull),
                           Handle<ParticleSprite>(Symbol(kSpriteSheetFiles[0])));
        written = written && save("fx_sprite.prop", sprite);

        ParticleProperties properties;
        properties.mName = String("fx.particle");
        const std::vector<uint8_t> bytes = serialized_object_fuzz::WriteObject(
            &properties, GetMetaClassDescription<ParticleProperties>(), &ParticleProperties::MetaSerialize);
        engine_program_test::WriteBytes(folder / "fx.particle", bytes.data(), bytes.size());
        written = written && !bytes.empty();
    }
    EngineServices::Stop();
    return written;
}

} // namespace particle_game_files

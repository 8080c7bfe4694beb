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
// - three agent sets of the material emitter module over particle materials of the effects
//   package's flat-colour programs (material key 0xC010: the material's base colour times the
//   vertex colour), each spawning its whole particle count at its first update (a prewarmed
//   count with lives far past the run): "fx_card.prop", one alpha-blended square of known size
//   and colour; "fx_glow.prop", one added ("Add") square over part of it, drawn in a later
//   render layer; "fx_strip.prop", an opaque strip of three still particles set in a row by
//   the box spawn shape (kColorEmitters below).
// Module files are recorded as parents by name: they are not loadable while these are written.
// kMakeParticleAgents makes the first three agents in a script, kMakeSpriteAgent the fourth,
// MakeColorAgentsScript the colour emitters' agents.
#pragma once

#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include "Containers/Templates/Set.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Overlay/ParticleSprite.h"

#include <cstdint>
#include <filesystem>
#include <string>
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

// A colour emitter of the pixel test: its agent set, its material (and the material's base
// colour, blend mode and geometry), where its agent stands (no rotation), the particles' size,
// how many it keeps, its render layer, and the x extent of its box spawn volume (0: every
// particle at the agent).
struct ColorEmitter {
    const char* mpAgent;
    const char* mpSet;
    const char* mpMaterial;
    float mColor[4];
    int32_t mBlendMode;
    int32_t mGeometry;
    float mPosition[3];
    float mSize;
    int32_t mCount;
    int32_t mRenderLayer;
    float mVolumeX;
};
// The flat-colour particle material's programs in the effects package.
inline constexpr uint64_t kColorMaterialKey = 0xC010;
// Lives far past any run: the first particles are the only ones.
inline constexpr float kColorEmitterLife = 30.0f;
inline constexpr ColorEmitter kColorEmitters[3] = {
    {"card",
     "fx_card.prop",
     "fx_card_material.prop",
     {1.0f, 0.5f, 0.25f, 1.0f},
     BlendMode::eBlendMode_Alpha,
     1,
     {2.0f, 0.8f, 0.0f},
     0.5f,
     1,
     0,
     0.0f},
    {"glow",
     "fx_glow.prop",
     "fx_glow_material.prop",
     {0.25f, 0.5f, 1.0f, 1.0f},
     BlendMode::eBlendMode_Add,
     1,
     {1.5f, 0.8f, 0.0f},
     0.5f,
     1,
     1,
     0.0f},
    {"strip",
     "fx_strip.prop",
     "fx_strip_material.prop",
     {0.5f, 1.0f, 0.5f, 1.0f},
     BlendMode::eBlendMode_Normal,
     4,
     {1.5f, -1.2f, 0.0f},
     0.25f,
     3,
     0,
     3.0f},
};

// Lua: makes the colour emitters' agents in "fx.scene".
inline std::string MakeColorAgentsScript() {
    std::string text = "function MakeColorAgents()\n";
    for (const ColorEmitter& e : kColorEmitters) {
        text += std::string("    AgentCreate(\"") + e.mpAgent + "\", \"" + e.mpSet + "\", Vector(" +
                std::to_string(e.mPosition[0]) + ", " + std::to_string(e.mPosition[1]) + ", " +
                std::to_string(e.mPosition[2]) + "), Vector(0, 0, 0), \"fx.scene\")\n";
    }
    return text + "end\n";
}

// A particle material of the flat-colour programs: unlit, its blend mode and particle
// geometry, its base colour in the main material buffer, and one main particle pass (12) for
// every material quality class.
inline void FillColorMaterial(PropertySet& set, const ColorEmitter& e) {
    EnumK4MaterialLightModelType lightModel;
    lightModel.mVal = EnumK4MaterialLightModelType::eMaterialLightModel_Unlit;
    set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_LightModel), lightModel);
    BlendMode blend;
    blend.mVal = e.mBlendMode;
    set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_BlendMode), blend);
    EnumParticleGeometryType geometry;
    geometry.mVal = e.mGeometry;
    set.SetKeyValue(Symbol("Material - Particle Geometry Type"), geometry);
    set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_Visible), true);
    const Symbol baseColor("Material - Base Color");
    set.SetKeyValue(baseColor, Color(e.mColor[0], e.mColor[1], e.mColor[2], e.mColor[3]));
    K4MaterialData data;
    data.mMaterialName = Symbol(e.mpMaterial);
    data.mDomain = eMaterialDomain_Particle;
    for (const int32_t quality : {0, 1, 2}) {
        K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
        compiled->mMaterialQuality = quality;
        // Uses the main material buffer; the variant bit.
        compiled->mFlags.mFlags = 0x2 | 0x4;
        K4MaterialParameter* parameter = compiled->mParameters.AppendDefault();
        parameter->mName = baseColor;
        parameter->mValueType = 3; // four words
        parameter->mScalarOffset = 0;
        compiled->mParameterBufferScalarSize[1] = 4;
        K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
        pass->mPassType = 12;
        pass->mMaterialCrc = kColorMaterialKey;
        compiled->mMaterialPasses.Set(12);
    }
    set.SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
}

// A colour emitter's set: the material emitter module over its material, no spawn rate (its
// particle count is kept over a life, all of it owed at once when prewarmed), still particles
// of one size, and the box spawn shape placing particle i of n, without randomness, at
// (2 i / n - 1) x half the volume's x extent.
inline void FillColorEmitterSet(PropertySet& set, const ColorEmitter& e) {
    AddModuleParent(set, AgentModuleRegistry::eSlot_MaterialParticleEmitter);
    set.SetKeyValue(ParticleEmitterKeys::kMaterial, Handle<PropertySet>(Symbol(e.mpMaterial)));
    set.SetKeyValue(ParticleEmitterKeys::kProperties, Handle<ParticleProperties>(Symbol("fx.particle")));
    set.SetKeyValue(ParticleEmitterKeys::kParticleCount, e.mCount);                          // particle count
    set.SetKeyValue(ParticleEmitterKeys::kLifeMin, kColorEmitterLife);                       // life min
    set.SetKeyValue(ParticleEmitterKeys::kLifeMax, kColorEmitterLife);                       // life max
    set.SetKeyValue(ParticleEmitterKeys::kPrewarm, true);                                    // prewarm
    set.SetKeyValue(ParticleEmitterKeys::kSizeMin, e.mSize);                                 // size min
    set.SetKeyValue(ParticleEmitterKeys::kSizeMax, e.mSize);                                 // size max
    set.SetKeyValue(ParticleEmitterKeys::kRenderLayer, e.mRenderLayer);                      // render layer
    set.SetKeyValue(ParticleEmitterKeys::kSpawnVolumeSize, Vector3(e.mVolumeX, 0.0f, 0.0f)); // volume size
    set.SetKeyValue(ParticleEmitterKeys::kSpawnRandomness, Vector3()); // spawn randomness
    set.SetKeyValue(ParticleEmitterKeys::kRandomSeed, 7);              // random seed
    set.SetKeyValue(ParticleEmitterKeys::kRandomStartPhase, false);    // random start phase
}

// An emitter set of module slot (a particle emitter module) with the properties resource,
// spawning 30 a second for 2 s, seed 7.
inline void FillSpawnKeys(PropertySet& emitter, int32_t slot) {
    AddModuleParent(emitter, slot);
    emitter.SetKeyValue(ParticleEmitterKeys::kProperties, Handle<ParticleProperties>(Symbol("fx.particle")));
    emitter.SetKeyValue(ParticleEmitterKeys::kSpawnRate, 30.0f);        // spawn rate
    emitter.SetKeyValue(ParticleEmitterKeys::kLifeMin, 2.0f);           // life min
    emitter.SetKeyValue(ParticleEmitterKeys::kLifeMax, 2.0f);           // life max
    emitter.SetKeyValue(ParticleEmitterKeys::kRandomSeed, 7);           // random seed
    emitter.SetKeyValue(ParticleEmitterKeys::kRandomStartPhase, false); // random start phase
}

// An emitter set of the material module spawning 30 a second for 2 s, seed 7.
inline void FillEmitterSet(PropertySet& emitter) {
    FillSpawnKeys(emitter, AgentModuleRegistry::eSlot_MaterialParticleEmitter);
    emitter.SetKeyValue(ParticleEmitterKeys::kMaterial, Handle<PropertySet>(Symbol("fx_material.prop")));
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
        sprite.SetKeyValue(ParticleEmitterKeys::kSprite,
                           Handle<ParticleSprite>(Symbol(kSpriteSheetFiles[0])));
        written = written && save("fx_sprite.prop", sprite);

        for (const ColorEmitter& e : kColorEmitters) {
            PropertySet material;
            FillColorMaterial(material, e);
            PropertySet set;
            FillColorEmitterSet(set, e);
            written = written && save(e.mpMaterial, material) && save(e.mpSet, set);
        }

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

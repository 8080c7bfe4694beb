// Agent modules: the registry's slots and order, module set-ups chosen by inherited files, the
// agent state module switching states, the export of the module defaults, the scene module's
// key binding and whom it skips, resetting an agent's modules, and the game-logic set.
#include "SceneTestSupport.h"

#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/LegacyDialog/DialogAgentModules.h"
#include "GameEngine/Lighting/Modules/EnlightenModule.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "GameEngine/Render/Text/TextModule.h"
#include "GameEngine/Scene/AgentState.h"
#include "GameEngine/Scene/GameLogic.h"
#include "GameEngine/Scene/Interaction/Rollover.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/SceneInstData.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "GameEngine/Sound/Modules/SoundPlayingModules.h"
#include "GameEngine/Sound/Modules/SoundSceneInterfaces.h"
#include "GameEngine/Sound/Modules/VoiceSpeaker.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundGenericPlaybackModule.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Render/Device/K4Texture.h"
#include "Render/Mesh/D3DMesh.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace agent_modules_test {

using scene_test::SceneFixture;
using StateMap = Map<String, PropertySet, std::less<String>>;

// Runs the agent module registry, and the modules it sets up, against real scenes and agents held
// in memory. The fixture starts the registry for each test, makes module files on demand and opens
// agents that inherit them; the tests then write properties, deliver the pending callbacks and
// look at the node's object data or the scene's values. Property changes reach modules through
// queued callbacks, and scenes open through queued requests, so a check comes after the matching
// Process call. The registry's set-up table and the scene list are shared state, which is why
// tear-down closes the scenes, restores the saved set-ups and only then shuts the registry down.
class AgentModulesTest : public SceneFixture {
protected:
    // The module file of the slot, its set made in memory in the slot's own record.
    Handle<PropertySet> ModuleFile(int32_t slot) {
        // The slot keeps a handle that knows its file name but may have no object yet. Caching a
        // new set under that same name makes the slot's own handle resolve to it, so no file on
        // disk is needed. A second call finds the handle loaded and returns the same set, with the
        // keys a test has put there.
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(slot);
        if (!handle.IsLoaded()) {
            HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)),
                                               new PropertySet, GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }
    // An open agent whose class properties are the given module file (or none).
    Agent* AgentWith(Scene* scene, const std::string& name, const Handle<PropertySet>& module) {
        // An agent needs an entry in its scene first, and the agent is then created from that
        // entry. The pending update runs before the return, so a test can look at the node's
        // object data straight away.
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), module);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    void SetUp() override {
        // The order matters: the base fixture comes up first, then the registry, and the set-ups
        // are read last, so that what is saved is what stands once the registry has been
        // initialized.
        SceneFixture::SetUp();
        AgentModuleRegistry::Initialize();
        for (int32_t slot : kStandInSlots) {
            mSavedSetups.push_back(AgentModuleRegistry::GetModuleSetup(slot));
        }
    }
    void TearDown() override {
        // Scenes close while the registry is still up and the test's own set-ups are still
        // installed; the rest of the tear-down then undoes SetUp in reverse order.
        Scene::CloseAll();
        // Set-ups a test installed for other subsystems' slots go back to what was installed.
        for (size_t i = 0; i < mSavedSetups.size(); ++i) {
            // Index i pairs a saved set-up with the slot it was read from, for example
            // mSavedSetups[1] with slot 4. The loop runs over what was saved, so it never restores
            // a slot that was not read.
            AgentModuleRegistry::SetModuleSetup(kStandInSlots[i], mSavedSetups[i]);
        }
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
    }

    // Camera, skeleton and renderable: the slots tests give stand-ins.
    static constexpr int32_t kStandInSlots[] = {2, 4, 6};
    // Runs parallel to kStandInSlots. GoogleTest makes a new fixture object for each test, so the
    // list starts empty and needs no clearing.
    std::vector<AgentModuleRegistry::ModuleSetup> mSavedSetups;
};

// Pins slot numbers to file names, since other tests address slots by bare number. Index 50 names
// no file and must answer with an empty text: EXPECT_STREQ tells a null pointer from "", so
// returning null would fail.
TEST_F(AgentModulesTest, SlotsNameTheModuleFilesInOrder) {
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(0), "module_scene.prop");
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(42), "module_cin_lightrig.prop");
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(47), "module_agent_state.prop");
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(49), "module_post_effect.prop");
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(50), "");
    // The slot's handle must carry the same name as the slot's text. The name pointer is read
    // straight from the handle, with no set made for the slot in this test.
    EXPECT_EQ(*AgentModuleRegistry::GetSlot(13).GetObjectName(), Symbol("module_trigger.prop"));
}

// The registry reads each slot's module file under the shared table's text, and a module's own
// constant for its file is that text, so the file a module writes is the one its slot reads.
TEST_F(AgentModulesTest, SlotsAndModulesNameTheirFilesByTheSharedTable) {
    // Each slot's file is one of the table's own texts (not an equal copy), every slot a
    // different one.
    std::set<const char*> files;
    // The search through kTexts compares pointers, not characters, so a slot that held its own
    // copy of a correct name would still fail.
    for (int32_t slot = 0; slot < AgentModuleRegistry::kSlotCount; ++slot) {
        const char* file = AgentModuleRegistry::GetSlotFileName(slot);
        EXPECT_NE(
            std::find(std::begin(ModulePropertyNames::kTexts), std::end(ModulePropertyNames::kTexts), file),
            std::end(ModulePropertyNames::kTexts))
            << slot << " " << file;
        // The set orders its entries by address. Since each text was just found to be one of the
        // table's own pointers, a failed insert means that two slots share one table entry.
        EXPECT_TRUE(files.insert(file).second) << file;
        EXPECT_EQ(*AgentModuleRegistry::GetSlot(slot).GetObjectName(), Symbol(file)) << slot;
    }
    // Every module that keeps a constant for its file holds the table's own text: the address
    // of the table's entry (its slot's, where it has a slot), so a module spelling the name
    // itself fails even with equal text.
    const std::pair<const char*, const char*> kModuleFiles[] = {
        {AnimationConstraintParameters::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_AnimationConstraints)},
        {PathTo::kModuleFileName, AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_PathTo)},
        {TextModule::kFileName, AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Text)},
        {Text2Module::kFileName, AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Text2)},
        {DialogModule::kFileName, AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Dialog)},
        {FootSteps::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_FootSteps)},
        {Footsteps2::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Footsteps2)},
        {WalkAnimatorModuleKeys::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_WalkAnimator)},
        {Style::kModuleFileName, AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Style)},
        {LipSync::kModuleFileName, AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_LipSync)},
        {Sound3dInstance::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Sound3d)},
        {SoundSnapshotInstance::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundSnapshot)},
        {SoundEventEmitterInstance::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundEventEmitter)},
        {VoiceSpeaker::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_VoiceSpeaker)},
        {SoundEventData::kVoiceSpeakerPropertyFile,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_VoiceSpeaker)},
        {SoundAmbienceInterface::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundAmbienceInterface)},
        {SoundListenerInterface::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundListenerInterface)},
        {SoundSfxInterface::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundSfxInterface)},
        {SoundEventPreloadInterface::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundEventPreloadInterface)},
        {SoundMusicInterface::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundMusicInterface)},
        {SoundReverbInterface::kModuleFileName,
         AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundReverbInterface)},
        {EnlightenModule::kModuleFileName, ModulePropertyNames::GetText(ModulePropertyName::ModuleEnlighten)},
        {DialogChoiceModule::kFileName, ModulePropertyNames::GetText(ModulePropertyName::ModuleDialogChoice)},
        {SoundEventPreloadInterface::kCommonFileName,
         ModulePropertyNames::GetText(ModulePropertyName::CommonSoundEventPreload)},
        {EnginePreferences::kGeneralFileName,
         ModulePropertyNames::GetText(ModulePropertyName::ProjectGeneral)},
    };
    for (const auto& [file, tableText] : kModuleFiles) {
        // The cast to void pointers keeps this a comparison of addresses and makes a failure print
        // the addresses; the readable name is streamed after them to tell which row failed.
        EXPECT_EQ(static_cast<const void*>(file), static_cast<const void*>(tableText)) << file;
    }
    // This name is kept as a Symbol and not as a text pointer, so there is no address to compare
    // and equality of the symbols is what gets checked.
    EXPECT_EQ(SoundGenericPlaybackModuleBase::kAudioMixSetName,
              Symbol(ModulePropertyNames::Get(ModulePropertyName::AudioMix)));
}

TEST_F(AgentModulesTest, AnAgentInheritingNoModuleGetsNoObjectData) {
    // The state module's file is loaded before the plain agent is made. Its empty node then shows
    // that the agent did not inherit the module, and not that the module file was unavailable.
    ModuleFile(AgentModuleRegistry::eSlot_AgentState);
    Scene* scene = MakeScene("plain.scene");
    Agent* agent = AgentWith(scene, "plain", Handle<PropertySet>());
    // A count of zero covers all modules at once: no set-up may leave an object behind on an agent
    // that inherits none of their files.
    EXPECT_EQ(agent->mpNode->GetObjDataCount(), 0);
    Agent* stateful = AgentWith(scene, "stateful", ModuleFile(AgentModuleRegistry::eSlot_AgentState));
    // The empty Symbol is the default name under which a module's object hangs on the node, so the
    // lookup goes by type alone.
    EXPECT_NE(stateful->mpNode->GetObjData<AgentState>(Symbol(), false), nullptr);
}

TEST_F(AgentModulesTest, SwitchingStatesReplacesTheStateKeys) {
    Scene* scene = MakeScene("state.scene");
    Agent* agent = AgentWith(scene, "door", ModuleFile(AgentModuleRegistry::eSlot_AgentState));
    // The module works on the runtime set: it reads the states and the current state from there
    // and writes the state's keys back into the same set, which is where the checks look for them.
    PropertySet* runtime = agent->GetRuntimeProps();
    ASSERT_NE(runtime, nullptr);
    StateMap states;
    // Indexing the map creates the state's property set on first use. A and B overlap in k2 on
    // purpose: k1 can only come from A and k3 only from B, while the value of k2 tells which state
    // was applied last.
    states[String("A")].SetKeyValue(Symbol("k1"), 1);
    states[String("A")].SetKeyValue(Symbol("k2"), 2);
    states[String("B")].SetKeyValue(Symbol("k2"), 20);
    states[String("B")].SetKeyValue(Symbol("k3"), 30);
    runtime->SetKeyValue(AgentState::kStatesKey, states);

    // The map is stored before the name, so that A can be found when the change of state is
    // handled. Setting the key merely queues the callback; the keys k1 and k2 appear once the
    // pending callbacks are processed.
    runtime->SetKeyValue(AgentState::kCurrentStateKey, String("A"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("k1"), false), 1);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("k2"), false), 2);

    runtime->SetKeyValue(AgentState::kCurrentStateKey, String("B"));
    PropertySet::ProcessPendingCallbacks();
    // Going from A to B has two halves: A's keys are taken out, so k1 is gone, and B's are put in,
    // so k2 changes from 2 to 20 and k3 arrives with 30. Applying B without removing A would leave
    // k1 at 1.
    EXPECT_EQ(runtime->GetKeyValue<int32_t>(Symbol("k1"), false), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("k2"), false), 20);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("k3"), false), 30);

    // A state the map lacks removes the previous state's keys.
    runtime->SetKeyValue(AgentState::kCurrentStateKey, String("missing"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(runtime->GetKeyValue<int32_t>(Symbol("k2"), false), nullptr);
    EXPECT_EQ(runtime->GetKeyValue<int32_t>(Symbol("k3"), false), nullptr);

    // Unbinding removes the module's callbacks: later changes apply nothing.
    AgentState* module = agent->mpNode->GetObjData<AgentState>(Symbol(), false);
    ASSERT_NE(module, nullptr);
    // The module object stays on the node here; it merely loses its agent. That separates
    // unbinding from deletion.
    module->SetAgent(nullptr);
    // State A is still in the map, so a callback left registered would bring k1 back with the
    // value 1.
    runtime->SetKeyValue(AgentState::kCurrentStateKey, String("A"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(runtime->GetKeyValue<int32_t>(Symbol("k1"), false), nullptr);
}

TEST_F(AgentModulesTest, ExportDefaultsWritesTheModuleFiles) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder. The folder is cleared first in case an earlier process with the same id left
    // files there.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_module_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // A default dialog property file already there is game data: it stays as it is.
    const std::string kept = "not a property set";
    {
        // The inner block closes the stream, so the bytes are on disk before the export looks at
        // the folder. The text cannot be read as a property set, so both overwriting it and
        // loading and saving it again would show up.
        std::ofstream file(folder / "module_dlgProps_Exchange.prop", std::ios::binary);
        file << kept;
    }
    {
        // The location lives in its own block and this reference to it is released before the
        // files are read back through plain file streams.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<ModuleDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
        // Writing again replaces the files.
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
    }
    // Reads a written file back without the handle cache, so the checks see what is on disk and
    // not a set still in memory. The ASSERT macros return from the lambda alone: after a failed
    // read the test goes on with the set as it is at that point.
    auto readSet = [&](const char* name, PropertySet& set) {
        std::ifstream file(folder / name, std::ios::binary);
        ASSERT_TRUE(file.good()) << name;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        // The stream is given a pointer to writable memory, hence the copy of the const bytes. The
        // buffer is declared before the stream and the meta stream, so it is destroyed after both
        // of them.
        std::vector<uint8_t> buffer = bytes;
        Ptr<DataStream> stream = CreateBufferStream(Symbol(name), buffer.data(), buffer.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
                  MetaOpResult_Succeed);
        meta.Close();
    };
    PropertySet empty;
    readSet("module_null.prop", empty);
    EXPECT_EQ(empty.GetNumKeys(false), 0);
    {
        // The comparison is byte for byte and comes after two exports, so neither the first write
        // nor the replacing one may have touched this file.
        std::ifstream file(folder / "module_dlgProps_Exchange.prop", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, kept);
    }
    // The counterpart to the kept file: this dialog file was not in the folder beforehand, so the
    // export had to write it, with no keys.
    PropertySet dialogEmpty;
    readSet("module_dlgProps_Choices.prop", dialogEmpty);
    EXPECT_EQ(dialogEmpty.GetNumKeys(false), 0);
    PropertySet outputIndex;
    readSet("module_dlgProps_OutputIndex.prop", outputIndex);
    // The pointer is tested with ASSERT before it is dereferenced, so an absent key ends the test
    // with a message and not with a crash. The same pattern is used for other keys below.
    ASSERT_NE(outputIndex.GetKeyValue<int32_t>(Symbol("Output Index")), nullptr);
    EXPECT_EQ(*outputIndex.GetKeyValue<int32_t>(Symbol("Output Index")), 10000);
    PropertySet state;
    readSet("module_agent_state.prop", state);
    // The two keys are the current state and the state map, and both must be present though empty:
    // the key count alone would not tell an empty value from a wrong one.
    EXPECT_EQ(state.GetNumKeys(false), 2);
    ASSERT_NE(state.GetKeyValue<String>(AgentState::kCurrentStateKey), nullptr);
    EXPECT_TRUE(state.GetKeyValue<String>(AgentState::kCurrentStateKey)->empty());
    ASSERT_NE(state.GetKeyValue<StateMap>(AgentState::kStatesKey), nullptr);
    EXPECT_TRUE(state.GetKeyValue<StateMap>(AgentState::kStatesKey)->empty());

    PropertySet affector;
    readSet("module_particleaffector.prop", affector);
    EXPECT_TRUE(affector.GetParentList().IsEmpty());
    // The key count catches a key added to or dropped from the defaults even where its value is
    // not checked below.
    EXPECT_EQ(affector.GetNumKeys(false), 16);
    ASSERT_NE(affector.GetKeyValue<float>(Symbol(ParticleAffector::kKeyRange)), nullptr);
    EXPECT_EQ(*affector.GetKeyValue<float>(Symbol(ParticleAffector::kKeyRange)), 10.0f);
    EXPECT_EQ(*affector.GetKeyValue<Vector3>(Symbol(ParticleAffector::kKeyBoxHalfSize)),
              Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(*affector.GetKeyValue<bool>(Symbol(ParticleAffector::kKeyInvert)));
    EXPECT_TRUE(affector.GetKeyValue<Set<Symbol>>(Symbol(ParticleAffector::kKeyGroups))->empty());

    // The effect-group file: every key, each at its unset value.
    PropertySet group;
    readSet("module_vfx_group.prop", group);
    EXPECT_EQ(group.GetNumKeys(false), VfxGroup::kKeyCount);
    // From here on the keys are given by their 64-bit hash, which Symbol takes directly. The unset
    // values are not uniformly zero: the enable count is 1, camera relative is -1 and the count
    // scale is -1.0, so a set filled with zeros would fail.
    EXPECT_TRUE(*group.GetKeyValue<bool>(Symbol(0x46686AE3C8FE15B1ull)));       // group enabled
    EXPECT_EQ(*group.GetKeyValue<int32_t>(Symbol(0x47FADCE2CB56EE47ull)), 1);   // enable count
    EXPECT_EQ(*group.GetKeyValue<int32_t>(Symbol(0xC11711D97CE77DEBull)), 0);   // render layer offset
    EXPECT_EQ(*group.GetKeyValue<int32_t>(Symbol(0xBC79CDDF440863EAull)), -1);  // camera relative
    EXPECT_EQ(*group.GetKeyValue<float>(Symbol(0x15269DE8DCA5BFDEull)), 0.0f);  // parameter 22
    EXPECT_EQ(*group.GetKeyValue<float>(Symbol(0x0F0F844C346CA985ull)), -1.0f); // count scale
    EXPECT_EQ(*group.GetKeyValue<float>(Symbol(0xFE324D9B96B64E80ull)), 0.0f);  // retrigger jitter
    // Enum properties are stored in wrapper types of their own, so the type asked for is the
    // wrapper and the number is compared through mVal.
    EXPECT_EQ(group.GetKeyValue<EnumK4LightEnvGroup>(Symbol(0x8E4F49D9BEEA4418ull))->mVal, -2);
    EXPECT_EQ(group.GetKeyValue<EnumEmitterTriggerEnable>(Symbol(0x7017C99C2634168Bull))->mVal, 4);
    EXPECT_EQ(group.GetKeyValue<EnumEmittersEnableType>(Symbol(0xF0B2E8C4C8211DB2ull))->mVal, 1);
    EXPECT_EQ(*group.GetKeyValue<Color>(Symbol(0xA7B9EC627CFB6985ull)), Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(*group.GetKeyValue<Quaternion>(Symbol(0x6EED08D461836E46ull)), Quaternion());
    EXPECT_TRUE(group.GetKeyValue<DCArray<Handle<PropertySet>>>(Symbol(0x310EF51DFED3726Bull))->IsEmpty());

    // The emitter files: the base holds the keys every emitter shares at their unset values,
    // the plain emitter's own file adds the render keys that material mode leaves out.
    PropertySet emitterBase;
    readSet("module_base_particleemitter.prop", emitterBase);
    EXPECT_TRUE(*emitterBase.GetKeyValue<bool>(ParticleEmitterKeys::kEnabled));         // enabled
    EXPECT_EQ(*emitterBase.GetKeyValue<float>(ParticleEmitterKeys::kEnableTime), 0.0f); // enable time
    EXPECT_FALSE(*emitterBase.GetKeyValue<bool>(ParticleEmitterKeys::kKillOnDisable));  // kill on disable
    EXPECT_EQ(emitterBase.GetKeyValue<EnumEmitterTriggerEnable>(ParticleEmitterKeys::kTriggerEnable)->mVal,
              1);
    EXPECT_EQ(*emitterBase.GetKeyValue<Quaternion>(ParticleEmitterKeys::kRotationOffset), Quaternion());
    EXPECT_EQ(*emitterBase.GetKeyValue<Quaternion>(ParticleEmitterKeys::kTurbulenceOrientation),
              Quaternion());
    // The loop runs over raw hashes so that a failure can print the key in hexadecimal; the Symbol
    // is built again from the hash for the lookup.
    for (uint64_t extra :
         {ParticleEmitterKeys::kExtraValue2Min.GetCRC(), ParticleEmitterKeys::kExtraValue2Max.GetCRC(),
          ParticleEmitterKeys::kExtraValue3Min.GetCRC(), ParticleEmitterKeys::kExtraValue3Max.GetCRC()}) {
        ASSERT_NE(emitterBase.GetKeyValue<float>(Symbol(extra)), nullptr) << std::hex << extra;
        EXPECT_EQ(*emitterBase.GetKeyValue<float>(Symbol(extra)), 0.0f) << std::hex << extra;
    }
    EXPECT_FALSE(*emitterBase.GetKeyValue<bool>(ParticleEmitterKeys::kSeparateAlpha)); // separate alpha
    for (uint64_t lod : {ParticleEmitterKeys::kLODKey0.GetCRC(), ParticleEmitterKeys::kLODKey1.GetCRC(),
                         ParticleEmitterKeys::kLODKey2.GetCRC()}) {
        const ParticleLODKey* key = emitterBase.GetKeyValue<ParticleLODKey>(Symbol(lod));
        ASSERT_NE(key, nullptr) << std::hex << lod;
        // The four scales are joined in one check, so a failure names the level-of-detail key but
        // not which scale differed.
        EXPECT_TRUE(key->mCountScale == 1.0f && key->mStrideScale == 1.0f && key->mDivisionScale == 1.0f &&
                    key->mLifeScale == 1.0f)
            << std::hex << lod;
    }
    PropertySet emitter;
    readSet("module_particleemitter.prop", emitter);
    // The size is asserted first because the next check dereferences the first parent. The file
    // stores its parent by name, which is how the plain emitter gets the shared keys without
    // repeating them.
    ASSERT_EQ(emitter.GetParentList().GetSize(), 1u);
    EXPECT_EQ(*emitter.GetParentList().begin()->mhParent.GetObjectName(),
              Symbol("module_base_particleemitter.prop"));
    EXPECT_FALSE(*emitter.GetKeyValue<bool>(ParticleEmitterKeys::kLit, false)); // lit
    EXPECT_TRUE(
        *emitter.GetKeyValue<bool>(ParticleEmitterKeys::kAgent3DRotation, false)); // agent 3D rotation

    PropertySet selectable;
    readSet("module_selectable.prop", selectable);
    EXPECT_TRUE(selectable.GetParentList().IsEmpty());
    // The five keys are the two box corners, the colour and the two flags checked below. The
    // trigger file inherits from this one, so a change to these defaults also reaches the trigger
    // keys that are not overridden.
    EXPECT_EQ(selectable.GetNumKeys(false), 5);
    EXPECT_EQ(*selectable.GetKeyValue<Vector3>(Selectable::kBoxMinKey), Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(*selectable.GetKeyValue<Vector3>(Selectable::kBoxMaxKey), Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(*selectable.GetKeyValue<Color>(Selectable::kColorKey), Color(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(*selectable.GetKeyValue<bool>(Selectable::kGameSelectableKey));
    EXPECT_FALSE(*selectable.GetKeyValue<bool>(Selectable::kDrawBoxKey));

    PropertySet trigger;
    readSet("module_trigger.prop", trigger);
    ASSERT_EQ(trigger.GetParentList().GetSize(), 1u);
    EXPECT_EQ(*trigger.GetParentList().begin()->mhParent.GetObjectName(), Symbol("module_selectable.prop"));
    // The eight are the trigger's own keys: four that override the selectable's (game selectable,
    // colour and both box corners), three texts and the enabled flag. The fifth selectable key,
    // the draw-box flag, is not among them and comes from the parent.
    EXPECT_EQ(trigger.GetNumKeys(false), 8);
    // The parent file says true for this key, so reading false shows that the trigger's own value
    // stands over the inherited one.
    EXPECT_FALSE(*trigger.GetKeyValue<bool>(Selectable::kGameSelectableKey, false));
    EXPECT_EQ(*trigger.GetKeyValue<Color>(Selectable::kColorKey, false), Color(1.0f, 0.25f, 0.25f, 1.0f));
    // The box differs from the selectable's in height alone: y runs from 0 to 0.25 here, against
    // -0.5 to 0.5 in the parent, while x and z keep their range of -0.5 to 0.5.
    EXPECT_EQ(*trigger.GetKeyValue<Vector3>(Selectable::kBoxMaxKey, false), Vector3(0.5f, 0.25f, 0.5f));
    EXPECT_EQ(*trigger.GetKeyValue<Vector3>(Selectable::kBoxMinKey, false), Vector3(-0.5f, 0.0f, -0.5f));
    for (const Symbol& key :
         {Trigger::kEnteredCallbackKey, Trigger::kExitedCallbackKey, Trigger::kTargetNameKey}) {
        ASSERT_NE(trigger.GetKeyValue<String>(key, false), nullptr);
        EXPECT_TRUE(trigger.GetKeyValue<String>(key, false)->empty());
    }
    EXPECT_TRUE(*trigger.GetKeyValue<bool>(Trigger::kEnabledKey, false));

    PropertySet rollover;
    readSet("module_rollover.prop", rollover);
    EXPECT_TRUE(rollover.GetParentList().IsEmpty());
    // The five keys are the mesh, the cursor properties, the text and its two colours. The two
    // handles must be present and empty, which is different from the key being absent, so each is
    // tested for null first.
    EXPECT_EQ(rollover.GetNumKeys(false), 5);
    ASSERT_NE(rollover.GetKeyValue<Handle<D3DMesh>>(Rollover::kMeshKey), nullptr);
    EXPECT_TRUE(rollover.GetKeyValue<Handle<D3DMesh>>(Rollover::kMeshKey)->IsEmpty());
    ASSERT_NE(rollover.GetKeyValue<Handle<PropertySet>>(Rollover::kCursorPropsKey), nullptr);
    EXPECT_TRUE(rollover.GetKeyValue<Handle<PropertySet>>(Rollover::kCursorPropsKey)->IsEmpty());
    EXPECT_TRUE(rollover.GetKeyValue<String>(Rollover::kTextKey)->empty());
    for (const Symbol& key : {Rollover::kTextColorKey, Rollover::kTextBackgroundColorKey}) {
        EXPECT_EQ(*rollover.GetKeyValue<Color>(key), Color(0.0f, 0.0f, 0.0f, 1.0f));
    }
    // The cursor module: the look a cursor takes from the set a script gives it.
    PropertySet cursor;
    readSet("module_cursor.prop", cursor);
    EXPECT_TRUE(cursor.GetParentList().IsEmpty());
    // Size, the two offsets, colour and texture make up the five, so the checks below cover this
    // file completely.
    EXPECT_EQ(cursor.GetNumKeys(false), 5);
    ASSERT_NE(cursor.GetKeyValue<float>(Symbol("Cursor Size")), nullptr);
    EXPECT_EQ(*cursor.GetKeyValue<float>(Symbol("Cursor Size")), 32.0f);
    for (const char* key : {"Cursor Offset X", "Cursor Offset Y"}) {
        ASSERT_NE(cursor.GetKeyValue<float>(Symbol(key)), nullptr) << key;
        EXPECT_EQ(*cursor.GetKeyValue<float>(Symbol(key)), 0.0f) << key;
    }
    ASSERT_NE(cursor.GetKeyValue<Color>(Symbol("Cursor Color")), nullptr);
    EXPECT_EQ(*cursor.GetKeyValue<Color>(Symbol("Cursor Color")), Color(1.0f, 1.0f, 1.0f, 1.0f));
    ASSERT_NE(cursor.GetKeyValue<Handle<K4Texture>>(Symbol("Cursor Texture")), nullptr);
    EXPECT_TRUE(cursor.GetKeyValue<Handle<K4Texture>>(Symbol("Cursor Texture"))->IsEmpty());
    // The camera module: every key of its table, the bokeh texture's an empty texture handle.
    PropertySet camera;
    readSet("module_camera.prop", camera);
    // With 58 keys the count guards the whole table, while the checks that follow sample a few
    // values of different types: an empty handle, floats and a colour.
    EXPECT_EQ(camera.GetNumKeys(false), 58);
    ASSERT_NE(camera.GetKeyValue<Handle<K4Texture>>(Symbol("Bokeh Pattern Texture")), nullptr);
    EXPECT_TRUE(camera.GetKeyValue<Handle<K4Texture>>(Symbol("Bokeh Pattern Texture"))->IsEmpty());
    ASSERT_NE(camera.GetKeyValue<float>(Symbol("Field of View")), nullptr);
    EXPECT_EQ(*camera.GetKeyValue<float>(Symbol("Field of View")), 60.0f);
    ASSERT_NE(camera.GetKeyValue<float>(Symbol(0xa78605bf8a5bb6d9ull)), nullptr);
    // The comparison is exact although 0.01 has no exact binary form: it holds when the very same
    // float comes back from the file.
    EXPECT_EQ(*camera.GetKeyValue<float>(Symbol(0xa78605bf8a5bb6d9ull)), 0.01f);
    ASSERT_NE(camera.GetKeyValue<Color>(Symbol("FX Radial Blur Tint")), nullptr);
    EXPECT_EQ(*camera.GetKeyValue<Color>(Symbol("FX Radial Blur Tint")), Color(1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(camera.GetKeyValue<float>(Symbol("Max Bokeh Buffer Amount")), nullptr);
    EXPECT_EQ(*camera.GetKeyValue<float>(Symbol("Max Bokeh Buffer Amount")), 0.125f);
    PropertySet viewport;
    readSet("module_viewport.prop", viewport);
    EXPECT_EQ(viewport.GetNumKeys(false), 4);
    ASSERT_NE(viewport.GetKeyValue<Vector2>(Symbol(0x352833d1c5c2bef0ull)), nullptr);
    EXPECT_EQ(*viewport.GetKeyValue<Vector2>(Symbol(0x352833d1c5c2bef0ull)), Vector2(0.2f, 0.2f));
    ASSERT_NE(viewport.GetKeyValue<Symbol>(Symbol(0xf2c98ebf158aad7cull)), nullptr);
    // The value itself is a Symbol here, not a text, so the default camera name is compared as a
    // symbol.
    EXPECT_EQ(*viewport.GetKeyValue<Symbol>(Symbol(0xf2c98ebf158aad7cull)), Symbol("cam_default"));
    // The path-to module: eight keys, read back with their defaults.
    PropertySet pathTo;
    readSet("module_path_to.prop", pathTo);
    // All eight keys are counted but three are read back, one for each of the types float, vector
    // and bool.
    EXPECT_EQ(pathTo.GetNumKeys(false), 8);
    ASSERT_NE(pathTo.GetKeyValue<float>(Symbol(0x1e35bb1a4289afa3ull)), nullptr);
    EXPECT_EQ(*pathTo.GetKeyValue<float>(Symbol(0x1e35bb1a4289afa3ull)), 1000.0f);
    ASSERT_NE(pathTo.GetKeyValue<Vector3>(Symbol(0xa191ecf83f583f22ull)), nullptr);
    EXPECT_EQ(*pathTo.GetKeyValue<Vector3>(Symbol(0xa191ecf83f583f22ull)), Vector3(0.0f, 0.0f, 1.0f));
    ASSERT_NE(pathTo.GetKeyValue<bool>(Symbol(0x2d75fdc69cf15f4bull)), nullptr);
    EXPECT_FALSE(*pathTo.GetKeyValue<bool>(Symbol(0x2d75fdc69cf15f4bull)));
    std::filesystem::remove_all(folder);
}

TEST_F(AgentModulesTest, TheSceneAgentBindsTheSceneKeysUntilItGoes) {
    // The counter is static so that the hook's lambda can reach it without a capture. It is set to
    // zero separately because a static keeps its value when the test is repeated in the same
    // process.
    static int32_t sMarks = 0;
    sMarks = 0;
    SceneHooks::Get().mpMarkRenderObjectsDirty = [](Scene*, uint32_t, int32_t) { ++sMarks; };
    Handle<PropertySet> module = ModuleFile(AgentModuleRegistry::eSlot_Scene);
    // The priority is written into the module file and not on the agent, so the scene can get the
    // 7 only through what its agent inherits.
    module.GetObject()->SetKeyValue(Symbol("Scene Render Priority"), 7);
    Scene* bound = MakeScene("bound.scene");
    // The agent that bears the scene's own name is its scene agent. The second scene has one too,
    // but with no module file, so the two differ in nothing but the inheritance.
    bound->AddAgent(String("bound.scene"), module);
    Scene* unbound = MakeScene("unbound.scene");
    unbound->AddAgent(String("unbound.scene"), Handle<PropertySet>());
    for (const char* name : {"bound.scene", "unbound.scene"}) {
        // This only queues the request. The scenes open, and their agents are set up, in
        // ProcessPendingRequests below, after the script manager has been initialized.
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
    }
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    // No callback is processed between opening and this check: the binding itself has to hand over
    // the values that were there already. The unbound scene stays at 0.
    EXPECT_EQ(bound->GetRenderPriority(), 7);
    EXPECT_EQ(unbound->GetRenderPriority(), 0);
    EXPECT_EQ(unbound->GetSceneAgent()->mpNode->GetObjData<SceneInstData>(Symbol(), false), nullptr);

    PropertySet* props = bound->GetSceneAgent()->GetAgentProps();
    const Color red{1, 0, 0, 1};
    props->SetKeyValue(Symbol("Ambient Color"), red);
    PropertySet::ProcessPendingCallbacks();
    // The same red is set a second time and its callbacks are processed as well, yet the count
    // stays at 1: an equal colour may not mark the render objects again.
    props->SetKeyValue(Symbol("Ambient Color"), red);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(bound->GetAmbientColor(), red);
    EXPECT_EQ(sMarks, 1);
    // Another colour in the same frame: the mask already holds the bit.
    props->SetKeyValue(Symbol("Ambient Color"), Color{0, 1, 0, 1});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(sMarks, 1);

    // The binding goes with the scene agent's object data.
    bound->GetSceneAgent()->mpNode->DeleteAllObjData();
    props->SetKeyValue(Symbol("Scene Time Scale"), 0.25f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(bound->GetTimeScale(), 1.0f);
}

// Scene keys whose values have another type than their setter's argument (as a scene file or a
// script may give them) leave the scene as it was; the right types still reach the setters.
TEST_F(AgentModulesTest, WronglyTypedSceneKeysDoNotReachTheirSetters) {
    Handle<PropertySet> module = ModuleFile(AgentModuleRegistry::eSlot_Scene);
    Scene* scene = MakeScene("typed.scene");
    scene->AddAgent(String("typed.scene"), module);
    Scene::RequestAdd(AddressOf("typed.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    PropertySet* props = scene->GetSceneAgent()->GetAgentProps();
    // The colours are taken before the wrong values go in, so the test compares with whatever the
    // scene started with and depends on no particular default.
    const Color ambient = scene->GetAmbientColor();
    const Color glow = scene->GetRenderSettings().mGlowClearColor;

    props->SetKeyValue(Symbol("Ambient Color"), String("not a colour"));
    props->SetKeyValue(Symbol("Glow Clear Color"), String("not a colour either"));
    // The text reads like a number on purpose: the setter must not be reached through a conversion
    // either, so the scale stays at 1.0 and does not become 0.5.
    props->SetKeyValue(Symbol("Scene Time Scale"), String("0.5"));
    props->SetKeyValue(Symbol("Walk Boxes"), true);
    props->SetKeyValue(Symbol("Active Camera"), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scene->GetAmbientColor(), ambient);
    EXPECT_EQ(scene->GetRenderSettings().mGlowClearColor, glow);
    EXPECT_EQ(scene->GetTimeScale(), 1.0f);
    // No object info means that the walk-box handle still refers to nothing, so the bool was not
    // taken for a handle.
    EXPECT_EQ(scene->GetWalkBoxes().GetHandleObjectInfo(), nullptr);

    const Color green{0, 1, 0, 1};
    // The same keys now change their type from text or bool to the proper one. The rejected values
    // may not have broken the binding, so these have to arrive as usual.
    props->SetKeyValue(Symbol("Ambient Color"), green);
    props->SetKeyValue(Symbol("Glow Clear Color"), green);
    props->SetKeyValue(Symbol("Scene Time Scale"), 0.5f);
    props->SetKeyValue(Symbol("Walk Boxes"), Handle<WalkBoxes>("typed.wbox"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scene->GetAmbientColor(), green);
    EXPECT_EQ(scene->GetRenderSettings().mGlowClearColor, green);
    EXPECT_EQ(scene->GetTimeScale(), 0.5f);
    EXPECT_NE(scene->GetWalkBoxes().GetHandleObjectInfo(), nullptr);
}

// The scene module binds only the scene agent of its own scene, when it inherits the module
// file (directly or through parents) and was not taken from a referenced scene.
TEST_F(AgentModulesTest, TheSceneModuleSkipsAllButTheOwnSceneAgent) {
    Handle<PropertySet> module = ModuleFile(AgentModuleRegistry::eSlot_Scene);
    module.GetObject()->SetKeyValue(Symbol("Scene Render Priority"), 7);
    // An intermediate set with no keys of its own: an agent that uses it inherits the module file
    // at second hand.
    PropertySet through;
    through.AddParent(module, true, false, false, false);
    Handle<PropertySet> throughHandle;
    through.GetHandle(throughHandle);
    ScriptManager::Initialize(false, false);
    enum Kind { eSceneAgent, eOtherAgent, eReferenced };
    struct Case {
        const char* mScene;
        Kind mKind;
        Handle<PropertySet> mProps;
        bool mbBound;
    };
    // The rows change one condition at a time. The first two inherit the module, directly and
    // through a parent, and are bound. The third lacks the module, the fourth has it on an agent
    // that is not the scene agent, and the fifth has it on an entry that came by reference.
    const Case cases[] = {
        {"direct.scene", eSceneAgent, module, true},
        {"through.scene", eSceneAgent, throughHandle, true},
        {"none.scene", eSceneAgent, Handle<PropertySet>(), false},
        {"other.scene", eOtherAgent, module, false},
        {"taken.scene", eReferenced, module, false},
    };
    for (const Case& c : cases) {
        Scene* scene = MakeScene(c.mScene);
        if (c.mKind == eReferenced) {
            // The scene agent's entry comes from a referenced scene.
            Scene* base = MakeScene(std::string("base_") + c.mScene);
            // The entry is named after the referencing scene, not after the base. Once the
            // reference is added it serves as that scene's own scene agent, and the reference flag
            // alone sets it apart from the first row.
            base->AddAgent(String(c.mScene), c.mProps);
            ASSERT_TRUE(scene->AddReference(base->GetHandle()));
        } else {
            scene->AddAgent(String(c.mKind == eSceneAgent ? c.mScene : "prop"), c.mProps);
        }
        Scene::RequestAdd(AddressOf(c.mScene), String(), 1000, false, false, false);
        Scene::ProcessPendingRequests(0.0f);
        // In the fourth row the agent to look at is the prop; in the others it is the scene agent,
        // also when its entry was taken from the base scene.
        Agent* agent =
            c.mKind == eOtherAgent ? Agent::Find(Symbol("prop"), scene, false) : scene->GetSceneAgent();
        ASSERT_NE(agent, nullptr) << c.mScene;
        EXPECT_EQ(agent->mbReferenced, c.mKind == eReferenced) << c.mScene;
        EXPECT_EQ(agent->mpNode->GetObjData<SceneInstData>(Symbol(), false) != nullptr, c.mbBound)
            << c.mScene;
        // In the last two rows the agent does inherit the priority of 7, so a scene that stays at
        // 0 shows that the value was held back by the missing binding and not by a missing key.
        EXPECT_EQ(scene->GetRenderPriority(), c.mbBound ? 7 : 0) << c.mScene;
    }
}

// A scene's camera agents: the entries that inherit the camera module file, directly or through a
// parent (before their agents exist too), and those whose agent carries a camera.
TEST_F(AgentModulesTest, CameraAgentNamesAreTheEntriesOfTheModuleAndTheAgentsWithACamera) {
    Handle<PropertySet> module = ModuleFile(AgentModuleRegistry::eSlot_Camera);
    PropertySet through;
    through.AddParent(module, true, false, false, false);
    Handle<PropertySet> throughHandle;
    through.GetHandle(throughHandle);
    Scene* scene = MakeScene("cameras.scene");
    scene->AddAgent(String("direct"), module);
    scene->AddAgent(String("through"), throughHandle);
    AddEntry(scene, "plain");
    Set<String> names;
    scene->GetCameraAgentNames(names);
    // No agent has been created for these entries so far, so the answer comes from their
    // properties. The set is sorted, hence the fixed order of the names, and the plain entry is
    // left out.
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()), (std::vector<String>{"direct", "through"}));

    // An agent of no module that carries a camera under the default name counts as well.
    Agent* carrier = AgentWith(scene, "carrier", Handle<PropertySet>());
    ASSERT_NE(carrier, nullptr);
    MetaClassDescription* type = GetMetaClassDescription<Camera>();
    // The camera is made through its type description and hung on the node directly, past the
    // registry, so the agent has a camera but inherits no module file.
    ASSERT_TRUE(carrier->mpNode->AddObjData(type, Symbol(), MetaClassDescription::New(type)));
    // The set is emptied so that the second answer stands by itself and names from the first call
    // cannot hide a gap. The carrier, though added last, sorts to the front.
    names.clear();
    scene->GetCameraAgentNames(names);
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()),
              (std::vector<String>{"carrier", "direct", "through"}));
}

// Copying entries from another scene leaves out the entries that inherit the scene module file,
// directly or through parents.
TEST_F(AgentModulesTest, AddAgentsFromSceneLeavesOutSceneAgents) {
    Handle<PropertySet> module = ModuleFile(AgentModuleRegistry::eSlot_Scene);
    PropertySet through;
    through.AddParent(module, true, false, false, false);
    Handle<PropertySet> throughHandle;
    through.GetHandle(throughHandle);
    PropertySet plain;
    plain.SetKeyValue(Symbol("Plain Key"), 1);
    Handle<PropertySet> plainHandle;
    plain.GetHandle(plainHandle);
    Scene* source = MakeScene("kit.scene");
    // Three entries inherit the scene module: the source's real scene agent, an agent with another
    // name and one that inherits through a parent. The second shows that the module file decides
    // and not the name.
    source->AddAgent(String("kit.scene"), module);
    source->AddAgent(String("kit_direct"), module);
    source->AddAgent(String("kit_through"), throughHandle);
    source->AddAgent(String("kit_box"), plainHandle);
    // An entry without any properties inherits nothing, so it has to be copied like the box.
    source->AddAgent(String("kit_bare"), Handle<PropertySet>());
    Scene* scene = MakeScene("yard.scene");
    ScriptManager::Initialize(false, false);
    Scene::RequestAdd(AddressOf("yard.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    Set<String> added;
    scene->AddAgentsFromScene(source, String("kit"), added);
    struct Case {
        const char* mName;
        bool mbCopied;
    };
    const Case cases[] = {{"kit.scene", false},
                          {"kit_direct", false},
                          {"kit_through", false},
                          {"kit_box", true},
                          {"kit_bare", true}};
    for (const Case& c : cases) {
        // The scene and the reported names must agree: an entry that was copied but not reported,
        // or reported but not copied, fails one of the two checks.
        EXPECT_EQ(scene->FindAgentInfo(Symbol(c.mName)) != nullptr, c.mbCopied) << c.mName;
        EXPECT_EQ(added.contains(String(c.mName)), c.mbCopied) << c.mName;
    }
    // The count rules out names beyond the five in the table; the two are the box and the bare
    // entry.
    EXPECT_EQ(added.size(), 2u);
}

// A set-up is called with nothing but the agent and the module file, so the record of the calls
// has to live outside the test.
std::vector<Symbol> gSetUpFiles;

void RecordSetUp(Agent*, const Handle<PropertySet>& moduleFile) {
    // A handle without a name is recorded as an empty Symbol, so the call still counts and the
    // number of entries equals the number of calls.
    const Symbol* name = moduleFile.GetObjectName();
    gSetUpFiles.push_back(name != nullptr ? *name : Symbol());
}

// Resetting an agent's modules deletes its module objects and runs every set-up again: the
// modules come back once each, bound as before, and re-apply what the properties say.
TEST_F(AgentModulesTest, ResetModulesSetsEveryModuleUpAgain) {
    // Camera, skeleton and renderable set-ups belong to other subsystems: recorders stand in.
    const int32_t hooked[] = {2, 4, 6};
    for (int32_t slot : hooked) {
        AgentModuleRegistry::SetModuleSetup(slot, &RecordSetUp);
    }
    Handle<PropertySet> sceneModule = ModuleFile(AgentModuleRegistry::eSlot_Scene);
    Handle<PropertySet> stateModule = ModuleFile(AgentModuleRegistry::eSlot_AgentState);
    // The module file's defaults, as its export writes them.
    stateModule.GetObject()->SetKeyValue(AgentState::kCurrentStateKey, String());
    stateModule.GetObject()->SetKeyValue(AgentState::kStatesKey, StateMap());
    PropertySet both;
    // One set with two parents gives the agent both modules, so the reset has more than one object
    // to delete and make again.
    both.AddParent(sceneModule, true, false, false, false);
    both.AddParent(stateModule, true, false, false, false);
    Handle<PropertySet> bothHandle;
    both.GetHandle(bothHandle);
    Scene* scene = MakeScene("reset.scene");
    scene->AddAgent(String("reset.scene"), bothHandle);
    ScriptManager::Initialize(false, false);
    Scene::RequestAdd(AddressOf("reset.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent* agent = scene->GetSceneAgent();
    ASSERT_NE(agent, nullptr);
    // One object each for the scene module and the state module; the recorders run as well but add
    // nothing to the node.
    ASSERT_EQ(agent->mpNode->GetObjDataCount(), 2);

    PropertySet* runtime = agent->GetRuntimeProps();
    StateMap states;
    states[String("A")].SetKeyValue(Symbol("k1"), 1);
    states[String("B")].SetKeyValue(Symbol("k3"), 3);
    runtime->SetKeyValue(AgentState::kStatesKey, states);
    runtime->SetKeyValue(AgentState::kCurrentStateKey, String("A"));
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(runtime->GetKeyValue<int32_t>(Symbol("k1"), false), nullptr);
    // The key is taken away behind the module's back while the current state remains A. It can
    // come back only if a state module applies the state afresh during the reset.
    runtime->RemoveKey(Symbol("k1"));
    // Hides the agent through its own properties, which gives the restore half of the call
    // something to undo.
    agent->GetAgentProps()->SetKeyValue(Symbol("Runtime: Visible"), false);
    PropertySet::ProcessPendingCallbacks();
    ASSERT_TRUE(agent->mbHidden);

    // The recorders also ran when the agent was first opened, so the list is emptied to count the
    // calls of the reset alone.
    gSetUpFiles.clear();
    scene->ResetAndRestoreAgent(agent);
    // Each set-up ran once, in the registry's order.
    ASSERT_EQ(gSetUpFiles.size(), std::size(hooked));
    for (size_t i = 0; i < std::size(hooked); ++i) {
        EXPECT_EQ(gSetUpFiles[i], Symbol(AgentModuleRegistry::GetSlotFileName(hooked[i])));
    }
    // Still two and not four: the old objects were deleted before the set-ups made new ones.
    // Leftovers would react to each property change a second time.
    EXPECT_EQ(agent->mpNode->GetObjDataCount(), 2);
    // The new state module applied the current state again, and tracks it from here.
    ASSERT_NE(runtime->GetKeyValue<int32_t>(Symbol("k1"), false), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("k1"), false), 1);
    // The values above could have been applied once without any binding. Switching to B shows that
    // the new module listens: k1 goes and k3 arrives with 3.
    runtime->SetKeyValue(AgentState::kCurrentStateKey, String("B"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(runtime->GetKeyValue<int32_t>(Symbol("k1"), false), nullptr);
    ASSERT_NE(runtime->GetKeyValue<int32_t>(Symbol("k3"), false), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("k3"), false), 3);
    // The scene keys reach the scene through the new binding.
    agent->GetAgentProps()->SetKeyValue(Symbol("Scene Render Priority"), 9);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scene->GetRenderPriority(), 9);
    // The restore gave the entry's visibility back.
    EXPECT_FALSE(agent->mbHidden);

    // An agent of another scene is left alone.
    Scene* other = MakeScene("other.scene");
    gSetUpFiles.clear();
    // The agent belongs to the first scene, so this call may not run a set-up for it, and neither
    // may the call with null. An empty record after both calls shows this.
    other->ResetAndRestoreAgent(agent);
    other->ResetAndRestoreAgent(nullptr);
    EXPECT_TRUE(gSetUpFiles.empty());
}

TEST_F(AgentModulesTest, GameLogicParentAndAgent) {
    PropertySet preferences;
    Handle<PropertySet> preferencesHandle;
    preferences.GetHandle(preferencesHandle);
    // The preferences have to be in place before Initialize, which looks up the parent preference
    // there and stores an empty text when it finds none.
    GameEngine::SetPreferences(preferencesHandle);
    GameLogic::Initialize();
    // Without a preference the empty text is stored and the set has no parent.
    ASSERT_NE(preferences.GetKeyValue<String>(GameLogic::kParentPreferenceKey), nullptr);
    PropertySet* logic = PropertySet::LoadSet(*GetGameLogicProps());
    ASSERT_NE(logic, nullptr);
    EXPECT_TRUE(logic->GetParentList().IsEmpty());

    // Both parents are made in the cache by name, so no files are needed for them.
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("logic_parent.prop"));
    Handle<PropertySet> other = PropertySetCache::GetOrCreateCached(Symbol("logic_other.prop"));
    GameLogic::SetParent(parent);
    // The flag marks the set's own contents. Giving the same parent again changes nothing and the
    // flag survives; giving a different parent clears the set's own keys, so the flag is gone, and
    // makes the new set the parent.
    logic->SetKeyValue(Symbol("flag"), true);
    GameLogic::SetParent(parent);
    EXPECT_NE(logic->GetKeyValue<bool>(Symbol("flag"), false), nullptr);
    GameLogic::SetParent(other);
    EXPECT_EQ(logic->GetKeyValue<bool>(Symbol("flag"), false), nullptr);
    EXPECT_TRUE(logic->IsMyParent(other, false));

    Scene* scene = MakeScene("logic.scene");
    Agent* agent = AgentWith(scene, "narrator", Handle<PropertySet>());
    // From here the shared game-logic handle points to the agent's own properties in place of the
    // set used above, so both names lead to the same object.
    GameLogic::SetAgent(agent);
    EXPECT_EQ(GetGameLogicProps()->GetObject(), agent->GetAgentProps());
    // Passing null does not switch back: the handle keeps pointing to the last agent's properties.
    GameLogic::SetAgent(nullptr);
    EXPECT_EQ(GetGameLogicProps()->GetObject(), agent->GetAgentProps());
    // The game logic is shut down while the preferences are still set. They are then replaced by
    // an empty handle, because the set behind them is a local of this test.
    GameLogic::Shutdown();
    GameEngine::SetPreferences(Handle<PropertySet>());
}

} // namespace agent_modules_test

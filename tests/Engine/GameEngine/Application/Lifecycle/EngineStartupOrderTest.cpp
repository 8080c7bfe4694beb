// The start-up and shut-down orders, step by step (empty steps included), and what a restart
// keeps: the window, the reset code with its script bits, the build-information lines, the
// game name, the process start time and the frame counter; everything else is made anew.
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "LifecycleTestSupport.h"
#include "Render/Mesh/K4MaterialDataOps.h"

#include "Animation/LocationInfoBlend.h"
#include "Core/Job/JobScheduler.h"
#include "Core/LoadContextScope.h"
#include "Core/Memory/LargeBlockHeap.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/LocationAttachment.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Chore/Style/PaletteClassStatus.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/EventLog/EventLogStoreRegistry.h"
#include "GameEngine/EventLog/SessionEventLogManager.h"
#include "GameEngine/EventLog/SessionLogDiskLimits.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/PlatformServices/CVGMail.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/RenderConfigHooks.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/ScriptApi/EffectCacheHook.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "GameEngine/Sound/Modules/SoundPlayingModules.h"
#include "GameEngine/Sound/Modules/SoundSceneInterfaces.h"
#include "GameEngine/Sound/Modules/VoiceSpeaker.h"
#include "GameEngine/Sound/Playback/ChoreSoundPlay.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkBoxGround.h"
#include "GameEngine/Walk/WalkPath.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectNameTables.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectShaderStages.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Effects/ShaderPackageLoader.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/RenderWarningLog.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/SaveLoadManager.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundEventBankDummy.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"
#include "Sound/SoundReverbDefinition.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lifecycle_test {

namespace {

class CountingAction final : public MTQueuedAction {
public:
    explicit CountingAction(int32_t* count) : mpCount(count) {}
    void Execute() override { ++*mpCount; }

private:
    int32_t* mpCount;
};

} // namespace

class EngineStartupOrderTest : public LifecycleFixture {};

TEST_F(EngineStartupOrderTest, StartupAndShutdownRunEveryStepOnceInOrder) {
    EngineTrace::SetEnabled(true);
    ASSERT_TRUE(GameEngine::Startup("-a command line"));
    EXPECT_TRUE(GameEngine::IsRunningFromCommandLine());
    GameEngine::Shutdown();
    const std::vector<EngineTraceEntry> trace = EngineTrace::Take();

    EXPECT_EQ(Describe(trace, EngineTraceEntry::eKind_Startup), Describe(ExpectedStartup()));
    EXPECT_EQ(Describe(trace, EngineTraceEntry::eKind_Shutdown), Describe(ExpectedShutdown()));
    // Start-up precedes shut-down, with no frame between them.
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().mKind, EngineTraceEntry::eKind_Startup);
    EXPECT_EQ(trace.back().mKind, EngineTraceEntry::eKind_Shutdown);
}

TEST_F(EngineStartupOrderTest, StartupIsIdempotentWhileStartedAndShutdownWhileStopped) {
    EngineTrace::SetEnabled(true);
    GameEngine::Shutdown(); // not started: nothing
    EXPECT_TRUE(EngineTrace::Take().empty());

    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EngineTrace::Take();
    GameEngine::RequestRestart();
    ASSERT_TRUE(GameEngine::Startup(nullptr)); // started: no step runs again
    EXPECT_TRUE(EngineTrace::Take().empty());
    EXPECT_FALSE(GameEngine::IsRestartRequested()) << "Startup always clears the restart request";

    GameEngine::Shutdown();
    EXPECT_FALSE(GameEngine::IsStarted());
    EXPECT_EQ(Describe(EngineTrace::Take(), EngineTraceEntry::eKind_Shutdown).size(),
              ExpectedShutdown().size());
    GameEngine::Shutdown();
    EXPECT_TRUE(EngineTrace::Take().empty());
}

// No graphics device can be made: the player is told through the platform's fatal error of the
// graphics kind, and the process ends with code 1.
TEST_F(EngineStartupOrderTest, ADeviceThatCannotBeMadeEndsTheRunThroughThePlatformsFatalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RenderDevice::SetDeviceFactory([]() -> std::unique_ptr<GFXDevice> { return nullptr; });
            GameEngine::Startup(nullptr);
        },
        ::testing::ExitedWithCode(1), "platform fatal error 1");
}

TEST_F(EngineStartupOrderTest, ServicesExistBetweenStartupAndShutdown) {
    DlgNoteCategories::Clear();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    // The dialog-tree model answers the language code's hooks; note categories live until
    // shut-down step 11, which empties them without restarting their ids.
    EXPECT_EQ(LocalizationHooks::Get().mpIs20SystemEnabled, &Dlg::Is20SystemEnabled);
    EXPECT_EQ(LocalizationHooks::Get().mpUpdateLanguageDatabases, &Dlg::SetLanguageForAll);
    EXPECT_NE(LocalizationHooks::Get().mpGetDialogLangDB, nullptr);
    ASSERT_TRUE(DlgNoteCategories::AddCategory("kept until shut-down", Color{}));
    const int32_t categoryID = DlgNoteCategories::FindCategory("kept until shut-down")->miUniqueID;
    EXPECT_NE(HandleObjectCache::Get(), nullptr);
    EXPECT_TRUE(JobScheduler::Exists());
    EXPECT_TRUE(LargeBlockHeap::Exists());
    EXPECT_NE(ResourceGetMasterLocation(), nullptr);
    EXPECT_NE(CVPlatform::Get(), nullptr);
    EXPECT_TRUE(GameEngine::GetPreferences().IsLoaded());
    // The style idles follow "Use New Style Idles" from start-up on.
    {
        PropertySet* preferences = GameEngine::GetPreferences().GetObject();
        const bool before = Style::UseNewStyleIdles();
        preferences->SetKeyValue(Symbol("Use New Style Idles"), !before);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(Style::UseNewStyleIdles(), !before);
        preferences->SetKeyValue(Symbol("Use New Style Idles"), before);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(Style::UseNewStyleIdles(), before);
    }
    EXPECT_TRUE(ScriptManager::IsInitialized());
    EXPECT_NE(ResourceLogicalLocation::FindByName(Symbol("<User>")), nullptr);
    // Animation: the transition-map defaults are in memory (no game file of those names here),
    // and keyed locations resolve their anchors through the scenes.
    Handle<PropertySet> groups{Symbol(TransitionMap::kResourceGroupFileName)};
    ASSERT_NE(groups.GetObject(), nullptr);
    EXPECT_NE(groups.GetObject()->GetKeyValue<ResourceGroupInfo>(Symbol(uint64_t{0xFDD033CA83C7CC60ull})),
              nullptr);
    EXPECT_NE(Handle<PropertySet>(Symbol(TransitionMap::kModuleFileName)).GetObject(), nullptr);
    EXPECT_EQ(LocationInfoBlend::GetAttachmentResolver(), &LocationAttachment::Resolve);
    // The voting client exists, unconnected; without a TCP service installed it could not start
    // networking, which start-up ignores.
    ICorvNet* corvNet = CCorvNetCore::GetInstance();
    ASSERT_NE(corvNet, nullptr);
    EXPECT_EQ(corvNet->GetState(), ICorvNet::eState_ServerDisconnected);
    EXPECT_EQ(corvNet->GetLastErrorCode(), uint32_t{ICorvNet::eError_Refused});
    // Step 26: the session log disk limits, scanned once, the upload state and the store
    // registry.
    ASSERT_NE(SessionLogDiskLimits::Get(), nullptr);
    EXPECT_TRUE(SessionLogDiskLimits::Get()->IsInitialized());
    EXPECT_EQ(SessionLogDiskLimits::Get()->GetByteLimit(), 32u * 1024u * 1024u);
    EXPECT_EQ(SessionLogDiskLimits::Get()->GetFileLimit(), 256u);
    EXPECT_NE(SessionEventLogManager::Get(), nullptr);
    EXPECT_NE(EventLogStoreRegistry::Get(), nullptr);
    // Graphics: the device, the render thread (which has the device token), the resource
    // manager, and the cache policy's view of video memory.
    EXPECT_TRUE(RenderDevice::Exists());
    EXPECT_TRUE(RenderThread::IsStarted());
    EXPECT_FALSE(RenderThread::CanUseDevice());
    EXPECT_TRUE(K4GFXResource::HasManager());
    EXPECT_EQ(HandleObjectCachePolicy::GetHooks().mpFlushRenderThread, &RenderThread::Sync);
    // Step 20: the render configuration at PC's best level, with the fixed render-target
    // descriptions built for it, and what it reaches above and in the device.
    EXPECT_TRUE(RenderConfig::Exists());
    EXPECT_TRUE(RenderWarningLog::Exists());
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    EXPECT_STREQ(RenderTargetTable::Get(eRenderTargetID_BackBufferHDR).mpName,
                 "eRenderTargetID_BackBufferHDR");
    EXPECT_EQ(RenderConfig::GetHooks().mpMarkAllRenderObjectsDirty, &RenderConfigMarkAllRenderObjectsDirty);
    EXPECT_EQ(RenderConfig::GetHooks().mpInvalidateAllProjections, &Camera::InvalidateAll);
    EXPECT_EQ(RenderDevice::GetWindowHooks().mpGetRenderScale, &RenderConfig::GetRenderScale);
    // Step 9: textures reach the loader (their class, streaming, residency of the frame being
    // built) and stream under the engine heap's pressure.
    EXPECT_NE(AsyncLoadManager::GetHooks().mpIsTextureClass, nullptr);
    EXPECT_NE(AsyncLoadManager::GetHooks().mpIsTextureStreaming, nullptr);
    EXPECT_NE(AsyncLoadManager::GetHooks().mpTouchTextureForFrame, nullptr);
    EXPECT_EQ(K4Texture::GetMemoryTightQuery(), &IsTextureMemoryTight);
    // Step 9: the skeleton module's agent set-up, the animation manager's skeleton consumer and
    // the joints of location anchors.
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_Skeleton),
              &SkeletonInstance::SetUpAgent);
    EXPECT_NE(AnimationManager::GetHooks().mpSkeletonAddValue, nullptr);
    EXPECT_NE(AnimationManager::GetHooks().mpRemoveController, nullptr);
    EXPECT_NE(AnimationManager::GetHooks().mpUpdateSkeleton, nullptr);
    // The style idles: the style module's set-up, its consumer of style values, a finished
    // controller lets go of the keys it drove (and a chore that asks for it of the idles), and
    // closing or switching scenes (like shut-down step 11) deletes every palette class status.
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_Style), &Style::SetupAgent);
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_ParticleEmitter),
              &ParticleEmitter::SetupAgent);
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_ParticleAffector),
              &ParticleAffector::SetupAgent);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpUpdateAffector, nullptr);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpDetachAffector, nullptr);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpCreateAffectorGroup, nullptr);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpDestroyAffectorGroup, nullptr);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpUpdateAffectorGroup, nullptr);
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_VfxGroup),
              &VfxGroup::SetupAgent);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpUpdateVfxGroup, nullptr);
    EXPECT_NE(ParticleManager::GetMemberHooks().mpDetachVfxGroup, nullptr);
    EXPECT_EQ(RenderGetFrameBuildHooks().mpBeginParticleFrame, &ParticleBeginSceneFrame);
    EXPECT_EQ(RenderGetFrameBuildHooks().mpEndParticleFrame, &ParticleEndSceneFrame);
    EXPECT_STREQ(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Style), "module_style.prop");
    EXPECT_EQ(AnimationManager::GetHooks().mpStyleAddValue, &Style::AddAnimatedValue);
    EXPECT_EQ(AnimationManager::GetHooks().mpStyleControllerDone, &Style::OnChoreControllerDone);
    EXPECT_EQ(SceneHooks::Get().mpClearActingRecords, &ActingPaletteClass::ClearAllStatuses);
    EXPECT_EQ(LocationAttachment::GetJointNodeQuery(), &SkeletonInstance::FindJointNode);
    EXPECT_NE(GetMetaClassDescription<SkeletonInstance>()->mpFirstMember, nullptr);
    // Step 9: the path-to module's set-up. Step 24: the curved-path switch follows its
    // preference key.
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_PathTo),
              &PathTo::CreateForAgent);
    {
        PropertySet* preferences = GameEngine::GetPreferences().GetObject();
        const Symbol useCurves(PreferenceSwitches::kUseCurvedPathsKey);
        EXPECT_TRUE(preferences->HasKeyCallback(useCurves));
        const int32_t before = WalkPath::sUseCurves;
        preferences->SetKeyValue(useCurves, before == 0);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(WalkPath::sUseCurves, before == 0 ? 1 : 0);
        preferences->SetKeyValue(useCurves, before != 0);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(WalkPath::sUseCurves, before);
    }
    // Step 9: the renderable module's set-up and second step.
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_Renderable),
              &RenderableModule::SetupAgent);
    EXPECT_EQ(AgentModuleRegistry::GetRenderableSecondStep(),
              static_cast<AgentModuleRegistry::ModuleSetup>(&RenderableModule::Preload));
    // An agent removed step by step releases its mesh's material instances step by step.
    EXPECT_EQ(SceneHooks::Get().mpPrepareMeshStep, &RenderableModule::ReleaseMaterialInstanceStep);
    // The animation manager's mesh consumer (texture animation of older resources).
    EXPECT_EQ(AnimationManager::GetHooks().mpMeshAddValue, &RenderableModule::AddMeshAnimatedValue);
    EXPECT_EQ(AnimationManager::GetHooks().mpMeshRemoveController, &RenderableModule::RemoveMeshController);
    EXPECT_EQ(AnimationManager::GetHooks().mpUpdateMesh, &RenderableModule::UpdateMeshAnimation);
    EXPECT_EQ(AnimationManager::GetHooks().mpRefreshMeshProperties, &RenderableModule::RefreshMeshProperties);
    EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol("RenderObject_Mesh").GetCRC()), nullptr);
    EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol("DCArray<Handle<D3DMesh>>").GetCRC()), nullptr);
    // Step 9: the sound rows (reverb definitions, bus snapshots, bank file names) are
    // registered, and the sound modules' set-ups are installed.
    EXPECT_EQ(MetaClassDescription::FindByExtension("reverb"),
              GetMetaClassDescription<SoundReverbDefinition>());
    EXPECT_EQ(MetaClassDescription::FindByExtension("snapshotsuite"),
              GetMetaClassDescription<SoundBusSnapshot::SnapshotSuite>());
    EXPECT_EQ(MetaClassDescription::FindByExtension("bank"), GetMetaClassDescription<SoundEventBankDummy>());
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_SoundListenerInterface),
              &SoundListenerInterfaceModule::AttachToAgent);
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_SoundReverbInterface),
              &SoundReverbInterfaceModule::AttachToAgent);
    // The other sound modules' set-ups (the footstep modules' among them), and the type rows of
    // their classes and of the two footstep bank maps.
    const std::pair<int32_t, AgentModuleRegistry::ModuleSetup> soundSetups[] = {
        {AgentModuleRegistry::eSlot_Sound3d, &Sound3dModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_VoiceSpeaker, &VoiceSpeakerModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_SoundSnapshot, &SoundSnapshotModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_SoundEventEmitter, &SoundEventEmitterModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_SoundAmbienceInterface, &SoundAmbienceInterfaceModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_SoundSfxInterface, &SoundSfxInterfaceModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_SoundEventPreloadInterface,
         &SoundEventPreloadInterfaceModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_SoundMusicInterface, &SoundMusicInterfaceModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_FootSteps, &FootStepsModule::AttachToAgent},
        {AgentModuleRegistry::eSlot_Footsteps2, &Footsteps2Module::AttachToAgent},
    };
    for (const auto& setup : soundSetups) {
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(setup.first), setup.second)
            << AgentModuleRegistry::GetSlotFileName(setup.first);
    }
    for (const char* type :
         {"Sound3dInstance", "SoundSnapshotInstance", "SoundEventEmitterInstance", "SoundAmbienceInterface",
          "SoundMusicInterface", "SoundSfxInterface", "SoundEventPreloadInterface", "VoiceSpeaker",
          "Handle<SoundEventData>", "Handle<SoundEventSnapshotData>",
          "Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>", "FootSteps", "Footsteps2",
          "Map<Symbol,FootSteps::FootstepBank,less<Symbol>>",
          "Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>"}) {
        EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol(type).GetCRC()), nullptr) << type;
    }
    // Effects: the cache exists and has read the packages; the render thread runs its
    // eviction, scene switches bracket preloading, resource runs hand it new packages.
    ASSERT_NE(K4EffectCache::Get(), nullptr);
    EXPECT_TRUE(K4EffectCache::IsLoaded());
    // The tables make the cache at every start and destroy it at the final shut-down.
    EXPECT_EQ(EffectTables::GetCacheHooks().mpCreateIfNone, &EffectSystem::CreateCacheIfNone);
    EXPECT_EQ(EffectTables::GetCacheHooks().mpDestroy, &K4EffectCache::Destroy);
    EXPECT_EQ(RenderThread::GetHooks().mpEffectCacheUpdate, &EffectSystem::UpdateFrame);
    EXPECT_EQ(ResourceFramer::GetShaderPackageLoader(), &ShaderPackageLoader::LoadFromLocations);
    EXPECT_EQ(SceneHooks::Get().mpBeginSceneSwitch, &EffectSystem::BeginSceneSwitch);
    EXPECT_EQ(SceneHooks::Get().mpEndSceneSwitch, &EffectSystem::EndSceneSwitch);
    EXPECT_EQ(EffectCacheHook::GetPendingCount(), 0);
    // The preload recorder follows the packages, idle and ready to record.
    EXPECT_TRUE(K4EffectPreload::IsInitialized());
    EXPECT_FALSE(K4EffectPreload::IsRecording());
    // The shared parameter blocks exist, with no block yet.
    ASSERT_NE(SharedParameterBlocks::Get(), nullptr);
    // The frames' constant space comes from the dynamic resource cache.
    ASSERT_NE(GFXBufferCache::Get(), nullptr);
    EXPECT_EQ(GFXFrameContext::GetParameterBufferSource(), &GFXBufferCache::ParameterBufferSource);
    EXPECT_EQ(SharedParameterBlocks::Get()->GetBlockCount(SharedParameterBlocks::ePool_Instance), 0);
    // Scenes mark their render objects dirty; material data carries the render library's
    // serialization and owner operations.
    EXPECT_NE(SceneHooks::Get().mpMarkRenderObjectsDirty, nullptr);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<K4MaterialData>(),
                                                               MetaOperation_Serialize),
              &K4MaterialDataOps::MetaSerialize);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<K4MaterialData>(),
                                                               MetaOperation_VisitPropertyValue),
              &K4MaterialDataOps::MetaVisitPropertyValue);
    // Sound: the system came up with its audio thread (no master banks here: low-level mode),
    // and the window's and loader's hooks reach it.
    ASSERT_TRUE(SoundSystem::IsCreated());
    EXPECT_TRUE(SoundSystem::Get()->IsAudioAvailable());
    EXPECT_FALSE(SoundSystem::Get()->IsEventSystemMode());
    EXPECT_TRUE(SoundSystem::Get()->GetAudioThread().IsThreadStarted());
    EXPECT_EQ(GameWindow::GetHooks().mpSetSoundSystemPause, &SoundSystem::SetMixerSuspendedIfCreated);
    EXPECT_EQ(GameWindow::GetHooks().mpSetSoundSystemMute, &SoundSystem::SetMasterMuteIfCreated);
    EXPECT_EQ(AsyncLoadManager::GetHooks().mpWaitForAudioThread, &SoundSystem::WaitForAudioThreadIfCreated);
    EXPECT_EQ(AsyncLoadManager::GetHooks().mpPreloadSound, &SoundSystem::PreloadSoundIfCreated);
    EXPECT_EQ(LocalizationHooks::Get().mpSoundLength, &SoundSystem::GetSoundLengthIfCreated);
    // Sounds inside chores: the language resources' voice and the chore lines of the three sound
    // classes.
    EXPECT_EQ(LocalizationHooks::Get().mpPlayVoice, &ChoreSoundPlay::PlayVoice);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<SoundData>(),
                                                               MetaOperation_AddToChoreInst),
              &ChoreSoundPlay::MetaPlaySoundDataLine);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(GetMetaClassDescription<SoundEventData>(),
                                                               MetaOperation_AddToChoreInst),
              &ChoreSoundPlay::MetaPlayEventLine);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(
                  GetMetaClassDescription<SoundEventSnapshotData>(), MetaOperation_AddToChoreInst),
              &ChoreSoundPlay::MetaPlaySnapshotLine);
    // The bus keys go back to their defaults after a scene switch and after a loaded save;
    // without master banks the audio thread built the five built-in buses.
    EXPECT_EQ(SceneHooks::Get().mpResetAudioBuses, &SoundSystem::ResetBusKeysIfCreated);
    // Footsteps take their ground material from the scene's walk boxes.
    EXPECT_EQ(FootstepGround::GetGroundMaterialSource(), &WalkBoxGround::GetMaterial);
    EXPECT_EQ(SaveLoadManager::GetHooks().mpResetSoundBuses, &SoundSystem::ResetBusKeysIfCreated);
    EXPECT_EQ(SoundSystem::Get()->GetBusCount(), 5u);
    EXPECT_FALSE(SoundSystem::Get()->IsBusesFromResource()) << "no master.audiobus here";
    auto soundClosings = [] {
        int32_t count = 0;
        for (const SceneHooks::SceneClosing& closing : SceneHooks::Get().GetSceneClosing()) {
            count += closing.mRank == SceneHooks::eSceneClosing_Sound ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(soundClosings(), 1) << "a closing scene lets go of its event banks";
    GameEngine::Shutdown();
    // Shut-down step 13 destroyed the cache and the shared blocks before the device went.
    EXPECT_EQ(K4EffectCache::Get(), nullptr);
    EXPECT_FALSE(K4EffectPreload::IsInitialized());
    EXPECT_EQ(SharedParameterBlocks::Get(), nullptr);
    EXPECT_FALSE(SoundSystem::IsCreated());
    EXPECT_EQ(soundClosings(), 0);
    EXPECT_EQ(EventLogStoreRegistry::Get(), nullptr);
    EXPECT_EQ(SessionLogDiskLimits::Get(), nullptr);
    EXPECT_EQ(SessionEventLogManager::Get(), nullptr);
    EXPECT_EQ(CCorvNetCore::GetInstance(), nullptr);
    EXPECT_FALSE(RenderDevice::Exists());
    EXPECT_FALSE(RenderThread::IsStarted());
    EXPECT_FALSE(K4GFXResource::HasManager());
    EXPECT_FALSE(RenderConfig::Exists());
    EXPECT_FALSE(RenderWarningLog::Exists());
    EXPECT_EQ(HandleObjectCache::Get(), nullptr);
    EXPECT_FALSE(JobScheduler::Exists());
    EXPECT_FALSE(LargeBlockHeap::Exists());
    EXPECT_EQ(ResourceGetMasterLocation(), nullptr);
    EXPECT_EQ(CVPlatform::Get(), nullptr);
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_EQ(GameWindow::GetGlobal(), nullptr) << "a shut-down for good destroys the window";
    EXPECT_TRUE(DlgNoteCategories::GetCategories().empty());
    ASSERT_TRUE(DlgNoteCategories::AddCategory("after", Color{}));
    EXPECT_EQ(DlgNoteCategories::FindCategory("after")->miUniqueID, categoryID + 1);
    DlgNoteCategories::Clear();
}

// The records that files list in their version tables (a scene's agent record, an input map's
// event mapping) are registered by the start-up itself, before any file is read: a header naming
// them at their current layouts then finds every class current.
// Whichever dialog system runs, scene switches, loaded saves, script waits and line tags reach
// it through the dispatcher; the dialog-tree manager lives from step 34 to shut-down 11 when the
// system is on, and not at all when it is off.
TEST_F(EngineStartupOrderTest, DialogHooksAndTheDialogTreeManagerFollowTheSystemSwitch) {
    for (bool enabled : {false, true}) {
        DlgSystem::ResetCachedVersionForTesting();
        if (enabled) {
            DlgSystem::Enable20System(true);
        }
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        EXPECT_EQ(SceneHooks::Get().mpStopDialogs, &DialogSystemDispatch::StopDialogs);
        EXPECT_EQ(SaveLoadManager::GetHooks().mpStopDialogs, &DialogSystemDispatch::StopDialogs);
        EXPECT_EQ(LocalizationHooks::Get().mpTagDialogInstance, &DialogSystemDispatch::TagDialogInstance);
        EXPECT_EQ(SubtitleHooks::Get().mpDialogInstanceID, &DialogSystemDispatch::DialogInstanceIDOf);
        EXPECT_NE(DialogSystemDispatch::GetTreeBranch().mpStopAllAndClearRemap, nullptr);
        EXPECT_NE(LocalizationHooks::Get().mpAllowEndlessAliasChain, nullptr);
        EXPECT_EQ(DlgManager::GetGlobal() != nullptr, enabled);
        GameEngine::Shutdown();
        EXPECT_EQ(DlgManager::GetGlobal(), nullptr);
    }
    DlgSystem::ResetCachedVersionForTesting();
}

TEST_F(EngineStartupOrderTest, StartupRegistersTheRecordsFilesListBeforeAnyIsRead) {
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol("Scene::AgentInfo").GetCRC()), nullptr);
    EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol("InputMapper::EventMapping").GetCRC()), nullptr);

    // The hand-made input map of the fuzz corpus (its table: InputMapper, its event mapping) and
    // the hand-made hall scene. The input map's own class is built by the handle that loads it.
    std::ifstream in(ENGINE_FUZZ_CORPUS_DIR "/MetaStream/hand-imap", std::ios::binary);
    std::vector<uint8_t> imap{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(imap.empty());
    GetMetaClassDescription<InputMapper>();
    std::vector<uint8_t> scene(std::begin(hand_made_scene::kHallScene),
                               std::end(hand_made_scene::kHallScene));
    for (std::vector<uint8_t>* file : {&imap, &scene}) {
        MetaStream stream;
        ASSERT_TRUE(
            stream.Attach(CreateBufferStream(Symbol("startup registration"), file->data(), file->size()),
                          MetaStream::eMetaStream_Read, nullptr));
        EXPECT_NE(stream.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch, 0u)
            << (file == &imap ? "input map" : "scene");
        stream.Close();
    }
    GameEngine::Shutdown();
}

// The container types of the profiler, the asynchronous loader, localization, the issue-tracker
// records, the mail tables, resource locations, bundles, patch sets and the credential script
// functions, and the chore and walk-path records, are registered by the start-up, so that a stream
// or a property value naming one finds it.
TEST_F(EngineStartupOrderTest, StartupRegistersTheServiceContainerTypes) {
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    for (const char* name : {
             "Map<String,double,less<String>>",
             "Map<int,Symbol,less<int>>",
             "Map<unsignedint,LanguageRes,less<unsignedint>>",
             "Map<unsignedlong,LanguageRes,less<unsignedlong>>",
             "Map<String,Ptr<JiraRecord>,less<String>>",
             "Map<int,Ptr<CVGContact>,less<int>>",
             "Map<int,Ptr<CVGAuthoredEmail>,less<int>>",
             "Map<Symbol,int,less<Symbol>>",
             "Map<Symbol,Map<Symbol,int,less<Symbol>>,less<Symbol>>",
             "Set<AsyncLoadInfo*__ptr64,less<AsyncLoadInfo*__ptr64>>",
             "DCArray<ResourceBundle::ResourceInfo>",
             "DCArray<ResourcePatchSet::SetData>",
             "DCArray<K4MaterialRuntimeProperty>",
             "DCArray<ResourceFramer::ResourceLocationConfiguration>",
             "Set<Ptr<ResourceDirectory>,less<Ptr<ResourceDirectory>>>",
             "DCArray<ProjectDatabaseIDPair>",
             "JiraRecordManager",
             "UID::Generator",
             "LanguageDB",
             "LocalizationRegistry",
             "ProjectDatabaseIDPair",
             "DCArray<Map<String,String,less<String>>>",
             // Chores and the walk paths they keep (step 9, after the dialog model).
             "Chore",
             "ChoreResource",
             "ChoreAgent",
             "DCArray<ChoreResource::Block>",
             "WalkPath",
             "PathSegment",
             "HermiteCurvePathSegment",
             "AnimationDrivenPathSegment",
             "Map<Symbol,WalkPath,less<Symbol>>",
         }) {
        EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol(name).GetCRC()), nullptr) << name;
    }
    GameEngine::Shutdown();
}

TEST_F(EngineStartupOrderTest, RestartKeepsExactlyWhatSurvives) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    GameWindow* window = GameWindow::GetGlobal();
    ASSERT_NE(window, nullptr);
    GameEngine::SetResetUserBit(3, true);
    GameEngine::AddBuildVersionInfo("kept line");
    GameEngine::SetGameName("Kept Name");
    const int64_t started = GameEngine::GetProcessStartTime();
    CVGMail* mail = CVGMail::Get();
    EXPECT_NE(started, 0);
    // Frames keep counting across a restart.
    PlatformInitializeApplication();
    GameWindow::GetGlobal()->Show(true);
    for (int i = 0; i < 3; ++i) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    const int32_t frames = GameEngine::GetFrameNumber();
    // A queued action runs in shut-down step 1, not later.
    int32_t ran = 0;
    MTQueuedActionQueue::GetFirst().Enqueue(new CountingAction(&ran));
    MTQueuedActionQueue::GetSecond().Enqueue(new CountingAction(&ran));
    // The preferences survive only through their file: saved at shut-down, read at start-up.
    GameEngine::GetPreferences().GetObject()->SetKeyValue(Symbol("Restart Test Key"), int32_t{41});
    // A render setting chosen before the restart is the same after it, in the render library
    // too (the restart's preferences hold the value the bound setting kept).
    GameEngine::GetPreferences().GetObject()->SetKeyValue(Symbol(0xC276CCEFB65C7B80ull),
                                                          PreferenceEnum<EnumRenderAntialiasType>(2));
    PropertySet::ProcessPendingCallbacks();
    ASSERT_EQ(RenderConfig::GetAntiAliasingType(), 2);
    // Script changes of the render configuration do not survive: it is made anew.
    RenderConfig::SetQualityLevel(1);
    RenderConfig::SetMeshLODScale(5.0f);
    ASSERT_EQ(RenderConfig::GetQualityLevel(), 1);

    GameEngine::SetResetReason(GameEngine::kResetByScript, true);
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(GameWindow::GetGlobal(), window) << "a restart keeps the window";
    EXPECT_EQ(MTQueuedActionQueue::GetFirst().GetPendingCount(), 0u);
    GFXDevice* const device = RenderDevice::GetDevice();
    EXPECT_NE(device, nullptr) << "a restart keeps the device";
    EXPECT_FALSE(RenderThread::IsStarted()) << "the render thread ends with the thread registry";
    EXPECT_FALSE(RenderConfig::Exists());

    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(GameWindow::GetGlobal(), window);
    EXPECT_EQ(RenderDevice::GetDevice(), device);
    EXPECT_TRUE(RenderThread::IsStarted());
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    EXPECT_EQ(RenderConfig::GetMeshLODScale(), 1.0f);
    EXPECT_EQ(PreferenceBoundValues::Get().mAntialiasType.Get().mVal, 2);
    EXPECT_EQ(RenderConfig::GetAntiAliasingType(), 2);
    EXPECT_EQ(GameEngine::GetResetCode(), (0x20u | 1u << 11));
    EXPECT_TRUE(GameEngine::GetResetUserBit(3));
    ASSERT_EQ(GameEngine::GetBuildVersionInfo().size(), 1u);
    EXPECT_STREQ(GameEngine::GetBuildVersionInfo()[0], "kept line");
    EXPECT_STREQ(GameEngine::GetGameName(), "Kept Name");
    EXPECT_EQ(GameEngine::GetProcessStartTime(), started);
    EXPECT_EQ(CVGMail::Get(), mail) << "the mail service outlives engine restarts";
    EXPECT_EQ(GameEngine::GetFrameNumber(), frames);
    ASSERT_TRUE(GameEngine::GetPreferences().IsLoaded());
    const int32_t* kept =
        GameEngine::GetPreferences().GetObject()->GetKeyValue<int32_t>(Symbol("Restart Test Key"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, 41);
    const EnumRenderAntialiasType* antialias =
        GameEngine::GetPreferences().GetObject()->GetKeyValue<EnumRenderAntialiasType>(
            Symbol(0xC276CCEFB65C7B80ull));
    ASSERT_NE(antialias, nullptr);
    EXPECT_EQ(antialias->mVal, 2);
    EXPECT_TRUE(fs::exists(UserFolder() / "prefs.prop"));
    // The action queues take posts again after the restart.
    MTQueuedActionQueue::GetFirst().Enqueue(new CountingAction(&ran));
    MTQueuedActionQueues::ProcessFirst(6);
    EXPECT_EQ(ran, 3);
}

namespace {

struct EffectCacheCalls {
    int32_t mCreated = 0;
    int32_t mDestroyed = 0;
    Symbol mCreateContext;
};
EffectCacheCalls gEffectCacheCalls;

} // namespace

// The render utility's shapes and the dynamic draw pool are made by the graphics start-up; a
// restart empties the pool and keeps the shapes but the full-screen ones, and the final
// shut-down releases them all.
TEST_F(EngineStartupOrderTest, RenderUtilityLivesFromStartupToTheFinalShutdown) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    const RenderUtilityResources& resources = RenderUtility::GetResources();
    ASSERT_NE(resources.mpVertexStates[7], nullptr);
    ASSERT_NE(resources.mpVertexStates[8], nullptr);
    EXPECT_NE(resources.mpQuadIndices, nullptr);
    EXPECT_TRUE(DynamicDrawPool::Exists());
    K4GFXVertexState* const cube = resources.mpVertexStates[8];
    // Made after the graphics resources' lists: listed as live, with ids no later resource
    // takes again.
    EXPECT_EQ(cube->GetListIndex(), 0);
    EXPECT_EQ(resources.mpQuadIndices->GetListIndex(), 0);
    {
        auto* later = new K4GFXVertexState();
        later->AdjustRefCount(1);
        EXPECT_GT(later->GetId(), cube->GetId());
        EXPECT_GT(later->GetId(), resources.mpQuadIndices->GetId());
        later->AdjustRefCount(-1);
    }

    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_TRUE(DynamicDrawPool::Exists()) << "a restart keeps the pool";
    EXPECT_EQ(DynamicDrawPool::GetCount(), 0);
    EXPECT_EQ(resources.mpVertexStates[8], cube);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(resources.mpVertexStates[8], cube) << "kept across the restart";

    GameEngine::Shutdown();
    EXPECT_FALSE(DynamicDrawPool::Exists());
    for (K4GFXVertexState* state : resources.mpVertexStates) {
        EXPECT_EQ(state, nullptr);
    }
    EXPECT_EQ(resources.mpQuadIndices, nullptr);
}

// The effect tables are built at every start, in the load context "Utility", after the
// graphics start-up made the shader stages and the name tables; the effect cache they create
// lives until the final shut-down, which a restart is not. The name tables survive a restart.
TEST_F(EngineStartupOrderTest, EffectTablesLiveFromStartupToTheFinalShutdown) {
    gEffectCacheCalls = EffectCacheCalls();
    EffectTables::CacheHooks hooks;
    hooks.mpCreateIfNone = [] {
        ++gEffectCacheCalls.mCreated;
        gEffectCacheCalls.mCreateContext = LoadContextScope::GetCurrent();
        // Built before the cache exists: the tables, the parameter table, the stages.
        EXPECT_EQ(EffectParameterGetDesc(eEffectParameter_Sampler_sEnlightenMap).mId, 151);
        EXPECT_STREQ(EffectTables::GetEffectTypeName(eEffectType_CS_ComputeAsyncTest), "CS_ComputeAsyncTest");
        EXPECT_TRUE(EffectShaderStages::IsInitialized());
        EXPECT_TRUE(EffectNameTables::IsInitialized());
    };
    hooks.mpDestroy = [] { ++gEffectCacheCalls.mDestroyed; };
    EffectTables::SetCacheHooks(hooks);
    struct UninstallHooks {
        ~UninstallHooks() { EffectTables::SetCacheHooks(EffectTables::CacheHooks()); }
    } uninstall;

    EngineTrace::SetEnabled(true);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(gEffectCacheCalls.mCreated, 1);
    EXPECT_EQ(gEffectCacheCalls.mCreateContext, Symbol("Utility"));
    EXPECT_TRUE(EffectTables::IsInitialized());

    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_EQ(gEffectCacheCalls.mDestroyed, 0) << "a restart keeps the cache";
    EXPECT_TRUE(EffectShaderStages::IsInitialized()) << "and the device with its stages";
    EngineTrace::Take();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(gEffectCacheCalls.mCreated, 2) << "asked again; the cache finds itself made";
    int32_t nameTableSteps = 0;
    for (const std::string& step : Describe(EngineTrace::Take(), EngineTraceEntry::eKind_Startup)) {
        nameTableSteps += step == "20 EffectNameTables::Initialize" ? 1 : 0;
    }
    EXPECT_EQ(nameTableSteps, 0) << "a restart skips the name tables";
    EXPECT_TRUE(EffectNameTables::IsInitialized());

    GameEngine::Shutdown();
    EXPECT_EQ(gEffectCacheCalls.mDestroyed, 1);
    EXPECT_FALSE(EffectShaderStages::IsInitialized());
    EXPECT_TRUE(EffectTables::IsInitialized()) << "the tables stay valid to process end";
}

// Start-up points every window-preference hook at its service. The headless window has no
// screen: the fullscreen that a missing "Windowed" asks for at start-up is refused, and so is
// a later one; a new window size reaches the window at once and the device at the next frame.
TEST_F(EngineStartupOrderTest, WindowPreferencesReachTheDeviceAndTheWindow) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    const EnginePreferences::Hooks& hooks = EnginePreferences::GetHooks();
    EXPECT_EQ(hooks.mpSetActiveLanguageDatabase, &LanguageDatabase::SetActive);
    EXPECT_EQ(hooks.mpSetUserLanguage, &Localization::SetProjectLanguage);
    EXPECT_EQ(hooks.mpSetWindowed, &RenderDevice::SetWindowed);
    EXPECT_EQ(hooks.mpIsWindowed, &RenderDevice::IsWindowed);
    EXPECT_EQ(hooks.mpSetWindowSize, &RenderDevice::SetWindowSize);
    EXPECT_EQ(hooks.mpSetFullscreenSize, &RenderDevice::SetFullscreenSize);
    EXPECT_EQ(hooks.mpEnterFullscreen, &RenderDevice::EnterFullscreen);
    EXPECT_NE(hooks.mpSetWindowClientSize, nullptr);
    EXPECT_NE(hooks.mpInvalidateCameraProjections, nullptr);
    ASSERT_NE(hooks.mpGetScreenSize, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(hooks.mpGetScreenSize(width, height)) << "no screen";

    auto* window = dynamic_cast<GameWindow_Headless*>(GameWindow::GetGlobal());
    ASSERT_NE(window, nullptr);
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(RenderDevice::IsWindowed());
    // The windowed device asked the window to update its frame when it was set up.
    EXPECT_EQ(window->GetFrameUpdateCount(), 1);
    EXPECT_FALSE(window->IsFullscreen());
    preferences->SetKeyValue(Symbol(EnginePreferences::kWindowedKeyName), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(RenderDevice::IsWindowed());
    EXPECT_FALSE(window->IsFullscreen());

    preferences->SetKeyValue(Symbol(EnginePreferences::kWindowSizeKeyName), Vector2(1280.0f, 720.0f));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(window->GetClientSize(), (InputPoint{1280, 720}));
    EXPECT_EQ(RenderDevice::GetWindowSize(), Vector2(1280.0f, 720.0f));
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
    PlatformInitializeApplication();
    window->Show(true);
    AdvanceFrame(0);
    GameEngine::Loop();
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    int32_t backWidth = 0;
    int32_t backHeight = 0;
    RenderDevice::GetBackBufferSize(backWidth, backHeight);
    EXPECT_EQ(backWidth, 1280);
    EXPECT_EQ(backHeight, 720);
}

// A window on a screen takes the borderless fullscreen form when start-up finds no "Windowed"
// preference, and leaves it on the third frame, which reads a missing "Windowed" as windowed;
// the next hand-off gives the back buffer the window size.
TEST_F(EngineStartupOrderTest, AWindowOnAScreenIsFullscreenUntilTheThirdFrame) {
    GameWindow::SetFactory([]() -> GameWindow* {
        auto* window = new GameWindow_Headless();
        window->SetDesktopSize(InputPoint{2560, 1440});
        return window;
    });
    const bool started = GameEngine::Startup(nullptr);
    GameWindow::SetFactory(nullptr);
    ASSERT_TRUE(started);
    auto* window = dynamic_cast<GameWindow_Headless*>(GameWindow::GetGlobal());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsFullscreen());
    EXPECT_FALSE(RenderDevice::IsWindowed());
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1920) << "the desktop, at most 1920 x 1080";
    EXPECT_EQ(height, 1080);
    PlatformInitializeApplication();
    window->Show(true);
    ASSERT_EQ(GameEngine::GetFrameNumber(), 0) << "a new process";
    while (GameEngine::GetFrameNumber() < 3) {
        EXPECT_EQ(window->GetFrameUpdateCount(), 0) << "fullscreen: no frame to update";
        AdvanceFrame(0);
        GameEngine::Loop();
        EXPECT_EQ(window->IsFullscreen(), GameEngine::GetFrameNumber() < 3) << GameEngine::GetFrameNumber();
    }
    EXPECT_TRUE(RenderDevice::IsWindowed());
    EXPECT_EQ(window->GetFrameUpdateCount(), 1) << "the hand-off that made it windowed";
    RenderDevice::GetBackBufferSize(width, height);
    EXPECT_EQ(width, 800) << "the device's window size";
    EXPECT_EQ(height, 450);
    EXPECT_EQ(window->GetClientSize(), (InputPoint{800, 450}));
}

} // namespace lifecycle_test

namespace lifecycle_test {

// A script enumeration is a description in the reflection registry, and its value texts are
// records of that description: the shut-down that empties the registry takes both, so after a
// restart the scripts define the enumeration afresh, with only the values they give it then.
TEST_F(EngineStartupOrderTest, ScriptEnumerationsAndTheirValuesEndWithTheRegistry) {
    auto values = [](MetaClassDescription* description) {
        std::vector<std::string> texts;
        for (const MetaEnumDescription* value = description->mpFirstMember->mpEnumDescriptions;
             value != nullptr; value = value->mpNext) {
            texts.emplace_back(value->mpName);
        }
        return texts;
    };
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    MetaClassDescription* mood = MetaEnum::FindOrCreateScriptEnum("Mood");
    ASSERT_NE(mood, nullptr);
    ASSERT_TRUE(MetaEnum::AddScriptEnumValue(mood, "calm"));
    GameEngine::RequestRestart();
    GameEngine::Shutdown();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:Mood")), nullptr);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:Mood")), nullptr);
    mood = MetaEnum::FindOrCreateScriptEnum("Mood");
    ASSERT_NE(mood, nullptr);
    ASSERT_TRUE(MetaEnum::AddScriptEnumValue(mood, "angry"));
    EXPECT_EQ(values(mood), std::vector<std::string>{"angry"});
    GameEngine::Shutdown();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:Mood")), nullptr);
}

// The application's suspend pauses the sound mixer and mutes the master bus; the resume undoes
// both. The window's media pause reaches the same two switches through its hooks.
TEST_F(EngineStartupOrderTest, SuspendAndResumeReachTheSoundSystem) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ASSERT_TRUE(SoundSystem::IsCreated());
    SoundSystemInternal::AudioThread& audio = SoundSystem::Get()->GetAudioThread();
    auto state = [&] {
        // Read while the audio thread is parked, after the switches it took before.
        SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        EXPECT_TRUE(hold.IsHeld());
        return std::make_pair(audio.IsMixerSuspended(), audio.IsMasterMuted());
    };
    EXPECT_EQ(state(), std::make_pair(false, false));
    PlatformSetSuspended(true);
    EXPECT_EQ(state(), std::make_pair(true, true));
    PlatformSetSuspended(false);
    EXPECT_EQ(state(), std::make_pair(false, false));
    GameWindow::GetGlobal()->PauseMediaAndSound();
    EXPECT_EQ(state(), std::make_pair(true, true));
    GameWindow::GetGlobal()->ResumeMediaAndSound();
    EXPECT_EQ(state(), std::make_pair(false, false));
    GameEngine::Shutdown();
    // The resume's skipped frames are loop state that outlives a shut-down.
    GameEngine::SetRenderSkipFrames(0);
}

} // namespace lifecycle_test

// The outer loop of the process, the start-up order (35 steps) and the shut-down order (23
// steps). Both orders bind every subsystem: each singleton is made in its start-up step and
// destroyed in its shut-down step. A subsystem that is not built yet keeps its step as an
// empty, named one, so the order shows where it goes.
#include "Core/LoadContextScope.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/EngineCommands.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/EngineTrace.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/GlobalPrefsObject.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Chore/Acting/ActingCommandHooks.h"
#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Acting/StyleGuideMapper.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/DialogTextSource.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgRuntimeTypes.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLogStoreRegistry.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/SessionEventLogManager.h"
#include "GameEngine/EventLog/SessionLogDiskLimits.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Lighting/LightingTypeRegistration.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Particles/ParticleModuleRegistration.h"
#include "GameEngine/Particles/Resources/ParticleResourceTypeRegistration.h"
#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/PlatformServices/CVGMail.h"
#include "GameEngine/PlatformServices/MailTypeRegistration.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"
#include "GameEngine/Render/Overlay/EngineOverlays.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/Overlay/OverlayInstance.h"
#include "GameEngine/Render/RenderConfigHooks.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderValueTypes.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/GameLogic.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Scene/ScenePreload.h"
#include "GameEngine/Scene/SceneSaveHooks.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/Physics.h"
#include "GameEngine/Walk/WalkBoxGround.h"
#include "Input/Cursor.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectNameTables.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectQuality.h"
#include "Render/Effects/EffectShaderStages.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Frame/ShadowAtlas.h"
#include "Render/Lighting/RenderWarningLog.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Overlay/RenderOverlayManager.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/GlyphCache.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/SaveLoadManager.h"
#include "Sound/SoundBankWaveMap.h"

#include "CVPlatform.h"

#include <cstdio>

namespace {

struct StartupState {
    bool mbStarted = false;
    GameEngine::PassObserver mpObserver = nullptr;
};

StartupState gStartup;

void Step(int32_t number, const char* label) {
    EngineTrace::Record(EngineTraceEntry::eKind_Startup, number, label, false);
}
// A step whose subsystem is not built yet.
void EmptyStep(int32_t number, const char* label) {
    EngineTrace::Record(EngineTraceEntry::eKind_Startup, number, label, true);
}
void ShutdownStep(int32_t number, const char* label) {
    EngineTrace::Record(EngineTraceEntry::eKind_Shutdown, number, label, false);
}

// The project name given with the user and temporary folders: the preferences' or the
// project files' name, "default" without one.
String ProjectName() {
    String name("default");
    EnginePreferences::GetProjectName(name);
    return name;
}

PropertySet* PreferencesObject() {
    return GameEngine::GetPreferences().GetObject();
}

// The engine preferences: an empty set in the cache under "cvcache:prefs.prop", never
// unloaded; the user's file fills it later in start-up.
void CreateEnginePreferences() {
    EnginePreferences::Create();
    ResourcePatchSet::SetPreferencesSource(&PreferencesObject);
}

void ShowWindow() {
    if (GameWindow* window = GameWindow::GetGlobal()) {
        window->Show(true);
    }
}

// The run's two messages go to the player through the platform object.
void ShowRunMessage(const String& text, const String& caption, bool warning) {
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->ShowMessageBox(caption, text, warning);
    }
}

// The graphics layer cannot go on (no device can be made, the display cannot be set up again,
// a frame's memory cannot be had): the player is told through the platform's fatal error of
// the graphics kind, which ends the process. The message stays on the error stream for the log.
void EndWithGraphicsFatalError(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->PlatformFatalError(1);
    }
}

// What a run needs of the application loop, the window, the scenes and the platform.
void InstallRunHooks() {
    EngineRun::Hooks hooks;
    hooks.mpInitializeApplication = &PlatformInitializeApplication;
    hooks.mpShowWindow = &ShowWindow;
    hooks.mpRunLoop = &PlatformRunLoop;
    hooks.mpCloseAllScenes = &Scene::CloseAll;
    hooks.mpDestroyWindow = &GameWindow::DestroyNative;
    hooks.mpShowMessage = &ShowRunMessage;
    EngineRun::SetHooks(hooks);
}

void SystemWriteBegin() {
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OnSaveBegin();
    }
}

void SystemWriteEnd() {
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OnSaveEnd();
    }
}

// The cameras see the window through the render device: its viewport size and place in the
// window, whether a window exists, and a resize or a window-size preference makes every
// projection be computed again. The screen mappings and the picking read the screen only
// through these hooks.
void InstallCameraDisplayHooks() {
    CameraDisplay::SetViewportSizeHook(
        [](int32_t& width, int32_t& height) { RenderDevice::GetViewportSize(width, height); });
    CameraDisplay::SetViewportOffsetHook([] {
        const InputPoint offset = DeviceViewportOffset();
        return Vector2(static_cast<float>(offset.x), static_cast<float>(offset.y));
    });
    CameraDisplay::SetGameWindowHook([] { return GameWindow::GetGlobal() != nullptr; });
    GameWindow::Hooks window = GameWindow::GetHooks();
    window.mpInvalidateCameraProjections = &Camera::InvalidateAll;
    GameWindow::SetHooks(window);
    EnginePreferences::Hooks preferences = EnginePreferences::GetHooks();
    preferences.mpInvalidateCameraProjections = &Camera::InvalidateAll;
    EnginePreferences::SetHooks(preferences);
}

// What the window preferences reach: the language settings, the screen, the render device's
// display settings and the game window. The window-size callback sizes the window itself only
// while the device is windowed.
void InstallPreferenceHooks() {
    EnginePreferences::Hooks hooks = EnginePreferences::GetHooks();
    hooks.mpSetActiveLanguageDatabase = &LanguageDatabase::SetActive;
    hooks.mpSetUserLanguage = &Localization::SetProjectLanguage;
    hooks.mpGetScreenSize = [](int32_t& width, int32_t& height) {
        const auto* window = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal());
        return window != nullptr && window->GetDesktopSize(width, height);
    };
    hooks.mpSetWindowed = &RenderDevice::SetWindowed;
    hooks.mpIsWindowed = &RenderDevice::IsWindowed;
    hooks.mpSetWindowClientSize = [](int32_t width, int32_t height) {
        if (GameWindow* window = GameWindow::GetGlobal()) {
            window->SetClientSize(width, height);
        }
    };
    hooks.mpSetWindowSize = &RenderDevice::SetWindowSize;
    hooks.mpSetFullscreenSize = &RenderDevice::SetFullscreenSize;
    hooks.mpEnterFullscreen = &RenderDevice::EnterFullscreen;
    EnginePreferences::SetHooks(hooks);
}

// A closing scene lets go of the event banks it asked for (its name is their owner).
void ReleaseSceneSoundBanks(Scene* scene) {
    if (SoundSystem* sound = SoundSystem::Get(); sound != nullptr && scene != nullptr) {
        sound->ReleaseOwnerBanks(Symbol(scene->GetName().c_str()));
    }
}

// What reaches the sound system from elsewhere: the window's switches, the loader's preloads
// and waits, and the lengths of voice files. Each
// hook does nothing while no sound system exists.
void InstallSoundHooks() {
    GameWindow::Hooks window = GameWindow::GetHooks();
    window.mpSetSoundSystemPause = &SoundSystem::SetMixerSuspendedIfCreated;
    window.mpSetSoundSystemMute = &SoundSystem::SetMasterMuteIfCreated;
    GameWindow::SetHooks(window);
    AsyncLoadManager::Hooks loader = AsyncLoadManager::GetHooks();
    loader.mpWaitForAudioThread = &SoundSystem::WaitForAudioThreadIfCreated;
    loader.mpPreloadSound = &SoundSystem::PreloadSoundIfCreated;
    AsyncLoadManager::SetHooks(loader);
    LocalizationHooks::Get().mpSoundLength = &SoundSystem::GetSoundLengthIfCreated;
    SceneHooks::Get().AddSceneClosing(&ReleaseSceneSoundBanks, SceneHooks::eSceneClosing_Sound);
    // A scene switch resets the bus keys of "audio_buses".
    SceneHooks::Get().mpResetAudioBuses = &SoundSystem::ResetBusKeysIfCreated;
    FootstepGround::SetGroundMaterialSource(&WalkBoxGround::GetMaterial);
}

// The style guide (body: the body style guide) the project's agent map gives agent; empty
// without a map.
Handle<StyleGuide> ProjectAgentStyleGuide(const String& agent, bool body) {
    HandleLock<AgentMap> map(AgentMap::GetProjectAgentMap());
    const AgentMap* loaded = map.IsEmpty() ? nullptr : map.GetObject();
    if (loaded == nullptr) {
        return Handle<StyleGuide>();
    }
    return body ? loaded->GetBodyStyleGuide(agent) : loaded->GetStyleGuide(agent);
}

// Localization asks the project's agent map for the agents of actors.
void InstallAgentMapHooks() {
    LocalizationHooks::Get().mpAgentMapInUse = &AgentMap::IsProjectMapInUse;
    LocalizationHooks::Get().mpAgentForActor = &AgentMap::ProjectActorToAgent;
    // The acting command parser recognises palette-class words through the guides the project's
    // agent map gives an agent, and the guides the override map puts in their place.
    ActingCommandHooks::Hooks& acting = ActingCommandHooks::Get();
    acting.mpGetStyleGuide = [](const String& agent) { return ProjectAgentStyleGuide(agent, false); };
    acting.mpGetBodyStyleGuide = [](const String& agent) { return ProjectAgentStyleGuide(agent, true); };
    acting.mpFindOverride = &StyleGuideMapper::FindOverride;
    // Carrying out pending scene requests forgets the open subtitle sequences.
    SceneHooks::Get().mpClearSubtitles = &Subtitle::ClearOpenSequences;
}

void CreateLoadManagers() {
    AsyncLoadManager::Hooks loader = AsyncLoadManager::GetHooks();
    loader.mpPumpMessages = &PlatformPumpMessages;
    AsyncLoadManager::SetHooks(loader);
    AsyncLoadManager::Initialize();

    SaveLoadManager::Hooks saves = SaveLoadManager::GetHooks();
    saves.mpSystemWriteBegin = &SystemWriteBegin;
    saves.mpSystemWriteEnd = &SystemWriteEnd;
    saves.mpGetTotalGameTime = &GameEngine::GetTotalGameTime;
    // Save, load and new-game events go to the event logs at the engine's own level (10).
    saves.mpBeginEvent = [] { EventLog::BeginEvent(__FILE__, __LINE__); };
    saves.mpEndEvent = [] { EventLog::EndEvent(); };
    saves.mpLogFloat = [](const char* name, float value) {
        EventLog::AddDataFloat(Symbol(name), value, 10, 2);
    };
    saves.mpLogString = [](const char* name, const String& value) {
        EventLog::AddDataString(Symbol(name), value, 10, 2);
    };
    saves.mpLogSymbol = [](const char* name, const Symbol& value) {
        EventLog::AddDataSymbol(Symbol(name), value, 10, 2);
    };
    saves.mpSavePreferences = [] { EnginePreferences::SavePreferences(); };
    saves.mpCloseAllScenes = &Scene::CloseAll;
    saves.mpDeactivateInputMappings = &InputMapper::DeactivateAll;
    saves.mpStopPlaybackControllers = &PlaybackController::KillAll;
    // A loaded save starts from the default bus settings.
    saves.mpResetSoundBuses = &SoundSystem::ResetBusKeysIfCreated;
    SceneSaveHooks::Install(saves);
    // The preferences' loading screen and save indicator.
    EngineOverlays::InstallSaveLoadHooks(saves);
    SaveLoadManager::SetHooks(saves);
    SaveLoadManager::Initialize();
    // The script steps of both managers.
    ScriptManager::InstallEngineHooks();
}

// The session log disk limits, scanned once so that session logs may reach the user folder
// (before a scan every tracked save is refused), then the upload state and the store registry.
void CreateSessionLogServices() {
    SessionLogDiskLimits::Create();
    SessionLogDiskLimits::Get()->Scan(SessionLogDiskLimits::kEngineByteLimit,
                                      SessionLogDiskLimits::kEngineFileLimit, {String()});
    SessionEventLogManager::Create();
    EventLogStoreRegistry::Create();
}

} // namespace

bool GameEngine::Initialize(const char* commandLine) {
    Step(1, "GameEngine::mCommandLine");
    EngineRun::SetCommandLine(commandLine);

    Step(2, "GameEngine::mProcessStartTime");
    NoteProcessStart();

    Step(3, "Thread::ShutdownRegistry");
    EngineServices::ResetThreadRegistry();
    Step(4, "CVAllocator::Initialize");
    EngineServices::InitializeAllocators();
    Step(5, "SyncEventPool::Initialize");
    EngineServices::CreateSyncEventPool();
    Step(6, "Thread::InitializeRegistry");
    EngineServices::InitializeThreadRegistry();
    Step(7, "ResourceLocation::InitializeListLock");
    EngineServices::InitializeAddressTable();
    Step(8, "EventLog::InitializeRegistry");
    EngineServices::CreateEventLogRegistry();
    Step(9, "RegisterEngineTypes");
    EngineServices::RegisterTypes();
    StartupTypeRegistrations::RunAll();
    Step(10, "Timer::ResetFrameClock");
    EngineServices::StartFrameClock();
    Step(11, "HandleObjectCache::Create");
    EngineServices::CreateHandleCache();
    LegacyDialogTypes::CreateLegacyDialogDefaultProps();
    Step(12, "CVPlatform::Create");
    EngineServices::CreatePlatform();
    Step(13, "JobScheduler::Create");
    EngineServices::CreateJobs();
    Step(14, "LargeBlockHeap::Create");
    EngineServices::CreateLargeBlockHeap();
    Step(15, "MTQueuedActionQueue::CreateQueues");
    EngineServices::OpenActionQueues();
    EmptyStep(16, "LightShadowCache::Create");
    Step(17, "DataStreamContainerCache::Create");
    EngineServices::CreateStreamServices();
    Step(18, "GameEngine::mhPreferences");
    CreateEnginePreferences();
    Step(19, "CCorvNetCore::Create");
    // The voting client is made without a listener; nothing in the engine connects it, and
    // whether networking started does not matter here.
    if (ICorvNet* corvNet = nullptr; CCorvNetCore::Create(nullptr, &corvNet)) {
        corvNet->Initialize();
    }
    Step(20, "GameEngine::InitializeGraphics");
    InitializeGraphics();

    Step(21, "ResourceSystem::CreateMasterLocation");
    EngineServices::CreateMasterLocation();
    EngineServices::RegisterGameDirectories();
    EngineServices::RunResourceFramer();
    EngineServices::RetryUnresolvedSets();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->LoadSettings();
    }
    Step(22, "CVPlatform::CreateUserLocation");
    EngineServices::MountUserLocation(ProjectName());
    Step(23, "CVPlatform::CreateTempLocation");
    EngineServices::MountTempLocation(ProjectName());
    EngineServices::ConfigureDiskCache(ProjectName());

    Step(24, "GameEngine::LoadUserPreferences");
    EnginePreferences::LoadUserPreferences();
    EnginePreferences::LoadProjectProperties();
    Step(25, "CVPlatform::AttachPreferenceCallback");
    Localization::Initialize();
    InstallAgentMapHooks();
    CVPlatform::AttachPreferenceCallback();
    PreferenceBoundValues::RegisterAll();
    GlobalPrefsObjectBase::InitializeAll();
    RenderOverlayManager::Create(&OverlayInstance::CreateForManager);
    // Subtitles reveal their text through the display agent's text object.
    SubtitleHooks::Get().mpSetTextController = &RenderObject_Text::SetAgentController;
    SubtitleHooks::Get().mpSetTextRightToLeft = &RenderObject_Text2::SetAgentRightToLeft;
    Step(26, "AsyncLoadManager::Create");
    CreateLoadManagers();
    // Scene switches keep and submit the scenes' preload packages.
    ScenePreload::Install();
    // Scene switches, loaded saves, script waits and line tags reach whichever dialog system runs.
    DialogSystemDispatch::InstallHooks();
    DlgRuntime::InstallHooks();
    DialogManager::InstallHooks();
    CreateSessionLogServices();
    Step(27, "RenderUtility::LoadDefaultFont");
    RenderUtility::LoadDefaultFont();
    Step(27, "EffectTables::Initialize");
    EffectSystem::InstallTableHooks();
    {
        LoadContextScope utility(Symbol("Utility"));
        EffectTables::Initialize();
    }
    Step(28, "SoundSystem::Create");
    SoundSystem::Initialize();
    InstallSoundHooks();
    PlatformInputMapper::Initialize();
    AgentModuleRegistry::Initialize();
    // Which path the agents' style idles take: the preference now, and whenever it changes.
    Style::RegisterUseNewStyleIdles();
    // The dialogs' idle chores, updated in the walk over the per-frame objects.
    IdleManager::Create();
    // The physics manager is made before any move, so it updates after every move's state; a
    // scene switch ends every move without its done-moving callbacks.
    Physics::Manager::Create();
    SceneHooks::Get().mpResetPhysics = &Physics::StopAllForSceneSwitch;
    // The lip-sync project settings follow their keys from here on, starting from the values
    // the project file gave the preferences.
    LipSyncProjectSettings::RegisterProjectKeyCallbacks();
    Step(28, "TransitionMap::RegisterModuleDefaults");
    TransitionMap::RegisterModuleDefaults();
    Procedural_LookAt::RegisterModuleDefaults();
    WalkAnimatorModuleKeys::RegisterModuleDefaults();
    WalkAnimator::RegisterModule();
    WalkAnimator::RegisterGlobalCallbacks();
    Cursor::Initialize();
    Step(29, "CommandBuilder::RegisterAll");
    CommandBuilder::RegisterAll();
    Step(30, "GameLogic::LoadRuntimeProperties");
    GameLogic::Initialize();
    Step(31, "GameEngine::InitializeWindowPreferences");
    GameWindow::InstallInputHooks();
    InstallCameraDisplayHooks();
    InstallPreferenceHooks();
    Selectable::InstallPickHooks();
    EnginePreferences::InitializeWindowPreferences(false);
    Step(32, "GFXResourceManager::Create");
    K4GFXResource::CreateManager();
    GFXBufferCache::Create();
    // The frames' constant space comes from the cache's streaming parameter buffers.
    GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
    EffectSystem::Startup();
    SharedParameterBlocks::Create();
    Step(33, "ScriptManager::Initialize");
    ScriptManager::Initialize(false, true);
    Localization::ApplyPreferredLanguage();
    ScriptManager::RunProjectScript();
    Step(34, "DlgManager::Create");
    DlgManager::Create();
    Step(35, "Thread::GetCurrentRecord");
    Thread::GetCurrentContext();
    return true;
}

void GameEngine::InitializeGraphics() {
    // A restart finds the window and the device and keeps them: the device only re-reads the
    // preferences and resizes. The render thread starts again (it ended with the thread
    // registry).
    // The heap frame building gathers on exists before the first frame can be built.
    Step(20, "RenderFrameHeapCreate");
    RenderFrameHeapCreate();
    RenderWarningLog::Create();
    Step(20, "EffectFeatures::InitializeBitLayout");
    EffectFeatures::InitializeBitLayout();
    EffectQuality::InitializeDefaults();
    // The graphics resources' lists exist before the first resource is made (the render
    // utility's, below): a resource made without them is in neither list for its whole life,
    // out of the counts and out of reach of the final release of device objects, and its id
    // is given again once the lists are made. A restart finds them.
    K4GFXResource::CreateManager();
    GameWindow* window = GameWindow::GetOwned();
    const bool restarting = window != nullptr && window->GetNativeHandle() != 0 && RenderDevice::Exists();
    if (!restarting) {
        GameWindow::Release();
        GameWindow::Create();
    }
    RenderInstallEngineHooks();
    {
        RenderThread::Hooks hooks = RenderThread::GetHooks();
        hooks.mpFatalError = &EndWithGraphicsFatalError;
        RenderThread::SetHooks(hooks);
    }
    // A device that cannot be made ends the program inside Initialize; a device without a
    // swap chain or targets ends it here. Both go through the platform's fatal-error path.
    if (!RenderDevice::Initialize()) {
        if (CVPlatform* platform = CVPlatform::Get()) {
            platform->PlatformFatalError(1);
        }
        RenderThread::FatalError("Could not initialize the graphics device");
    }
    {
        Step(20, "EffectShaderStages::Initialize");
        LoadContextScope utility(Symbol("Utility"));
        EffectShaderStages::Initialize();
        EffectFeatures::InitializeTables();
        // The built-in geometry (and the dynamic draw pool with its shared streams) needs the
        // device; a restart keeps what the last shut-down left.
        Step(20, "RenderUtility::Initialize");
        RenderUtility::Initialize();
        // Shadow passes that supply no light read the shadow block of no light.
        if (uint32_t* shadow = EffectParameterGetDefaultBlock(eEffectParameter_BufferShadow);
            shadow != nullptr && EffectParameterGetDefaultBlockWords(eEffectParameter_BufferShadow) >=
                                     LightViewConstants::kDefaultWords) {
            LightViewConstants::InitDefaults(shadow);
        }
        // The configuration needs the device (its viewport and capabilities) and is in place
        // before the render thread reads it.
        Step(20, "RenderConfig::Create");
        RenderConfigInstallHooks();
        RenderConfig::Create();
        RenderThread::Start();
        RenderThread::Resume();
    }
    // The name tables survive a restart, as the window and the device do.
    if (!restarting) {
        Step(20, "EffectNameTables::Initialize");
        EffectNameTables::Initialize();
    }
    // The material tables come last, once the render thread runs.
    MaterialDescriptionTablesInitialize();
}

void GameEngine::Shutdown() {
    if (!gStartup.mbStarted) {
        return;
    }
    const bool restarting = IsRestartRequested();

    ShutdownStep(1, "MTQueuedActionQueue::Process");
    EngineServices::DrainAndCloseActionQueues();
    ShutdownStep(2, "LightShadowCache::Destroy");
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->SetVibration(0.0f, 0.0f);
        platform->OnEngineShutdown();
    }
    ShutdownStep(3, "GameEngine::AddPlayStatistics");
    if (!restarting && GetPreferences().IsLoaded()) {
        EnginePreferences::AddPlayStatistics();
    }
    ShutdownStep(4, "GlobalPrefsObject::ShutdownAll");
    GlobalPrefsObjectBase::ShutdownAll(restarting);
    EnginePreferences::RemovePreferenceCallbacks();
    CVPlatform::DetachPreferenceCallback();
    // The lip-sync settings stop following the preferences but keep their values: they live for
    // the whole process, and a restart's start-up attaches the callbacks again and applies its
    // own keys at once.
    LipSyncProjectSettings::RemoveProjectKeyCallbacks();
    EnginePreferences::SavePreferences();
    ShutdownStep(5, "ScriptShutdownCallback");
    if (PlatformApplication::ShutdownCallback callback = PlatformApplication::GetShutdownCallback()) {
        callback();
    }
    LUAFunction::ReleaseAll();
    ShutdownStep(6, "Scene::CloseAll");
    Scene::CloseAll();
    Scene::ClearPendingRequests();
    Physics::Shutdown();
    // No scene speaks any more: the language database need not stay loaded.
    ShutdownStep(6, "LanguageDatabase::ReleaseActive");
    LanguageDatabase::ReleaseActive();
    ShutdownStep(7, "InputMapper::DestroyAll");
    InputMapper::Shutdown();
    // Every controller ends while the scripts still live, so the threads waiting on them
    // resume and their end callbacks find their owners.
    ShutdownStep(7, "PlaybackController::KillAll");
    // The idles' controllers first, so none is called back by an idle instance that is gone.
    IdleManager::Destroy();
    PlaybackController::KillAll();
    WalkAnimator::ReleaseParkedControllers();
    CommandBuilder::UnregisterAll();
    ShutdownStep(8, "PropertySet::ProcessPendingCallbacks");
    PropertySet::ProcessPendingCallbacks();
    // The legacy dialogs still running end here, while their scripts' state is still open.
    ShutdownStep(8, "DialogManager::Clear");
    if (!DlgSystem::Is20SystemEnabled()) {
        DialogManager::Get().Clear();
    }
    PropertySet::ProcessPendingCallbacks();
    ShutdownStep(9, "ScriptManager::Shutdown");
    PlatformSetSuspendCallback(nullptr);
    PlatformSetShutdownCallback(nullptr);
    ScriptManager::Shutdown();
    LuaReference::ResetSlots();
    ShutdownStep(10, "CCorvNetCore::Destroy");
    if (ICorvNet* corvNet = CCorvNetCore::GetInstance()) {
        CCorvNetCore::Destroy(corvNet);
    }
    ShutdownStep(11, "ActingPalette::ReleaseAll");
    ActingPaletteClass::ClearAllStatuses();
    // The legacy dialogs are left alone while the dialog trees run.
    const bool legacyDialogs = !DlgSystem::Is20SystemEnabled();
    ShutdownStep(11, "DialogUI::Clear");
    if (legacyDialogs) {
        DialogManager::ClearTimedTextsHook();
    }
    ShutdownStep(11, "DialogManager::Shutdown");
    if (legacyDialogs) {
        DialogManager::Get().Shutdown();
    }
    ShutdownStep(11, "DlgManager::Shutdown");
    DlgManager::Destroy();
    GameLogic::Shutdown();
    DlgModel::Shutdown();
    ShutdownStep(12, "SaveLoadManager::Destroy");
    AgentModuleRegistry::Shutdown();
    Cursor::DestroyAll();
    CVPlatform::ReleaseSettingsTexture();
    PlatformInputMapper::Shutdown();
    SaveLoadManager::Shutdown();
    ScenePreload::Uninstall();
    AsyncLoadManager::Shutdown();
    ShutdownStep(12, "PlaybackController::DeleteUnreferenced");
    PlaybackController::DeleteUnreferenced();
    ShutdownStep(13, "RenderThread::Suspend");
    // The render thread ends here, before the effect system goes: a frame handed back for a
    // retry still waits on effect programs' creation counters and draws with their programs,
    // so every frame runs to its end (its completions too) while the programs live. The thread
    // ends even for a restart: the thread registry is shut down below, and no engine thread
    // may outlive it. A restart keeps the device (and the window).
    RenderThread::Stop();
    EffectSystem::Shutdown();
    // The blocks' buffers go to the resource manager's unused list, deleted with it.
    SharedParameterBlocks::Destroy();
    ShutdownStep(13, "RenderUtility::ReleaseResources");
    RenderUtility::ReleaseResources();
    ShutdownStep(13, "RenderConfig::Destroy");
    RenderConfig::Destroy();
    // The scenes are closed, so no light holds an atlas slot; the atlas texture goes with the
    // device's other textures, and a restart makes it again.
    ShadowAtlasReleaseTexture();
    ShutdownStep(13, "RenderFrameHeapDestroy");
    RenderFrameHeapDestroy();
    RenderWarningLog::Destroy();
    // The motion-blur test's weak hold on last frame's camera goes with the frame state, so no
    // pointer slot outlives the engine (or carries into a restart).
    RenderResetMotionBlurState();
    ShutdownStep(14, "RenderDevice::Shutdown");
    // Overlays unload their instances; no pass draws them any more.
    RenderOverlayManager::Destroy();
    // Runtime fonts' glyph pages: no frame reads them any more.
    GlyphCache::Destroy();
    if (!restarting) {
        ShutdownStep(14, "RenderUtility::Shutdown");
        RenderUtility::Shutdown();
        ShutdownStep(14, "EffectTables::Shutdown");
        EffectTables::Shutdown();
        RenderTargetPool::DestroyAll();
        GFXFrameContext::SetParameterBufferSource(nullptr);
        GFXBufferCache::Destroy();
        K4GFXResource::DestroyManager();
        // Textures still held (by the resource cache, which goes later) let go of their device
        // objects now.
        K4RenderResource::ReleaseAllDeviceObjects();
        ShutdownStep(14, "EffectShaderStages::Shutdown");
        EffectShaderStages::Shutdown();
        RenderDevice::Shutdown();
        // Nothing stamped with this run's frame numbers is left; a later start in the same
        // process counts from the first frame again, as the caches it creates expect.
        RenderThread::ResetFrameCounter();
    }
    ShutdownStep(15, "JobCallbacks::Wait");
    EnginePreferences::WaitForPendingSaves();
    ShutdownStep(15, "PlaybackController::DeleteUnreferenced");
    PlaybackController::DeleteUnreferenced();
    ShutdownStep(16, "SoundSystem::Destroy");
    SceneHooks::Get().RemoveSceneClosing(&ReleaseSceneSoundBanks);
    SoundSystem::Shutdown();
    ShutdownStep(16, "PlaybackController::DeleteUnreferenced");
    PlaybackController::DeleteUnreferenced();
    ShutdownStep(16, "CVGMail::Shutdown");
    if (CVGMail* mail = CVGMail::Get()) {
        mail->Shutdown();
    }
    ShutdownStep(17, "PlatformShutdownApplication");
    PlatformShutdownApplication();
    if (!restarting) {
        GameWindow::Release();
    }
    ShutdownStep(18, "Blowfish::ReleaseGlobal");
    EventLogStoreRegistry::Destroy();
    SessionLogDiskLimits::Destroy();
    SessionEventLogManager::Destroy();
    LocalizationTypes::OnShutdown();
    EngineServices::ReleaseCipher();
    ShutdownStep(19, "HandleObjectCache::Destroy");
    EffectSystem::WaitForPendingJobs();
    ResourcePatchSet::SetPreferencesSource(nullptr);
    EnginePreferences::Release();
    EngineServices::DestroyHandleCache();
    ShutdownStep(20, "ResourceFramer::Destroy");
    EngineServices::DestroyLocations();
    ShutdownStep(21, "JobScheduler::Destroy");
    EngineServices::DestroyJobsAndPlatform();
    ShutdownStep(22, "CVAllocator::Shutdown");
    EngineServices::ShutdownRegistries();
    ShutdownStep(23, "GameEngine::mbStarted");
    gStartup.mbStarted = false;
}

bool GameEngine::Startup(const char* commandLine) {
    if (!gStartup.mbStarted) {
        gStartup.mbStarted = Initialize(commandLine);
    }
    SetRestartRequested(false);
    return gStartup.mbStarted;
}

bool GameEngine::IsStarted() {
    return gStartup.mbStarted;
}

int32_t GameEngine::RunWithRestarts(const char* commandLine) {
    int32_t exitCode = 0;
    for (int32_t pass = 1;; ++pass) {
        Thread::GetCurrentContext();
        PassReport report;
        report.mPass = pass;
        const int32_t firstFrame = GetFrameNumber();
        if (Startup(commandLine)) {
            report.mbStarted = true;
            ScriptManager::SetBootScript(String("_boot.lua"), false);
            exitCode = Run(nullptr);
        } else {
            exitCode = 0;
        }
        report.mFrames = GetFrameNumber() - firstFrame;
        report.mExitCode = exitCode;
        report.mbRestartRequested = IsRestartRequested();
        // Before shut-down, while the observer can still look at the engine.
        if (gStartup.mpObserver != nullptr) {
            gStartup.mpObserver(report);
        }
        Shutdown();
        if (!report.mbRestartRequested) {
            break;
        }
        PlatformApplication::SetQuitRequested(false);
    }
    return exitCode;
}

int32_t GameEngine::Run(const char* commandLine) {
    InstallRunHooks();
    return EngineRun::Run(commandLine);
}

int32_t GameEngine::RunApplication() {
    InstallRunHooks();
    return EngineRun::RunApplication();
}

const char* GameEngine::GetCommandLine() {
    return EngineRun::GetCommandLine();
}

bool GameEngine::IsRunningFromCommandLine() {
    return EngineRun::IsRunningFromCommandLine();
}

void GameEngine::SetPassObserver(PassObserver observer) {
    gStartup.mpObserver = observer;
}

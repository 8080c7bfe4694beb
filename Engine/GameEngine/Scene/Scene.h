// Scene: one place of the game, a resource (extension "scene") holding its name, its agent
// entries (each with its own scene property set) and the scenes it references. Opened or
// added through requests (SceneRequests.cpp), a scene becomes live: its agents are created,
// it joins the open-scene list in render-priority order and advances its clock each frame.
//
// Invariants:
// - Every entry of the agent list is in the agent map and every map entry is in the list;
//   the map holds at most one entry per name key (a file naming an agent twice keeps the
//   first entry, so the two stay in step).
// - A scene is on at most one of the three global lists (open, asynchronous add,
//   asynchronous remove); mbActive is set exactly while it is on the open list, except for
//   the moment before an asynchronous removal closes it.
// - While open, the scene holds one reference and one lock on its own cache record and one
//   lock on every scene its references reach, recursively (each scene once, never itself).
//   The locks it took are kept as a set (mOpenLocks), so the close releases exactly those,
//   however the references changed in between.
//
// Lifetime: a scene lives as long as its cache record keeps it loaded; Ptr<Scene> does not
// count. Destroying a scene closes it first.
// Threads: main thread only, except the clock registry, which has its own lock.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/RenderObject_Viewport.h"
#include "GameEngine/Render/Culling/RenderObjectRecord.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/CameraLayer.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "GameEngine/Scene/SceneRenderViewRecord.h"
#include "GameEngine/Scene/ShadowLayer.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/IdRecordRegistry.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundEventBankDummy.h"
#include "Sound/SoundReverbDefinition.h"

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class Agent;
class HandleObjectInfo;
class LightGroup;
class LightInstance;
class LightManager;
class SceneLightRegistry;
class ParticleManager;
class RenderObjectInterface;
class RenderObject_Mesh;
struct lua_State;
class MetaStream;

struct TagSceneEntryList {};
struct TagSceneEntryMap {};
struct TagSceneList {};

// Auto-unlinking: a scene leaves whichever global list holds it when it goes.
using SceneListHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneList>,
                                     boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

class Scene : public WeakPointerID, public SceneListHook {
public:
    // Keys of an entry's scene properties, known by their hashes (stored files use them).
    static const Symbol kKeyInitialVisibility; // bool, 0x2aa2de83fb51649c
    static const Symbol kKeyRuntimeEntry;      // bool, 0xc120b5e7442846da
    static const Symbol kKeyStartLocation;     // LocationInfo, 0xcdab21b527f20135
    static const Symbol kKeyQualitySettings;   // Scene::AgentQualitySettings, 0x349d77b9827e1962
    static const Symbol kKeyCreationTextMap;   // Map<String,String>, 0xac7123ffefb60093
    // Older start keys converted into the start location when an agent is created.
    static const Symbol kKeyOldStartPosition;
    static const Symbol kKeyOldStartOrientation;
    static const Symbol kKeyOldAttached;
    static const Symbol kKeyOldAttachmentAgent;
    static const Symbol kKeyOldAttachmentNode;
    // Bits of PropertySet::mPropertyFlags used by scenes.
    static constexpr uint32_t kPropFlag_EntrySceneProps = 0x1;   // an entry's set once its agent exists
    static constexpr uint32_t kPropFlag_ParentsReplaceSet = 0x2; // its parents replace it for new entries

    // One agent entry: it outlives the agent and holds its name, its stored scene properties
    // and the link to its run-time properties.
    class AgentInfo : public boost::intrusive::list_base_hook<boost::intrusive::tag<TagSceneEntryList>>,
                      public boost::intrusive::set_base_hook<boost::intrusive::tag<TagSceneEntryMap>,
                                                             boost::intrusive::optimize_size<true>> {
    public:
        AgentInfo() = default;
        // A copy takes the values (the agent pointer, the name and its key, the scene
        // properties, both handles with a reference each) and none of the links: it is in no
        // list and no index until its scene links it.
        AgentInfo(const AgentInfo&) = default;
        AgentInfo& operator=(const AgentInfo&) = delete;

        // The entry's stored form is the default member walk over its description (mpAgent is
        // never stored; mAgentName and mAgentSceneProps each in a block, the class listed in the
        // stream's version table, so older layouts of it are read through their layout files).
        // Writing leaves out the properties the entry inherits from the same-named entries of
        // its source scenes; reading recomputes the name key.
        int32_t Serialize(MetaStream& stream);
        bool IsRuntimeEntry();
        // Adds (removes) the scene properties of the same-named entries along the chain of
        // source scenes as parents of this entry's scene properties.
        void LinkReferencedProperties();
        // Depth first over scene's references (each scene once), then scene itself: the last
        // scene met that has an entry of entry's name becomes target's source scene, so the
        // nearest one wins. Nothing without a target.
        static void LinkSourceScenes(AgentInfo* entry, Scene* scene, AgentInfo* target);
        void UnlinkReferencedProperties();
        // After the agent is destroyed: drops or keeps the run-time properties.
        void ReleaseAgentProps(Scene* scene);
        // Back to a fresh entry's keys: visible, not a run-time entry, an empty start location.
        void ResetKeys();

        // Meta-operation 74 (userData: the MetaStream): Serialize above.
        static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData);
        // Members in stored order: mpAgent (described as a never-stored pointer), mAgentName,
        // mAgentSceneProps; operations 74 and 75 (the default second pass).
        static void DescribeMeta(MetaClassBuilder<AgentInfo>& meta);

        Agent* mpAgent = nullptr;
        String mAgentName;
        Symbol mNameKey;
        PropertySet mAgentSceneProps;
        Handle<PropertySet> mhRuntimeProps;
        Handle<Scene> mhSourceScene;
    };

    struct EntryKeyOf {
        using type = Symbol;
        const Symbol& operator()(const AgentInfo& entry) const { return entry.mNameKey; }
    };
    using AgentList = boost::intrusive::list<AgentInfo,
                                             boost::intrusive::base_hook<boost::intrusive::list_base_hook<
                                                 boost::intrusive::tag<TagSceneEntryList>>>,
                                             boost::intrusive::constant_time_size<true>>;
    using AgentMap = boost::intrusive::set<
        AgentInfo,
        boost::intrusive::base_hook<boost::intrusive::set_base_hook<boost::intrusive::tag<TagSceneEntryMap>,
                                                                    boost::intrusive::optimize_size<true>>>,
        boost::intrusive::key_of_value<EntryKeyOf>, boost::intrusive::compare<Symbol::CompareCRC>,
        boost::intrusive::constant_time_size<false>>;
    using SceneList = boost::intrusive::list<Scene, boost::intrusive::base_hook<SceneListHook>,
                                             boost::intrusive::constant_time_size<false>>;

    // A queued add (RequestAdd): the scene, the script text run once it is added, the agent
    // priority it takes, whether agent creation runs the set-up callbacks, whether it is added
    // a few agents per frame, and a flag kept with the request and not read. Copies are member
    // by member; described by its object functions alone.
    struct AddSceneInfo {
        ResourceAddress mAddress;
        String mAddFinishedText;
        int32_t mAgentPriority = 1000;
        bool mbCallCallbacks = true;
        bool mbAsync = false;
        bool mbThirdFlag = false;

        static void DescribeMeta(MetaClassBuilder<AddSceneInfo>& meta);
    };

    // A queued remove (RequestRemove): the scene's name, 1 to remove it a few agents per frame
    // (else 0), and the script function called once it is closed. The callback is a counted
    // script reference: a copy counts one more on its slot, destroying the record releases
    // one (the last frees the slot). Described by its object functions alone.
    struct RemoveSceneInfo {
        Symbol mName;
        int32_t mAsync = 0;
        LuaReference mCallback;

        static void DescribeMeta(MetaClassBuilder<RemoveSceneInfo>& meta);
    };

    Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    // --- Global queries (the open-scene list, head to tail) ---
    static Scene* GetBottomVisibleScene();
    static String GetBottomVisibleSceneName();
    static Scene* FindOpenScene(const Symbol& name);
    static bool IsOpen(const Symbol& name);
    static String GetFirstSceneName();
    static SceneList& GetOpenScenes();
    static SceneList& GetAsyncAddScenes();
    static SceneList& GetAsyncRemoveScenes();

    // --- Accessors ---
    const String& GetName() const { return mName; }
    void SetNameRaw(const String& name) { mName = name; }
    // The Symbol of the name. Hashed again only when mName differs from the text it was last
    // hashed from, so renames, loads and raw writes of mName are all followed. The reference
    // stays valid for the scene's life; its value changes with the name. Main thread only.
    const Symbol& GetNameSymbol();
    int32_t* GetSaveFlags() { return &mSaveFlags; }
    int32_t GetRenderPriority() const { return mRenderPriority; }
    int32_t GetAgentPriority() const { return mAgentPriority; }
    void SetAgentPriority(int32_t priority) { mAgentPriority = priority; }
    int32_t GetAgentCount() const { return static_cast<int32_t>(mAgentList.size()); }
    AgentInfo* FindAgentInfo(const Symbol& name);
    AgentInfo* FindAgentInfoByKey(uint64_t key) { return FindAgentInfo(Symbol(key)); }
    Agent* GetSceneAgent();
    // The scene's light manager, made on the first call; the scene destroys it when it closes
    // or goes.
    LightManager* GetLightManager();
    bool HasLightManager() const { return mpLightManager != nullptr; }
    // The light manager when one was made; null otherwise (nothing is made).
    LightManager* GetLightManagerIfAny() const { return mpLightManager.get(); }
    // The scene's particle manager, made on the first call; when the scene closes or goes the
    // manager is shut down (its emitters, affectors and groups detached, its buckets deleted)
    // and deleted.
    ParticleManager* GetParticleManager();
    // The manager when one was made; null otherwise.
    ParticleManager* FindParticleManager() const { return mpParticleManager.get(); }
    // The frame's two particle steps, run by frame building for a scene that is not hidden:
    // the bucket sweep and the update by time (the frame time times the time scale, or 0 for
    // an inactive scene). Nothing for a hidden scene or one without a manager.
    void UpdateParticles(float time);
    void UpdateParticlesLate(float time);
    // The scene's lights changed as a whole (level: how much): every light selection of its
    // manager, when it has one, chooses again. RefreshAllLights does it for every open scene;
    // the lighting preferences run it.
    void NotifyAllLights(int32_t level);
    // The older-model lights and named light groups of the scene, made on first use and
    // destroyed when the scene closes or goes.
    SceneLightRegistry& GetLightRegistry();
    // The first group of that name; with create a new one at the end when there is none.
    LightGroup* GetLightGroup(const Symbol& name, bool create);
    // A new group at the end, whether or not one of that name exists.
    LightGroup* CreateLightGroup(const Symbol& name);
    // Destroys the first group of that name; nothing when there is none.
    void RemoveLightGroup(const Symbol& name);
    // Destroys every group, first to last; run when the scene closes or goes.
    void DestroyLightGroups();
    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    // Rebuilds the groups' light-set masks when lights, groups or drawables changed; true when
    // a group holds an enabled light. Run every frame for every open scene.
    bool UpdateLightGroupMasks();
    // Lights, groups or drawables changed: the masks are rebuilt at the next frame.
    void MarkLightGroupsChanged();
    static void RefreshAllLights(int32_t level);
    // Every open scene's render objects take flags at level 2 (Scene::SetRenderDirty); the
    // render-quality preferences run it.
    static void MarkRenderObjectsDirty(uint32_t flags);
    // The scene module's set-up (slot 0 of the module registry): a scene agent that is not
    // taken from a referenced scene and inherits moduleFile gets its SceneInstData, which binds
    // the scene's property keys (SceneInstData.cpp).
    static void SetupSceneModule(Agent* agent, const Handle<PropertySet>& moduleFile);
    Handle<PropertySet> GetAgentSceneProps(const String& agentName);
    Handle<Scene> GetAgentSourceScene(const String& agentName);
    void GetAgentNames(Set<String>& names);
    // Inserts the names of the entries that are cameras: their live agent carries a Camera
    // under the default object-data name, or their scene properties inherit
    // "module_camera.prop" (directly or through parents; also while the scene is closed).
    void GetCameraAgentNames(Set<String>& names);
    void CallOnAgentSetupCallbacks();
    AgentList& GetAgentList() { return mAgentList; }
    DCArray<HandleLock<Scene>>& GetReferencedScenes() { return mReferencedScenes; }
    // The scene's shadow layers (empty until something assigns lights to layers).
    DCArray<ShadowLayer>& GetShadowLayers() { return mShadowLayers; }
    bool IsActive() const { return mbActive; }
    bool IsHidden() const { return mbHidden; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    bool IsClosing() const { return mbClosing; }
    bool IsAsync() const { return mbAsync; }
    float GetTimeScale() const { return mTimeScale; }
    float GetTime() const { return mClock.mValue; }
    float GetSecondTime() const { return mSecondClock; }
    int32_t GetClockId() const { return mClock.mId; }
    HandleObjectInfo* GetOwnCacheRecord() const { return mpOwnCacheRecord; }
    // Makes info the scene's own cache record (one reference taken, the old one released).
    void SetOwnCacheRecord(HandleObjectInfo* info);
    // A handle made from the scene's own cache record (empty without one).
    Handle<Scene> GetHandle() const;

    // --- Property keys handled by the scene itself ---
    void SetTimeScale(float scale);
    void SetRenderPriority(int32_t priority);
    void SetExcludeFromSaveGames(bool exclude);
    void SetInputEnabled(bool enabled) { mbInputEnabled = enabled; }
    void SetPreloadable(bool preloadable) { mbPreloadable = preloadable; }
    void SetPreloadShaders(bool preload) { mbPreloadShaders = preload; }
    void SetShadowColor(const Color& color) { mShadowColor = color; }
    void SetRenderLayer(int32_t layer) { mRenderLayer = layer; }
    void SetFrameBufferScaleOverride(bool on) { mbFrameBufferScaleOverride = on; }
    void SetFrameBufferScaleFactor(float factor) { mFrameBufferScaleFactor = factor; }
    void SetCameraCutPositionThreshold(float threshold) { mCameraCutPositionThreshold = threshold; }
    void SetCameraCutRotationThreshold(float threshold) { mCameraCutRotationThreshold = threshold; }
    void SetScissorLeft(float value) { mScissor[0] = value; }
    void SetScissorTop(float value) { mScissor[1] = value; }
    void SetScissorRight(float value) { mScissor[2] = value; }
    void SetScissorBottom(float value) { mScissor[3] = value; }
    const Color& GetAmbientColor() const { return mRenderSettings.mAmbientColor; }
    const Color& GetShadowColor() const { return mShadowColor; }
    int32_t GetRenderLayer() const { return mRenderLayer; }
    bool IsInputEnabled() const { return mbInputEnabled; }
    bool IsPreloadable() const { return mbPreloadable; }
    bool IsPreloadShaders() const { return mbPreloadShaders; }
    // Binds the scene's preload package (its name formed from the scene's, the "_lowend" one
    // with the low-end switch on) when a location holds it; only a preloadable scene, unless
    // forced. A package no location holds leaves the handle as it was.
    void LoadPreloadPackage(bool force);
    const Handle<PreloadPackage::RuntimeDataScene>& GetPreloadPackage() const { return mhPreloadPackage; }
    // What the bits of SetRenderDirty ask of the render objects.
    enum RenderDirtyBits : uint32_t {
        eRenderDirty_ObjectConstants = 0x1,   // object constants (reflection values) written again
        eRenderDirty_Lighting = 0x8,          // lighting, ambient colour and the active camera
        eRenderDirty_Effects = 0x20,          // effect features looked up again
        eRenderDirty_LightEnvironment = 0x80, // light-environment probes read again
    };
    // Marks the scene's render objects dirty unless the scene's mask already holds all of
    // bits; the render layer's hook marks the objects. The frame builder clears the mask.
    void SetRenderDirty(uint32_t bits, int32_t level);
    uint32_t GetRenderDirty() const { return mRenderDirty; }
    void ClearRenderDirty() { mRenderDirty = 0; }
    void GetViewportScissor(float* left, float* top, float* right, float* bottom) const;

    // --- Render settings (SceneRenderSettings.cpp) ---
    const SceneRenderSettings& GetRenderSettings() const { return mRenderSettings; }
    // What a render key's setter does besides storing (SetRenderSetting's Options).
    enum RenderKeyOption : uint32_t {
        eRenderKey_IfChanged = 0x1,    // a value equal to the field's changes nothing
        eRenderKey_AtLeastZero = 0x2,  // below 0 (each component) stores 0
        eRenderKey_AtLeastWhite = 0x4, // below SceneRenderSettings::kMinWhitePoint stores it
        eRenderKey_LightManager = 0x8, // makes the light manager before storing
    };
    // The setter of one render key: Field is the SceneRenderSettings member it writes; a
    // changed value marks the render objects dirty with DirtyBits at level 2. Clamping comes
    // before the comparison and the store; NaN clamps to the bound.
    template <auto Field, uint32_t Options = 0, uint32_t DirtyBits = 0>
    void SetRenderSetting(const SceneRenderSettingType<Field>& value);
    // Sign keys: the flag is set where the value is below 0.
    template <auto Field>
    void SetRenderSignFlag(const float& value) {
        mRenderSettings.*Field = value < 0.0f;
    }
    template <auto Field>
    void SetRenderSignFlags(const Vector3& value) {
        mRenderSettings.*Field = SceneSignFlags{value.x < 0.0f, value.y < 0.0f, value.z < 0.0f};
    }
    void SetSunShaftsPositionAgentName(const String& name) {
        mRenderSettings.mSunShaftsPositionAgent = Symbol(name);
    }
    // "Generate NPR Lines" at the highest quality level with the feature "nprlines" on.
    bool IsNPRLinesEnabled() const;
    // Always at quality levels 2 to 4; else "LightEnv Bake Enabled" with the feature "bakelit".
    bool IsBakedLightingEnabled() const;
    // The feature "brush" with its outline or its depth-of-field switch on.
    bool IsBrushEnabled() const;
    // The colour overlay: the scene's own, unless the active camera overrides it.
    bool IsColorEnabled() const { return mRenderSettings.mbColorEnabled || mbFXColorActive; }
    Color GetColorTint() const { return mbFXColorActive ? mFXColor : mRenderSettings.mColorTint; }
    float GetColorOpacity() const {
        return mbFXColorActive ? mFXColorOpacity : mRenderSettings.mColorOpacity;
    }

    // --- Audio settings (SceneAudio.cpp) ---
    // The engine-wide values the scene agents' audio keys write (one copy for the whole engine;
    // each keeps the last value any scene set). Volumes start at 1; the reverb preset at 0
    // ("Off").
    struct AudioEngineSettings {
        float mMasterVolume = 1.0f;
        float mVoiceVolume = 1.0f;
        float mSfxVolume = 1.0f;
        float mMusicVolume = 1.0f;
        float mAmbientVolume = 1.0f;
        int32_t mReverbPreset = 0;
    };
    static AudioEngineSettings& GetAudioEngineSettings();
    // Key setters: the names drop their cached agents; a negative volume or preset is ignored.
    void SetAudioListener(const String& name);
    void SetAudioPlayerOrigin(const String& name);
    void SetAudioMasterVolume(float volume);
    void SetAudioVoiceVolume(float volume);
    void SetAudioSfxVolume(float volume);
    void SetAudioMusicVolume(float volume);
    void SetAudioAmbientVolume(float volume);
    void SetAudioSnapshotSuite(Handle<SoundBusSnapshot::SnapshotSuite> suite);
    // "Walk Boxes" and "Footstep Walk Boxes": the scene keeps a lock on each set of walk boxes
    // it holds, and loads new ones as they are set.
    void SetWalkBoxes(Handle<WalkBoxes> walkBoxes);
    void SetFootstepWalkBoxes(Handle<WalkBoxes> walkBoxes);
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }
    const Handle<WalkBoxes>& GetFootstepWalkBoxes() const { return mhFootstepWalkBoxes; }
    void SetAudioReverbDefinition(Handle<SoundReverbDefinition> reverb);
    void SetAudioReverbPreset(SoundReverbPreset preset);
    // "Scene Audio Event Banks": the sound system forgets the banks bound to this scene's name,
    // then binds each of these to it, in order.
    void SetAudioEventBanks(const DCArray<FileName<SoundEventBankDummy>>& banks);
    // The agents carrying the scene's listener and reverb interfaces (their modules set and
    // clear these; the last one attached wins).
    void SetListenerInterfaceAgent(const Symbol& name) { mListenerInterfaceAgent = name; }
    void SetReverbInterfaceAgent(const Symbol& name) { mReverbInterfaceAgent = name; }
    const Symbol& GetListenerInterfaceAgent() const { return mListenerInterfaceAgent; }
    const Symbol& GetReverbInterfaceAgent() const { return mReverbInterfaceAgent; }
    // The agents carrying the scene's ambience and music interfaces (same rule).
    void SetAmbienceInterfaceAgent(const Symbol& name) { mAmbienceInterfaceAgent = name; }
    void SetMusicInterfaceAgent(const Symbol& name) { mMusicInterfaceAgent = name; }
    const Symbol& GetAmbienceInterfaceAgent() const { return mAmbienceInterfaceAgent; }
    const Symbol& GetMusicInterfaceAgent() const { return mMusicInterfaceAgent; }
    // The agents carrying the scene's sound-effects and event-preload interfaces (same rule).
    void SetSfxInterfaceAgent(const Symbol& name) { mSfxInterfaceAgent = name; }
    void SetEventPreloadInterfaceAgent(const Symbol& name) { mEventPreloadInterfaceAgent = name; }
    const Symbol& GetSfxInterfaceAgent() const { return mSfxInterfaceAgent; }
    const Symbol& GetEventPreloadInterfaceAgent() const { return mEventPreloadInterfaceAgent; }
    // Where the scene hears from: the active camera's override, else the scene's own listener
    // while that agent exists, else the listener interface's agent, else the active camera's
    // agent. The player origin follows the same order but ends with none.
    Agent* GetAudioListenerAgent();
    Agent* GetAudioPlayerOriginAgent();
    // The active camera's reverb override when it has one that loads, else the scene's.
    Handle<SoundReverbDefinition> GetReverbDefinition();
    const Handle<SoundBusSnapshot::SnapshotSuite>& GetSnapshotSuite() const { return mhAudioSnapshotSuite; }
    // The reverb snapshot: the active camera's when it names one; else the reverb interface's.
    SoundEventName<1> GetReverbValues();

    // --- Cameras and camera layers (SceneCameras.cpp) ---
    // The layers, newest (head) to oldest (tail); the tail is the default layer, named after
    // the scene, which lives from the scene's opening to its closing.
    using CameraLayerList = boost::intrusive::list<CameraLayer, boost::intrusive::base_hook<CameraLayerHook>,
                                                   boost::intrusive::constant_time_size<true>>;
    // One camera-change script callback: the function's name and whether the scene's name is
    // passed after the camera agent's.
    struct CameraChangeCallback {
        String mFunctionName;
        bool mbPassSceneName = false;
    };
    // The attached cameras of this scene's agents, in order of attachment.
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    const Camera::SceneList& GetCameras() const { return mCameras; }
    CameraLayerList& GetCameraLayers() { return mCameraLayers; }
    // The viewports of this scene's agents, in order of creation.
    RenderObject_Viewport::List& GetViewports() { return mViewports; }

    // --- Render objects (SceneRenderObjects.cpp) ---
    // The list runs: objects added at the front (mode 2, newest first), then those added before
    // the marker (mode 1), then the objects added at the back (mode 0) in order of addition;
    // the marker is the first of those still in the list. Adding sets the changed flag.
    void AddRenderObject(RenderObjectInterface* object, int32_t mode);
    // Unlinks the object (the marker moves to its successor); an object not in the list is
    // left alone.
    void RemoveRenderObject(RenderObjectInterface* object);
    // Raises (add) or lowers the count of render objects of kind 0..2; other kinds are ignored.
    void AdjustRenderObjectKindCount(int32_t kind, bool add);
    // The count of kind is above 0 (false for kinds outside 0..2).
    bool HasRenderObjectsOfKind(int32_t kind) const;
    RenderObjectInterface* GetFirstRenderObject() const { return mpFirstRenderObject; }
    RenderObjectInterface* GetLastRenderObject() const { return mpLastRenderObject; }
    int32_t GetRenderObjectCount() const { return mRenderObjectCount; }
    // The records of the render objects in list order (GetRenderObjectCount of them): rebuilt
    // on the first call after the list changed, their flags, layers and scene counts read
    // again on the first call after a counted flag change of one of this scene's objects (see
    // RenderObjectRecord).
    RenderObjectRecord* GetObjectRecords();
    // Counts the changes of this scene's objects' flags, layers and scene counts: a reader
    // that took the flags of the scene's objects knows they still hold while it is unchanged.
    uint64_t GetRenderFlagChangeCount() const { return mRenderFlagChangeCount; }
    void NoteRenderFlagChange() { ++mRenderFlagChangeCount; }
    bool HaveRenderObjectsChanged() const { return mbRenderObjectsChanged; }
    void ClearRenderObjectsChanged() { mbRenderObjectsChanged = false; }
    // A mesh of the scene began or stopped receiving shadows (its "Receive Shadows" key). Kept
    // for the shadow work that will gather the receivers of the scene's lights again and clear
    // it; nothing reads it until shadows are drawn.
    void MarkShadowReceiversChanged() { mbShadowReceiversChanged = true; }
    bool HaveShadowReceiversChanged() const { return mbShadowReceiversChanged; }
    void ClearShadowReceiversChanged() { mbShadowReceiversChanged = false; }

    // --- Render registries and per-frame render state (SceneRenderObjects.cpp) ---
    // The scene's meshes that set the camera's depth range (those whose agent's depth-range key
    // is on), ordered by address: inserted, or removed (every occurrence). A mesh leaves the set
    // when it is destroyed.
    void SetMeshRegistered(RenderObject_Mesh* mesh, bool registered);
    const std::set<RenderObject_Mesh*>& GetMeshes() const { return mMeshes; }
    // The frame builder's render views and the render-texture views: added at the end, removed
    // from anywhere; removing one that is not linked does nothing.
    void AddRenderView(SceneRenderViewRecord* view);
    void RemoveRenderView(SceneRenderViewRecord* view);
    SceneRenderViewRecord::List& GetRenderViews() { return mRenderViews; }
    void AddRenderTexture(RenderTextureView* view);
    void RemoveRenderTexture(RenderTextureView* view);
    RenderTextureView::List& GetRenderTextures() { return mRenderTextures; }
    // The render views whose agent is not hidden (views without an agent do not count).
    int32_t CountVisibleViewAgents() const;
    // The depth range in front of camera that the visible meshes of the set span: near starts at
    // the camera's far clip and far at -1, and each mesh whose world sphere meets every plane
    // of the camera's frustum widens them by its distance -/+ its radius. Null outputs are
    // skipped; a null camera gives near 0 and far -1.
    void ComputeVisibleDepthRange(Camera* camera, float* nearOut, float* farOut);
    // The frame of the scene's last camera cut, updated for frame: a cut when camera moved
    // farther than "Camera Cut Position Threshold" or turned by more than "Camera Cut Rotation
    // Threshold" degrees since the last call (compared with the position and forward direction
    // saved then, zero at first); the position and direction are saved. Without a camera the
    // saved values are zeroed and frame is a cut. Called once per scene by frame building.
    int32_t UpdateCameraCut(Camera* camera, int32_t frame);
    int32_t GetLastCameraCutFrame() const { return mLastCameraCutFrame; }
    // The end of the scene's frame: keeps the live active camera's matrices as the previous
    // frame's, takes every render-texture view back to "not added", makes the clock the
    // previous clock and clears the render dirty mask. Run once per frame by the frame builder.
    void EndFrame();
    float GetPreviousTime() const { return mPreviousClockTime; }
    const Matrix4& GetPreviousViewMatrix() const { return mPreviousViewMatrix; }
    const Matrix4& GetPreviousProjectionMatrix() const { return mPreviousProjectionMatrix; }
    // The oldest layer; null while the scene is not open.
    CameraLayer* GetDefaultCameraLayer();
    CameraLayer* CreateCameraLayer(const String& name, void* owner);
    void RemoveCameraLayer(const String& name, void* owner);
    void ActivateCamera(Camera* camera);
    void SetDefaultLayerCamera(Camera* camera) { ActivateCamera(camera); }
    // The scene's agent of that name, or a new camera agent made for it ("module_camera.prop",
    // at the origin; "cam_lensKit.prop" added as a parent while the preference "Enable Camera
    // Lens Kit" is true); null on failure.
    static Agent* FindOrCreateCameraAgent(Scene* scene, const char* name);
    void PushCamera(Camera* camera);
    void PopCamera(Camera* camera);
    // The cached active camera while alive, else the newest layer's top camera (cached).
    Camera* GetActiveCamera();
    // The hand-over to a new active camera.
    void OnActiveCameraChanged();
    void SelectLayerCamera(const String& layerName, const String& agentName);
    // The "Active Camera" key of the scene agent: "<layer>:<agent>".
    void SetActiveCameraKey(const String& value);
    void AddCameraChangeCallback(const String& functionName, bool passSceneName);
    // Removes the first callback of exactly that name, keeping the others' order; false when none.
    bool RemoveCameraChangeCallback(const String& functionName);
    const std::vector<CameraChangeCallback>& GetCameraChangeCallbacks() const {
        return mCameraChangeCallbacks;
    }
    // The engine-wide camera-layer mode value (default shared mode), copied into the mode flag
    // every scene reads whenever a scene opens; the bool preference "Camera Layers Per Owner",
    // when present, sets the value at each opening.
    static void SetCameraLayerModePreference(bool perOwner);
    static bool IsCameraLayerPerOwnerMode();
    // The colour overlay the active camera hands to the scene; each setter stores only a
    // changed value.
    void SetCameraColorOverride(bool active);
    void SetCameraColorTint(const Color& color);
    void SetCameraColorOpacity(float opacity);
    bool IsFXColorActive() const { return mbFXColorActive; }
    const Color& GetFXColor() const { return mFXColor; }
    float GetFXColorOpacity() const { return mFXColorOpacity; }

    // --- Entries (SceneEntries.cpp) ---
    // Where a new entry joins the list: the tail, or the head (script AgentCreate). An entry
    // of that name that exists already keeps its place.
    enum EntryPlace { eEntryPlace_Last, eEntryPlace_First };
    AgentInfo* CreateAgentInfo(const String& name, const Handle<PropertySet>& agentProps,
                               const Vector3& position, const Quaternion& rotation, bool runtimeEntry,
                               bool hidden, const Map<String, String>& textMap,
                               EntryPlace place = eEntryPlace_Last);
    AgentInfo* AddAgent(const String& name, const Handle<PropertySet>& agentProps);
    Agent* CreateAgent(const String& name, const Handle<PropertySet>& agentProps, const Vector3& position,
                       const Quaternion& rotation, bool runtimeEntry, bool hidden,
                       const Map<String, String>& textMap, EntryPlace place = eEntryPlace_Last);
    // Options of DuplicateAgent.
    struct DuplicateOptions {
        bool mbRecursive = false;
        bool mbCopySceneProperties = false;
        bool mbKeepParentChain = false;
        bool mbUseReferencedProperties = false;
        // Naming of the copies of attached agents (recursive copies): with the flag, each is
        // named from its new parent's name ("<copy>_<attached>", made unique), so a copied
        // group shares the copy's name; without it, from the same hint as the first copy.
        bool mbNameAfterCopy = false;
        // With both set and no new name given: the name is the text this function returns
        // for the source agent's name (run in nameState); a failed call, or one that gives no
        // text, falls back to a unique name from the hint.
        lua_State* mpNameState = nullptr;
        LuaReference mNameFunction;
    };
    // A run-time copy of source under newName (else a unique name from hint), only while the
    // scene is active; attached to attachNode when given. Null when the name is taken or the
    // source has no class properties.
    Agent* DuplicateAgent(Agent* source, const String& newName, const String& hint,
                          const DuplicateOptions& options, Node* attachNode);
    void QueueAgentDeletion(Agent* agent);
    void ProcessPendingDeletions();
    // Called by Agent::Destroy before the agent goes, whoever destroys it: the entry that
    // holds it, the pending deletions, the cursor of an asynchronous step and the scene-agent
    // pointer let go of it. Returns the entry that held it, or null.
    AgentInfo* ForgetAgent(Agent* agent);
    // After the agent of the named entry was destroyed: the entry releases its run-time
    // properties, as when the scene destroys the agent itself. Nothing when the entry is gone
    // or has an agent again.
    void ReleaseForgottenEntry(const Symbol& name);
    // Destroys the entry's agent and removes the entry (script SceneDeleteAgent).
    bool DeleteAgentEntry(const Symbol& name);
    // Refuses a name another entry already has.
    bool RenameAgentInfo(const Symbol& oldName, const String& newName);
    bool Rename(const String& newName);
    void MoveAgentInfoBefore(const Symbol& name, const String& other);
    // Moves the entry to a 1-based place in the list; places beyond either end clamp to it.
    void MoveAgentInfoToPosition(const Symbol& name, int32_t position);
    void MoveAgentInfoToFront(const Symbol& name) { MoveAgentInfoToPosition(name, 1); }
    void MoveAgentInfoToBack(const Symbol& name) { MoveAgentInfoToPosition(name, GetAgentCount()); }
    // The scene agent's entry (the one named after the scene), last; nothing without one.
    void MoveSceneAgentInfoToBack() { MoveAgentInfoToBack(GetNameSymbol()); }
    // Copies every entry of source whose name begins with prefix into this scene (skipping
    // the scene agents, which inherit the scene module file, and names already here), creates
    // each copy's agent and adds its name to added.
    void AddAgentsFromScene(Scene* source, const String& prefix, Set<String>& added);
    // The first entry not taken from a referenced scene whose scene properties inherit parent.
    AgentInfo* FindOwnAgentInfoWithParent(const Handle<PropertySet>& parent);
    // Names the scene, then gives it an entry of that name at the default placement.
    AgentInfo* CreateAgentInfoNamed(const String& name, const Handle<PropertySet>& agentProps);
    // Refuses the scene itself and a scene already referenced. On an active scene, locks the
    // scenes the new reference makes reachable that the scene holds no lock on yet.
    bool AddReference(const Handle<Scene>& scene);
    // Locks every scene the references reach (this scene excepted) that the lock set does not
    // hold yet, and adds it to the set.
    void LockReferencedScenes();
    // Releases every lock of the set and empties it.
    void UnlockReferencedScenes();
    void RestoreAgent(Agent* agent, int32_t flags);
    // The reset form of RestoreAgent: the agent's module objects are deleted and set up again
    // (Agent::ResetModules), then everything its entry holds is restored. Only for an agent
    // of this scene.
    void ResetAndRestoreAgent(Agent* agent);
    void CaptureAgentInfo(Agent* agent, int32_t flags);
    // Captures every entry's agent; entries without an agent are deleted.
    void CaptureAllAgentInfo(int32_t flags);
    // Restores every entry's agent in list order; the reset form first deletes each agent's
    // module objects and sets it up again, then restores everything.
    void RestoreAllAgents(int32_t flags);
    void ResetAndRestoreAllAgents();
    // Validating builds: checks the invariants above (the agent list and map in step, the
    // global lists, the open scene's reference and locks), that the render-object list holds
    // its count of objects of this scene, and the entries' scene properties, agents, render
    // objects and light and particle managers through their own Validate. Main thread.
    void Validate() const;

    // The engine frame number at which a scene last reset an agent (ResetAndRestoreAgent), -1
    // until one does; the linked joint-angle constraints re-base their history on it. Shared by
    // every scene; main thread only.
    static int32_t GetResetFrame();
    static void ClearResetFrame();
    // Once per rendered (or delayed) frame, before the frame is built: whether the view of the
    // first open scene that is not hidden cut (its active camera changed, or moved or turned
    // with an acceleration no camera has; CameraCutTracker). A cut sets the reset frame above
    // to this frame, so what re-bases on a reset re-bases on a cut too, unless the scene's
    // "Enable Camera Cuts" is false: then the cut does not count and nothing changes. False
    // without a scene or an active camera. Main thread only.
    static bool DetectCameraCut();
    // Forgets the camera and its motion (for a fresh start).
    static void ResetCameraCutDetection();

    // --- Agent creation and property chains (SceneAgents.cpp) ---
    Agent* CreateAgentForEntry(AgentInfo* entry, bool callCallbacks);
    String GetRuntimePropertiesName(const AgentInfo& entry) const;
    static void SetEntryParents(AgentInfo* entry, const Handle<PropertySet>& parent);
    void AddReferencedSceneAgents(const Handle<Scene>& referenced);
    String MakeUniqueAgentName(const String& prefix, const String& baseName);

    // --- Requests and the frame's processing (SceneRequests.cpp) ---
    static void RequestOpen(const ResourceAddress& address, const String& startCall, int32_t agentPriority,
                            bool flag);
    static void RequestAdd(const ResourceAddress& address, const String& addFinishedText,
                           int32_t agentPriority, bool callCallbacks, bool async, bool thirdFlag);
    static void RequestRemove(const Symbol& name, bool async, const LuaReference& callback);
    static void ProcessPendingRequests(float frameDelta);
    static void CloseAll();
    static void NotifyPreOpen(const String& sceneName);
    static bool HasPendingOpen();
    static int32_t GetPendingAddCount();
    // Drops every queued request (their callbacks released without being called).
    static void ClearPendingRequests();
    static void SetAsyncAddFactor(float factor);
    static void SetAsyncRemoveFactor(float factor);
    static float GetAsyncAddFactor();
    static float GetAsyncRemoveFactor();
    void BeginOpen();
    void FinishOpen();
    void Close();
    void OnAddFinished();
    // Runs the rest of an asynchronous add (or remove) at once and opens (or closes) the
    // scene; nothing when the scene is not being added (removed). Script code run by a step
    // may finish or close the scene itself: the walk then stops there.
    void FinishAsyncAdd();
    void FinishAsyncRemove();
    void StepAsyncAdd(float frameDelta);
    void StepAsyncRemove(float frameDelta);
    bool IsReady() const { return !mbAsync || mbActive; }

    // --- Serialized form (meta-operations 74 and 75) ---
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_SerializeSecondPass(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_ToString(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    // A scene's length is one second (userData: float*). Naming it and setting it up as a
    // chore resource need nothing.
    static int32_t MetaOp_GetLength(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaOp_Nothing(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    // Visits the resource handles of every entry's scene properties with the same argument.
    static int32_t MetaOp_VisitResourceHandles(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Scene>& meta);

    // The scene's members in declaration order of the stored form: only mbHidden, mName and
    // mReferencedScenes are written.
    bool mbHidden = false;
    String mName;
    DCArray<HandleLock<Scene>> mReferencedScenes;

private:
    // The properties RestoreAgent takes the agent's state from (its entry's scene properties,
    // or with flags from 0x10000000 those of the same entry in the scene it comes from); null
    // when there are none.
    PropertySet* FindRestoreSource(Agent* agent, int32_t flags);
    friend class Agent;
    friend struct SceneRequestState;

    // Removes and frees every entry (the agents must be gone).
    void DeleteAllEntries();
    // Unlinks the entry from list and map and frees it.
    void DeleteEntry(AgentInfo* entry);
    // Links a new entry at the tail of the list and into the map; false when the name is
    // already there (the entry is then not linked).
    bool LinkEntry(AgentInfo* entry);
    // Advances both clocks.
    void AdvanceClock(float delta);
    void AdvanceSecondClock(float delta);
    // The stepping of the asynchronous add and remove; true when the last step is reached.
    void RunAddStep();
    void RunRemoveStep();
    // Close without the render-thread bracket.
    void CloseNow();
    void AdvanceAgentCursor();
    // Destroys the entry's agent and releases its run-time properties.
    void DestroyEntryAgent(AgentInfo* entry);
    // Destroys every entry's agent (run-time entries go with them).
    void DestroyAllEntryAgents();
    // Leaves whichever global list holds the scene.
    void UnlinkFromLists();
    // The scene goes before objects still in its lists (render objects, render-texture views):
    // they are unlinked and let go of it.
    void DetachRenderObjects();
    // The camera layers at opening and closing (SceneCameras.cpp).
    void CreateDefaultCameraLayer();
    void DestroyCameraLayers();

    // Request state.
    bool mbCallCallbacks = false;
    bool mbAsync = false;
    bool mbSetupPending = false;
    // The staged set-up of the agent at the cursor (the renderable preparation's steps).
    AgentModuleRegistry::StagedSetupState mStagedSetup;
    int32_t mAsyncStep = 0;
    AgentInfo* mpEntryCursor = nullptr;
    Agent* mpAgentCursor = nullptr;
    Agent::PendingList mWorkList;
    String mAddFinishedText;
    int32_t mRemovalCounter = 0;
    LuaReference mRemovalCallback;

    float mTimeScale = 1.0f;
    // The scene time, registered for the scene's life; written by the main thread under the
    // registry's lock, read by its id from any thread (preload requests on the scene clock).
    IdRecord mClock;
    bool mbActive = false;
    bool mbInputEnabled = true;
    bool mbClosing = false;
    // A close is under way (Close to just before the removal callback): a close reached from
    // inside it (script code the agents' destruction runs closing every scene) only takes the
    // scene off its list, so that the scene is closed, and its locks released, once.
    bool mbCloseRunning = false;
    bool mbPreloadable = false;
    bool mbPreloadShaders = true;
    Handle<PreloadPackage::RuntimeDataScene> mhPreloadPackage;
    bool mbClosedMarker = false;
    AgentList mAgentList;
    AgentMap mAgentMap;
    Agent* mpSceneAgent = nullptr;
    int32_t mSaveFlags = 0;
    int32_t mRenderPriority = 0;
    int32_t mAgentPriority = 1000;
    DCArray<Agent*> mPendingDeletions;
    HandleObjectInfo* mpOwnCacheRecord = nullptr;
    // The referenced scenes this scene locked while open, each once: filled by the open and
    // by references added while active, released whole by the close.
    std::vector<HandleLock<Scene>> mOpenLocks;
    float mSecondClock = 0.0f;
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    DCArray<ShadowLayer> mShadowLayers;
    int32_t mRenderLayer = 0;
    bool mbFrameBufferScaleOverride = false;
    float mFrameBufferScaleFactor = 1.0f;
    float mCameraCutPositionThreshold = 0.0f;
    float mCameraCutRotationThreshold = 0.0f;
    // The camera's position and unit forward direction at the last UpdateCameraCut, and
    // the frame of the last cut (-1 before the first).
    Vector3 mCameraCutPosition;
    Vector3 mCameraCutForward;
    int32_t mLastCameraCutFrame = -1;
    float mScissor[4] = {};
    uint32_t mRenderDirty = 0;
    RenderObjectInterface* mpFirstRenderObject = nullptr;
    RenderObjectInterface* mpLastRenderObject = nullptr;
    // The first object added at the back that is still in the list, or null.
    RenderObjectInterface* mpRenderObjectMarker = nullptr;
    int32_t mRenderObjectCount = 0;
    int32_t mRenderCounts[3] = {};
    bool mbRenderObjectsChanged = false;
    bool mbShadowReceiversChanged = false;
    bool mbRenderObjectOrderStale = false;
    uint64_t mRenderFlagChangeCount = 0;
    // mRenderFlagChangeCount when the records' flags were read.
    uint64_t mObjectRecordFlagsStamp = 0;
    std::vector<RenderObjectRecord> mObjectRecords;
    std::set<RenderObject_Mesh*> mMeshes;
    SceneRenderViewRecord::List mRenderViews;
    RenderTextureView::List mRenderTextures;
    // The active camera's matrices at the end of the last frame (identity before the first).
    Matrix4 mPreviousViewMatrix;
    Matrix4 mPreviousProjectionMatrix;
    float mPreviousClockTime = 0.0f;
    Camera::SceneList mCameras;
    CameraLayerList mCameraLayers;
    RenderObject_Viewport::List mViewports;
    WeakPtr<Camera> mpActiveCamera;
    std::vector<CameraChangeCallback> mCameraChangeCallbacks;
    bool mbFXColorActive = false;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    SceneRenderSettings mRenderSettings;
    // Audio settings.
    Symbol mAudioListener;
    WeakPtr<Agent> mpAudioListenerAgent;
    Symbol mAudioPlayerOrigin;
    WeakPtr<Agent> mpAudioPlayerOriginAgent;
    Handle<SoundBusSnapshot::SnapshotSuite> mhAudioSnapshotSuite;
    // Walk boxes, locked while held.
    HandleLock<WalkBoxes> mhWalkBoxes;
    HandleLock<WalkBoxes> mhFootstepWalkBoxes;
    Handle<SoundReverbDefinition> mhAudioReverbDefinition;
    Symbol mListenerInterfaceAgent;
    Symbol mReverbInterfaceAgent;
    Symbol mAmbienceInterfaceAgent;
    Symbol mMusicInterfaceAgent;
    Symbol mSfxInterfaceAgent;
    Symbol mEventPreloadInterfaceAgent;
    // Made on demand by GetLightManager.
    std::unique_ptr<LightManager> mpLightManager;
    // Made on demand by GetLightRegistry.
    std::unique_ptr<SceneLightRegistry> mpLightRegistry;
    // Made on demand by GetParticleManager; DestroyParticleManager shuts it down first.
    std::unique_ptr<ParticleManager> mpParticleManager;
    void DestroyParticleManager();
    // Lets go of what the scene made on demand (particle manager, light manager, light
    // registry); closing does it, and the destructor again for whatever the entries' deletion
    // asked for since.
    void ReleaseSceneServices();
    // GetNameSymbol's cache: the hash of mNameSymbolText, the name as it was last hashed.
    Symbol mNameSymbol;
    String mNameSymbolText;
};

template <auto Field, uint32_t Options, uint32_t DirtyBits>
void Scene::SetRenderSetting(const SceneRenderSettingType<Field>& given) {
    using Value = SceneRenderSettingType<Field>;
    constexpr float kBound =
        (Options & eRenderKey_AtLeastWhite) != 0 ? SceneRenderSettings::kMinWhitePoint : 0.0f;
    constexpr auto clamp = [](float v) { return v >= kBound ? v : kBound; };
    Value value = given;
    if constexpr ((Options & (eRenderKey_AtLeastZero | eRenderKey_AtLeastWhite)) != 0) {
        if constexpr (std::is_same_v<Value, Vector3>) {
            value = Vector3(clamp(given.x), clamp(given.y), clamp(given.z));
        } else {
            static_assert(std::is_same_v<Value, float>, "only floats and vectors are clamped");
            value = clamp(given);
        }
    }
    Value& field = mRenderSettings.*Field;
    if constexpr ((Options & eRenderKey_IfChanged) != 0) {
        if constexpr (std::is_base_of_v<HandleBase, Value>) {
            if (field.GetHandleObjectInfo() == value.GetHandleObjectInfo()) {
                return;
            }
        } else if (field == value) {
            return;
        }
    }
    if constexpr ((Options & eRenderKey_LightManager) != 0) {
        GetLightManager();
    }
    field = value;
    if constexpr (DirtyBits != 0) {
        SetRenderDirty(DirtyBits, 2);
    }
}

ENGINE_TYPE_NAME(Scene);
ENGINE_TYPE_NAME_AS(Scene::AgentInfo, "Scene::AgentInfo");
ENGINE_TYPE_NAME_AS(Scene::AddSceneInfo, "Scene::AddSceneInfo");
ENGINE_TYPE_NAME_AS(Scene::RemoveSceneInfo, "Scene::RemoveSceneInfo");

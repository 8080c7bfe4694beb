// LightManager: a scene's lighting registry. Everything that takes part in the scene's lighting
// registers here: environment lights by type and mobility, light probes, environment tiles,
// environments, environment light groups, cinematic lights and rigs, and the per-object light
// selections of render objects by light group. The manager also keeps a copy of the scene's baked
// light data, the GPU buffers that live from frame to frame and a small ring of frame statistics.
// Each frame it collects, ranks and files the point and spot lights a view sees into the frame
// record; everything it writes there lives on the frame heap.
//
// Invariants:
// - mLocalLightCount is the number of lights in the three mLocalLights lists together.
// - An object is in at most one list; lists are intrusive (the objects carry the links), so
//   registering never allocates.
// Lifetime: made by the first Scene::GetLightManager and destroyed with the scene (destruction
// and closing); the manager does not keep the scene alive. Its destructor detaches every
// registered object, so modules and selections never point at a manager that went.
// Threads: main thread only.
#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Lighting/LightList.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Lighting/K4LightSceneInternalData.h"

#include <cstdint>

class CVAllocator;
struct Color;
class Camera;
class CinematicLight;
class K4OcclusionView;
class K4Texture;
class LinearHeap;
class ShadowAtlasSlot;
class StaticShadowCache;
class CinematicLightRig;
class Environment;
class EnvironmentLight;
class EnvironmentLightGroup;
class EnvironmentTile;
class GFXFrameContext;
class K4GFXBuffer;
class K4OcclusionView;
class LinearHeap;
class LightProbe;
class ObjectLightSelection;
class RenderScene;
class RenderSceneView;
class RenderTargetRegistry;
class Scene;
class Symbol;
struct EffectParameterSet;
struct EnvLightDesc;
struct EVSMInput;
struct EVSMPassDesc;
struct ShadowViewList;
struct K4OcclusionNode;
struct LightFrameContext;
struct ShadowCasterListEntry;
struct ShadowCasterLists;
struct ShadowFaceViewsDesc;
struct VisibleLight;
struct RenderObjectEntry;
class ShadowAtlasSlot;
class StaticShadowCache;

// One frame's lighting figures, kept for inspection only.
struct LightFrameStats {
    float mVisibleLocalLights = 0.0f;
    float mShadowedLocalLights = 0.0f;
    float mShadowViewCount = 0.0f;
    float mReserved = 0.0f;
    // The frame's shadow cost over the shadow atlas capacity.
    float mShadowMapUse = 0.0f;
};

// What the frame builder hands the two frame steps of one scene view. The heap is the one the
// view's records live on; a null context (no device frame) leaves the GPU copies unwritten.
struct LightFrameInputs {
    CVAllocator* mpHeap = nullptr;
    GFXFrameContext* mpContext = nullptr;
    RenderScene* mpRenderScene = nullptr;
    Camera* mpCamera = nullptr;
    // The scene's main view: the one whose depths the visible lights keep.
    RenderSceneView* mpMainView = nullptr;
    // The frame's render targets, for the passes the lighting adds (none without a registry).
    RenderTargetRegistry* mpRegistry = nullptr;
    bool mbUsesLightmaps = false;
    // The scene view's gathered render objects, in the frame builder's order, and the heap their
    // view lists grow on: the shadow casters of the frame (none without them).
    RenderObjectEntry* mpObjects = nullptr;
    int32_t mObjectCount = 0;
    LinearHeap* mpObjectHeap = nullptr;
    // The flag the objects' draw set-up chooses their batch effects with (the frame's reflections):
    // a caster's effects are brought up to date with it before the draw set-up.
    bool mbLightMapFeatures = false;
    // The scene view's shadows of static objects are baked: the cascades of lights that do not
    // move leave static casters out.
    bool mbBakedShadows = false;
    // The scene asks for the screen-space shadow trace (its render settings trace up to a
    // distance, or compute ambient occlusion).
    bool mbTraceShadows = false;
    // The shadow filter blends last frame's result only in frames after this one (the scene's
    // last camera cut; -1 none).
    int32_t mShadowHistoryValidFrame = -1;
};

class LightManager {
public:
    static constexpr int32_t kGroupCount = 8;
    static constexpr int32_t kMobilityCount = 3;
    static constexpr uint32_t kFrameStatsCount = 32;
    // mLightBufferMode before a light data buffer exists.
    static constexpr int32_t kNoLightBufferMode = 4;

    // Copies the baked light data the scene agent holds under "LightEnv - Internal Data" (its
    // property set made resident first); without agent, key or a value of that type the baked
    // data stays empty.
    explicit LightManager(Scene* scene);
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;
    ~LightManager();

    // Once per frame after the scene's time advanced; nothing to do yet.
    void Update() {}
    // Whether the frame steps draw shadows: the render configuration's answer (not at level 4,
    // not at shadow quality 0), so without a configuration lights keep no shadow caches [false].
    static bool AreShadowsEnabled();
    // Test seam: a fixed answer of AreShadowsEnabled in place of the configuration's, for tests
    // that build shadow steps without a configuration or leave them out with one; cleared, the
    // configuration answers again (main thread, between frames).
    static void SetShadowsEnabledForTest(bool enabled);
    static void ClearShadowsEnabledForTest();
    // The number of shadow cascades of directional key lights at a quality level for a shadow
    // quality setting (RenderConfig::GetShadowQuality): 3 when the setting is below 2 and the
    // level is not 0, otherwise 4, so level 0 always has 4. The frame's scene constants, the
    // cascade builders and the cascade shadow pass all use this count.
    static int32_t GetCascadeCount(int32_t qualityLevel, int32_t shadowQuality) {
        return shadowQuality < 2 && qualityLevel != 0 ? 3 : 4;
    }

    // The first frame step of a scene view, before its render objects prepare: the light views
    // (one per camera view of the render scene that has a "Main_Opaque" pass), the tile table,
    // the probe-volume table, the lightmap pages of the lighting mode, the group environments,
    // the directional key lights and the collected point and spot lights. The record's quality
    // terms are set by the caller; everything the step makes comes from inputs.mpHeap.
    void BuildFrame(LightFrameContext& record, const LightFrameInputs& inputs);
    // The second step, after the render objects prepared and before they record their draws:
    // ranks and files the visible lights, writes the per-light table of lighting modes 0 and 1,
    // sums the ambient terms, writes every group and tile-group block of the light-environment
    // buffer and the light group masks and binds them in the parameter sets objects take, then
    // stores the frame's statistics. Returns the shadow-map use of the statistics entry.
    float FinishFrame(LightFrameContext& record, const LightFrameInputs& inputs);
    // The per-light table of the frame: kept while the lighting mode stays, else released and,
    // at modes 0 and 1, remade ("BufferLightEnvData_High" or "_Medium"); each visible light's
    // record packed into the frame's copy (record.mpLightDataWords: the frame context's upload,
    // or heap memory without a context), and the table bound in the record's own parameter set.
    void WriteLightData(LightFrameContext& record, const LightFrameInputs& inputs);
    // The rigs' shadow-trace data of the frame, at qualities below 2 when the scene has both
    // cinematic lights and rigs: the manager's buffer of 32 rig entries (made on first use),
    // its frame copy as record.mpCinematicLightData (heap memory without a context) with the
    // reserved entry 0 cleared, and the buffer bound in the record's own parameter set as
    // "sBufferCinLightShadowData". Objects add their rigs with LightFrameContext::FindOrAddRig.
    void WriteCinematicLightData(LightFrameContext& record, const LightFrameInputs& inputs);
    // The probe-volume entries of the probes with a shadow volume (the record's table holds one
    // per registered probe): world and world-to-volume matrices, world to the box's 0..1 texture
    // space, the lighting mode's texture scale and bias, the resolution product and the tile;
    // sorted by resolution product, largest first. With an entry the static shadow volume of the
    // lighting mode becomes the record's.
    void CollectProbeVolumes(LightFrameContext& record) const;
    K4EffectParameterBuffer* GetLightDataBuffer() const { return mpLightDataBuffer.Get(); }
    K4EffectParameterBuffer* GetLightEnvBuffer() const { return mpLightEnvBuffer.Get(); }
    K4GFXBuffer* GetCinematicLightBuffer() const { return mpCinematicLightBuffer.Get(); }
    // Point, spot or directional key lights are registered (ambient lights do not count).
    bool HasDirectLights() const;

    void AddLightProbe(LightProbe* probe);
    void RemoveLightProbe(LightProbe* probe);
    void AddEnvironmentTile(EnvironmentTile* tile);
    void RemoveEnvironmentTile(EnvironmentTile* tile);
    void AddEnvironment(Environment* environment);
    void RemoveEnvironment(Environment* environment);
    void AddEnvironmentLightGroup(EnvironmentLightGroup* group);
    void RemoveEnvironmentLightGroup(EnvironmentLightGroup* group);
    void AddCinematicLight(CinematicLight* light);
    void RemoveCinematicLight(CinematicLight* light);
    void AddCinematicLightRig(CinematicLightRig* rig);
    void RemoveCinematicLightRig(CinematicLightRig* rig);

    // Files the light by its type (point and spot by mobility as well; other types in no list),
    // then tells the selections of its groups.
    void AddEnvironmentLight(EnvironmentLight* light);
    // Unlinks the light from the list of its type; no selection is told.
    void RemoveEnvironmentLight(EnvironmentLight* light);

    // Into (out of) the list of the selection's own group; a group outside 0 to 7 is in no list.
    void AddObjectSelection(ObjectLightSelection* selection);
    void RemoveObjectSelection(ObjectLightSelection* selection);
    // The selections of group 0 to 7; an empty list for any other index.
    const LightList<ObjectLightSelection>& GetObjectSelectionList(int32_t group) const;

    // The first registered cinematic light (rig) whose agent's name is the symbol, or null.
    CinematicLight* FindCinematicLight(const Symbol& agentName) const;
    CinematicLightRig* FindCinematicLightRig(const Symbol& agentName) const;

    // Tells every selection of each group 0 to 7 that the light lights that it changed.
    void InvalidateSelections(const EnvironmentLight* light);
    // Every selection of every group chooses again.
    void InvalidateAllSelections();

    // For every group slot 0 to 19 of the frame record: the enabled light-group setting and the
    // enabled environment active at the record's lighting mode of highest priority among those
    // whose group set has the slot's bit (ties keep the one registered first), their blocks
    // copied into the slot.
    void ChooseGroupEnvironments(LightFrameContext& record) const;

    // The point and spot lights of the frame: the stationary index map (all -1) and the visible
    // table, sized from the registered lights (static lights left out when the view uses
    // lightmaps), then the static (only without lightmaps), stationary and moveable lists tested
    // in that order. Tables come from heap; a heap without room leaves the record without them.
    // mainView is the LightViewEntry whose corner depths the lights keep (-1 for none).
    void CollectLocalLights(LightFrameContext& record, CVAllocator& heap, bool usesLightmaps,
                            int32_t mainView) const;
    // Tests the lights of one list against every LightViewEntry of the record: a view counts for
    // a light dynamic at the lighting mode when the view's occlusion view finds its volume (its
    // sphere, or a spot light's cone) visible, or, for a view without one, when the volume
    // reaches inside the view's frustum planes; then its screen coverage there is measured. A
    // light seen by some view whose largest coverage fades above 1e-6 against the quality's light
    // threshold (times its own scale) fills the next entry from the front, with a copy from heap
    // of the views' nodes (nodes: one scratch entry per view, cleared here); any other takes the
    // next entry from the back and counts as culled.
    void TestLocalLights(LightFrameContext& record, CVAllocator& heap, const K4OcclusionNode** nodes,
                         const LightList<EnvironmentLight>& list, bool usesLightmaps, int32_t mainView) const;
    // The directional key lights of the frame: a table of eight entries, then each key light
    // dynamic at the lighting mode, in list order, lights every block of its groups 0 to 7 in its
    // tiles (its own, or every tile in use so far for a moveable light) that has no key light
    // yet, taking an entry the first time. A light that would need a ninth entry gets none. Each
    // entry carries the light's unit direction. With shadows (given the frame's inputs while
    // AreShadowsEnabled) an entry also carries the light's cascade cache, and a light whose shadow
    // type is not none builds its cascades when it got an entry (the tile and group of its first
    // block become the record's key shadow tile and group) and joins the groups of shadow layer
    // 3; a stationary one joins them without an entry, or while it is not dynamic at the mode.
    void CollectKeyLights(LightFrameContext& record, CVAllocator& heap,
                          const LightFrameInputs* shadows = nullptr) const;
    // The ambient terms of the 20 group slots: the scene's ambient colour (gamma 2.2 to linear,
    // alpha 0) in every slot's flat diffuse term, then each live ambient light in list order in
    // the slots of its group bits: an ambient light's linear colour x intensity (alpha intensity
    // x colour correction) in the flat terms, a directional ambient light's first four spherical-
    // harmonic coefficients; diffuse weighed by its diffuse intensity, specular by its specular
    // intensity when ambientSpecular, else not at all.
    void SumAmbientLights(LightFrameContext& record, const Color& sceneAmbient, bool ambientSpecular) const;
    // The light-environment buffer of a frame with tileCount tile entries in use: per group slot
    // 0 to 19 its "BufferLightEnv" block, its "BufferLightAmbient" block, then one
    // "BufferLightEnv" block per tile entry, each block rounded up to 64 words. The size is
    // 20 x ambient + 20 x (tileCount + 1) x env words; offsets are in words, tile -1 naming the
    // group's own block.
    static uint64_t LightEnvBufferWords(uint32_t tileCount);
    static uint64_t LightEnvBlockOffset(uint32_t tileCount, int32_t group, int32_t tile);
    static uint64_t LightAmbientBlockOffset(uint32_t tileCount, int32_t group);
    // The manager's light-environment buffer sized for tileCount tile entries: kept while its
    // size fits, else replaced (the old one released). Null when the size passes what a buffer
    // can hold.
    K4EffectParameterBuffer* EnsureLightEnvBuffer(uint32_t tileCount);
    // The flag word of every tile-group block in use: 8 at quality 0 or 1 when the group has
    // visible lights, with 0x20 added at those qualities when the block has a key light; 0
    // otherwise.
    static void SetTileGroupFlags(LightFrameContext& record);
    // The "LightGroupMask" contents: for tile entry t and light group g (0 to 7), 32 words at
    // (g + 8t) x 32, the block's all-lights mask then its non-static mask. out holds
    // mTileCount x 256 words.
    static void PackLightGroupMasks(const LightFrameContext& record, uint32_t* out);
    // The ranking of the collected lights: those whose occlusion nodes are hidden in every view of
    // their view mask leave the visible count (views without an occlusion view seeing nothing),
    // with the mask kept; the rest sorted by sort key, largest first; beyond 256 (none
    // without a render configuration) the rest are dropped with one "EnvLightOverflow" warning
    // naming the scene and counted as culled; the kept lights then ordered nearest first.
    void RankVisibleLights(LightFrameContext& record) const;
    // Files each kept light: stationary index map, the group lists of its mobility and the light
    // masks of the tile entries it reaches (its own tile, or every tile in use for a light
    // without one), and the bounds of the light positions with their scale and offset.
    void FileVisibleLights(LightFrameContext& record) const;

    // Sorts the visible lights into each light view's grid (32-pixel tiles by 16 depth slices,
    // one light mask per cell) on the processor, and for the main view into the depth bins of
    // each light group; the grid, the bins and the view's grid constants are bound in the view
    // entry's set when the frame has a device context.
    void BuildLightClusters(LightFrameContext& record, const LightFrameInputs& inputs) const;
    // Quality 1: a "Compute Deferred Lighting" pass in the light-assignment view of every light
    // view of kind 0 or 5 writes the diffuse and specular light of the frame's point and spot
    // lights into the two deferred-light targets, from the view's grid, the light table, the
    // depth buffer and G-buffer 0 (its surface normals). lightTable is the view-wide set
    // without the lit draws' binding of those targets, which the pass binds once, for writing.
    // False when no view got the pass (no program, registry or light-assignment view).
    bool AddComputeDeferredLightingPass(LightFrameContext& record, const LightFrameInputs& inputs,
                                        const EffectParameterSet& lightTable, K4GFXBuffer* masks) const;
    // "lowreslight": a "Filter Deferred Lighting" pass in the light-assignment view of every
    // light view of kind 0 or 5 brings the quarter-size deferred light (filterLight) up into the
    // two full-size targets the lit draws read, and the quarter-size deferred shadows
    // (filterShadows, views of kind 0) into the full-size ones. A view with neither to filter,
    // or whose filter effect has no program, gets no pass. False when no view got the pass.
    bool AddFilterDeferredLightingPass(LightFrameContext& record, const LightFrameInputs& inputs,
                                       bool filterLight, bool filterShadows) const;

    // The deferred shadow passes (Shadows/DeferredShadowPasses.cpp), each true when it added a
    // pass. Quality 2 and 3: every light of the rendered-shadow list marked and applied through
    // its volume into the deferred shadow view (modulated ones into the modulated view).
    bool ApplyLocalLightShadows(LightFrameContext& record, const LightFrameInputs& inputs);
    // Quality 2 and 3: the cascades of key-light entry keyLight, farthest first, each applied
    // from its shadow map over the pixels of its depth slice.
    bool ApplyCascadeKeyShadow(LightFrameContext& record, const LightFrameInputs& inputs, int32_t keyLight);
    // Quality 1: key-light entry keyLight from a dynamic map of this frame near the camera and a
    // static map of the static casters (rendered again only when they change) beyond, blended
    // over the last 5 percent of the dynamic range.
    bool ApplyStaticDynamicKeyShadow(LightFrameContext& record, const LightFrameInputs& inputs,
                                     int32_t keyLight);
    // Quality 0 and 1 (Shadows/ShadowTrace.cpp): the key light's screen-space shadow trace (with
    // ambient occlusion when the scene asks) into "ShadowTraceOutput", filtered into the deferred
    // shadow target by passes added to receiver.
    bool TraceShadows(LightFrameContext& record, const LightFrameInputs& inputs, RenderSceneView& receiver);
    // Fills every group's and tile-group block's "BufferLightEnv" (and each group's
    // "BufferLightAmbient") in words, the frame's copy of the light-environment buffer laid out
    // as LightEnvBlockOffset says, and binds the blocks (and, with masks, the group's mask
    // range of "LightGroupMask") in the group and tile-group parameter sets on heap. masks:
    // the frame's "LightGroupMask" buffer, or null when no light is visible.
    void WriteLightEnvBlocks(LightFrameContext& record, CVAllocator& heap, uint32_t* words,
                             K4GFXBuffer* masks, const Vector3& cameraPosition, float cameraFar) const;

    // --- Shadows of the frame (Shadows/ShadowCasterCollection.cpp, Shadows/KeyLightCascades.cpp;
    // the casters' lists and views are those of the lights' shadow maps below);
    // every step runs only while AreShadowsEnabled ---
    // The frame collection's shadow steps before the key lights: the scene view's dynamic shadow
    // view ("\"<scene>\" EnvLight dynamic shadow view", pushed under the main view's light
    // assignment view so that its maps are drawn before the lit passes, or appended to the frame
    // without one), the record's object list, and one ShadowCasterEntry per object that is visible
    // or forced visible for shadows and casts shadows this frame, its box added to the caster
    // bounds (which stay empty without casters). Tiles of the casters are added on first use.
    void CollectShadowCasterEntries(LightFrameContext& record, const LightFrameInputs& inputs) const;
    // The caster of the record's object objectIndex is drawn into view, the one way a caster joins
    // a shadow view: the view joins the object's per-object view list (its frame entry's, which its
    // draw set-up records draws for) with the culling answer of node (null: visible), and an entry
    // culled in every view so far is culled no longer; {view, node} is also appended to the
    // object's shadow view list, on heap, when the record has them (mpShadowViewLists). False
    // when memory ran out or the index names no object of either.
    static bool AssignShadowCaster(const LightFrameContext& record, LinearHeap& heap, uint32_t objectIndex,
                                   RenderSceneView& view, const K4OcclusionNode* node);
    // The same for a frame entry of its own (the older light model's casters, which have no
    // light record): view joins entry's view list, growing on objectHeap. False when memory ran out.
    static bool AssignShadowCaster(RenderObjectEntry& entry, LinearHeap& objectHeap, RenderSceneView& view,
                                   const K4OcclusionNode* node);
    // The cascades of key light keyIndex at quality 0: split and fitted on the GPU, drawn into one
    // cascade atlas through one view, then turned into moment maps in the shadow atlas.
    void BuildKeyLightCascades(LightFrameContext& record, const LightFrameInputs& inputs,
                               int32_t keyIndex) const;
    // The cascades at qualities 3 and 4 (and without a configuration): split on the processor,
    // one light camera and view per cascade into its shadow atlas layer. The bits of the
    // cascades that received casters.
    uint32_t BuildKeyLightCascadesCpu(LightFrameContext& record, const LightFrameInputs& inputs,
                                      int32_t keyIndex) const;
    // The light-bounds reduction of "optimizesdsm": its programs are asked for when the feature
    // is on and the view asks for it, but no pass is recorded, so the result is always none.
    static K4GFXBuffer* AddLightBoundsPasses(RenderSceneView& view, bool requested);
    // The frame builder's last lighting step, once the objects recorded their draws: one
    // "LightManager_ShadowCulling" dispatch of CS_CullShadowCasters per queued culling request,
    // in its view's compute pass, with the request's thread groups; its buffers marked used in
    // context's frame (when given).
    static void DispatchShadowCasterCulling(LightFrameContext& record, GFXFrameContext* context);

    // The scene's "LightEnv Shadow Moment Bias" (0 without it).
    float ShadowMomentBias() const;
    // Advances the statistics ring (index + 1, modulo 32) and stores the frame's entry there.
    void RecordFrameStats(const LightFrameStats& stats);

    // --- Shadow maps of point and spot lights, while AreShadowsEnabled (Shadows/*.cpp) ---

    // The shadow steps of the ranked lights, before their table is written: the stationary
    // lights' baked shadow layers; then each light with a shadow cache gets its cameras, one cull
    // view a face (carrying the quality's shadow threshold, and the tetrahedral clip planes of a
    // point light's faces) and its casters; a light with casters gets an atlas slot sized for its
    // shadow quality and area (the whole layer except at quality 0) and, when its map must be
    // made, a render reason and a place in record.mShadowMapList; at qualities 2 and 3 the lights
    // whose shadows the deferred passes apply are listed (quality 2: each in a free shadow layer).
    // Last, unless at quality 2, the listed maps are rendered (UpdateEnvLightShadowMaps).
    void AssignLightShadows(LightFrameContext& record, const LightFrameInputs& inputs);
    // Sorts the frame's casters that reach the light (its group set, its tile when it has an
    // entry, its range or cone) and that some cull view accepts into out's four lists, on heap,
    // keys and cull nodes filled; static-flagged casters only when includeStatic, and casters the
    // cache cannot keep are dropped for a static light. A movable light whose map changed in the
    // last two frames keeps nothing in its cache. Returns the views that received a caster.
    static uint32_t CollectShadowCasters(LightFrameContext& record, CVAllocator& heap, ShadowCasterLists& out,
                                         int32_t mobility, const EnvLightDesc& light, int32_t tileIndex,
                                         const StaticShadowCache* cache, K4OcclusionView* const* cullViews,
                                         uint32_t viewCount, bool includeStatic);
    // Appends each entry's key to the cache's static (staticList) or dynamic key list with its
    // flags ORed in (no cache: none), and the caster joins view j with its cull node
    // (AssignShadowCaster) for every view j whose key bit (58 + viewOffset + j) is set.
    static void AssignCastersToShadowViews(LightFrameContext& record, LinearHeap& heap,
                                           const ShadowCasterListEntry* entries, uint32_t count,
                                           StaticShadowCache* cache, bool staticList,
                                           RenderSceneView* const* views, uint32_t viewCount,
                                           uint32_t viewOffset);
    // Re-renders the listed maps, stalest first within the frame's update budget (maps that were
    // (re)allocated always), grouped by atlas layer.
    void UpdateEnvLightShadowMaps(LightFrameContext& record, const LightFrameInputs& inputs);
    // The views and passes that make one light's map: its static casters when their set changed,
    // its dynamic casters when anything changed, at quality 0 the "Make EVSM" pass into evsm's
    // rectangle. True when anything was rendered.
    bool RenderEnvLightShadowMap(LightFrameContext& record, const LightFrameInputs& inputs, int32_t mode,
                                 VisibleLight& light, const EVSMPassDesc& evsm, uint32_t faceCount,
                                 bool atlasLayer, const char* lightName);
    // The face views of a map (a "Master" view over four faces), each with its "ShadowMap" pass
    // into the target; out gets them. The count made.
    static uint32_t CreateShadowFaceViews(RenderSceneView* out[4], const LightFrameInputs& inputs,
                                          const ShadowFaceViewsDesc& desc);
    // A pass "Static Shadow Copy <label> <light>" of view copying texture into the rectangle
    // (uvOffset, uvScale) of the target layer's depth (into its colour, through a colour target).
    static bool AddStaticShadowCopy(RenderSceneView& view, const LightFrameInputs& inputs, K4Texture* texture,
                                    int32_t target, int32_t layer, bool throughColour,
                                    const Vector2& uvOffset, const Vector2& uvScale, const char* label,
                                    const char* lightName);
    // A cascade's view "EnvLight Shadow View" into its atlas slot, drawing the dynamic-new casters
    // of lists that cascade accepted; null without any such caster or room.
    static RenderSceneView* AddCascadeShadowView(LightFrameContext& record, const LightFrameInputs& inputs,
                                                 RenderSceneView& parent, Camera* camera,
                                                 K4OcclusionView* cullView, const ShadowCasterLists& lists,
                                                 uint32_t cascade, const ShadowAtlasSlot& slot,
                                                 const char* lightName);
    // A square map of the frame "ShadowMap <light>" of size texels drawing lists' dynamic-new
    // casters through the faceCount cameras from camera on (1, or a point light's 4 faces, each
    // a face view of the map): its target id, or -1 without such casters.
    static int32_t AddTransientShadowMap(LightFrameContext& record, const LightFrameInputs& inputs,
                                         RenderSceneView& parent, Camera* camera, K4OcclusionView* cullView,
                                         const ShadowCasterLists& lists, int32_t size, const char* lightName,
                                         uint32_t faceCount = 1);
    // The "Make EVSM" pass into view: the moments of the depth maps (dynamic first, then static;
    // with both, the nearer depth) written into desc's rectangle, blurred by blur kind, through the
    // program of mode and blur kind with features (bit 45 added for two inputs). False without a
    // program, an input or memory.
    static bool AddMakeEVSMPass(RenderSceneView& view, const LightFrameInputs& inputs, int32_t mode,
                                int32_t blurKind, uint64_t features, const EVSMInput& dynamicInput,
                                const EVSMInput& staticInput, const EVSMPassDesc& desc, uint32_t resolution);

    Scene* GetScene() const { return mpScene; }
    const K4LightSceneInternalData& GetSceneData() const { return mSceneData; }
    int32_t GetLightBufferMode() const { return mLightBufferMode; }
    uint32_t GetLocalLightCount() const { return mLocalLightCount; }
    const LightList<EnvironmentLight>& GetLocalLights(int32_t mobility) const {
        return mLocalLights[mobility];
    }
    const LightList<EnvironmentLight>& GetKeyLights() const { return mKeyLights; }
    const LightList<EnvironmentLight>& GetAmbientLights() const { return mAmbientLights; }
    const LightList<LightProbe>& GetLightProbes() const { return mLightProbes; }
    const LightList<EnvironmentTile>& GetEnvironmentTiles() const { return mEnvironmentTiles; }
    const LightList<Environment>& GetEnvironments() const { return mEnvironments; }
    const LightList<EnvironmentLightGroup>& GetEnvironmentLightGroups() const {
        return mEnvironmentLightGroups;
    }
    const LightList<CinematicLight>& GetCinematicLights() const { return mCinematicLights; }
    const LightList<CinematicLightRig>& GetCinematicLightRigs() const { return mCinematicLightRigs; }
    const LightFrameStats& GetFrameStats(uint32_t index) const {
        return mFrameStats[index % kFrameStatsCount];
    }
    uint32_t GetFrameStatsIndex() const { return mFrameStatsIndex; }

    // Checks the invariants in validating builds: every list is well formed, mLocalLightCount
    // counts the three mobility lists, each light sits in the list its type and mobility name and
    // names this manager, each selection in the list of its own group; the statistics index and
    // the buffer mode are in range. Cheap enough to run after every frame.
    void Validate() const;

private:
    // The list a light of this type and mobility belongs in; null for types in no list (and for
    // a point or spot light of a mobility outside 0 to 2).
    LightList<EnvironmentLight>* ListFor(const EnvironmentLight* light);

    // Not owned: the scene owns the manager.
    Scene* mpScene = nullptr;
    K4LightSceneInternalData mSceneData;
    int32_t mLightBufferMode = kNoLightBufferMode;
    Ptr<K4EffectParameterBuffer> mpLightDataBuffer;
    Ptr<K4EffectParameterBuffer> mpLightEnvBuffer;
    Ptr<K4GFXBuffer> mpCinematicLightBuffer;
    LightList<LightProbe> mLightProbes;
    LightList<ObjectLightSelection> mSelections[kGroupCount];
    LightList<EnvironmentTile> mEnvironmentTiles;
    LightList<Environment> mEnvironments;
    LightList<EnvironmentLightGroup> mEnvironmentLightGroups;
    LightList<EnvironmentLight> mLocalLights[kMobilityCount];
    LightList<EnvironmentLight> mKeyLights;
    LightList<EnvironmentLight> mAmbientLights;
    LightList<CinematicLight> mCinematicLights;
    LightList<CinematicLightRig> mCinematicLightRigs;
    uint32_t mLocalLightCount = 0;
    LightFrameStats mFrameStats[kFrameStatsCount];
    uint32_t mFrameStatsIndex = 0;
};

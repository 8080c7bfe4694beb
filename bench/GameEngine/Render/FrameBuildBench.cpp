// A whole frame built from a scene and run on the null device, beside a plain loop handing the
// same draw records straight to the draw executor, in one run:
//
//   FrameBuild/Frame/N       one open scene with a camera and N drawable objects, each adding one
//                            batch (one draw) to the main opaque pass of every view showing it:
//                            gathering, the per-frame object calls and job phases, the scene's
//                            main view with its passes, the debug view and final composition,
//                            the frame handed to the render thread (run inline) and executed:
//                            target binding, the draw list sorted and run draw by draw
//   FrameBuild/FrameOneKey/N the same frame with every draw given the same sort key, so the
//                            pass runs its draws in the order they were recorded
//   FrameBuild/Reference/N   the same N draw records (same program, vertex state, count and
//                            sort keys) handed one by one to EffectDraw::ExecuteDraw
//
// All make N device draws per iteration (checked: the vertex-state source counts them). Read
// the ratio per frame (4 at most is the aim) and the "per_mesh" counter (seconds per object)
// of the frame at 1,000 and 10,000 objects (the aim: within 1.2x of each other).
//
// Three runs on the shared 8-core machine (load 17 to 24), medians of the per-run ratios: the
// frame at 1,000 objects took 2.40x the reference (165 ns against 73 ns per object); per
// object, 10,000 took 0.92x what 1,000 took (162 ns against 165 ns), with one key 0.94x, the
// reference 1.00x; single runs of the ratio ranged from 0.80x to 1.24x. The same runs of the
// earlier sort (an introsort of 24-byte entries, records run without prefetching): 3.20x and
// 1.41x. Under callgrind the pass's sort costs about 20 instructions per draw at 10,000 and
// 29 at 1,000 (the introsort: 108 and 74); the whole frame about 1,190 and 1,300 instructions
// per object. With a 1 MiB last-level cache simulated, either sort's frame misses about 19 times
// per object at 10,000 and about once at 1,000, spread over the scene's records and the draw
// records; running the draws in key order reads the draw records out of their heap order, and
// fetching them eight draws ahead took about a tenth off the 10,000-object frame.
//
//   FrameBuild/MeshFrame/N   the frame over N real mesh objects of a one-batch "d3dmesh" with a
//                            material and an effect from a loaded package (a job scheduler of
//                            two workers creates the programs)
//   FrameBuild/MeshReference/N the draw records one frame of those meshes records, handed one by
//                            one to EffectDraw::ExecuteDraw
//
// Runs of the mesh series pinned to one core of a quiet machine (load 1 to 2, medians of three)
// still disagree more than a change moves them, the frame far more than the reference: in three
// runs of the same binary the frame at 1,000 meshes took 262, 278 and 391 ns against the
// reference's 60, 67 and 61 ns per mesh (4.3x, 4.2x, 6.4x), and per mesh 10,000 took 1.88x,
// 1.58x and 1.08x what 1,000 took (494, 438 and 421 ns; the reference 1.53x, 1.27x, 1.39x).
// Both aims are still missed. Under callgrind a steady frame costs about 3,505 instructions per
// mesh, of which about 850 execute the draw. The growth at 10,000 is memory: with a 1 MiB
// last-level cache simulated (prefetches counted as loads) a steady frame at 1,000 meshes
// misses about 42 lines per mesh, nearly all at the prefetches, so about 2.7 KB a mesh: at
// 10,000 meshes that is beyond this machine's last-level cache (a dependent load chain takes
// about 18 ns over 4 MB and 150 ns or more over 16 MB). The object keeps the members a steady
// frame reads in one block after its base parts (9 lines), with its short mesh and material
// lists inside it, the batch and material records keep theirs on their first lines, and the
// draw set-up fetches only those lines: the
// object first, then, from the addresses the object noted in the last frame, the instance,
// level, batch, vertex state, material and agent lines it will read, all at once and four
// entries ahead; the draw list walk reads an index of its records and prefetches them and what
// they point at. The light steps read the entries rather than the objects where the entries
// say enough: view assignment tests the flags gathered with them, and the culling queries of
// objects without culling are given out by view assignment. Later, in runs on a busy machine
// (not the figures above): about 3,310 instructions per mesh under callgrind, and with the
// cache simulated as above about 34 lines per mesh at 1,000 meshes and 43 at 10,000; the
// times moved less than the runs disagreed.
//
// On a later 8-core machine (quiet, runs pinned to one core) the host's clock itself moved: the
// steps whose work does not depend on N took up to 1.7x longer in one run than in another, and the
// frame at 1,000 meshes took 240 to 380 ns per mesh with nothing changed. A dependent load chain
// there took about 15 to 19 ns within 2 MB, 79 ns over 4 MB and 140 to 250 ns over 8 MB or more.
// Five runs of both series (two with the C library's large-page heap setting, which moved nothing
// beyond that spread): the frame at 1,000 meshes 2.75x to 4.3x the reference; per mesh, 10,000 took
// 1.5x to 2.3x what 1,000 took, the reference 1.1x to 1.75x. Timers put around the frame's steps
// for one pair of runs (not kept) split a mesh's time, 1,000 against 10,000 meshes, in ns:
// gathering 6 / 16, begin 9 / 19, job phase 0 13 / 19, view assignment 12 / 17, the draw set-up
// 220 / 377, the hand-off with the sort and the draws 103 / 199. So most of the growth is in the
// draw set-up, which reads the most lines per mesh, and in the draws, which the reference alone
// runs: it grew by 17 to 67 ns per mesh in the five runs.
//
// With gathering reading each scene's compact object records (one line per object, in order)
// instead of the objects, one run on the shared machine (load 15 to 25, medians of five, processor
// time, no culling hooks): per mesh, 10,000 took 1.55x what 1,000 took against the reference's
// 1.31x (1.18 of it); the frame at 1,000 meshes took 4.8x the reference (439 against 92 ns).
// The mesh series now culls as the engine does (start-up's culling hooks): each mesh's box query
// through the main view, and for a visible one a sphere query per mesh instance. One run (load 23
// to 29): per mesh, 10,000 took 1.27x what 1,000 took against the reference's 1.62x (0.79 of it),
// but the frame at 1,000 meshes took 12.6x the reference (867 against 69 ns): the queries, their
// results and the names of the per-instance queries cost about 430 ns a mesh, left to do.
// Sampled with perf (one core, 1,000 meshes), the culled frame's extra time is mostly the two
// bounds tests a visible mesh asks (its box, then its instance's sphere: about 100 ns), the
// object's query made twice (its record, then the parts: corners, agent name) and misses on the
// instance, mesh and name lines the parts read first; the results' frame-heap allocations are
// a few ns. The parts now take the record's bounds, keep each instance's name symbol and fetch
// the instance lines ahead. One run after that (load 16 to 24, medians of five, processor
// time): the frame at 1,000 meshes took 8.7x the reference (667 against 77 ns); per mesh,
// 10,000 took 1.84x what 1,000 took against the reference's 1.76x (1.05 of it). The 4x aim is
// still missed; three-repetition runs before and after the change in the same hour gave 9.9x
// and 9.2x to 9.3x.
// Then each mesh wrote its record only when its transform, bounds or culling settings changed,
// the draw set-up passed over meshes culled in every view, and a visible mesh of one part was
// tested once (the culling walk gives the part the object's answer, and the mesh's own culling
// step is passed over). Runs pinned to one core on the shared machine (load 15 to 33, medians of
// five, processor time): before, the frame at 1,000 meshes took 5.9x the reference (734 against
// 124 ns) and per mesh 10,000 took 2.22x what 1,000 took against the reference's 0.95x (2.34 of
// it); with the records written on change and the set-up skipping culled meshes, 7.8x (559
// against 72 ns) and 1.73x against 1.42x (1.22 of it); with the one-part answer as well, 5.4x
// (405 against 75 ns) and 1.51x against 1.66x (0.92 of it). The growth aim holds; the 4x aim is
// still missed. Sampled with perf at 1,000 meshes before the last step, the occlusion test itself
// took about a tenth of the frame, the mesh's own culling step another tenth, and the batch
// submission and the draws most of the rest.
// The lock taken in the draws was the null device's own (both series pay it): every context call
// took it twice, once to read the context guard. With the guard read without it, the lock's share
// of the frame's samples fell from 4.9% to 2.2%. One run pinned to one core (load 5, medians of
// five, processor time): the frame at 1,000 meshes 6.7x the reference (575 against 86 ns) and per
// mesh 10,000 took 1.62x what 1,000 took against the reference's 1.48x (1.09 of it).
//
// Culling's box query with the box's two corners, the light groups fetched ahead and the draw
// template copied: seven rounds (each pinned to one core, load 10 to 37, medians of five) of the
// frame at 1,000 meshes beside main's binary in the same round: 8.4x the reference (6.8x to
// 10.0x) against 9.0x (7.9x to 9.8x); the frame's own time 0.94x main's (median of the rounds,
// 0.84x to 1.06x), lower in five of seven. With the spare parameter set of a batch made only when
// it is used, five rounds: 8.3x (8.2x to 8.5x), 0.94x the frame time before (0.86x to 1.02x). Two
// runs at 10,000: per mesh, 10,000 took 1.69x and 2.06x what 1,000 took against the reference's 1.48x
// and 1.31x (1.14 and 1.57 of it). Sampled with perf at 1,000 meshes: the mesh's frame step
// about 39% of the frame (its instance draws 24%, the batch submission 18%), the culling walk
// 13% (the plane tests alone 7 to 9%), the hand-off and draws 14%, the deep prefetch 4 to 6%.
// Setting the series up no longer takes a minute at 10,000 meshes: each mesh asking its shared
// material for its current values walked every mesh's callbacks (now a few seconds).
//
// Sampled with perf at 1,000 meshes, a tenth of the frame went to the one frame block a moving
// mesh lit by the frame's light record adds every frame (its probe volumes): the group's layout
// worked out over the whole parameter mask, the constant layout over every constant id, the
// selection, a copy of the block and the write-pointer array cleared on the stack, and the block
// copied twice. A group of one id now takes the fixed
// one-id layout, and the selection is made in the block itself. Four rounds on the shared
// machine (load 17 to 19, each run pinned to one core, medians of five, processor time), each
// beside the binary before the change: the frame at 1,000 meshes 398 against 451 us (0.88x),
// 8.7x the reference (7.4x to 9.2x) against 9.4x (9.3x to 9.6x); per mesh, 10,000 took 1.77x
// what 1,000 took against the reference's 1.45x (1.22 of it, 1.12 to 1.39; before, 1.09): the
// frame at 10,000 meshes did not move (about 7.0 ms), where main-memory misses over the objects'
// lines and the frame's data dominate. The 4x aim is still missed: of the frame at 1,000 meshes,
// the mesh's draw set-up is about half (its instance draws 23%, of which the batch submission
// 17%; the deep prefetch 7%), the culling walk about a fifth, the hand-off and draws 18%.
//
// Under callgrind (instruction counts of the steady frames alone: two runs of different lengths
// subtracted) a frame at 1,000 meshes cost about 5,330 instructions per mesh: the mesh's draw
// set-up 2,690 (its instance draws 1,330, the batch submission 1,000 of them; the probe-volume
// frame block 250), the culling walk 1,090 (the box test 756), the hand-off and the draws 890
// (the draws themselves 840, as in the reference), the job phases 230. With the occlusion view
// testing four planes at a time, the set-up asking for its reflection texture alone, a one-id
// frame block setting its own offset alone and render-state fields always inlined: about 4,840
// (set-up 2,500, batch submission 960, culling walk 780, box test 512). Three rounds on the
// shared machine, each run pinned to one core (load 17 to 45, medians of five, the binary before
// the change alternating with the one after): the frame at 1,000 meshes 686 to 849 us against
// 761 to 780 us (medians 692 and 772, 0.90x), 5.6x to 7.5x the reference against 6.3x to 6.8x in
// the same rounds; per mesh the growth moved less than the rounds disagreed (1.13 to 1.41 of the
// reference's against 1.19 to 2.07). The 4x aim is still missed: what is left is spread over the
// steps a drawn mesh runs every frame (no one of them above a fifth of the frame), and much of
// its time is misses on the mesh's own records (about 40 lines a mesh with a 1 MiB last-level
// cache simulated: the object, its instance, level, batch, material, light-group and vertex-state
// records, each on lines of its own).
//
// The stand-in drawables of the first series stand in for mesh objects: they record the one draw a
// single-batch mesh records into the opaque pass, with none of the mesh's material and batch preparation.
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/FrameBuild/RenderFrameHeap.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

GFXVertexStateRecord gFrameBenchVertexRecord;
// Device draws handed a vertex state since the last reset: one per executed draw.
int64_t gFrameBenchDraws = 0;

const GFXVertexStateRecord* FrameBenchVertexState(const EffectProgram*, K4GFXVertexState*, uint32_t, uint32_t,
                                                  uint32_t) {
    ++gFrameBenchDraws;
    return &gFrameBenchVertexRecord;
}

void FrameBenchPut32(std::vector<uint8_t>& out, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A shader blob of our own with no parameter bindings: the count, the text's size, (vertex
// shaders) the input count, then the magic and the text.
std::vector<uint8_t> FrameBenchBlob(uint32_t kind) {
    const std::string text = "void main() {}\n";
    std::vector<uint8_t> blob;
    FrameBenchPut32(blob, 0);
    FrameBenchPut32(blob, static_cast<uint32_t>(text.size() + 4));
    if (kind == 0) {
        FrameBenchPut32(blob, 1);
        FrameBenchPut32(blob, 0);
    }
    FrameBenchPut32(blob, kEffectShaderBlobMagic);
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
}

// The draw every object records: one batch of a 12-triangle box in the opaque pass, keyed by
// its order.
struct FrameBenchDrawTemplate {
    K4EffectCacheProgram* mpProgram = nullptr;
    K4GFXVertexState* mpVertexState = nullptr;
    // Off: every draw has the same key, so the pass runs them in recording order.
    bool mbScatteredKeys = true;

    RenderDraw Make(int32_t order) const {
        RenderDraw draw;
        draw.mpProgram = mpProgram;
        draw.mpVertexState = mpVertexState;
        draw.SetIndexed(4, 0, 36, 1);
        draw.SetVertexRange(0, 23);
        // Orders scattered over the 1,024 the key holds: the pass sorts whatever the scene size.
        draw.SetSortKey(
            2, 0, mbScatteredKeys ? static_cast<int32_t>((static_cast<uint32_t>(order) * 7919u) % 1024u) : 0);
        return draw;
    }
};

// A drawable standing in for a single-batch mesh: one draw per view that shows it.
class FrameBenchObject : public RenderObjectBase_PerView {
public:
    FrameBenchObject(Ptr<Scene>& scene, const FrameBenchDrawTemplate& draws, int32_t order)
        : RenderObjectBase_PerView(scene, eCategory_Mesh, eInsert_Back), mDraws(draws), mOrder(order) {}
    void PrepareView(RenderSceneView& view, RenderObjectFrameParams&) override {
        view.AddDraw(eRenderPass_Main_Opaque, mDraws.Make(mOrder));
    }

private:
    const FrameBenchDrawTemplate& mDraws;
    int32_t mOrder;
};

using FrameBenchTSI = RenderObject_Mesh::TriangleSetInstance;

// The mesh objects' effects: effect kind k of the triangle-set instance has effect type
// kFrameBenchTypeBase + k, each one pass of an empty vertex and pixel shader.
constexpr uint32_t kFrameBenchTypeBase = 40;

RenderFrameBase* FrameBenchCreateFrame(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context) {
    return RenderFrame::Create(heap, frameNumber, context);
}

ResourceAddress FrameBenchAddress(const char* name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
    return address;
}

// The device, a ready program, the render thread (run inline), the frame-building heap and the
// scene: a scene agent, an active camera agent and objectCount drawables.
struct FrameBenchSetUp {
    GFXDevice_Null mDevice;
    std::unique_ptr<EffectShader> mpVertex;
    std::unique_ptr<EffectShader> mpPixel;
    std::unique_ptr<EffectProgram> mpProgram;
    K4EffectCachePass mPass;
    K4EffectCacheProgram mProgram;
    K4GFXVertexState mVertexState;
    FrameBenchDrawTemplate mDraws;
    std::unique_ptr<K4Texture> mpBackBuffer;
    std::unique_ptr<K4Texture> mpBackDepth;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<std::unique_ptr<FrameBenchObject>> mObjects;
    // The mesh series: the effect cache's seam, one agent per mesh object, the objects.
    K4EffectCacheTables::Seam mSeam;
    std::vector<std::unique_ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mMeshes;
    bool mbMeshSetUp = false;
    bool mbOwnScheduler = false;
    bool mbMeshesReady = true;
    Scene* mpScene = nullptr;
    bool mbOwnScratch = false;

    // objectCount stand-in drawables, then meshCount mesh objects (with the effect cache,
    // materials and the render configuration they need when meshCount > 0).
    explicit FrameBenchSetUp(int32_t objectCount, bool scatteredKeys = true, int32_t meshCount = 0) {
        mDraws.mbScatteredKeys = scatteredKeys;
        EffectParameterTableInitialize();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        const std::vector<uint8_t> vertex = FrameBenchBlob(0);
        const std::vector<uint8_t> pixel = FrameBenchBlob(1);
        mpVertex = EffectShader::Create(&mDevice, 0, vertex.data(), vertex.size());
        mpPixel = EffectShader::Create(&mDevice, 1, pixel.data(), pixel.size());
        mpProgram = std::make_unique<EffectProgram>(mpVertex.get(), mpPixel.get(), nullptr);
        mPass.mpPlatformProgram = mpProgram.get();
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        mProgram.mState = eEffectProgram_Ready;
        mDraws.mpProgram = &mProgram;
        mDraws.mpVertexState = &mVertexState;
        EffectDraw::SetVertexStateSource(&FrameBenchVertexState);

        mpBackBuffer = Texture(1280, 720, eSurface_RGBA8);
        mpBackDepth = Texture(1280, 720, eSurface_DepthStencil32);
        RenderDevice::SetBackBufferTextures(mpBackBuffer.get(), mpBackDepth.get());
        K4GFXResource::CreateManager();
        RenderThread::Hooks hooks;
        hooks.mpCreateRenderFrame = &FrameBenchCreateFrame;
        RenderThread::SetHooks(hooks);
        RenderThread::SetMultithreaded(false);
        RenderThread::Start();
        RenderFrameHeapCreate();
        RenderResetMotionBlurState();
        // Frame building sorts and lists in the thread's scratch area: one of the main thread's
        // size (4 MiB), which holds the sort arrays of 10,000 draws (32 bytes each).
        mbOwnScratch = ThreadScratchGetFree() == 0;
        if (mbOwnScratch) {
            ThreadScratchCreate(0x400000);
        }

        PropertySetDescriptions::RegisterPropertySetTypes();
        GetMetaClassDescription<Scene>();
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        SceneHooks::Get() = SceneHooks();
        RegisterRenderObjectTypes();
        Scene::ClearPendingRequests();
        AgentModuleRegistry::Initialize();
        CameraDisplay::Reset();
        if (meshCount > 0) {
            SetUpMeshes();
            // The mesh series culls as the engine does: start-up installs these hooks.
            RenderInstallCullingHooks();
        }
        OpenScene(objectCount);
        for (int32_t i = 0; i < meshCount; ++i) {
            mbMeshesReady = AddMesh(i) && mbMeshesReady;
        }
    }

    ~FrameBenchSetUp() {
        RenderSetCullingHooks(RenderCullingHooks());
        mObjects.clear();
        mMeshes.clear();
        mAgents.clear();
        Scene::CloseAll();
        Scene::ClearPendingRequests();
        ScriptManager::Shutdown();
        AgentModuleRegistry::Shutdown();
        CameraDisplay::Reset();
        SceneHooks::Get() = SceneHooks();
        mpCache.reset();
        HandleObjectCache::DestroyTable();

        if (mbMeshSetUp) {
            // Nothing stays bound to the programs the cache releases.
            GFXPlatformContext::Get()->UnbindAll();
            GFXPlatformContext::Get()->SetProgram(GFXShader(), GFXShader(), GFXShader());
            GFXPlatformContext::Get()->EndFrame();
            K4EffectCache::Get()->WaitForPendingJobs();
            K4EffectCache::Destroy();
            K4EffectCache::SetDevice(nullptr);
            K4EffectCacheTables::SetSeam(nullptr);
            SharedParameterBlocks::Destroy();
            if (mbOwnScheduler) {
                JobScheduler::Destroy();
            }
            GameWindow::Release();
            RenderPreferenceValues::Reset();
            RenderConfig::ClearTestAnswers();
        }
        if (mbOwnScratch) {
            ThreadScratchDestroy();
        }
        RenderFrameHeapDestroy();
        RenderThread::Sync();
        RenderThread::Stop();
        RenderThread::SetHooks(RenderThread::Hooks());
        RenderThread::SetMultithreaded(true);
        K4GFXResource::DestroyManager();
        RenderDevice::UnbindAllTargets();
        RenderDevice::RestoreAfterUnbind();
        GFXPlatformContext::Get()->UnbindAll();
        RenderDevice::SetBackBufferTextures(nullptr, nullptr);
        RenderTargetPool::DestroyAll();
        mpBackBuffer.reset();
        mpBackDepth.reset();
        EffectDraw::SetVertexStateSource(nullptr);
        GFXPlatformContext::Get()->EndFrame();
        mpProgram.reset();
        mpPixel.reset();
        mpVertex.reset();
        GFXPlatformShutdown();
        RenderResetMotionBlurState();
    }

    static std::unique_ptr<K4Texture> Texture(int32_t width, int32_t height, int32_t format) {
        auto texture = std::make_unique<K4Texture>();
        K4TextureCreateParams params;
        params.mFormat = format;
        params.mWidth = static_cast<uint16_t>(width);
        params.mHeight = static_cast<uint16_t>(height);
        params.mUsage = eResourceUsage_RenderTarget;
        texture->CreateFromParams(params);
        return texture;
    }

    void SetUpMeshes() {
        mbMeshSetUp = true;
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        RenderPreferenceValues::Reset();
        GameWindow::Create();
        // The effect cache creates programs in jobs.
        mbOwnScheduler = !JobScheduler::Exists() && JobScheduler::Create(2);
        mbMeshesReady = SharedParameterBlocks::Create() && mbMeshesReady;
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        mbMeshesReady = render_object_test::LoadEffectPackage(
                            render_object_test::MakePassKindPackage(kFrameBenchTypeBase)) &&
                        mbMeshesReady;
        render_object_test::MakeBindableMaterial("framebench_mesh.prop");
        render_object_test::MakeBoxMesh("framebench.d3dmesh", "framebench_mesh.prop");
    }

    // Mesh object index of its own agent showing the box, with an opaque visible material, the
    // main effect on its batch and one vertex state. The effects set here are the object's
    // current choice for a scene without reflections, so frames do not choose them again.
    bool AddMesh(int32_t index) {
        const std::string agentName = "framebench_agent" + std::to_string(index) + ".prop";
        RenderObject_Mesh* object = render_object_test::AddAgentMesh(mpScene, agentName.c_str(),
                                                                     "framebench.d3dmesh", mAgents, mMeshes);
        if (object == nullptr) {
            return false;
        }
        K4EffectCacheEffect* effect =
            render_object_test::PassKindEffect(kFrameBenchTypeBase, FrameBenchTSI::eEffect_Main);
        render_object_test::ShowWithMainEffect(*object, 0, effect);
        object->ClearDirtyFlags(0x20);
        object->mbLightMapFeatures = false;
        return effect != nullptr;
    }

    void OpenScene(int32_t objectCount) {
        // The camera module file, made in memory from the module's defaults.
        const Handle<PropertySet>& cameraModule =
            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Camera);
        if (!cameraModule.IsLoaded()) {
            auto* set = new PropertySet;
            Camera::BuildModuleDefaults(*set);
            HandleObjectCache::SetCachedObject(
                Symbol(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Camera)), set,
                GetMetaClassDescription<PropertySet>());
        }
        const char* name = "framebench.scene";
        mpScene = new Scene;
        mpScene->SetNameRaw(String(name));
        HandleBase handle = HandleObjectCache::AddCachedObject(FrameBenchAddress(name), mpScene,
                                                               GetMetaClassDescription<Scene>());
        if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
            mpScene->SetOwnCacheRecord(info);
        }
        mpScene->AddAgent(String(name), cameraModule);
        mpScene->AddAgent(String("cam"), cameraModule);
        Scene::RequestAdd(FrameBenchAddress(name), String(), 1000, false, false, false);
        if (ScriptManager::GetState() == nullptr) {
            ScriptManager::Initialize(false, false);
        }
        Scene::ProcessPendingRequests(0.0f);
        Scene::AgentInfo* camera = mpScene->FindAgentInfo(Symbol("cam"));
        if (camera != nullptr && camera->mpAgent != nullptr) {
            mpScene->ActivateCamera(camera->mpAgent->mpNode->GetObjData<Camera>(Symbol(), false));
        }
        for (int32_t i = 0; i < objectCount; ++i) {
            // The object takes the scene's reference out of the pointer it is given.
            Ptr<Scene> owner(mpScene);
            mObjects.push_back(std::make_unique<FrameBenchObject>(owner, mDraws, i));
        }
    }
};

void FrameBuildFrameWithKeys(benchmark::State& state, bool scatteredKeys) {
    const auto count = static_cast<int32_t>(state.range(0));
    FrameBenchSetUp setUp(count, scatteredKeys);
    // Warm-up frames: the render-target pool, heaps and scratch reach their steady size.
    for (int32_t i = 0; i < 3; ++i) {
        RenderBuildFrame();
        RenderThread::Sync();
    }
    gFrameBenchDraws = 0;
    bool drawn = true;
    for (auto _ : state) {
        drawn = RenderBuildFrame() && drawn;
        RenderThread::Sync();
    }
    if (!drawn || gFrameBenchDraws < static_cast<int64_t>(state.iterations()) * count) {
        state.SkipWithError("a frame did not draw every object");
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(gFrameBenchDraws) / static_cast<double>(state.iterations());
    state.counters["per_mesh"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}
void FrameBuildFrame(benchmark::State& state) {
    FrameBuildFrameWithKeys(state, true);
}
BENCHMARK(FrameBuildFrame)->Name("FrameBuild/Frame")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void FrameBuildFrameOneKey(benchmark::State& state) {
    FrameBuildFrameWithKeys(state, false);
}
BENCHMARK(FrameBuildFrameOneKey)
    ->Name("FrameBuild/FrameOneKey")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void FrameBuildReference(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    FrameBenchSetUp setUp(0);
    std::vector<RenderDraw> draws;
    draws.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        draws.push_back(setUp.mDraws.Make(i));
    }
    GFXRenderStatistics statistics;
    ProgramBindingState binding(*GFXPlatformContext::Get(), 1, 1);
    EffectPassContext context;
    context.mpBinding = &binding;
    context.mpStatistics = &statistics;
    gFrameBenchDraws = 0;
    for (auto _ : state) {
        for (const RenderDraw& draw : draws) {
            benchmark::DoNotOptimize(EffectDraw::ExecuteDraw(draw, context));
        }
    }
    if (gFrameBenchDraws != static_cast<int64_t>(state.iterations()) * count) {
        state.SkipWithError("a draw did not reach the device");
    }
    state.counters["per_mesh"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(FrameBuildReference)
    ->Name("FrameBuild/Reference")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// The mesh series: the same frame over N real mesh objects of a one-batch mesh, each with its
// material instance, mesh instance and effects, so every frame runs the objects' own work
// (view entries, object constants, level choice, batch draws).
void FrameBuildMeshFrame(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    FrameBenchSetUp setUp(0, true, count);
    if (!setUp.mbMeshesReady) {
        state.SkipWithError("the mesh objects could not be made");
        return;
    }
    // Warm-up frames; the programs the first asks for are created in jobs before the last.
    for (int32_t i = 0; i < 3; ++i) {
        RenderBuildFrame();
        RenderThread::Sync();
        K4EffectCache::Get()->WaitForPendingJobs();
    }
    gFrameBenchDraws = 0;
    bool drawn = true;
    for (auto _ : state) {
        drawn = RenderBuildFrame() && drawn;
        RenderThread::Sync();
    }
    if (!drawn || gFrameBenchDraws < static_cast<int64_t>(state.iterations()) * count) {
        state.SkipWithError("a frame did not draw every mesh");
    }
    state.counters["draws_per_frame"] =
        static_cast<double>(gFrameBenchDraws) / static_cast<double>(state.iterations());
    state.counters["per_mesh"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(FrameBuildMeshFrame)
    ->Name("FrameBuild/MeshFrame")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// The draw records a frame of the mesh objects makes, recorded once through the per-object
// calls of frame building into a view with every pass, then handed one by one to the draw
// executor. The heap, frame context and frame they point into stay alive for the loop.
void FrameBuildMeshReference(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    FrameBenchSetUp setUp(0, true, count);
    LinearHeap heap(0x400000);
    GFXFrameContext* frameContext = heap.NewObject<GFXFrameContext>(heap, 7u, 3u);
    RenderFrame* frame =
        frameContext != nullptr ? heap.NewObject<RenderFrame>(heap, 1u, frameContext) : nullptr;
    if (!setUp.mbMeshesReady || frame == nullptr) {
        state.SkipWithError("the mesh frame could not be set up");
        return;
    }
    Camera camera;
    SceneRenderRecord record;
    RenderSceneView* view =
        render_object_test::RecordObjectFrame(heap, *frame, *frameContext, *setUp.mpScene, camera, 1, record);
    if (view == nullptr) {
        state.SkipWithError("the mesh frame could not be recorded");
        return;
    }

    std::vector<RenderDraw> draws;
    draws.reserve(static_cast<size_t>(count));
    for (int32_t id = 0; id < eRenderPass_None; ++id) {
        const RenderPass* pass = view->GetPass(id);
        for (const RenderDraw* draw = pass != nullptr ? pass->GetDrawList().mpDraws : nullptr;
             draw != nullptr; draw = draw->mpNext) {
            draws.push_back(*draw);
        }
    }
    if (draws.size() != static_cast<size_t>(count)) {
        state.SkipWithError("the frame did not record one draw per mesh");
        return;
    }
    GFXRenderStatistics statistics;
    ProgramBindingState binding(*GFXPlatformContext::Get(), 1, 1);
    EffectPassContext context;
    context.mpBinding = &binding;
    context.mpStatistics = &statistics;
    // The programs the recording asked for are created by then.
    K4EffectCache::Get()->WaitForPendingJobs();
    gFrameBenchDraws = 0;
    for (auto _ : state) {
        for (const RenderDraw& draw : draws) {
            benchmark::DoNotOptimize(EffectDraw::ExecuteDraw(draw, context));
        }
    }
    if (gFrameBenchDraws != static_cast<int64_t>(state.iterations()) * count) {
        state.SkipWithError("a draw did not reach the device");
    }
    state.counters["per_mesh"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(FrameBuildMeshReference)
    ->Name("FrameBuild/MeshReference")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

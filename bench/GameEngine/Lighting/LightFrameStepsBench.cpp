// One view's lighting of a frame: LightManager::BuildFrame and FinishFrame at quality 0 for 300
// point and spot lights in front of a 1280 x 720 camera, then 1,000 meshes' light selections
// (LightFrame/BuildAndFinish), beside a plain loop over flat arrays of the same work: the
// frustum and coverage tests of every light, the sort by key and the sort by depth of the kept 256, the
// packing of their shader records, the view's light grid (the same clustering job), and each
// mesh's four lights of largest key among those of its group whose range or cone its sphere
// touches, with the same volume tests (LightFrame/Reference).
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/Frustum.h"
#include "GameEngine/Lighting/LightClustering.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightShaderData.h"
#include "Render/Lighting/LightVolume.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace light_frame_steps_bench {

constexpr int32_t kLights = 300;
constexpr int32_t kMeshes = 1000;
// Fewer than the 300 lights, so the cut after the first sort has an effect whenever more than 256
// lights pass the visibility tests. It also sizes the cluster light array.
constexpr uint32_t kKept = 256;

// Lights of radius 2 to 10 spread over the view, 10 to 110 units deep (world +Z is ahead of a
// camera whose world matrix is the identity); every third a spot light, each of one group 0 to 3.
EnvLightDesc MakeLight(int32_t i) {
    EnvLightDesc desc;
    const float depth = 10.0f + 100.0f * static_cast<float>(i) / kLights;
    const float angle = static_cast<float>(i) * 2.4f;
    // Gives 100 spot lights and 200 point lights, so both kinds of corner and touch tests run.
    desc.mType = i % 3 == 0 ? eLightEnvType_Spot : eLightEnvType_Point;
    desc.mMobility = eLightEnvMobility_Moveable;
    desc.mRadius = 2.0f + static_cast<float>(i % 9);
    desc.mWorldTransform.mTrans =
        Vector3(std::cos(angle) * depth * 0.4f, std::sin(angle) * depth * 0.2f, depth);
    desc.mSpotAngleInner = 0.4f;
    desc.mSpotAngleOuter = 0.8f;
    desc.mColor = Color(1.0f, 0.8f, 0.6f, 1.0f);
    desc.mIntensity = 1.0f + static_cast<float>(i % 5);
    desc.mIntensityDimmer = 1.0f;
    desc.mIntensityDiffuse = 1.0f;
    desc.mIntensitySpecular = 1.0f;
    desc.mOpacity = 1.0f;
    desc.mDistanceFalloff = 2.0f;
    desc.mVisibleThresholdScale = 1.0f;
    // One bit per light: light 6 gets 1 << 2 = 4. Meshes take their group from m % 4 in the same
    // way, so at most 75 of the 300 lights can match a given mesh.
    desc.mGroups = 1u << (i % 4);
    desc.mFlags = EnvLightDesc::kFlagsLive;
    return desc;
}

// Mesh spheres cover the same depth range as the lights on a slightly narrower spiral, with
// another angle step so that they do not simply sit on the lights.
ObjectLightQuery MakeQuery(int32_t m) {
    ObjectLightQuery query;
    const float depth = 10.0f + 100.0f * static_cast<float>(m) / kMeshes;
    const float angle = static_cast<float>(m) * 1.3f;
    query.mCentre = Vector3(std::cos(angle) * depth * 0.3f, std::sin(angle) * depth * 0.15f, depth);
    query.mRadius = 1.5f;
    return query;
}

// The scene that both benchmarks build for themselves before their timed loops, so that they work
// on equal lights, queries and camera settings. Members are declared in the order they depend on
// each other, and the destructor takes the registered objects apart explicitly.
struct Fixture {
    Fixture() {
        // Member initialisers run before this body, so the light manager and the render frame
        // already exist at this point; the lights and selections are made only after the
        // configuration is set.
        EffectParameterTableInitialize();
        RenderConfig::Create();
        // The reference passes the same threshold of 0 to GetThresholdFade; changing one without
        // the other would make the two keep different lights.
        RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
        camera.SetNearClip(0.5f);
        camera.SetFarClip(500.0f);
        camera.SetAspectRatio(1280.0f / 720.0f);
        camera.SetFieldOfView(60.0f);
        camera.SetWorldMatrix(Matrix4());
        scene = frame.AddSceneRenderScene(RenderSceneDescription());
        RenderSceneViewDescription description;
        description.mpCamera = &camera;
        view = frame.AppendView(*scene, description);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        pass.mWidth = 1280;
        pass.mHeight = 720;
        view->AddPass(pass);
        for (int32_t i = 0; i < kLights; ++i) {
            // Each light has its own allocation, so the raw pointer given to the manager stays
            // valid when the vector grows or the unique_ptr is moved into it.
            auto light = std::make_unique<EnvironmentLight>();
            light->mDesc = MakeLight(i);
            manager->AddEnvironmentLight(light.get());
            light->mpLightManager = manager.get();
            lights.push_back(std::move(light));
        }
        for (int32_t m = 0; m < kMeshes; ++m) {
            selections.push_back(std::make_unique<ObjectLightSelection>());
            // Takes the group as a number from 0 to 3, where the reference loop uses the mask 1u
            // << (m % 4).
            selections.back()->Attach(manager.get(), nullptr, m % 4);
            queries.push_back(MakeQuery(m));
        }
    }
    // Selections and lights hold pointers to the manager, so they go first. Left to the implicit
    // order, the reverse of declaration, the manager would be destroyed before the lights.
    ~Fixture() {
        selections.clear();
        lights.clear();
        manager.reset();
        RenderConfig::Destroy();
    }

    // Must stay declared before the frame, which is constructed from it.
    LinearHeap frameHeap{0x10000};
    RenderFrame frame{frameHeap, 1, nullptr};
    // Holds what one measured frame allocates; LightFrameSteps rewinds it at the start of each
    // iteration.
    LinearHeap heap{0x100000};
    Camera camera;
    RenderScene* scene = nullptr;
    RenderSceneView* view = nullptr;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
    std::unique_ptr<LightManager> manager = std::make_unique<LightManager>(nullptr);
    std::vector<std::unique_ptr<ObjectLightSelection>> selections;
    std::vector<ObjectLightQuery> queries;
};

// Each iteration makes a fresh render frame, view and light record, lets the manager build and
// finish the lighting, then updates every mesh's selection. Making the frame and view is inside
// the timed part, while the reference prepares its camera data once beforehand.
void LightFrameSteps(benchmark::State& state) {
    Fixture s;
    // The heap and camera stay the same for the whole run; the scene and main view are set again
    // in each iteration, since they belong to that iteration's frame.
    LightFrameInputs inputs;
    inputs.mpHeap = &s.heap;
    inputs.mpCamera = &s.camera;
    uint32_t block[ObjectLightSelection::kBlockWords];
    for (auto _ : state) {
        // Everything the previous iteration placed on this heap, its frame and light record
        // included, is gone after this, so no pointer to it may be kept across iterations.
        s.heap.Reset();
        // Each frame's view culls against the camera, as the frame builder's main view does; its
        // lights' occlusion results go with the frame's heap.
        RenderFrame& frame = *static_cast<RenderFrame*>(RenderFrame::Create(s.heap, 1, nullptr));
        frame.Begin();
        RenderSceneViewDescription description;
        description.mpCamera = &s.camera;
        // The culling view has to be in the description before AppendView is called with it.
        description.mpCullingData = RenderAddCameraCullingView(frame, &s.camera, 0.0f, 0);
        inputs.mpRenderScene = frame.AddSceneRenderScene(RenderSceneDescription());
        inputs.mpMainView = frame.AppendView(*inputs.mpRenderScene, description);
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Opaque;
        pass.mWidth = 1280;
        pass.mHeight = 720;
        inputs.mpMainView->AddPass(pass);
        // The record lives in the rewound heap and is never freed on its own; the allocation
        // passes its alignment explicitly.
        LightFrameContext& record =
            *LightFrameContext::Init(s.heap.Alloc(sizeof(LightFrameContext), alignof(LightFrameContext)));
        record.SetQuality(0);
        // The order matters: FinishFrame works on the record BuildFrame has filled, and the
        // selections below read it after both.
        s.manager->BuildFrame(record, inputs);
        s.manager->FinishFrame(record, inputs);
        for (int32_t m = 0; m < kMeshes; ++m) {
            // Invalidated before each update, so that a choice from the previous iteration does
            // not stand in for the work being timed.
            s.selections[static_cast<size_t>(m)]->Invalidate();
            s.selections[static_cast<size_t>(m)]->Update(record, s.queries[static_cast<size_t>(m)], block);
        }
        benchmark::DoNotOptimize(record.mVisibleCount);
        benchmark::DoNotOptimize(block);
    }
}

// A light's description with its two sort values beside it. The sorts move whole records, so
// afterwards the later loops walk the array straight through without an index table.
struct FlatLight {
    EnvLightDesc mDesc;
    uint32_t mKey = 0;
    float mNear = 0.0f;
};

// Copies the camera's planes and matrices into plain data once, then in each iteration filters,
// sorts, cuts, packs and clusters the lights and picks four for each mesh. The later steps rely on
// count never exceeding kKept.
void LightFrameReference(benchmark::State& state) {
    Fixture s;
    const Matrix4 viewMatrix = s.camera.GetViewMatrix();
    const Matrix4 projection = s.camera.GetProjectionMatrix();
    const Frustum& frustum = s.camera.GetFrustum();
    float planes[Frustum::ePlane_Count][4];
    for (int32_t p = 0; p < Frustum::ePlane_Count; ++p) {
        planes[p][0] = frustum.mPlanes[p].x;
        planes[p][1] = frustum.mPlanes[p].y;
        planes[p][2] = frustum.mPlanes[p].z;
        planes[p][3] = frustum.mPlanes[p].w;
    }
    // Sized for the case where every light passes; only the first count entries are valid in an
    // iteration, the rest are left from earlier ones.
    std::vector<FlatLight> flat(kLights);
    std::vector<uint32_t> packed(LightShaderData::kPackedWords);
    uint32_t block[ObjectLightSelection::kBlockWords];
    LightClusteringJob::Camera clusterCamera;
    clusterCamera.mView = viewMatrix;
    clusterCamera.mProjection = projection;
    // Near, far and the 1280 x 720 size repeat the values in Fixture and in the engine's pass, so
    // they have to be changed together.
    clusterCamera.mNear = 0.5f;
    clusterCamera.mFar = 500.0f;
    float horizontal = 0.0f;
    float vertical = 0.0f;
    // Asks the camera for its vertical angle instead of reusing the 60 degrees given to it; the
    // half height at the far plane is tan(vertical / 2) * 500, and the aspect ratio gives the
    // width.
    s.camera.GetFieldOfViewRadians(horizontal, vertical);
    clusterCamera.mHalfHeightAtFar = std::tan(vertical * 0.5f) * 500.0f;
    clusterCamera.mHalfWidthAtFar = clusterCamera.mHalfHeightAtFar * s.camera.GetAspectRatio();
    clusterCamera.mWidth = 1280;
    clusterCamera.mHeight = 720;
    std::vector<LightClustering::ClusterLight> clusterLights(kKept);
    std::vector<uint32_t> grid(static_cast<size_t>(LightClustering::TilesFor(1280)) *
                               LightClustering::TilesFor(720) * LightClustering::kSliceCount *
                               LightClustering::kCellWords);
    for (auto _ : state) {
        uint32_t count = 0;
        for (int32_t i = 0; i < kLights; ++i) {
            const EnvLightDesc& desc = s.lights[static_cast<size_t>(i)]->mDesc;
            // The plane test needs no corners, so lights outside the frustum are dropped before
            // the costlier projection.
            if (!LightVolume::LightReachesPlanes(planes, Frustum::ePlane_Count, desc)) {
                continue;
            }
            Vector3 corners[8];
            const int32_t n = desc.mType == eLightEnvType_Point
                                  ? LightVolume::GetPointLightCorners(corners, desc, viewMatrix)
                                  : LightVolume::GetSpotLightCorners(corners, desc, viewMatrix);
            // Corners are in view space with the view along negative z, so -z is the distance
            // ahead. The value can be negative when the light's volume reaches behind the camera.
            // Corner 0 seeds the minimum, which needs n to be at least 1.
            float nearest = -corners[0].z;
            for (int32_t c = 1; c < n; ++c) {
                nearest = std::min(nearest, -corners[c].z);
            }
            Vector3 min;
            Vector3 max;
            LightVolume::ProjectCornersToScreen(min, max, corners, n, projection, 0.5f);
            // The share of the view covered by the light's bounds. Bounds of -0.5 to 0.5 in both
            // directions give 0.5 * 0.5 = 0.25. Clamping each edge first makes a light wholly
            // beside the view cover 0 and one larger than the view at most 1.
            const float coverage = std::fabs(
                (std::clamp(0.5f - 0.5f * min.y, 0.0f, 1.0f) - std::clamp(0.5f - 0.5f * max.y, 0.0f, 1.0f)) *
                (std::clamp((max.x + 1.0f) * 0.5f, 0.0f, 1.0f) -
                 std::clamp((min.x + 1.0f) * 0.5f, 0.0f, 1.0f)));
            if (LightVolume::GetThresholdFade(coverage, 0.0f) > 1e-6f) {
                // Survivors are written without gaps, so the sorts and later loops need only
                // count.
                flat[count].mDesc = desc;
                flat[count].mKey = LightVolume::GetLightSortKey(desc);
                flat[count].mNear = nearest;
                ++count;
            }
        }
        // Largest keys first, so that the cut below drops the least important: with 280 survivors,
        // the 24 smallest keys go. The cut has to stand between the two sorts; after the depth
        // sort it would drop the farthest lights instead.
        std::sort(flat.begin(), flat.begin() + count,
                  [](const FlatLight& a, const FlatLight& b) { return a.mKey > b.mKey; });
        count = std::min(count, kKept);
        // Only the kept lights are put in order of depth, nearest first. This order fixes the
        // index that the packed records, the cluster lights and the mesh choices all share.
        std::sort(flat.begin(), flat.begin() + count,
                  [](const FlatLight& a, const FlatLight& b) { return a.mNear < b.mNear; });
        for (uint32_t i = 0; i < count; ++i) {
            LightShaderData::PackEnvLightRecord(packed.data(), i, 0, flat[i].mDesc, nullptr, nullptr, 1.0f,
                                                -1, -1, true);
        }
        // The view's light grid, filled by the same job the light manager runs.
        for (uint32_t i = 0; i < count; ++i) {
            // Copied in the same order as the packed records, so entry i here and record i there
            // describe the same light.
            clusterLights[i].mDesc = flat[i].mDesc;
            clusterLights[i].mViewMask = 1;
            clusterLights[i].mGroups = flat[i].mDesc.mGroups;
        }
        LightClusteringJob job(clusterCamera, clusterLights.data(), static_cast<int32_t>(count), 0,
                               grid.data());
        // Calls Fill directly, without the context argument that Execute takes.
        job.Fill();
        for (int32_t m = 0; m < kMeshes; ++m) {
            const ObjectLightQuery& query = s.queries[static_cast<size_t>(m)];
            const uint32_t group = 1u << (m % 4);
            // The four best so far, kept in descending order of key; -1 marks a free slot.
            uint32_t best[4] = {};
            int32_t chosen[4] = {-1, -1, -1, -1};
            for (uint32_t i = 0; i < count; ++i) {
                // The mask test costs almost nothing and turns away lights of other groups before
                // the range or cone test.
                if ((flat[i].mDesc.mGroups & group) == 0) {
                    continue;
                }
                const bool touches =
                    flat[i].mDesc.mType == eLightEnvType_Point
                        ? LightVolume::SphereTouchesLightRange(query.mCentre, query.mRadius, flat[i].mDesc)
                        : LightVolume::SphereTouchesSpotCone(query.mCentre, query.mRadius, flat[i].mDesc);
                if (!touches) {
                    continue;
                }
                for (int32_t k = 0; k < 4; ++k) {
                    // The test for a free slot is needed because a light with key 0 would never
                    // exceed the initial 0. An equal key does not displace an earlier entry, so
                    // the nearer light stays ahead.
                    if (chosen[k] < 0 || flat[i].mKey > best[k]) {
                        // Shifts from the end so that no entry is overwritten before it is moved.
                        // With keys 90, 70, 40, 10 and a new 50, the 10 falls out, 40 moves to the
                        // last slot and 50 takes the third.
                        for (int32_t j = 3; j > k; --j) {
                            best[j] = best[j - 1];
                            chosen[j] = chosen[j - 1];
                        }
                        best[k] = flat[i].mKey;
                        chosen[k] = static_cast<int32_t>(i);
                        break;
                    }
                }
            }
            for (int32_t k = 0; k < 4; ++k) {
                // An unfilled slot's -1 becomes 0xFFFFFFFF, so a mesh touched by two lights ends
                // with two such words.
                block[k] = static_cast<uint32_t>(chosen[k]);
            }
            // Placed inside the mesh loop because each mesh overwrites the block; otherwise only
            // the last mesh's result would count as used.
            benchmark::DoNotOptimize(block);
        }
        benchmark::DoNotOptimize(packed.data());
    }
}

BENCHMARK(LightFrameReference)->Name("LightFrame/Reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(LightFrameSteps)->Name("LightFrame/BuildAndFinish")->Unit(benchmark::kMicrosecond);

} // namespace light_frame_steps_bench

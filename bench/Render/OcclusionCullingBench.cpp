// Culling 10,000 boxes against one camera view: the engine's box queries through an occlusion
// view (results made on a frame heap, rewound every iteration), beside a plain loop written here
// over a flat array of the same spheres and corners doing the same size test and plane tests
// and writing one result word per box. The ratio shows what the query records and their
// allocation cost against the tests alone.
//
// Three runs on the shared 8-core machine (load about 27), medians of five, processor time: the
// queries took 2.01x, 2.15x and 2.17x the plain loop (552 to 636 us against 266 to 293 us). The
// same runs of the earlier 288-byte query record (now 136) gave 1.99x, 2.06x and 2.19x: the
// record's size is not what the ratio is made of; what is left is the per-query work the loop
// does not do (the sphere projected to view space, the fade, a result made on the heap for
// culled boxes too). With the projected square's bounds taken straight from the steps'
// magnitudes rather than from its four corners: 1.81x and 1.85x in two runs (load 21 to 25,
// processor time, 455 to 468 us against 246 to 259 us).
#include "Core/Memory/LinearHeap.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr float kHalfPi = 1.5707963f;

struct Box {
    Sphere mSphere;
    Vector3 mCorners[8];
};

std::vector<Box> MakeBoxes(int64_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-60.0f, 60.0f);
    std::uniform_real_distribution<float> depth(-80.0f, 20.0f);
    std::uniform_real_distribution<float> half(0.1f, 2.0f);
    std::vector<Box> boxes(static_cast<size_t>(count));
    for (Box& box : boxes) {
        const Vector3 centre(across(random), across(random), depth(random));
        const Vector3 extent(half(random), half(random), half(random));
        box.mSphere =
            Sphere(centre, std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z));
        for (int k = 0; k < 8; ++k) {
            box.mCorners[k] = Vector3(centre.x + ((k & 1) ? extent.x : -extent.x),
                                      centre.y + ((k & 2) ? extent.y : -extent.y),
                                      centre.z + ((k & 4) ? extent.z : -extent.z));
        }
    }
    return boxes;
}

K4OcclusionViewDesc CameraDesc() {
    K4OcclusionViewDesc desc;
    desc.Init();
    desc.mProjectionMatrix.SetPerspectiveFovRH(kHalfPi, 1.7777778f, 0.5f, 100.0f);
    desc.mViewProjection = Matrix4::Multiply(desc.mViewMatrix, desc.mProjectionMatrix);
    desc.mNearDistance = 0.5f;
    desc.mSizeThreshold = 0.0005f;
    desc.SetFrustumPlanes();
    return desc;
}

void CullingK4OcclusionFrame(benchmark::State& state) {
    const std::vector<Box> boxes = MakeBoxes(state.range(0));
    // The queries are the callers' records, made before the frame as the flat array is.
    std::vector<K4OcclusionQuery> queries(boxes.size());
    for (size_t b = 0; b < boxes.size(); ++b) {
        queries[b].mSphere = boxes[b].mSphere;
        std::copy(std::begin(boxes[b].mCorners), std::end(boxes[b].mCorners), queries[b].mBody.mCorners);
    }
    const K4OcclusionViewDesc desc = CameraDesc();
    LinearHeap heap(0x100000);
    int64_t visible = 0;
    for (auto _ : state) {
        heap.Reset();
        K4OcclusionFrame* frame = K4OcclusionFrame::Create(heap, 0.0f);
        K4OcclusionView* view = frame->AddView(desc);
        for (const K4OcclusionQuery& query : queries) {
            visible += K4OcclusionFrame::IsVisible(K4OcclusionFrame::AddBoxQuery(*view, query)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same tests inline: the projected size of the sphere's square against the threshold, the
// sphere against each plane, the eight corners against each plane.
void CullingReference(benchmark::State& state) {
    const std::vector<Box> boxes = MakeBoxes(state.range(0));
    const K4OcclusionViewDesc desc = CameraDesc();
    const Matrix4& p = desc.mProjectionMatrix;
    std::vector<uint32_t> results(boxes.size());
    for (auto _ : state) {
        for (size_t b = 0; b < boxes.size(); ++b) {
            const Box& box = boxes[b];
            const Vector3& c = box.mSphere.mCenter;
            const float r = box.mSphere.mRadius;
            const float d = std::max(std::fabs(c.z) - r, desc.mNearDistance);
            const float w = d;
            const float sx = (2.0f * r * p(0, 0)) / w;
            const float sy = (2.0f * r * p(1, 1)) / w;
            uint32_t visible = sx * sy * 0.25f >= desc.mSizeThreshold ? 1u : 0u;
            for (int j = 0; j < desc.mPlaneCount && visible != 0; ++j) {
                const Vector4& plane = desc.mPlanes[j];
                if (plane.x * c.x + plane.y * c.y + plane.z * c.z + plane.w < -r) {
                    visible = 0;
                    break;
                }
                int outside = 0;
                for (const Vector3& corner : box.mCorners) {
                    outside += plane.x * corner.x + plane.y * corner.y + plane.z * corner.z + plane.w <= 0.0f;
                }
                visible = outside == 8 ? 0u : visible;
            }
            results[b] = visible;
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(CullingK4OcclusionFrame)
    ->Name("Culling/K4OcclusionFrame")
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CullingReference)->Name("Culling/Reference")->Arg(10000)->Unit(benchmark::kMicrosecond);

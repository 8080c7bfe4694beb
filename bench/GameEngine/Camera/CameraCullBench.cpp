// Frustum culling through the camera (IsBoxVisible, IsSphereVisible) beside a plain loop that
// does the same work on arrays: the same corner transforms (scale, rotation, translation) and
// the same six plane tests against planes copied out once. 10,000 objects, about half of them
// outside the view. The ratio shows what the camera's cached-frustum path costs per object.
#include "Core/Math/Matrix4.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times four visibility tests over one shared set of random placements and compares them in pairs,
// camera call against plain loop. Each benchmark hands CountVisible a factory; the factory gets a
// configured camera and returns the test that the timed loop calls for each object. The scene is
// built once and only read afterwards, so both sides of a pair see identical input. Their
// "visible" counters can then be compared to check that they did the same culling.
constexpr int kObjectCount = 10000;

// The two vectors run in parallel: index i gives one object's placement and its scale. The fixed
// seed keeps the scene repeatable between runs of the same build. The box's corners lie about
// 0.866 from its centre, beyond the sphere's 0.75 radius, so box and sphere counts need not agree
// with each other.
struct CullScene {
    std::vector<Transform> mPlacements;
    std::vector<Vector3> mScales;
    BoundingBox mBox{Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)};
    Sphere mSphere{Vector3(0.0f, 0.0f, 0.0f), 0.75f};

    CullScene() {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> spread(-40.0f, 40.0f);
        std::uniform_real_distribution<float> depth(-60.0f, 100.0f);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> size(0.5f, 2.0f);
        for (int i = 0; i < kObjectCount; ++i) {
            Quaternion rotation;
            rotation.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), angle(random));
            // The factor 0.25 flattens the spread in height to -10 to 10, while x covers -40 to
            // 40.
            mPlacements.emplace_back(rotation,
                                     Vector3(spread(random), spread(random) * 0.25f, depth(random)));
            mScales.emplace_back(size(random), size(random), size(random));
        }
    }
};

const CullScene& Objects() {
    static const CullScene sScene;
    return sScene;
}

void SetUpCamera(Camera& camera) {
    camera.SetFieldOfView(60.0f);
    camera.SetNearClip(0.01f);
    camera.SetFarClip(200.0f);
    camera.SetAspectRatio(16.0f / 9.0f);
    camera.mbCullObjects = true;
}

// Positive on the side the plane's normal points to, which the tests below take as inside. The
// result is a true distance only for a unit normal, and the sphere test relies on that when it
// compares it with a radius.
float Distance(const Vector4& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// Counts the visible objects once per iteration. makeTest receives the set-up camera (outside
// the timed loop) and gives the per-object test, (objects, index) -> visible.
template <class MakeTest>
void CountVisible(benchmark::State& state, MakeTest makeTest) {
    Camera camera;
    SetUpCamera(camera);
    const auto isVisible = makeTest(camera);
    // Fetched before the loop, so the first benchmark to run does not time the building of the
    // scene.
    const CullScene& objects = Objects();
    int visible = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the objects visible in one pass and not a
        // total that grows with the iterations.
        visible = 0;
        for (int i = 0; i < kObjectCount; ++i) {
            visible += isVisible(objects, i) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}

void CameraIsBoxVisible(benchmark::State& state) {
    CountVisible(state, [](Camera& camera) {
        // The reference stays valid because the camera is a local of CountVisible and outlives the
        // test.
        return [&camera](const CullScene& objects, int i) {
            return camera.IsBoxVisible(objects.mBox, objects.mPlacements[i], objects.mScales[i]);
        };
    });
}

void PlainLoopBoxVisible(benchmark::State& state) {
    CountVisible(state, [](Camera& camera) {
        // The init-capture stores the frustum by value in the test, so the timed calls never go
        // back to the camera.
        return [frustum = camera.GetFrustum()](const CullScene& objects, int i) {
            Matrix4 m;
            m.Compose(objects.mScales[i], objects.mPlacements[i].mRot, objects.mPlacements[i].mTrans);
            Vector3 corners[8];
            for (int c = 0; c < 8; ++c) {
                // The bits of c pick the corner: c = 5 (binary 101) takes max x, min y and max z.
                const Vector3 p((c & 1) != 0 ? objects.mBox.mMax.x : objects.mBox.mMin.x,
                                (c & 2) != 0 ? objects.mBox.mMax.y : objects.mBox.mMin.y,
                                (c & 4) != 0 ? objects.mBox.mMax.z : objects.mBox.mMin.z);
                // The corner is multiplied as a row vector, so the translation is read from row 3
                // of the matrix.
                corners[c] = Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                                     p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                                     p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
            }
            bool inside = true;
            // A box is culled once all eight corners are on or behind a single plane. A culled box
            // stops at that plane, while a visible one is tested against all six, so the cost
            // depends on the share of visible objects.
            for (int plane = 0; plane < 6 && inside; ++plane) {
                bool any = false;
                for (const Vector3& corner : corners) {
                    if (Distance(frustum.mPlanes[plane], corner) > 0.0f) {
                        any = true;
                        break;
                    }
                }
                inside = any;
            }
            return inside;
        };
    });
}

void CameraIsSphereVisible(benchmark::State& state) {
    CountVisible(state, [](Camera& camera) {
        return [&camera](const CullScene& objects, int i) {
            return camera.IsSphereVisible(objects.mSphere, objects.mPlacements[i], objects.mScales[i]);
        };
    });
}

void PlainLoopSphereVisible(benchmark::State& state) {
    CountVisible(state, [](Camera& camera) {
        return [frustum = camera.GetFrustum()](const CullScene& objects, int i) {
            const Transform& placement = objects.mPlacements[i];
            const Vector3& scale = objects.mScales[i];
            const Vector3 centre =
                Vector3::RotateByQuaternion(objects.mSphere.mCenter, placement.mRot) + placement.mTrans;
            // The largest axis scale keeps the sphere big enough under uneven scaling: scales 0.6,
            // 1.9 and 1.2 give 1.9 and a radius of 1.425.
            const float largest = scale.x > scale.y ? (scale.x > scale.z ? scale.x : scale.z)
                                                    : (scale.y > scale.z ? scale.y : scale.z);
            const float radius = objects.mSphere.mRadius * largest;
            bool inside = true;
            for (int plane = 0; plane < 6 && inside; ++plane) {
                // The sphere passes while any part of it reaches the plane: with radius 1.425, a
                // centre 1 unit behind still counts as inside, and one 2 units behind does not.
                inside = Distance(frustum.mPlanes[plane], centre) >= -radius;
            }
            return inside;
        };
    });
}

BENCHMARK(CameraIsBoxVisible);
BENCHMARK(PlainLoopBoxVisible);
BENCHMARK(CameraIsSphereVisible);
BENCHMARK(PlainLoopSphereVisible);

} // namespace

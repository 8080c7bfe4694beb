// A scene destroyed during static destruction, after the process-wide registries it leaves
// would have had their own turn (a tool's or a test's static object that holds a scene, made
// after the registries were first used): the scene, its agents, camera and particles still
// leave the clock registry, the scene lists, the agent lists and the camera list, and the
// process ends cleanly. Each case runs in a child process that ends through exit().
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace scene_exit_order_test {

// What the child destroys at exit. Its destruction is registered with atexit before any
// engine registry is first used in the child, so it runs after those registries' static
// destructors would have run.
struct ExitWorld {
    std::unique_ptr<Scene> mpScene;
    std::unique_ptr<Camera> mpCamera;
    std::unique_ptr<ParticleEmitter> mpEmitter;

    ~ExitWorld() {
        if (mpEmitter != nullptr) {
            mpEmitter->Detach();
        }
        mpEmitter.reset();
        mpCamera.reset();
        mpScene.reset();
    }
};

ExitWorld* gWorld = nullptr;

void DestroyWorldAtExit() {
    delete gWorld;
    gWorld = nullptr;
}

// A scene with a camera agent and its camera pushed, an emitter agent with its emitter, and
// particle entries in a bucket of the scene's particle manager; then exit().
[[noreturn]] void MakeWorldAndExit() {
    std::atexit(&DestroyWorldAtExit);
    PropertySetDescriptions::RegisterPropertySetTypes();
    // The cache is never destroyed here: only the order of the scene and the registries is
    // under test.
    if (HandleObjectCache::CreateTable()) {
        new HandleObjectCache();
    }
    gWorld = new ExitWorld();
    gWorld->mpScene = std::make_unique<Scene>();
    Scene& scene = *gWorld->mpScene;
    scene.SetNameRaw(String("exit_order.scene"));
    scene.AddAgent(String("cam"), Handle<PropertySet>());
    gWorld->mpCamera = std::make_unique<Camera>();
    gWorld->mpCamera->SetAgent(Agent::Create(String("cam"), &scene, false));
    scene.CreateCameraLayer(String("exit_order.scene"), nullptr);
    scene.PushCamera(gWorld->mpCamera.get());
    scene.AddAgent(String("fx"), Handle<PropertySet>());
    gWorld->mpEmitter = std::make_unique<ParticleEmitter>();
    gWorld->mpEmitter->Attach(Agent::Create(String("fx"), &scene, false), Handle<PropertySet>(), false);
    ParticleBucketDesc desc;
    desc.mSortMode = 1;
    desc.mbExclusive = true;
    auto* bucket = static_cast<ParticleBucketImpl<0>*>(scene.GetParticleManager()->FindOrCreateBucket(desc));
    Ptr<ParticleSharedParams> block(new ParticleSharedParams());
    for (int i = 0; i < 16; ++i) {
        auto& entry = *bucket->GetEntries().AppendDefault();
        entry.mpParams = block;
        entry.mLifetime = 1.0f;
    }
    std::exit(0);
}

TEST(SceneExitOrderDeathTest, ASceneDestroyedAfterTheRegistriesAtExitLeavesThemCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MakeWorldAndExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace scene_exit_order_test

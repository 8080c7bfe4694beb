// The fixture the post stages that build their own passes share: the null device with a plain
// effect-cache seam (the caller may mark effects compute in mSeam before loading packages), the
// effect cache, a scene of its own whose scene agent's properties the stage reads, and a frame
// whose HDR colour is 64 x 32 pixels (unless asked otherwise), with one view. One fixture per test, on the
// main thread.
#pragma once

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace post_stage_test {

// Loads a package of one program of effectType with static feature bits features (below bit
// 54): a compute program whose pass has thread groups of x by y, or a graphics one of an empty
// vertex and pixel shader. Compute effects are also marked compute in the fixture's seam.
inline void LoadStageProgram(uint32_t effectType, uint64_t features, bool compute, uint32_t x = 0,
                             uint32_t y = 0) {
    namespace W = ShaderPackageWriter;
    W::Package package;
    const std::vector<uint32_t> kinds = compute ? std::vector<uint32_t>{3u} : std::vector<uint32_t>{0u, 1u};
    for (uint32_t kind : kinds) {
        W::Shader shader;
        shader.mKind = kind;
        shader.mMask[0] = 1u << kind;
        shader.mBlob = W::BuildBlob(kind, 0, {},
                                    compute ? "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n"
                                            : "#version 450\nvoid main() {}\n",
                                    true);
        package.mShaders.push_back(shader);
    }
    W::Program program;
    program.mEffectType = effectType;
    program.mFeatures[0] = static_cast<uint32_t>(features);
    program.mFeatures[1] = static_cast<uint32_t>(features >> 32);
    program.mbCompute = compute;
    W::Pass pass;
    pass.mShaders[0] = 0;
    if (compute) {
        pass.mGroupSize[0] = x;
        pass.mGroupSize[1] = y;
        pass.mGroupSize[2] = 1;
    } else {
        pass.mShaders[1] = 1;
    }
    program.mPasses.push_back(pass);
    package.mPrograms.push_back(program);
    ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
}

class PostStageFixture : public camera_test::CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        EffectParameterTableInitialize();
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = false;
        adapter.mbZeroStrideVertexBuffers = true;
        mDevice.SetAdapterDesc(adapter);
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        RenderUtility::Initialize();
        RenderGraphInstallUtilityHooks();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        RenderTargetTable::Build(0);
        ASSERT_TRUE(JobScheduler::Create(2));
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        mSceneClass = PropertySetCache::GetOrCreateCached(Symbol("post_stage_scene_class.prop"));
        mSceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                           false);
        mpScene = OpenScene("post.scene", {"post.scene"}, mSceneClass);
        ASSERT_NE(mpScene, nullptr);
        ASSERT_NE(mpScene->GetSceneAgent(), nullptr);
        mpProps = mpScene->GetSceneAgent()->GetAgentProps();
        ASSERT_NE(mpProps, nullptr);
    }
    void TearDown() override {
        TearDownFrame();
        // The frames' pooled targets belong to this test's device: they go with it, so a later
        // test in the same process never meets views of a device that is gone.
        RenderTargetPool::DestroyAll();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        RenderConfig::ClearTestAnswers();
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
        Scene::CloseAll();
        mSceneClass.Clear();
        CameraSceneFixture::TearDown();
    }

    void LoadPackage(uint32_t effectType) {
        ShaderPackageWriter::Package package = render_object_test::MakePassKindPackage(effectType, 1);
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    }

    // A frame whose HDR colour is width x height pixels, with one view.
    void MakeFrame(int32_t width = 64, int32_t height = 32) {
        TearDownFrame();
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 3u, 0u);
        mpFrame = std::make_unique<RenderFrame>(mHeap, 3, mpContext);
        mpRegistry = std::make_unique<RenderTargetRegistry>(mpFrame->GetHeap());
        mpRegistry->SetFixedTargetViewport(width, height, 1.0f);
        RenderScene* scene = mpFrame->AddEmptyRenderScene();
        ASSERT_NE(scene, nullptr);
        mpView = mpFrame->AppendView(*scene, RenderSceneViewDescription());
        ASSERT_NE(mpView, nullptr);
    }
    void TearDownFrame() {
        mpRegistry.reset();
        mpFrame.reset();
        mHeap.Reset();
        mpView = nullptr;
    }

    // The view's sub-view named name, or null.
    const RenderSceneView* FindSubView(const char* name) const {
        for (const RenderViewChild* child = mpView->GetFirstChild(); child != nullptr;
             child = child->mpNext) {
            if (child->mClass == RenderViewChild::eSubView) {
                const RenderSceneView* sub = static_cast<const RenderSubViewLink*>(child)->mpView;
                if (std::string(sub->GetName()) == name) {
                    return sub;
                }
            }
        }
        return nullptr;
    }
    // The passes among view's children, in order.
    static std::vector<const RenderPass*> PassesOf(const RenderSceneView& view) {
        std::vector<const RenderPass*> passes;
        for (const RenderViewChild* child = view.GetFirstChild(); child != nullptr; child = child->mpNext) {
            if (child->mClass == RenderViewChild::ePass) {
                passes.push_back(static_cast<const RenderPass*>(child));
            }
        }
        return passes;
    }

    GFXDevice_Null mDevice;
    // Sets key of the scene agent's set and runs the key callbacks that carry it into the
    // scene's render settings, as the frame loop does.
    template <typename T>
    void SetSceneKey(const char* key, const T& value) {
        mpProps->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }

    K4EffectCacheTables::Seam mSeam;
    LinearHeap mHeap{0x100000};
    GFXFrameContext* mpContext = nullptr;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderTargetRegistry> mpRegistry;
    RenderSceneView* mpView = nullptr;
    Handle<PropertySet> mSceneClass;
    Scene* mpScene = nullptr;
    PropertySet* mpProps = nullptr;
};

} // namespace post_stage_test

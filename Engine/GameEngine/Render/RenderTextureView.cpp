#include "GameEngine/Render/RenderTextureView.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <cstdint>

RenderTextureView::RenderTextureView(Scene* scene) : mpScene(scene) {
    if (scene != nullptr) {
        scene->AddRenderTexture(this);
    }
}

void RenderTextureView::Release() {
    if (Scene* scene = mpScene.Get()) {
        scene->RemoveRenderTexture(this);
    }
    mpCamera = nullptr;
    mpScene = nullptr;
}

void RenderTextureView::OnSceneDestroyed() {
    mpFrameView = nullptr;
    mpCamera = nullptr;
    mpScene = nullptr;
}

void RenderTextureView::SetSceneName(const Symbol& name) {
    if (name != mSceneName) {
        mSceneName = name;
        mpCamera = nullptr;
    }
}

void RenderTextureView::SetCameraName(const Symbol& name) {
    if (name != mCameraName) {
        mCameraName = name;
        mpCamera = nullptr;
    }
}

float RenderTextureView::GetResolutionFactor(int32_t resolution) {
    switch (resolution) {
    case eRenderTextureResolution_Small:
        return 0.25f;
    case eRenderTextureResolution_Medium:
        return 0.5f;
    case eRenderTextureResolution_Ultra:
        return 1.5f;
    default:
        return 1.0f;
    }
}

void RenderTextureView::ComputeTargetSize(int32_t scaledWidth, int32_t scaledHeight, int32_t resolution,
                                          int32_t& width, int32_t& height) {
    const float factor = GetResolutionFactor(resolution);
    // Computed in double: a float product of a large edge could round across an integer.
    const auto scale = [factor](int32_t edge) {
        const double scaled = static_cast<double>(edge) * static_cast<double>(factor);
        if (scaled >= static_cast<double>(INT32_MAX)) {
            return INT32_MAX;
        }
        return scaled > kMinimumSize ? static_cast<int32_t>(scaled) : kMinimumSize;
    };
    width = scale(scaledWidth);
    height = scale(scaledHeight);
}

Camera* RenderTextureView::FindCamera(Scene* searchScene) {
    if (Camera* cached = mpCamera.Get()) {
        return cached;
    }
    if (searchScene == nullptr) {
        return nullptr;
    }
    Agent* agent = Agent::Find(mCameraName, searchScene, true);
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
    mpCamera = camera;
    return camera;
}

int32_t* RenderTextureView::UseTarget() {
    mbTargetUsed = true;
    return &mRenderTargetId;
}

bool RenderTextureView::AllocateFrameTargets(RenderTargetRegistry& registry, int32_t width, int32_t height,
                                             RenderTextureTargets& out) {
    struct Intermediate {
        int32_t RenderTextureTargets::*mpId;
        const char* mpName;
        int32_t mFormat;
        int32_t mSampleCountField;
        bool mbHalf;
    };
    static constexpr Intermediate kIntermediates[] = {
        {&RenderTextureTargets::mDepth, "RenderTexture depth", 32, 2, false},
        {&RenderTextureTargets::mDepthQuarter, "RenderTexture depth quarter", 32, 2, true},
        {&RenderTextureTargets::mGBuffer0, "RenderTexture gbuffer0", 1, 1, false},
        {&RenderTextureTargets::mGBuffer0Quarter, "RenderTexture gbuffer0 quarter", 1, 1, true},
        {&RenderTextureTargets::mLinearDepth, "RenderTexture linear depth", 17, 1, false},
        {&RenderTextureTargets::mLinearDepthQuarter, "RenderTexture linear depth quarter", 17, 1, true},
        {&RenderTextureTargets::mVelocity, "RenderTexture velocity", 21, 1, false},
        {&RenderTextureTargets::mVelocityQuarter, "RenderTexture velocity quarter", 21, 1, true},
        {&RenderTextureTargets::mDeferredLight0, "RenderTexture deferred 0 light", 1, 1, false},
        {&RenderTextureTargets::mDeferredLight0Quarter, "RenderTexture deferred light 0 quarter", 1, 1, true},
        {&RenderTextureTargets::mDeferredLight1, "RenderTexture deferred 1 light", 7, 1, false},
        {&RenderTextureTargets::mDeferredLight1Quarter, "RenderTexture deferred light 1 quarter", 7, 1, true},
    };
    RenderTextureTargets targets;
    for (const Intermediate& entry : kIntermediates) {
        const int32_t id = registry.AllocateRenderTarget2DSampled(entry.mbHalf ? width / 2 : width,
                                                                  entry.mbHalf ? height / 2 : height,
                                                                  entry.mFormat, entry.mSampleCountField);
        if (id < 0) {
            return false;
        }
        registry.NameRenderTarget(id, "%s", entry.mpName);
        targets.*entry.mpId = id;
    }
    RenderTargetDescription texture;
    texture.mWidth = width;
    texture.mHeight = height;
    texture.mFormat = 10;
    texture.mClearColor = mClearColor;
    targets.mTexture = registry.AllocateRenderTarget(texture);
    if (targets.mTexture < 0) {
        return false;
    }
    registry.NameRenderTarget(targets.mTexture, "RenderTexture");
    mRenderTargetId = targets.mTexture;
    out = targets;
    return true;
}

void RenderTextureView::SetFrameTarget(RenderSceneView* view, int32_t renderTargetId) {
    mpFrameView = view;
    mRenderTargetId = renderTargetId;
    mbTargetUsed = false;
}

void RenderTextureView::EndFrame() {
    mpFrameView = nullptr;
    mRenderTargetId = -1;
}

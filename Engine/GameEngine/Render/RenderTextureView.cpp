#include "GameEngine/Render/RenderTextureView.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"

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

void RenderTextureView::SetFrameTarget(RenderSceneView* view, int32_t renderTargetId) {
    mpFrameView = view;
    mRenderTargetId = renderTargetId;
    mbTargetUsed = false;
}

void RenderTextureView::EndFrame() {
    mpFrameView = nullptr;
    mRenderTargetId = -1;
}

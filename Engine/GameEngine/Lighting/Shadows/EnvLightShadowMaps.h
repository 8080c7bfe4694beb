// EnvLightShadowMaps: the records through which the light manager renders the shadow maps of
// point and spot environment lights into the shadow atlas (LightManager::UpdateEnvLightShadowMaps
// and the pieces it is made of, in EnvLightShadowMaps.cpp), and which the cascades of key lights
// and the deferred shadow passes share: the light cameras of a map, the views that draw its
// faces, and the "Make EVSM" pass that turns depth into the moments the lit programs read.
//
// A map of one light is a square of its cache's resolution. A spot light draws it through one
// camera; a point light through four tetrahedral face cameras (TetraFaces), each drawing its half
// of the square inside three clip planes. Static casters are drawn into a static map that is kept
// (a "StaticShadowMap" texture of the light's cache) or, for a static light, straight into the
// atlas or a map of the frame; dynamic casters are drawn over a copy of it. At quality 0 the
// depth maps are transient and "Make EVSM" writes the moments into the light's atlas rectangle.
//
// Lifetime: the records are values of the frame build; cameras live on the frame heap in object
// wrappers that its reset destroys. Threads: the main thread while the frame is built.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Frame/EffectParameterSet.h"

#include <cstdint>

class Camera;
class K4OcclusionView;
class K4Texture;
class LinearHeap;
class RenderSceneView;
struct EnvLightDesc;

// Where "Make EVSM" writes: the rectangle of the light's atlas slot (fractions of the atlas),
// the atlas render target and layer it binds as "Sampler_sPostOutput0", the pass's size words and
// the constants the caller binds for it ("BufferShadow" and any block of its own).
struct EVSMPassDesc {
    Vector2 mUVScale{1.0f, 1.0f};
    Vector2 mUVOffset{0.0f, 0.0f};
    int32_t mTarget = -1;
    int32_t mLayer = 0;
    int32_t mWidth = 1024;
    int32_t mHeight = 1024;
    EffectParameterSet mParameters;
};

// A depth map "Make EVSM" reads: a render target of the frame, or a texture of its own.
struct EVSMInput {
    int32_t mTarget = -1;
    K4Texture* mpTexture = nullptr;

    bool IsPresent() const { return mTarget >= 0 || mpTexture != nullptr; }
};

// The views of one light's map (LightManager::CreateShadowFaceViews).
struct ShadowFaceViewsDesc {
    RenderSceneView* mpParent = nullptr;
    // The RenderViewKind of the face views; every maker sets it.
    int32_t mViewKind = eRenderViewKind_ShadowMap;
    uint32_t mProgramFlags = 0;
    // One cull view and camera a face (cameras: an array of mFaceCount).
    K4OcclusionView* const* mppCullViews = nullptr;
    Camera* mpCameras = nullptr;
    uint32_t mFaceCount = 1;
    // The map's rectangle in its target (fractions) and its side in texels.
    Vector2 mUVOffset{0.0f, 0.0f};
    Vector2 mUVScale{1.0f, 1.0f};
    int32_t mResolution = 0;
    // Copied into the rectangle before the faces draw (the faces then do not clear); may be null.
    K4Texture* mpStaticCopy = nullptr;
    int32_t mTarget = -1;
    int32_t mLayer = 0;
    // Depth goes through a colour target (the platform cannot draw into the depth format).
    bool mbThroughColour = false;
    const char* mpLabel = "";
    const char* mpLightName = "";
};

// The light's shadow cameras on heap, with their shadow texture matrices (world to map, depth
// lowered by depthBias) in out: one camera looking along the light for a spot light (vertical
// field of view the cone angle, aspect 1), the four tetrahedral face cameras at the light for a
// point light; near max(shadow near clip, 0.02), far the radius, depth not inverted. The first
// camera (the spot's, or face 0 of four), or null for other types and when heap has no memory.
Camera* NewEnvLightShadowCameras(LinearHeap& heap, Matrix4 out[4], const EnvLightDesc& light,
                                 float depthBias);

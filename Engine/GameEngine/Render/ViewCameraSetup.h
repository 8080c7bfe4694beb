// The camera part of a view's constant description, taken from a scene camera: what the frame
// builder does for every view that shows a camera before its camera block is filled; and the
// camera block of one pass drawn through another camera than its view's (a mesh whose agent
// looks through a camera of its own), written into a draw's parameters.
//
// Threads: main thread (cameras are main-thread objects); the description is the caller's, the
// written block lives in the frame's constant memory.
#pragma once

#include "Core/Math/Matrix4.h"

#include <cstdint>

class Camera;
class GFXFrameContext;
class RenderCameraBlock;
class RenderPass;
struct EffectParameterSet;
struct ViewCameraDesc;

// The matrices a view's camera had in the frame before, for motion vectors.
struct ViewCameraPrevious {
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
};

// Fills the description's matrices, position, near and far planes, aspect ratio, exposure
// value, fields of view and inverted-depth flag from camera. mirror mirrors the view in y.
// Without previous the previous matrices are this frame's. Returns the inverted-depth flag.
// The viewport, target, jitter, clip planes and post-effects flag are left as they are.
bool SetViewCameraFromCamera(ViewCameraDesc& desc, const ViewCameraPrevious* previous, Camera& camera,
                             bool mirror);

// The sample count of a pass's multisample level: 2, 4, 8 and 16 for levels 1 to 4, 1 for any
// other level.
uint32_t ViewCameraSampleCount(int32_t level);

// The description of one camera block of a render scene seen through camera: the camera's part
// (mirrored when the block's flag byte is set; left as it is without a camera), then the block's
// jitters, clip planes (at most four), size, sample count and viewport. The post-effects flag is
// postEffects (the scene's post-effect switch) for a main-view block (kind 0), else clear. Both
// the scene's own blocks and a pass drawn through another camera are filled here, so the two
// agree on everything but the camera.
void SetViewCameraFromBlock(ViewCameraDesc& desc, const RenderCameraBlock& block, Camera* camera,
                            bool postEffects);

// The description of pass seen through camera: SetViewCameraFromBlock with the pass's camera
// block and its render scene's post-effect switch. A pass outside a render scene has no block:
// then the view's clip planes, no jitter, the pass's viewport, size and sample count, and no
// post effects.
void SetViewCameraForPass(ViewCameraDesc& desc, const RenderPass& pass, Camera& camera);

// Adds a camera block (parameter 0) for pass seen through camera to set, from context's
// constant memory, and fills it; a draw whose set holds it reads it before its pass's own.
// False (set unchanged) when the frame's memory ran out.
bool WriteViewCameraConstantsForPass(GFXFrameContext& context, EffectParameterSet& set,
                                     const RenderPass& pass, Camera& camera);

// The camera part of a view's constant description, taken from a scene camera: what the frame
// builder does for every view that shows a camera before its camera block is filled.
//
// Threads: main thread (cameras are main-thread objects); the description is the caller's.
#pragma once

#include "Core/Math/Matrix4.h"

class Camera;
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

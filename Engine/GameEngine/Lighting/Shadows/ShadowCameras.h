// ShadowCameras: the light cameras of shadow maps and the matrices taken from them: orthographic
// cameras fitted to a slice of the view (a cascade) or to a box, the texture and tile matrices
// of a shadow camera, and the four face cameras and views of a tetrahedral point-light map. The
// scene-free mathematics they rest on is in Render/Lighting/Shadows (ShadowGeometry, TetraFaces).
//
// Conventions: as there, row-vector matrices and light view space looking down -z. Every light
// camera here has inverted depth switched off.
//
// Threads: the main thread while the frame is built; each function touches only the cameras and
// records it is given (and, for NewCascadeLightCamera, the heap).
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

class Camera;
class LinearHeap;
struct RenderSceneViewDescription;

// Fits camera, an orthographic light camera at eye turned by lightRotation, to a slice of the
// view given by its eight world-space corners: its rectangle is the slice's light-space x and y
// extent, its depth range the part of the box [boxMin, boxMax] over that rectangle
// (ClipBoundsDepthRange), with aspect 1 and the near and far clips on that range. False, with
// the camera placed but its projection as it was, when no box lies over the rectangle (an
// empty box, as the caster bounds of a frame without casters are, lies over none).
bool FitCascadeLightCamera(Camera& camera, const Vector3 sliceCorners[8], const Vector3& eye,
                           const Quaternion& lightRotation, const Vector3& boxMin, const Vector3& boxMax);

// The same fit for the slice of view's frustum between sliceNear and sliceFar, on a camera made
// on heap (destroyed with the heap's reset); the orthographic depth range is further cut to the
// slice's own light-space depth, while the near and far clips keep the uncut range. Null when
// nothing of the box lies over the slice or heap has no memory.
Camera* NewCascadeLightCamera(LinearHeap& heap, Camera& view, const Vector3& eye,
                              const Quaternion& lightRotation, const Vector3& boxMin, const Vector3& boxMax,
                              float sliceNear, float sliceFar);

// Fits camera to the box itself: FitCascadeLightCamera with the box's own corners as the slice.
bool FitOrthoToBounds(Camera& camera, const Vector3& eye, const Quaternion& lightRotation,
                      const Vector3& boxMin, const Vector3& boxMax);

// The camera's view x projection x ShadowClipToTexture(depthBias).
void ShadowTextureMatrix(Matrix4& out, Camera& camera, float depthBias);
// The same with the view matrix made afresh from the camera's world rotation and position, not
// read from the camera's cached view.
void ShadowTextureMatrixFromTransform(Matrix4& out, Camera& camera, float depthBias);
// ShadowTileMatrix (ShadowGeometry.h) of the camera's view x projection.
void ShadowTileMatrix(Matrix4& out, Camera& camera, float depthBias, int32_t tileResolution, int32_t border);

// Makes camera the face camera of a tetrahedral map at lightPosition: the face's rotation with
// the light position as its translation, the face's field of view and aspect
// (TetraFaces::FaceFieldOfView), the clips, inverted depth off.
void SetupTetraFaceCamera(Camera& camera, int32_t face, const Vector3& lightPosition, float farClip,
                          float nearClip);

// Gives the face's view its half of the view's viewport (TetraFaces::FaceViewport) and appends
// the face's three clip planes at lightPosition. The view holds four clip planes: planes that
// find no room are left out.
void TetraFaceViewport(RenderSceneViewDescription& view, int32_t face, const Vector3& lightPosition);

// CameraKeys: the property keys of the camera families, each written once, in one table per
// family below. A table makes its keys' constants (static members of the family's class, so
// Camera::kKeyFieldOfView and the like), and, where the family has a module, the module's
// default set and the key callbacks of its object; scripts, chores, blends and the scene take
// the constants.
//
// A row is X(Name, Key, Type, Default, Callback) (see PropertyKeyTable.h):
// - Name: the constant's name in the family's class.
// - Key: the key's text; for a key known only by its hash, the hash (the value the game's data
//   holds).
// - Type: the type of the key's value in a property set.
// - Default: what makes the key's default in the module file, (kNoDefault) for a key the module
//   does not hold.
// - Callback: the member the key binds, spelt with C = Camera, N = NavCam, V =
//   RenderObject_Viewport; nullptr for a key no callback follows; WhenHeld or WhenExists for a
//   key followed only when the agent's set or a parent holds it at attachment.
// Rows are in binding order, the order CallAllCallbacks applies them in (the radial blur's
// inner radius before its outer one, the lens kit last, as it applies every other key again).
// The families without a module (blend state, lens kit, camera selection and layers) have rows
// X(Name, Key, Type); the layers' constants are CameraKeys::Name.
//
// Threads: constants; any thread.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertyKeyTable.h"

// The camera agent's keys: "module_camera.prop" and Camera's callbacks.
#define CAMERA_KEYS(X)                                                                                       \
    X(kKeyFieldOfView, "Field of View", float, (60.0f), &C::SetFieldOfView)                                  \
    X(kKeyFieldOfViewScale, "Field of View Scale", float, (1.0f), &C::SetFieldOfViewScale)                   \
    X(kKeyAspectRatio, "Aspect Ratio", float, (0.0f), &C::SetAspectRatio)                                    \
    X(kKeyNearClip, 0xa78605bf8a5bb6d9ull, float, (0.01f), &C::SetNearClip)                                  \
    X(kKeyFarClip, 0x68af6db96e0722fbull, float, (200.0f), &C::SetFarClip)                                   \
    X(kKeyCameraPush, "Camera Push", bool, (false), &C::OnCameraPush)                                        \
    X(kKeyCameraBlendEnable, "Camera Blend Enable", bool, (true), nullptr)                                   \
    X(kKeyCullObjects, "Cull Objects", bool, (true), &C::OnCullObjects)                                      \
    X(kKeyExcludeAgents, "Exclude Agents", Set<Symbol>, (), &C::OnExcludeAgents)                             \
    X(kKeyDOFEnabled, "Depth Of Field Enabled", bool, (false), &C::OnDOFEnabled)                             \
    X(kKeyUseHQDOF, "Use High Quality DOF", bool, (true), &C::OnUseHQDOF)                                    \
    X(kKeyDOFNear, 0x07a3cf79cb7694b3ull, float, (2.0f), &C::OnDOFNear)                                      \
    X(kKeyDOFFar, 0x6f816a37d1b2736eull, float, (4.0f), &C::OnDOFFar)                                        \
    X(kKeyDOFNearRamp, 0x0a4fdb1eac5c5993ull, float, (1.0f), &C::OnDOFNearRamp)                              \
    X(kKeyDOFFarRamp, 0xb616d291fd67899cull, float, (4.0f), &C::OnDOFFarRamp)                                \
    X(kKeyDOFNearMax, 0xf13008a477ae9814ull, float, (1.0f), &C::OnDOFNearMax)                                \
    X(kKeyDOFFarMax, 0xe80f2151b587e5a1ull, float, (1.0f), &C::OnDOFFarMax)                                  \
    X(kKeyDOFType, "Depth Of Field Type", EnumDepthOfFieldType, (eDepthOfFieldType_Default), nullptr)        \
    X(kKeyDOFBlurStrength, "Depth Of Field Blur Strength", float, (1.0f), nullptr)                           \
    X(kKeyDOFDebug, "Depth Of Field Debug", float, (0.0f), &C::OnDOFDebug)                                   \
    X(kKeyDOFCoverageBoost, "Depth Of Field Coverage Boost", float, (1.5f), &C::OnDOFCoverageBoost)          \
    X(kKeyBokehPatternTexture, "Bokeh Pattern Texture", Handle<K4Texture>, (), &C::OnBokehPatternTexture)    \
    X(kKeyUseBokeh, "Use Bokeh", bool, (false), &C::OnUseBokeh)                                              \
    X(kKeyBokehBrightnessDeltaThreshold, "Bokeh Brightness Delta Threshold", float, (0.075f),                \
      &C::OnBokehBrightnessDeltaThreshold)                                                                   \
    X(kKeyBokehBrightnessThreshold, "Bokeh Brightness Threshold", float, (0.25f),                            \
      &C::OnBokehBrightnessThreshold)                                                                        \
    X(kKeyBokehBlurThreshold, "Bokeh Blur Threshold", float, (0.25f), &C::OnBokehBlurThreshold)              \
    X(kKeyBokehMinSize, "Bokeh Min Size", float, (0.005f), &C::OnBokehMinSize)                               \
    X(kKeyBokehMaxSize, "Bokeh Max Size", float, (0.025f), &C::OnBokehMaxSize)                               \
    X(kKeyBokehFalloff, "Bokeh Falloff", float, (0.75f), &C::OnBokehFalloff)                                 \
    X(kKeyBokehAberrationOffsetsX, "Bokeh Aberration Offsets X", Vector3, (), &C::OnBokehAberrationOffsetsX) \
    X(kKeyBokehAberrationOffsetsY, "Bokeh Aberration Offsets Y", Vector3, (), &C::OnBokehAberrationOffsetsY) \
    X(kKeyMaxBokehBufferAmount, "Max Bokeh Buffer Amount", float, (0.125f), &C::OnMaxBokehBufferAmount)      \
    X(kKeyExposure, "Exposure", float, (0.0f), &C::OnExposure)                                               \
    X(kKeyExcludeFromAutoDirector, "Exclude from Auto Director", bool, (false), nullptr)                     \
    X(kKeyFXColorEnabled, "FX Color Enabled", bool, (false), &C::OnFXColorActive)                            \
    X(kKeyFXColorTint, "FX Color Tint", Color, (1.0f, 0.0f, 0.0f, 1.0f), &C::OnFXColor)                      \
    X(kKeyFXColorOpacity, "FX Color Opacity", float, (0.5f), &C::OnFXColorOpacity)                           \
    X(kKeyFXLevelsEnabled, "FX Levels Enabled", bool, (false), &C::OnFXLevelsActive)                         \
    X(kKeyFXLevelsBlackPoint, "FX Levels Black Point", float, (0.0f), &C::OnFXLevelsBlack)                   \
    X(kKeyFXLevelsWhitePoint, "FX Levels White Point", float, (1.0f), &C::OnFXLevelsWhite)                   \
    X(kKeyFXLevelsIntensity, "FX Levels Intensity", float, (1.0f), &C::OnFXLevelsIntensity)                  \
    X(kKeyFXRadialBlurEnabled, "FX Radial Blur Enabled", bool, (false), &C::OnFXRadialBlurActive)            \
    X(kKeyFXRadialBlurIntensity, "FX Radial Blur Intensity", float, (1.0f), &C::OnFXRadialBlurIntensity)     \
    X(kKeyFXRadialBlurInRadius, "FX Radial Blur In Radius", float, (0.0f), &C::OnFXRadialBlurInnerRadius)    \
    X(kKeyFXRadialBlurOutRadius, "FX Radial Blur Out Radius", float, (1.0f), &C::OnFXRadialBlurOuterRadius)  \
    X(kKeyFXRadialBlurTint, "FX Radial Blur Tint", Color, (1.0f, 0.0f, 0.0f, 1.0f), &C::OnFXRadialBlurTint)  \
    X(kKeyFXRadialBlurTintIntensity, "FX Radial Blur Tint Intensity", float, (0.0f),                         \
      &C::OnFXRadialBlurTintIntensity)                                                                       \
    X(kKeyFXRadialBlurScale, "FX Radial Blur Scale", float, (1.0f), &C::OnFXRadialBlurScale)                 \
    X(kKeyFXMotionBlurEnabled, "FX Motion Blur Enabled", bool, (false), &C::OnFXMotionBlurActive)            \
    X(kKeyFXMotionBlurIntensity, "FX Motion Blur Intensity", float, (1.0f), &C::OnFXMotionBlurIntensity)     \
    X(kKeyFXMotionBlurMovementThresholdEnabled, "FX Motion Blur Movement Threshold Enabled", bool, (true),   \
      &C::OnFXMotionBlurMovementThresholdActive)                                                             \
    X(kKeyFXMotionBlurMovementThreshold, "FX Motion Blur Movement Threshold", float, (8.0f),                 \
      &C::OnFXMotionBlurMovementThreshold)                                                                   \
    X(kKeyFXMotionBlurRotationThresholdEnabled, "FX Motion Blur Rotation Threshold Enabled", bool, (true),   \
      &C::OnFXMotionBlurRotationThresholdActive)                                                             \
    X(kKeyFXMotionBlurRotationThreshold, "FX Motion Blur Rotation Threshold", float, (12.0f),                \
      &C::OnFXMotionBlurRotationThreshold)                                                                   \
    X(kKeyFXDelayMotionBlur, "FX Delay Motion Blur", bool, (false), &C::OnFXDelayMotionBlur)                 \
    X(kKeyAudioListenerOverride, "Audio Listener Override", String, (), &C::OnAudioListenerOverride)         \
    X(kKeyAudioPlayerOriginOverride, "Audio Player Origin Override", String, (),                             \
      &C::OnAudioPlayerOriginOverride)                                                                       \
    X(kKeyAudioReverbOverride, "Audio Reverb Override", Handle<SoundReverbDefinition>, (kNoDefault),         \
      WhenHeld(&C::OnAudioReverbOverride))                                                                   \
    X(kKeyAudioReverbEventSnapshotOverride, "Audio Reverb Event Snapshot Override", SoundEventName<1>, (),   \
      &C::OnAudioReverbEventSnapshotOverride)                                                                \
    X(kKeyLensKit, 0x432a016a6c49ce78ull, Handle<PropertySet>, (kNoDefault), WhenExists(&C::OnLensKit))

// The navigation camera's keys: "module_nav_cam.prop" and NavCam's callbacks; all known only by
// their hashes.
#define NAV_CAM_KEYS(X)                                                                                      \
    X(kKeyMode, 0xeb9185900628a086ull, NavCamEnumMode, (N::eLookAt), &N::OnMode)                             \
    X(kKeyHome, 0x679e51d1f0b914dcull, Vector3, (0.0f, 0.0f, 0.0f), &N::OnHome)                              \
    X(kKeyHorizontalTrigger, 0xe5eca20787c91254ull, float, (0.4f), &N::OnHorizontalTrigger)                  \
    X(kKeyVerticalTrigger, 0x24ef09f0cfdde4c9ull, float, (0.4f), &N::OnVerticalTrigger)                      \
    X(kKeyTargetAgent, 0xfd0676efbfc030f4ull, String, (), &N::OnTargetAgent)                                 \
    X(kKeyTargetNode, 0xb6787323073a8f52ull, String, ("LookHere"), &N::OnTargetNode)                         \
    X(kKeyTargetOffset, 0xaaf81c1ed1c9164dull, Vector3, (0.0f, 0.0f, 0.5f), &N::OnTargetOffset)              \
    X(kKeyNavAnim, 0x69a6ca56926b0cd2ull, AnimOrChore, (), &N::SetNavCamAnim)                                \
    X(kKeyAnimationTime, 0xd7d01cb51c3881baull, float, (0.0f), &N::SetAnimationTime)                         \
    X(kKeyMinAnimationTime, 0xc93789ca78362eaeull, float, (0.0f), &N::OnMinAnimationTime)                    \
    X(kKeyMaxAnimationTime, 0xda910b43c52642bdull, float, (1000.0f), &N::OnMaxAnimationTime)                 \
    X(kKeyDampen, 0x7ce6d78be5877146ull, float, (5.0f), &N::OnDampen)                                        \
    X(kKeyPaused, 0xb25ce12ad91b6e48ull, bool, (false), &N::OnPaused)                                        \
    X(kKeyStringList, 0x320212a183d86c39ull, DCArray<String>, (), &N::OnStringList)                          \
    X(kKeyResetOnActivate, 0x90bcea75b007737eull, bool, (true), &N::OnResetOnActivate)                       \
    X(kKeyOrbitRelative, 0x7d4d02dfba0b66b3ull, bool, (false), &N::OnOrbitRelative)                          \
    X(kKeyConversationAnchor, 0xaf22c0c1bb3ae257ull, String, ("cam_nav"), &N::OnConversationAnchor)          \
    X(kKeyConversationDistance, 0x880557037ffd0ed3ull, float, (2.0f), &N::OnConversationDistance)            \
    X(kKeyUpdateWhenInactive, 0x0db116ca409e8f29ull, bool, (false), &N::OnUpdateWhenInactive)                \
    X(kKeyOrbitPos, 0xafb61d19af573c91ull, Polar, (1.0f, 0.0f, 0.0f), &N::SetOrbitPos)                       \
    X(kKeyOrbitMin, 0x259b5211aba6d176ull, Polar, (0.0001f, -99999.0f, -99999.0f), &N::OnOrbitMin)           \
    X(kKeyOrbitMax, 0xfc9e5b885d0ff764ull, Polar, (9999.0f, 99999.0f, 99999.0f), &N::OnOrbitMax)

// The viewport agent's keys: "module_viewport.prop" and RenderObject_Viewport's callbacks; known
// only by their hashes.
#define VIEWPORT_KEYS(X)                                                                                     \
    X(kKeyOrigin, 0x813a2b6aa407baeeull, Vector2, (0.0f, 0.0f), &V::OnOrigin)                                \
    X(kKeySize, 0x352833d1c5c2bef0ull, Vector2, (0.2f, 0.2f), &V::OnSize)                                    \
    X(kKeyCamera, 0xf2c98ebf158aad7cull, Symbol, ("cam_default"), &V::OnCameraName)                          \
    X(kKeyRelative, 0x9781e4aad6d211feull, bool, (true), &V::OnRelative)

// A blend's state: run-time keys of the blend agent's set (CameraBlendState); known only by
// their hashes.
#define CAMERA_BLEND_STATE_KEYS(X)                                                                           \
    X(kKeyFraction, 0xbc058b8cdf020a70ull, float)                                                            \
    X(kKeyDuration, 0x39fec079468d7552ull, float)                                                            \
    X(kKeyFromCamera, 0xa246c38c0bf42f62ull, Symbol)                                                         \
    X(kKeyToCamera, 0x6557e1b0f1ca74d7ull, Symbol)                                                           \
    X(kKeyFromMode, 0x9b55a910ef40b441ull, int32_t)                                                          \
    X(kKeyToMode, 0xbedc19195e9bf6afull, int32_t)

// The lens kit's keys (CameraLensKit): those of the lens-kit set (with the eight depth-of-field
// shaping values of the embedded sets, focused at the far end and at the near end), the agent's
// transient ones it reads, the one it writes, and one more that camera blends carry over; known
// only by their hashes.
#define CAMERA_LENS_KIT_KEYS(X)                                                                              \
    X(kKeyFocalLength, 0xd6c1ceb1414ba8feull, float)                                                         \
    X(kKeyFocalRange, 0xe50327656679f572ull, TRange<float>)                                                  \
    X(kKeyLensValuesStart, 0x594d45e43070f9fcull, PropertySet)                                               \
    X(kKeyLensValuesEnd, 0x4aebc76d8d6095efull, PropertySet)                                                 \
    X(kKeyApertureRange, 0xb2da387c86ad2c10ull, TRange<float>)                                               \
    X(kKeyAperture, 0x107757d3a3a66c8dull, float)                                                            \
    X(kKeyFocusRangeStart, 0x8c87de3b3075adc8ull, TRange<float>)                                             \
    X(kKeyFocusRangeEnd, 0x9f215cb28d65c1dbull, TRange<float>)                                               \
    X(kKeyFocusBand, 0x21c887ddadf41465ull, float)                                                           \
    X(kKeyFarMaxAtFar, 0x28c2b4057dbc2df3ull, float)                                                         \
    X(kKeyNearMaxAtFar, 0x105abbb9db389ff6ull, float)                                                        \
    X(kKeyFarRampAtFar, 0xeb72c8c463efe20aull, float)                                                        \
    X(kKeyNearRampAtFar, 0x4bc8bf4ee59768a1ull, float)                                                       \
    X(kKeyFarMaxAtNear, 0x388574ecc7edf0faull, float)                                                        \
    X(kKeyNearMaxAtNear, 0x31a72afc1a041319ull, float)                                                       \
    X(kKeyFarRampAtNear, 0xfb35082dd9be3f03ull, float)                                                       \
    X(kKeyNearRampAtNear, 0x6a352e0b24abe44eull, float)                                                      \
    X(kKeyZoom, 0x47be503339dea319ull, float)                                                                \
    X(kKeyUseFocusDistance, 0x576db801674367c6ull, bool)                                                     \
    X(kKeyFocusDistance, 0x8cc1e4db671bed7eull, float)                                                       \
    X(kKeyFocusPosition, 0xafecc6c537078747ull, float)                                                       \
    X(kKeyAperturePosition, 0xaa7e5d28e9733d5dull, float)                                                    \
    X(kKeyBlendedLensValue, 0xe92d4c4a887c0fccull, float)

// Camera selection (CameraSelectValue): the switch's name in the chore's control animation (a
// keyframed bool) and the scene agent's run-time key that names the selected camera agent.
#define CAMERA_SELECT_KEYS(X)                                                                                \
    X(kSwitchName, 0x3a1365449c2e7c8cull, bool)                                                              \
    X(kCameraSelectKey, "Camera Select", Symbol)

// The scene's camera layers (CameraKeys::): the name of the chore values and of the scene agent's
// run-time key that say which camera is active, and the engine preference that keeps one layer
// per owner.
#define CAMERA_LAYER_KEYS(X)                                                                                 \
    X(kActiveCamera, "Active Camera", Symbol)                                                                \
    X(kCameraLayersPerOwner, "Camera Layers Per Owner", bool)

namespace CameraKeys {

PROPERTY_KEY_CONSTANTS(CAMERA_LAYER_KEYS, "camera layers")

} // namespace CameraKeys

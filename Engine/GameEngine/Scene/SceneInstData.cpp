/*
 * Ties the keys of a scene agent's property set to setters on its scene, so that a value held in
 * the set reaches the scene when the record is made and later changes reach it through callbacks.
 * One constant table pairs key texts with binder functions. SetupSceneModule checks the agent, and
 * the constructor then walks the table to register the callbacks and runs them once. That first
 * run can destroy the agent, so both functions watch it through a weak pointer. A record that
 * binds successfully is handed to the agent's node, and its destructor takes the callbacks off the
 * set again.
 */
#include "GameEngine/Scene/SceneInstData.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Lighting/SceneLightingKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/KeyCallbackIfPresent.h"

#include <iterator>
#include <memory>
#include <new>

namespace {

using R = SceneRenderSettings;
// Option bits for the second template argument of kSet. They combine with a bitwise or: "FX
// Tonemap White Point" passes kIfChanged | kAtLeastWhite. A row that leaves the argument out gets
// 0, as "Fog Alpha" does.
constexpr uint32_t kIfChanged = Scene::eRenderKey_IfChanged;
constexpr uint32_t kAtLeastZero = Scene::eRenderKey_AtLeastZero;
constexpr uint32_t kAtLeastWhite = Scene::eRenderKey_AtLeastWhite;
// The rows from SCENE_LIGHTING_KEYS expand inside kBindings, so names in their options and dirty
// columns are looked up at that point too. Check that list as well before renaming or removing one
// of these constants.
constexpr uint32_t kLightManager = Scene::eRenderKey_LightManager;
// Dirty bits go in the third argument of kSet, after the options. Both arguments are uint32_t, so
// a row with the two swapped still compiles and passes the wrong bits to the setter. A row that
// needs dirty bits but no options has to write 0 for the options.
constexpr uint32_t kDirtyConstants = Scene::eRenderDirty_ObjectConstants;
constexpr uint32_t kDirtyLighting = Scene::eRenderDirty_Lighting;
constexpr uint32_t kDirtyEffects = Scene::eRenderDirty_Effects;
constexpr uint32_t kDirtyLightEnvironment = Scene::eRenderDirty_LightEnvironment;

// Registers a key's setter on the scene agent's set (props, loaded from handle).
using BindKey = void (*)(Scene* scene, const Handle<PropertySet>& handle, PropertySet* props,
                         const Symbol& key);

// The setter is a template argument, not a runtime one, so each setter gets its own plain function
// with the BindKey signature. That is what lets the constexpr table hold the binders as simple
// pointers. The handle goes unused here; it is in the signature because MakeIfPresent needs it.
template <auto Setter>
void Make(Scene* scene, const Handle<PropertySet>&, PropertySet* props, const Symbol& key) {
    // The delegate is bound to the scene, not to the SceneInstData record. Removal therefore
    // passes the same scene to RemoveAllCallbacks, and the callback does not go away by itself
    // when the record does.
    props->AddKeyCallback(key, MakeMethodDelegate(scene, Setter), true);
}

// Bound only when the set or a parent holds the key at binding: a key added later is never
// followed.
template <auto Setter>
void MakeIfPresent(Scene* scene, const Handle<PropertySet>& handle, PropertySet*, const Symbol& key) {
    // Works from the handle and leaves the set pointer unused, the reverse of Make. The
    // constructor must therefore have stored mhProps before it calls a binder.
    AddKeyCallbackIfPresent(scene, handle, key, Setter);
}

// The binder of a render key's setter.
template <auto Field, uint32_t Options = 0, uint32_t DirtyBits = 0>
constexpr BindKey kSet = &Make<&Scene::SetRenderSetting<Field, Options, DirtyBits>>;

// One row of the table: a key and the function that registers its setter. The row's position
// matters twice, as the place in the registration order and as the index that GetBoundKey answers
// to, so inserting a row shifts the indexes of the rows after it.
struct KeyBinding {
    // Kept as text so that GetBoundKey can return it; the constructor makes the Symbol from it
    // when it binds.
    const char* mpKey;
    // For "Fog Color" this points to the Make instance whose setter is SetRenderSetting with
    // mFogColor, kIfChanged and no dirty bits. Calling it only registers the setter; the value is
    // applied later by CallAllCallbacks.
    BindKey mpBind;
};

// The binding table, in registration (and first application) order. The keys the scene agent
// shares with the camera agent's (the active camera, the colour and levels effects) take their
// texts from the camera's key tables.
constexpr KeyBinding kBindings[] = {
    {"Ambient Color", kSet<&R::mAmbientColor, kIfChanged, kDirtyLighting>},
    {"Shadow Color", &Make<&Scene::SetShadowColor>},
    {CameraKeys::kActiveCameraText, &Make<&Scene::SetActiveCameraKey>},
    {"Walk Boxes", &Make<&Scene::SetWalkBoxes>},
    {"Footstep Walk Boxes", &Make<&Scene::SetFootstepWalkBoxes>},
    {"Scene Render Priority", &Make<&Scene::SetRenderPriority>},
    {"Scene Render Layer", &Make<&Scene::SetRenderLayer>},
    {"Exclude From Save Games", &Make<&Scene::SetExcludeFromSaveGames>},
    {"Scene Time Scale", &Make<&Scene::SetTimeScale>},
    {"Scene Input Enabled", &Make<&Scene::SetInputEnabled>},
    // Audio settings (SceneAudio.cpp): bound only when present, but for the event banks.
    {"Scene Audio: Listener", &MakeIfPresent<&Scene::SetAudioListener>},
    {"Scene Audio: Player Origin", &MakeIfPresent<&Scene::SetAudioPlayerOrigin>},
    {"Scene Audio: Master", &MakeIfPresent<&Scene::SetAudioMasterVolume>},
    {"Scene Audio: Voice", &MakeIfPresent<&Scene::SetAudioVoiceVolume>},
    {"Scene Audio: SFX", &MakeIfPresent<&Scene::SetAudioSfxVolume>},
    {"Scene Audio: Music", &MakeIfPresent<&Scene::SetAudioMusicVolume>},
    {"Scene Audio: Ambient", &MakeIfPresent<&Scene::SetAudioAmbientVolume>},
    {"Scene Audio: Snapshot Suite", &MakeIfPresent<&Scene::SetAudioSnapshotSuite>},
    {"Scene Audio: Reverb Definition", &MakeIfPresent<&Scene::SetAudioReverbDefinition>},
    {"Scene Audio Reverb", &MakeIfPresent<&Scene::SetAudioReverbPreset>},
    {"Scene Audio Event Banks", &Make<&Scene::SetAudioEventBanks>},
    {"Scene Preloadable", &Make<&Scene::SetPreloadable>},
    {"Scene Preload Shaders", &Make<&Scene::SetPreloadShaders>},
    // NPR lines, glow, colour, anti-aliasing and levels.
    {"After Effects Enabled", kSet<&R::mbAfterEffectsEnabled>},
    {"Generate NPR Lines", kSet<&R::mbGenerateNPRLines>},
    {"NPR Lines Falloff", kSet<&R::mNPRLinesFalloff>},
    {"NPR Lines Bias", kSet<&R::mNPRLinesBias>},
    {"NPR Lines Alpha Falloff", kSet<&R::mNPRLinesAlphaFalloff>},
    {"NPR Lines Alpha Bias", kSet<&R::mNPRLinesAlphaBias>},
    {"Glow Clear Color", kSet<&R::mGlowClearColor>},
    {"Glow Sigma Scale", kSet<&R::mGlowSigmaScale>},
    {"FX anti-aliasing", kSet<&R::mbAntiAliasing>},
    {"FX TAA Weight", kSet<&R::mTAAWeight>},
    {Camera::kKeyFXColorEnabledText, kSet<&R::mbColorEnabled, kIfChanged>},
    {Camera::kKeyFXColorTintText, kSet<&R::mColorTint, kIfChanged>},
    {Camera::kKeyFXColorOpacityText, kSet<&R::mColorOpacity, kIfChanged>},
    {"FX Noise Scale", kSet<&R::mNoiseScale>},
    {"FX Sharp Shadows Enabled", kSet<&R::mbSharpShadowsEnabled>},
    {Camera::kKeyFXLevelsEnabledText, kSet<&R::mbLevelsEnabled>},
    {Camera::kKeyFXLevelsBlackPointText, kSet<&R::mLevelsBlackPoint>},
    {Camera::kKeyFXLevelsWhitePointText, kSet<&R::mLevelsWhitePoint>},
    {Camera::kKeyFXLevelsIntensityText, kSet<&R::mLevelsIntensity>},
    {"FX Levels Black Point HDR", kSet<&R::mLevelsBlackPointHDR>},
    {"FX Levels White Point HDR", kSet<&R::mLevelsWhitePointHDR>},
    {"FX Levels Intensity HDR", kSet<&R::mLevelsIntensityHDR>},
    // Tone mapping.
    {"FX Tonemap Type", kSet<&R::mTonemapType>},
    {"FX Tonemap Enabled", kSet<&R::mbTonemapEnabled>},
    {"FX Tonemap DOF Enabled", kSet<&R::mbTonemapDOFEnabled>},
    {"FX Tonemap Intensity", kSet<&R::mTonemapIntensity, kAtLeastZero>},
    {"FX Tonemap White Point", kSet<&R::mTonemapWhitePoint, kIfChanged | kAtLeastWhite>},
    {"FX Tonemap Black Point", kSet<&R::mTonemapBlackPoint, kIfChanged | kAtLeastZero>},
    {"FX Tonemap Filmic Pivot", kSet<&R::mTonemapFilmicPivot, kAtLeastZero>},
    {"FX Tonemap Filmic Shoulder Intensity", kSet<&R::mTonemapFilmicShoulderIntensity, kAtLeastZero>},
    {"FX Tonemap Filmic Toe Intensity", kSet<&R::mTonemapFilmicToeIntensity, kAtLeastZero>},
    {"FX Tonemap Filmic Sign", &Make<&Scene::SetRenderSignFlag<&R::mbTonemapFilmicSign>>},
    {"FX Tonemap Far White Point", kSet<&R::mTonemapFarWhitePoint, kAtLeastWhite>},
    {"FX Tonemap Far Black Point", kSet<&R::mTonemapFarBlackPoint, kAtLeastZero>},
    {"FX Tonemap Far Filmic Pivot", kSet<&R::mTonemapFarFilmicPivot, kAtLeastZero>},
    {"FX Tonemap Far Filmic Shoulder Intensity", kSet<&R::mTonemapFarFilmicShoulderIntensity, kAtLeastZero>},
    {"FX Tonemap Far Filmic Toe Intensity", kSet<&R::mTonemapFarFilmicToeIntensity, kAtLeastZero>},
    {"FX Tonemap Far Filmic Sign", &Make<&Scene::SetRenderSignFlag<&R::mbTonemapFarFilmicSign>>},
    {"FX Tonemap RGB Enabled", kSet<&R::mbTonemapRGBEnabled>},
    {"FX Tonemap RGB DOF Enabled", kSet<&R::mbTonemapRGBDOFEnabled>},
    {"FX Tonemap RGB Black Points", kSet<&R::mTonemapRGBBlackPoints, kAtLeastZero>},
    {"FX Tonemap RGB White Points", kSet<&R::mTonemapRGBWhitePoints, kAtLeastZero>},
    {"FX Tonemap RGB Pivots", kSet<&R::mTonemapRGBPivots, kAtLeastZero>},
    {"FX Tonemap RGB Shoulder Intensities", kSet<&R::mTonemapRGBShoulderIntensities, kAtLeastZero>},
    {"FX Tonemap RGB Toe Intensities", kSet<&R::mTonemapRGBToeIntensities, kAtLeastZero>},
    {"FX Tonemap RGB Signs", &Make<&Scene::SetRenderSignFlags<&R::mTonemapRGBSigns>>},
    {"FX Tonemap RGB Far Black Points", kSet<&R::mTonemapRGBFarBlackPoints, kAtLeastZero>},
    {"FX Tonemap RGB Far White Points", kSet<&R::mTonemapRGBFarWhitePoints, kAtLeastZero>},
    {"FX Tonemap RGB Far Pivots", kSet<&R::mTonemapRGBFarPivots, kAtLeastZero>},
    {"FX Tonemap RGB Far Shoulder Intensities", kSet<&R::mTonemapRGBFarShoulderIntensities, kAtLeastZero>},
    {"FX Tonemap RGB Far Toe Intensities", kSet<&R::mTonemapRGBFarToeIntensities, kAtLeastZero>},
    {"FX Tonemap RGB Far Signs", &Make<&Scene::SetRenderSignFlags<&R::mTonemapRGBFarSigns>>},
    // Bloom and ambient occlusion.
    {"FX Bloom Threshold", kSet<&R::mBloomThreshold>},
    {"FX Bloom Intensity", kSet<&R::mBloomIntensity>},
    {"FX Ambient Occlusion Enabled", kSet<&R::mbAmbientOcclusionEnabled, kIfChanged, kDirtyLighting>},
    {"FX Ambient Occlusion Intensity", kSet<&R::mAmbientOcclusionIntensity, kIfChanged>},
    {"FX Ambient Occlusion Falloff", kSet<&R::mAmbientOcclusionFalloff, kIfChanged>},
    {"FX Ambient Occlusion Radius", kSet<&R::mAmbientOcclusionRadius, kIfChanged>},
    {"FX Ambient Occlusion Lightmap", kSet<&R::mAmbientOcclusionLightmap, kIfChanged>},
    // Depth of field and vignette.
    {"FX DOF Enabled", kSet<&R::mbDOFEnabled, kIfChanged, kDirtyEffects>},
    {"FX DOF FOV Adjust Enabled", kSet<&R::mbDOFFOVAdjustEnabled, kIfChanged>},
    {"FX DOF Auto Focus Enabled", kSet<&R::mbDOFAutoFocusEnabled>},
    {"FX DOF Near", kSet<&R::mDOFNear>},
    {"FX DOF Far", kSet<&R::mDOFFar>},
    {"FX DOF Near Falloff", kSet<&R::mDOFNearFalloff>},
    {"FX DOF Far Falloff", kSet<&R::mDOFFarFalloff>},
    {"FX DOF Near Max", kSet<&R::mDOFNearMax>},
    {"FX DOF Far Max", kSet<&R::mDOFFarMax>},
    {"FX DOF Vignette Max", kSet<&R::mDOFVignetteMax>},
    {"FX DOF Debug", kSet<&R::mDOFDebug>},
    {"FX DOF Coverage Boost", kSet<&R::mDOFCoverageBoost>},
    {"FX Force Linear Depth Offset", kSet<&R::mForceLinearDepthOffset>},
    {"FX Vignette Tint Enabled", kSet<&R::mbVignetteTintEnabled>},
    {"FX Vignette DOF Enabled", kSet<&R::mbVignetteDOFEnabled>},
    {"FX Vignette Tint", kSet<&R::mVignetteTint>},
    {"FX Vignette Falloff", kSet<&R::mVignetteFalloff>},
    {"FX Vignette Center", kSet<&R::mVignetteCenter>},
    {"FX Vignette Corners", kSet<&R::mVignetteCorners>},
    // Horizon-based ambient occlusion.
    {"HBAO Enabled", kSet<&R::mbHBAOEnabled>},
    {"HBAO Debug", kSet<&R::mbHBAODebug>},
    {"HBAO Radius", kSet<&R::mHBAORadius>},
    {"HBAO Max Radius Percent", kSet<&R::mHBAOMaxRadiusPercent>},
    {"HBAO Hemisphere Bias", kSet<&R::mHBAOHemisphereBias>},
    {"HBAO Intensity", kSet<&R::mHBAOIntensity>},
    {"HBAO Occlusion Scale", kSet<&R::mHBAOOcclusionScale>},
    {"HBAO Luminance Scale", kSet<&R::mHBAOLuminanceScale>},
    {"HBAO Max Distance", kSet<&R::mHBAOMaxDistance>},
    {"HBAO Distance Falloff", kSet<&R::mHBAODistanceFalloff>},
    {"HBAO Blur Sharpness", kSet<&R::mHBAOBlurSharpness>},
    // Screen-space lines and sun shafts.
    {"Screen Space Lines - Enabled", kSet<&R::mbSSLinesEnabled>},
    {"Screen Space Lines - Color", kSet<&R::mSSLinesColor>},
    {"Screen Space Lines - Color 2", kSet<&R::mSSLinesColor2>},
    {"Screen Space Lines - Thickness", kSet<&R::mSSLinesThickness>},
    {"Screen Space Lines - Depth Fade Near", kSet<&R::mSSLinesDepthFadeNear>},
    {"Screen Space Lines - Depth Fade Far", kSet<&R::mSSLinesDepthFadeFar>},
    {"Screen Space Lines - Depth Magnitude", kSet<&R::mSSLinesDepthMagnitude>},
    {"Screen Space Lines - Depth Exponent", kSet<&R::mSSLinesDepthExponent>},
    {"Screen Space Lines - Light Direction", kSet<&R::mSSLinesLightDirection>},
    {"Screen Space Lines - Light Magnitude", kSet<&R::mSSLinesLightMagnitude>},
    {"Screen Space Lines - Light Exponent", kSet<&R::mSSLinesLightExponent>},
    {"Screen Space Lines - Normal Magnitude", kSet<&R::mSSLinesNormalMagnitude>},
    {"Screen Space Lines - Debug", kSet<&R::mSSLinesDebug>},
    {"Sun Shafts - Enabled", kSet<&R::mbSunShaftsEnabled>},
    {"Sun Shafts - Color", kSet<&R::mSunShaftsColor>},
    {"Sun Shafts - Intensity", kSet<&R::mSunShaftsIntensity>},
    {"Sun Shafts - Threshold", kSet<&R::mSunShaftsThreshold>},
    {"Sun Shafts - Radius", kSet<&R::mSunShaftsRadius>},
    {"Sun Shafts - Blur Radius", kSet<&R::mSunShaftsBlurRadius>},
    {"Sun Shafts - Sample Count", kSet<&R::mSunShaftsSampleCount>},
    {"Sun Shafts - Iteration Count", kSet<&R::mSunShaftsIterationCount>},
    {"Sun Shafts - Resolution", kSet<&R::mSunShaftsResolution>},
    {"Sun Shafts - Position", kSet<&R::mSunShaftsPosition>},
    {"Sun Shafts - Position Agent Name", &Make<&Scene::SetSunShaftsPositionAgentName>},
    // Fog, HDR output and wind.
    {"Fog Enabled", kSet<&R::mbFogEnabled, kIfChanged>},
    {"Fog Color", kSet<&R::mFogColor, kIfChanged>},
    {"Fog Alpha", kSet<&R::mFogAlpha>},
    {"Fog Near Plane", kSet<&R::mFogNearPlane, kIfChanged>},
    {"Fog Far Plane", kSet<&R::mFogFarPlane, kIfChanged>},
    {"HDR - Paper White Nits", kSet<&R::mPaperWhiteNits>},
    {"Graphic Black Threshold", kSet<&R::mGraphicBlackThreshold>},
    {"Graphic Black Softness", kSet<&R::mGraphicBlackSoftness>},
    {"Graphic Black Alpha", kSet<&R::mGraphicBlackAlpha>},
    {"Graphic Black Near", kSet<&R::mGraphicBlackNear>},
    {"Graphic Black Far", kSet<&R::mGraphicBlackFar>},
    {"Wind Direction", kSet<&R::mWindDirection>},
    {"Wind Speed", kSet<&R::mWindSpeed>},
    {"Wind Idle Strength", kSet<&R::mWindIdleStrength>},
    {"Wind Idle Spacial Frequency", kSet<&R::mWindIdleSpatialFrequency>},
    {"Wind Gust Speed", kSet<&R::mWindGustSpeed>},
    {"Wind Gust Strength", kSet<&R::mWindGustStrength>},
    {"Wind Gust Spacial Frequency", kSet<&R::mWindGustSpatialFrequency>},
    {"Wind Gust Idle Strength Multiplier", kSet<&R::mWindGustIdleStrengthMultiplier>},
    {"Wind Gust Separation Exponent", kSet<&R::mWindGustSeparationExponent>},
// Lighting environment and its shadows.
#define SCENE_LIGHTING_BINDING(name, text, field, options, dirty) {text, kSet<&R::field, options, dirty>},
    SCENE_LIGHTING_KEYS(SCENE_LIGHTING_BINDING)
#undef SCENE_LIGHTING_BINDING
    // Brush.
    {"FX Brush DOF Enable", kSet<&R::mbBrushDOFEnable, kIfChanged, kDirtyEffects>},
    {"FX Brush Outline Enable", kSet<&R::mbBrushOutlineEnable, kIfChanged, kDirtyEffects>},
    {"FX Brush Outline Filter Enable", kSet<&R::mbBrushOutlineFilterEnable>},
    {"FX Brush Outline Size", kSet<&R::mBrushOutlineSize>},
    {"FX Brush Outline Threshold", kSet<&R::mBrushOutlineThreshold>},
    {"FX Brush Outline Color Threshold", kSet<&R::mBrushOutlineColorThreshold>},
    {"FX Brush Outline Falloff", kSet<&R::mBrushOutlineFalloff>},
    {"FX Brush Near Outline Scale", kSet<&R::mBrushNearOutlineScale>},
    {"FX Brush Near Texture", kSet<&R::mhBrushNearTexture>},
    {"FX Brush Far Texture", kSet<&R::mhBrushFarTexture>},
    {"FX Brush Near Scale", kSet<&R::mBrushNearScale>},
    {"FX Brush Near Detail", kSet<&R::mBrushNearDetail>},
    {"FX Brush Far Scale", kSet<&R::mBrushFarScale>},
    {"FX Brush Far Detail", kSet<&R::mBrushFarDetail>},
    {"FX Brush Far Scale Boost", kSet<&R::mBrushFarScaleBoost>},
    {"FX Brush Far Plane", kSet<&R::mBrushFarPlane>},
    {"FX Brush Far Plane Falloff", kSet<&R::mBrushFarPlaneFalloff>},
    {"FX Brush Far Plane Max Scale", kSet<&R::mBrushFarPlaneMaxScale>},
    {"Frame Buffer Scale Override", &Make<&Scene::SetFrameBufferScaleOverride>},
    {"Frame Buffer Scale Factor", &Make<&Scene::SetFrameBufferScaleFactor>},
    {"Specular Multiplier Enabled", kSet<&R::mbSpecularMultiplierEnabled, kIfChanged, kDirtyLighting>},
    {"Specular Color Multiplier", kSet<&R::mSpecularColorMultiplier, kIfChanged, kDirtyLighting>},
    {"Specular Intensity Multiplier", kSet<&R::mSpecularIntensityMultiplier, kIfChanged, kDirtyLighting>},
    {"Specular Exponent Multiplier", kSet<&R::mSpecularExponentMultiplier, kIfChanged>},
    {"HDR lightmaps Enabled", kSet<&R::mbHDRLightmapsEnabled, kIfChanged, kDirtyLighting>},
    {"HDR lightmaps Intensity", kSet<&R::mHDRLightmapsIntensity, kIfChanged, kDirtyLighting>},
    {"Camera Cut Position Threshold", &Make<&Scene::SetCameraCutPositionThreshold>},
    {"Camera Cut Rotation Threshold", &Make<&Scene::SetCameraCutRotationThreshold>},
    {"Viewport Scissor Left", &Make<&Scene::SetScissorLeft>},
    {"Viewport Scissor Top", &Make<&Scene::SetScissorTop>},
    {"Viewport Scissor Right", &Make<&Scene::SetScissorRight>},
    {"Viewport Scissor Bottom", &Make<&Scene::SetScissorBottom>},
    // The scene's colour lookup.
    {"Scene Color - Lookup Texture", kSet<&R::mhColorLookupTexture>},
    {"Scene Color - Override Lookup Texture", kSet<&R::mhColorOverrideLookupTexture>},
    {"Scene Color - Lookup Intensity", kSet<&R::mColorLookupIntensity>},
};

} // namespace

// Binds and applies in one go, and may leave the record unbound. Without an agent, a scene or a
// property set it returns before registering anything. If the agent dies during the first
// application, it undoes the registration and clears its members. The caller must therefore not
// assume that the agent still exists once the constructor returns.
SceneInstData::SceneInstData(Agent* sceneAgent)
    : mpScene(sceneAgent != nullptr ? sceneAgent->mpScene.Get() : nullptr) {
    PropertySet* props = sceneAgent != nullptr ? sceneAgent->GetAgentProps() : nullptr;
    // Leaving here keeps mhProps empty, even when the scene was found and mpScene is set.
    if (props == nullptr || mpScene == nullptr) {
        return;
    }
    // Stored before the loop because the binders receive it, and kept afterwards because the
    // destructor finds the set again through this handle; the raw props pointer is not stored.
    mhProps = sceneAgent->GetAgentPropsHandle();
    // Registration is a full pass of its own, before a value is applied. When the first setter
    // runs, the callbacks of the later rows are already in place, so a key changed by script
    // during the application finds its callback registered.
    for (const KeyBinding& binding : kBindings) {
        // The first row, for example, makes Symbol("Ambient Color") and registers the setter for
        // mAmbientColor with kIfChanged and kDirtyLighting.
        binding.mpBind(mpScene, mhProps, props, Symbol(binding.mpKey));
    }
    // The first application runs script code that may destroy the agent, whose destruction
    // drops its property set from the cache unless the set is locked: the lock keeps the set
    // for the pass under way.
    const WeakPtr<Agent> alive(sceneAgent);
    {
        // The inner braces limit the lock to the application pass. It is released before the check
        // below, so it is no longer held when ReleaseAgentProperties is called.
        const HandleLock<PropertySet> hold(mhProps);
        // Applies the values the set already holds. Without this pass the scene would keep its
        // earlier settings until a key happened to change.
        props->CallAllCallbacks(mpScene);
    }
    // The raw sceneAgent pointer cannot tell whether the agent survived, so the weak pointer taken
    // before the pass is asked. When it is null, sceneAgent must not be dereferenced; the steps
    // below work only from props, mhProps and mpScene.
    if (alive.Get() == nullptr) {
        // The agent went during the pass: the binding ends here, and the set is let go as the
        // destruction would have let it go.
        props->RemoveAllCallbacks(mpScene);
        // Needs the handle, so it comes before the Clear. It also comes after the callbacks are
        // removed, so the set is let go with no delegate of this binding left on it.
        Agent::ReleaseAgentProperties(mhProps);
        mhProps.Clear();
        // A null scene marks the record as unbound. The destructor tests this first, and so does
        // not try to load a set or remove callbacks a second time.
        mpScene = nullptr;
    }
}

// Undoes the binding of a bound record. For an unbound one, with mpScene null, it only clears a
// handle that is already empty.
SceneInstData::~SceneInstData() {
    // Looks the set up through the handle instead of relying on a pointer saved at binding. A null
    // result means there is no set to take callbacks from, and the removal is skipped.
    PropertySet* props = mpScene != nullptr ? PropertySet::LoadSet(mhProps) : nullptr;
    if (props != nullptr) {
        // The delegates point at the scene and would otherwise stay on the set after the record is
        // gone, still calling the scene's setters when keys change.
        props->RemoveAllCallbacks(mpScene);
    }
    mhProps.Clear();
}

// Makes the binding record for a scene agent and gives it to the agent's node. It returns nothing,
// so a caller cannot tell from the call whether a binding was made.
void Scene::SetupSceneModule(Agent* agent, const Handle<PropertySet>& moduleFile) {
    Scene* scene = agent != nullptr ? agent->mpScene.Get() : nullptr;
    // The order of the tests counts: scene is checked before GetSceneAgent is called on it, and a
    // null agent has already given a null scene above. An agent that carries the module but is not
    // its scene's own agent gets no binding. The node is required because it is what the record is
    // attached to.
    if (scene == nullptr || agent->mbReferenced || !AgentModuleRegistry::AgentHasModule(agent, moduleFile) ||
        scene->GetSceneAgent() != agent || !agent->mpNode) {
        return;
    }
    // The keys' first application may delete the agent (a camera-change callback run by the
    // "Active Camera" key): then its binding goes at once, leaving no callback on the set.
    const WeakPtr<Agent> alive(agent);
    // Registration and the first application both happen inside this constructor, so script may
    // already have run by the next line. The weak pointer has to be taken before it.
    auto* data = new SceneInstData(agent);
    // The weak pointer must be tested first: if the agent is gone, the short circuit keeps
    // agent->mpNode from being read. The node is tested again because the test above was made
    // before the keys were applied. When AddObjData succeeds, this function leaves the record to
    // the node.
    if (data != nullptr &&
        (alive.Get() == nullptr || !agent->mpNode ||
         !agent->mpNode->AddObjData(GetMetaClassDescription<SceneInstData>(), Symbol(), data))) {
        // Two cases meet here. If the agent died, the constructor has already dropped the binding
        // and the destructor finds a null scene. If the agent lives but the record could not be
        // attached, the destructor itself removes the callbacks.
        delete data;
    }
}

// Taken from the array itself, so it includes the rows expanded from SCENE_LIGHTING_KEYS and
// follows the table when rows are added or removed.
int32_t SceneInstData::GetBoundKeyCount() {
    return static_cast<int32_t>(std::size(kBindings));
}

// Lists the table's keys in registration order: index 0 gives "Ambient Color" and 1 gives "Shadow
// Color". An index of -1, or one equal to the count, gives an empty string and not null. The text
// has static storage, so the caller must not free it.
const char* SceneInstData::GetBoundKey(int32_t index) {
    return index >= 0 && index < GetBoundKeyCount() ? kBindings[index].mpKey : "";
}

namespace {

// A copy binds nothing: it is an unbound record, as a constructed one is.
void SceneInstDataCopyUnbound(void* destination, const void*) {
    ::new (destination) SceneInstData();
}

// Reflection cannot make a binding (New gives null); a record made in place or copied is
// unbound, and Delete and Destroy run the destructor, which drops the bindings of a bound one.
constexpr MetaObjectFunctions MakeSceneInstDataFunctions() {
    // Starts from a copy of the standard table for the type, so that only the two entries set
    // below differ and the others, destruction among them, keep their usual behaviour.
    MetaObjectFunctions table = MetaObjectFunctionsFor<SceneInstData>::kTable;
    table.mpNew = nullptr;
    // A memberwise copy would give two records the same scene and property set. Whichever was
    // destroyed first would remove the callbacks that the other still stands for.
    table.mpCopyConstruct = &SceneInstDataCopyUnbound;
    return table;
}
// Lives at namespace scope because DescribeMeta passes on its address; a local table would be gone
// once that function returned.
constexpr MetaObjectFunctions kSceneInstDataFunctions = MakeSceneInstDataFunctions();

} // namespace

void SceneInstData::DescribeMeta(MetaClassBuilder<SceneInstData>& meta) {
    meta.ObjectFunctions(&kSceneInstDataFunctions);
}

// The shared table of property-file and acting-key names: the files that give every agent module
// its default keys ("module_camera.prop" for the camera module), a few other property files, and
// the key names the acting command parser reads. The agent-module registry and the acting parser
// take their texts from here; a module that names its own file uses the same text.
//
// Invariant: the table holds exactly ModulePropertyName::Count texts, in enumeration order, and
// each String returned keeps its text, unchanged, until process exit. Names are used exactly as
// given, case included ("module_cin_rigLightRotation.prop" is the one mixed-case module name).
//
// Lifetime and threads: the Strings are built together on the first call (any thread; the
// initialisation is synchronised) and destroyed at process exit in reverse order. Building
// them on first use rather than before main keeps them independent of the order in which the
// string heap and other globals come up. The C texts (GetText) are constants and need no
// building.
#pragma once

#include "Core/String.h"

#include <cstddef>
#include <cstdint>

enum class ModulePropertyName : int32_t {
    ModuleSound3D,
    ModuleAgentState,
    ModuleAnimationConstraints,
    ModuleCamera,
    ModuleCinRigLightRotation,
    ModuleCinLight,
    ModuleCinLightRig,
    ModuleCursor,
    ModuleDecal,
    ModuleDialog,
    ModuleEnvLightGroup,
    ModuleEnvLight,
    ModuleEnvironment,
    ModuleEnvTile,
    ModuleFootsteps2,
    ModuleFootsteps,
    ModuleHLS,
    ModuleLightProbe,
    ModuleLight,
    ModuleLipSync,
    ModuleMoviePlayer,
    ModuleNavCam,
    ModuleParticleAffector,
    ModuleBaseParticleEmitter,
    ModuleMaterialParticleEmitter,
    ModuleParticleEmitter,
    ModulePathTo,
    ModulePhysicsObject,
    ModulePostEffect,
    ModuleRenderable,
    ModuleRollover,
    ModuleScene,
    ModuleSelectable,
    ModuleSkeleton,
    ModuleSoundAmbienceInterface,
    ModuleSoundEventEmitter,
    ModuleSoundEventPreloadInterface,
    ModuleSoundListenerInterface,
    ModuleSoundMusicInterface,
    ModuleSoundReverbInterface,
    ModuleSoundSfxInterface,
    ModuleSoundSnapshot,
    ModuleStyle,
    ModuleText2,
    ModuleText,
    ModuleTrigger,
    ModuleVfxGroup,
    ModuleViewport,
    ModuleVoiceSpeaker,
    ModuleWalkAnimator,
    ModuleEnlighten,
    ProjectGeneral,
    CommonSoundEventPreload,
    AudioMix,
    BodyAccent,
    FaceAccent,
    Intensity,
    LookAt,
    ActingPlayBetweenKeyframes,
    ModuleChoreCorder,
    ModuleContextMenu,
    ModuleEnlightenAdaptiveProbeVolume,
    ModuleEnlightenAutoProbeVolume,
    ModuleEnlightenCubemap,
    ModuleCubemapTextureEnv,
    ModuleEnlightenProbeVolume,
    ModuleEnlightenSystem,
    ModuleLookAtBlocking,
    PropertiesModulesFolder,
    ModuleSceneAutofocus,
    ModuleSceneBrush,
    ModuleSceneBrushOutline,
    ModuleSceneColor,
    ModuleSceneDOF,
    ModuleSceneHBAO,
    ModuleSceneLightEnv,
    ModuleSceneLightEnvAdvanced,
    ModuleSceneSSLines,
    ModuleSceneSunshafts,
    ModuleSceneTonemap,
    ModuleSceneTonemapRGB,
    ModuleSceneViewport,
    ModuleSceneVignette,
    ModuleDialogChoice,
    Count,
};

namespace ModulePropertyNames {

// The texts, one named array each: an inline variable is one object in the whole program, so
// every reader that takes a text from here holds the same address, whichever unit it is in.
inline constexpr char kModuleSound3D[] = "module_sound_3d.prop";
inline constexpr char kModuleAgentState[] = "module_agent_state.prop";
inline constexpr char kModuleAnimationConstraints[] = "module_animation_constraints.prop";
inline constexpr char kModuleCamera[] = "module_camera.prop";
inline constexpr char kModuleCinRigLightRotation[] = "module_cin_rigLightRotation.prop";
inline constexpr char kModuleCinLight[] = "module_cin_light.prop";
inline constexpr char kModuleCinLightRig[] = "module_cin_lightrig.prop";
inline constexpr char kModuleCursor[] = "module_cursor.prop";
inline constexpr char kModuleDecal[] = "module_decal.prop";
inline constexpr char kModuleDialog[] = "module_dialog.prop";
inline constexpr char kModuleEnvLightGroup[] = "module_env_lightgroup.prop";
inline constexpr char kModuleEnvLight[] = "module_env_light.prop";
inline constexpr char kModuleEnvironment[] = "module_environment.prop";
inline constexpr char kModuleEnvTile[] = "module_env_tile.prop";
inline constexpr char kModuleFootsteps2[] = "module_footsteps2.prop";
inline constexpr char kModuleFootsteps[] = "module_footsteps.prop";
inline constexpr char kModuleHLS[] = "module_hls.prop";
inline constexpr char kModuleLightProbe[] = "module_lightprobe.prop";
inline constexpr char kModuleLight[] = "module_light.prop";
inline constexpr char kModuleLipSync[] = "module_lipsync.prop";
inline constexpr char kModuleMoviePlayer[] = "module_movieplayer.prop";
inline constexpr char kModuleNavCam[] = "module_nav_cam.prop";
inline constexpr char kModuleParticleAffector[] = "module_particleaffector.prop";
inline constexpr char kModuleBaseParticleEmitter[] = "module_base_particleemitter.prop";
inline constexpr char kModuleMaterialParticleEmitter[] = "module_material_particleemitter.prop";
inline constexpr char kModuleParticleEmitter[] = "module_particleemitter.prop";
inline constexpr char kModulePathTo[] = "module_path_to.prop";
inline constexpr char kModulePhysicsObject[] = "module_physicsobject.prop";
inline constexpr char kModulePostEffect[] = "module_post_effect.prop";
inline constexpr char kModuleRenderable[] = "module_renderable.prop";
inline constexpr char kModuleRollover[] = "module_rollover.prop";
inline constexpr char kModuleScene[] = "module_scene.prop";
inline constexpr char kModuleSelectable[] = "module_selectable.prop";
inline constexpr char kModuleSkeleton[] = "module_skeleton.prop";
inline constexpr char kModuleSoundAmbienceInterface[] = "module_sound_ambience_interface.prop";
inline constexpr char kModuleSoundEventEmitter[] = "module_soundevent_emitter.prop";
inline constexpr char kModuleSoundEventPreloadInterface[] = "module_sound_event_preload_interface.prop";
inline constexpr char kModuleSoundListenerInterface[] = "module_sound_listener_interface.prop";
inline constexpr char kModuleSoundMusicInterface[] = "module_sound_music_interface.prop";
inline constexpr char kModuleSoundReverbInterface[] = "module_sound_reverb_interface.prop";
inline constexpr char kModuleSoundSfxInterface[] = "module_sound_sfx_interface.prop";
inline constexpr char kModuleSoundSnapshot[] = "module_soundsnapshot.prop";
inline constexpr char kModuleStyle[] = "module_style.prop";
inline constexpr char kModuleText2[] = "module_text2.prop";
inline constexpr char kModuleText[] = "module_text.prop";
inline constexpr char kModuleTrigger[] = "module_trigger.prop";
inline constexpr char kModuleVfxGroup[] = "module_vfx_group.prop";
inline constexpr char kModuleViewport[] = "module_viewport.prop";
inline constexpr char kModuleVoiceSpeaker[] = "module_voicespeaker.prop";
inline constexpr char kModuleWalkAnimator[] = "module_walk_animator.prop";
inline constexpr char kModuleEnlighten[] = "module_enlighten.prop";
inline constexpr char kProjectGeneral[] = "project_general.prop";
inline constexpr char kCommonSoundEventPreload[] = "common_sound_event_preload.prop";
inline constexpr char kAudioMix[] = "audioMix.prop";
inline constexpr char kBodyAccent[] = "BodyAccent";
inline constexpr char kFaceAccent[] = "FaceAccent";
inline constexpr char kIntensity[] = "Intensity";
inline constexpr char kLookAt[] = "LookAt";
inline constexpr char kActingPlayBetweenKeyframes[] = "Acting -Play Between Keyframes";
inline constexpr char kModuleChoreCorder[] = "module_chorecorder.prop";
inline constexpr char kModuleContextMenu[] = "module_context_menu.prop";
inline constexpr char kModuleEnlightenAdaptiveProbeVolume[] = "module_enlightenadaptiveprobevolume.prop";
inline constexpr char kModuleEnlightenAutoProbeVolume[] = "module_enlightenautoprobevolume.prop";
inline constexpr char kModuleEnlightenCubemap[] = "module_enlightencubemap.prop";
inline constexpr char kModuleCubemapTextureEnv[] = "module_cubemaptextureenv.prop";
inline constexpr char kModuleEnlightenProbeVolume[] = "module_enlightenprobevolume.prop";
inline constexpr char kModuleEnlightenSystem[] = "module_enlightensystem.prop";
inline constexpr char kModuleLookAtBlocking[] = "module_lookat_blocking.prop";
inline constexpr char kPropertiesModulesFolder[] = "Properties\\Modules\\";
inline constexpr char kModuleSceneAutofocus[] = "module_scene_autofocus.prop";
inline constexpr char kModuleSceneBrush[] = "module_scene_brush.prop";
inline constexpr char kModuleSceneBrushOutline[] = "module_scene_brushoutline.prop";
inline constexpr char kModuleSceneColor[] = "module_scene_color.prop";
inline constexpr char kModuleSceneDOF[] = "module_scene_dof.prop";
inline constexpr char kModuleSceneHBAO[] = "module_scene_hbao.prop";
inline constexpr char kModuleSceneLightEnv[] = "module_scene_lightenv.prop";
inline constexpr char kModuleSceneLightEnvAdvanced[] = "module_scene_lightenv_advanced.prop";
inline constexpr char kModuleSceneSSLines[] = "module_scene_sslines.prop";
inline constexpr char kModuleSceneSunshafts[] = "module_scene_sunshafts.prop";
inline constexpr char kModuleSceneTonemap[] = "module_scene_tonemap.prop";
inline constexpr char kModuleSceneTonemapRGB[] = "module_scene_tonemap_rgb.prop";
inline constexpr char kModuleSceneViewport[] = "module_scene_viewport.prop";
inline constexpr char kModuleSceneVignette[] = "module_scene_vignette.prop";
inline constexpr char kModuleDialogChoice[] = "module_dialog_choice.prop";

// The texts, in enumeration order.
inline constexpr const char* kTexts[] = {
    kModuleSound3D,
    kModuleAgentState,
    kModuleAnimationConstraints,
    kModuleCamera,
    kModuleCinRigLightRotation,
    kModuleCinLight,
    kModuleCinLightRig,
    kModuleCursor,
    kModuleDecal,
    kModuleDialog,
    kModuleEnvLightGroup,
    kModuleEnvLight,
    kModuleEnvironment,
    kModuleEnvTile,
    kModuleFootsteps2,
    kModuleFootsteps,
    kModuleHLS,
    kModuleLightProbe,
    kModuleLight,
    kModuleLipSync,
    kModuleMoviePlayer,
    kModuleNavCam,
    kModuleParticleAffector,
    kModuleBaseParticleEmitter,
    kModuleMaterialParticleEmitter,
    kModuleParticleEmitter,
    kModulePathTo,
    kModulePhysicsObject,
    kModulePostEffect,
    kModuleRenderable,
    kModuleRollover,
    kModuleScene,
    kModuleSelectable,
    kModuleSkeleton,
    kModuleSoundAmbienceInterface,
    kModuleSoundEventEmitter,
    kModuleSoundEventPreloadInterface,
    kModuleSoundListenerInterface,
    kModuleSoundMusicInterface,
    kModuleSoundReverbInterface,
    kModuleSoundSfxInterface,
    kModuleSoundSnapshot,
    kModuleStyle,
    kModuleText2,
    kModuleText,
    kModuleTrigger,
    kModuleVfxGroup,
    kModuleViewport,
    kModuleVoiceSpeaker,
    kModuleWalkAnimator,
    kModuleEnlighten,
    kProjectGeneral,
    kCommonSoundEventPreload,
    kAudioMix,
    kBodyAccent,
    kFaceAccent,
    kIntensity,
    kLookAt,
    kActingPlayBetweenKeyframes,
    kModuleChoreCorder,
    kModuleContextMenu,
    kModuleEnlightenAdaptiveProbeVolume,
    kModuleEnlightenAutoProbeVolume,
    kModuleEnlightenCubemap,
    kModuleCubemapTextureEnv,
    kModuleEnlightenProbeVolume,
    kModuleEnlightenSystem,
    kModuleLookAtBlocking,
    kPropertiesModulesFolder,
    kModuleSceneAutofocus,
    kModuleSceneBrush,
    kModuleSceneBrushOutline,
    kModuleSceneColor,
    kModuleSceneDOF,
    kModuleSceneHBAO,
    kModuleSceneLightEnv,
    kModuleSceneLightEnvAdvanced,
    kModuleSceneSSLines,
    kModuleSceneSunshafts,
    kModuleSceneTonemap,
    kModuleSceneTonemapRGB,
    kModuleSceneViewport,
    kModuleSceneVignette,
    kModuleDialogChoice,
};
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == static_cast<std::size_t>(ModulePropertyName::Count),
              "one text per ModulePropertyName");

constexpr bool IsInTable(ModulePropertyName name) {
    return static_cast<int32_t>(name) >= 0 && name < ModulePropertyName::Count;
}

// The text of name as a String; an id outside the table yields the empty String.
const String& Get(ModulePropertyName name);
// The same text as C text with static lifetime (the empty text outside the table); usable in
// constant expressions.
constexpr const char* GetText(ModulePropertyName name) {
    return IsInTable(name) ? kTexts[static_cast<std::size_t>(name)] : "";
}

// "module_sound_data.prop": the default keys of sound resources. Kept apart from the table
// because only the sound code names it.
const String& GetSoundDataName();

} // namespace ModulePropertyNames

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

// The texts, in enumeration order.
inline constexpr const char* kTexts[] = {
    "module_sound_3d.prop",
    "module_agent_state.prop",
    "module_animation_constraints.prop",
    "module_camera.prop",
    "module_cin_rigLightRotation.prop",
    "module_cin_light.prop",
    "module_cin_lightrig.prop",
    "module_cursor.prop",
    "module_decal.prop",
    "module_dialog.prop",
    "module_env_lightgroup.prop",
    "module_env_light.prop",
    "module_environment.prop",
    "module_env_tile.prop",
    "module_footsteps2.prop",
    "module_footsteps.prop",
    "module_hls.prop",
    "module_lightprobe.prop",
    "module_light.prop",
    "module_lipsync.prop",
    "module_movieplayer.prop",
    "module_nav_cam.prop",
    "module_particleaffector.prop",
    "module_base_particleemitter.prop",
    "module_material_particleemitter.prop",
    "module_particleemitter.prop",
    "module_path_to.prop",
    "module_physicsobject.prop",
    "module_post_effect.prop",
    "module_renderable.prop",
    "module_rollover.prop",
    "module_scene.prop",
    "module_selectable.prop",
    "module_skeleton.prop",
    "module_sound_ambience_interface.prop",
    "module_soundevent_emitter.prop",
    "module_sound_event_preload_interface.prop",
    "module_sound_listener_interface.prop",
    "module_sound_music_interface.prop",
    "module_sound_reverb_interface.prop",
    "module_sound_sfx_interface.prop",
    "module_soundsnapshot.prop",
    "module_style.prop",
    "module_text2.prop",
    "module_text.prop",
    "module_trigger.prop",
    "module_vfx_group.prop",
    "module_viewport.prop",
    "module_voicespeaker.prop",
    "module_walk_animator.prop",
    "module_enlighten.prop",
    "project_general.prop",
    "common_sound_event_preload.prop",
    "audioMix.prop",
    "BodyAccent",
    "FaceAccent",
    "Intensity",
    "LookAt",
    "Acting -Play Between Keyframes",
    "module_chorecorder.prop",
    "module_context_menu.prop",
    "module_enlightenadaptiveprobevolume.prop",
    "module_enlightenautoprobevolume.prop",
    "module_enlightencubemap.prop",
    "module_cubemaptextureenv.prop",
    "module_enlightenprobevolume.prop",
    "module_enlightensystem.prop",
    "module_lookat_blocking.prop",
    "Properties\\Modules\\",
    "module_scene_autofocus.prop",
    "module_scene_brush.prop",
    "module_scene_brushoutline.prop",
    "module_scene_color.prop",
    "module_scene_dof.prop",
    "module_scene_hbao.prop",
    "module_scene_lightenv.prop",
    "module_scene_lightenv_advanced.prop",
    "module_scene_sslines.prop",
    "module_scene_sunshafts.prop",
    "module_scene_tonemap.prop",
    "module_scene_tonemap_rgb.prop",
    "module_scene_viewport.prop",
    "module_scene_vignette.prop",
    "module_dialog_choice.prop",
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

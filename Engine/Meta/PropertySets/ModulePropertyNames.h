// The shared table of property-file and acting-key names: the files that give every agent module
// its default keys ("module_camera.prop" for the camera module), a few other property files, and
// the key names the acting command parser reads. The agent-module registry and each module's own
// code take the text from here so that both name the same file.
//
// Invariant: the table holds exactly ModulePropertyName::Count texts, in enumeration order, and
// each String returned keeps its text, unchanged, until process exit. Names are used exactly as
// given, case included ("module_cin_rigLightRotation.prop" is the one mixed-case module name).
//
// Lifetime and threads: the Strings are built together on the first call (any thread; the
// initialisation is synchronised) and destroyed at process exit in reverse order. Building
// them on first use rather than before main keeps them independent of the order in which the
// string heap and other globals come up.
#pragma once

#include "Core/String.h"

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

// The text of name as a String; an id outside the table yields the empty String.
const String& Get(ModulePropertyName name);
// The same text as C text with static lifetime (the empty text outside the table).
const char* GetText(ModulePropertyName name);

// "module_sound_data.prop": the default keys of sound resources. Kept apart from the table
// because only the sound code names it.
const String& GetSoundDataName();

} // namespace ModulePropertyNames

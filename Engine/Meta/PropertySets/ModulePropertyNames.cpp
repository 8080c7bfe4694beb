#include "Meta/PropertySets/ModulePropertyNames.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kNameCount = static_cast<std::size_t>(ModulePropertyName::Count);

// In enumeration order.
constexpr const char* kTexts[] = {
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
static_assert(std::size(kTexts) == kNameCount, "one text per ModulePropertyName");
static_assert(kNameCount == 84, "the shared table holds 84 names");

const std::array<String, kNameCount>& GetTable() {
    static const std::array<String, kNameCount> table = [] {
        std::array<String, kNameCount> built;
        for (std::size_t i = 0; i < kNameCount; ++i) {
            built[i] = String(kTexts[i]);
        }
        return built;
    }();
    return table;
}

bool IsInTable(ModulePropertyName name) {
    const int32_t index = static_cast<int32_t>(name);
    return index >= 0 && static_cast<std::size_t>(index) < kNameCount;
}

} // namespace

namespace ModulePropertyNames {

const String& Get(ModulePropertyName name) {
    static const String empty;
    if (!IsInTable(name)) {
        return empty;
    }
    return GetTable()[static_cast<std::size_t>(name)];
}

const char* GetText(ModulePropertyName name) {
    if (!IsInTable(name)) {
        return "";
    }
    return kTexts[static_cast<std::size_t>(name)];
}

const String& GetSoundDataName() {
    static const String name("module_sound_data.prop");
    return name;
}

} // namespace ModulePropertyNames

// The script functions over rendering settings: the quality level (scripts number the levels
// 9, 6, 3, 2 and 0, best first), the render features by name, shadow quality, the HDR surface
// format and colour scale, the anti-aliasing type, the render scale, the screen, device and
// display sizes, the window size and aspect ratio, the display intensity, the per-level
// visibility thresholds (scripts give percent) and decal distance, the scripts' pass switches,
// the texture quality (how many top mips textures leave out), a dump of the pooled render
// targets for debugging, and the effect preload recorder (recording the programs a scene uses
// into a pack, and preloading a pack). Without a render configuration the getters answer its
// neutral values and the setters change nothing (the configuration's own queries and setters
// do so).
//
// Bad arguments raise no error: a number is truncated toward zero, anything else reads as 0.
// Names come from scripts: the recorder checks them itself (recordings are created only in the
// user location), and a missing name is refused there without changing anything.
#include "Core/Symbol.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformKinds.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Frame/RenderConfig.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The script number of a level index: 0 "High" 9, 1 "Mid" 6, 2 "Low+" 3, 3 "Low" 2, 4 "Lowest"
// 0; no level (or none known) reads as 9.
int32_t QualityNumber(int32_t level) {
    static constexpr int32_t kNumbers[RenderConfig::kQualityLevelCount] = {9, 6, 3, 2, 0};
    return level >= 0 && level < RenderConfig::kQualityLevelCount ? kNumbers[level] : 9;
}

// The level index of a script number: 7 or more High, 4 to 6 Mid, 3 Low+, 1 or 2 Low, below 1
// Lowest.
int32_t QualityLevelOfNumber(int32_t number) {
    return number >= 7 ? 0 : number >= 4 ? 1 : number == 3 ? 2 : number >= 1 ? 3 : 4;
}

// A new table whose entries 1..n are numbers.
int PushNumberList(const ScriptArguments& args, const int32_t* values, int32_t count) {
    lua_State* state = args.State();
    if (!args.Room(3)) {
        return 0;
    }
    lua_createtable(state, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        lua_pushnumber(state, static_cast<lua_Number>(values[i]));
        lua_rawseti(state, -2, i + 1);
    }
    return 1;
}

// The levels a platform named by text allows, as script numbers in level order.
int32_t PlatformQualityNumbers(const String& name, int32_t numbers[RenderConfig::kQualityLevelCount],
                               int32_t& best) {
    const uint32_t mask = RenderConfig::GetPlatformQualityLevels(PlatformKindFromName(name));
    int32_t count = 0;
    best = -1;
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        if ((mask & (1u << level)) != 0) {
            numbers[count++] = QualityNumber(level);
            best = best < 0 ? level : best;
        }
    }
    return count;
}

// A frame handed to the render thread at once.
ENGINE_SCRIPT_API(Rendering, Render, "") {
    args.Clear();
    GameEngine::RenderFrame();
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderEnable, "b") {
    const bool enable = args.Bool(1);
    args.Clear();
    GameEngine::SetRenderEnabled(enable);
    return 0;
}

// Rendering is on and no skipped frame is pending.
ENGINE_SCRIPT_API(Rendering, RenderIsRendering, "") {
    args.Clear();
    return args.PushBool(GameEngine::IsRenderEnabled() && GameEngine::GetRenderSkipFrames() <= 0);
}

// Skips the next frames: at most one unless forced; a pending delay is never shortened.
ENGINE_SCRIPT_API(Rendering, RenderDelay, "nb") {
    int32_t frames = args.Int(1, 0);
    const bool force = args.Bool(2);
    args.Clear();
    if (!force && frames > 1) {
        frames = 1;
    }
    if (frames > GameEngine::GetRenderSkipFrames()) {
        GameEngine::SetRenderSkipFrames(frames);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetMultithreadEnable, "b") {
    const bool enable = args.Bool(1);
    args.Clear();
    RenderThread::SetMultithreaded(enable);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderGetMidLevelIntensity, "") {
    args.Clear();
    return args.PushNumber(1.0);
}

ENGINE_SCRIPT_API(Rendering, RenderGetGamma, "") {
    args.Clear();
    return args.PushNumber(0.5);
}

// Kept for scripts written against older renderers: they read their arguments and do nothing.
ENGINE_SCRIPT_API(Rendering, RenderReset, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetRebootTexture, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetIphoneEmulation, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetAgentSelectableAE, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderPreloadShader, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderGetDebugRenderModes, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderGetDebugRenderMode, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderLightmaps, "b") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderEnlightenTexture, "b") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderUseLightsRadiusForDistances, "b") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderAfterEffectsOnOff, "b") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetQualityLevel, "n") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetSelectDimAmountAE, "n") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetGamma, "n") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetFXToonRenderingQuality, "n") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetFXShadowsRenderingQuality, "n") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderSetDebugMode, "k") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, ResetShaderEmulation, "") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, ScreenShot, "s") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(Rendering, RenderFullscreenTexture, "ab") {
    args.Clear();
    return args.PushBool(false);
}
ENGINE_SCRIPT_API(Rendering, RenderGetQualityLevel, "") {
    args.Clear();
    return args.PushNumber(0);
}
ENGINE_SCRIPT_API(Rendering, RenderGetDebugRenderEnabled, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(Rendering, RenderGetCurQualityLevel, "") {
    args.Clear();
    return args.PushNumber(QualityNumber(RenderConfig::GetQualityLevel()));
}

// True even when the level is not one the platform allows and nothing changed.
ENGINE_SCRIPT_API(Rendering, RenderSetCurQualityLevel, "n") {
    const int32_t number = args.Int(1, 0);
    args.Clear();
    RenderConfig::SetQualityLevel(QualityLevelOfNumber(number));
    return args.PushBool(true);
}

ENGINE_SCRIPT_API(Rendering, RenderGetQualityForPlatform, "s") {
    const String name = args.Text(1);
    args.Clear();
    int32_t numbers[RenderConfig::kQualityLevelCount];
    int32_t best = -1;
    const int32_t count = PlatformQualityNumbers(name, numbers, best);
    return PushNumberList(args, numbers, count);
}

// Selects the platform's best level (which only takes where the running platform allows it)
// and answers its number; without levels, the current level's number.
ENGINE_SCRIPT_API(Rendering, RenderSetQualityForPlatform, "s") {
    const String name = args.Text(1);
    args.Clear();
    int32_t numbers[RenderConfig::kQualityLevelCount];
    int32_t best = -1;
    PlatformQualityNumbers(name, numbers, best);
    if (best < 0) {
        return args.PushNumber(QualityNumber(RenderConfig::GetQualityLevel()));
    }
    RenderConfig::SetQualityLevel(best);
    return args.PushNumber(QualityNumber(best));
}

ENGINE_SCRIPT_API(Rendering, RenderGetFeatures, "") {
    args.Clear();
    std::vector<String> names;
    for (int32_t bit = 0; bit < RenderConfig::kFeatureCount; ++bit) {
        if (RenderConfig::IsFeatureInQualityLevel(bit)) {
            names.emplace_back(RenderConfig::GetFeatureName(bit));
        }
    }
    return args.PushTextTable(names);
}

// An unknown feature name answers nothing at all.
ENGINE_SCRIPT_API(Rendering, RenderGetFeatureSupported, "k") {
    const int32_t bit = RenderConfig::FindFeature(args.Key(1));
    args.Clear();
    return bit < 0 ? 0 : args.PushBool(RenderConfig::IsFeatureInQualityLevel(bit));
}

ENGINE_SCRIPT_API(Rendering, RenderGetFeatureEnabled, "k") {
    const int32_t bit = RenderConfig::FindFeature(args.Key(1));
    args.Clear();
    return bit < 0 ? 0 : args.PushBool(RenderConfig::IsFeatureEnabled(bit));
}

ENGINE_SCRIPT_API(Rendering, RenderSetFeatureEnabled, "kb") {
    const int32_t bit = RenderConfig::FindFeature(args.Key(1));
    const bool enable = args.Bool(2);
    args.Clear();
    RenderConfig::SetFeatureEnabled(bit, enable);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderToggleFeature, "k") {
    const int32_t bit = RenderConfig::FindFeature(args.Key(1));
    args.Clear();
    if (bit >= 0) {
        RenderConfig::SetFeatureEnabled(bit, !RenderConfig::IsFeatureEnabled(bit));
    }
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderEnlighten, "b") {
    const bool enable = args.Bool(1);
    args.Clear();
    RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("enlighten")), enable);
    return 0;
}

// "ultra" 4, "high" 3, "medium" 2, "low" 1, anything else 0.
ENGINE_SCRIPT_API(Rendering, RenderSetShadowQuality, "k") {
    const Symbol name = args.Key(1);
    args.Clear();
    static const char* const kNames[] = {"low", "medium", "high", "ultra"};
    int32_t quality = 0;
    for (int32_t i = 0; i < 4; ++i) {
        quality = name == Symbol(kNames[i]) ? i + 1 : quality;
    }
    RenderConfig::SetShadowQuality(quality);
    return 0;
}

// "srgb" 1, "rgb10" 2, "rgb10f" 3, "rgb16f" 4, "default" and anything else 0.
ENGINE_SCRIPT_API(Rendering, RenderSetHDRSurfaceFormat, "k") {
    const Symbol name = args.Key(1);
    args.Clear();
    static const char* const kNames[] = {"srgb", "rgb10", "rgb10f", "rgb16f"};
    int32_t format = 0;
    for (int32_t i = 0; i < 4; ++i) {
        format = name == Symbol(kNames[i]) ? i + 1 : format;
    }
    RenderConfig::SetHDRSurfaceFormat(format);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetHDRColorBufferScale, "n") {
    const float scale = args.Float(1);
    args.Clear();
    RenderConfig::SetHDRColorBufferScale(scale);
    return 0;
}

// No HDR display mode on this platform.
ENGINE_SCRIPT_API(Rendering, RenderGetHDREnabled, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(Rendering, RenderGetAntiAliasingType, "") {
    args.Clear();
    return args.PushNumber(RenderConfig::GetAntiAliasingType());
}

ENGINE_SCRIPT_API(Rendering, RenderGetAntiAliasingEnabled, "") {
    args.Clear();
    return args.PushBool(RenderConfig::GetAntiAliasingType() != 0);
}

// Clamped to 0.1 .. 1; anything but a number counts as 0.
ENGINE_SCRIPT_API(Rendering, RenderSetScale, "n") {
    const float scale = args.Float(1, 0.0f);
    args.Clear();
    if (RenderConfig::Exists()) {
        RenderConfig::SetRenderScale(scale >= 0.1f ? (scale <= 1.0f ? scale : 1.0f) : 0.1f);
    }
    return 0;
}

// At least 100 lines.
ENGINE_SCRIPT_API(Rendering, RenderSetScaleForResolution, "n") {
    const int32_t lines = args.Int(1, 0);
    args.Clear();
    if (RenderConfig::Exists()) {
        RenderConfig::SetRenderScaleForResolution(lines < 100 ? 100 : lines);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderGetScale, "") {
    args.Clear();
    return args.PushNumber(RenderConfig::GetRenderScale());
}

ENGINE_SCRIPT_API(Rendering, RenderGetScaledVerticalResolution, "") {
    args.Clear();
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetViewportSize(width, height);
    return args.PushNumber(static_cast<int32_t>(static_cast<float>(height) * RenderConfig::GetRenderScale()));
}

// The level a threshold setter addresses: the named one, else the current one.
int32_t ThresholdLevel(const ScriptArguments& args, int index) {
    const int32_t level = args.Has(index) ? RenderConfig::FindQualityLevelByName(args.Key(index)) : -2;
    return level >= 0 ? level : RenderConfig::kCurrentQualityLevel;
}

// Read back as percent of the current level, clamped to 0 .. 100.
float ThresholdPercent(float fraction) {
    return (fraction >= 0.0f ? (fraction <= 1.0f ? fraction : 1.0f) : 0.0f) * 100.0f;
}

ENGINE_SCRIPT_API(Rendering, RenderSetVisibilityThreshold, "nk") {
    const float percent = args.Float(1);
    const int32_t level = ThresholdLevel(args, 2);
    args.Clear();
    RenderConfig::SetVisibilityThreshold(percent * 0.01f, level);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetShadowVisibilityThreshold, "nk") {
    const float percent = args.Float(1);
    const int32_t level = ThresholdLevel(args, 2);
    args.Clear();
    RenderConfig::SetShadowVisibilityThreshold(percent * 0.01f, level);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetLightVisibilityThreshold, "nk") {
    const float percent = args.Float(1);
    const int32_t level = ThresholdLevel(args, 2);
    args.Clear();
    RenderConfig::SetLightVisibilityThreshold(percent * 0.01f, level);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetDecalVisibleDistance, "nk") {
    const float distance = args.Float(1);
    const int32_t level = ThresholdLevel(args, 2);
    args.Clear();
    RenderConfig::SetDecalVisibleDistance(distance, level);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderGetVisibilityThreshold, "") {
    args.Clear();
    return args.PushNumber(
        ThresholdPercent(RenderConfig::GetVisibilityThreshold(RenderConfig::kCurrentQualityLevel)));
}

ENGINE_SCRIPT_API(Rendering, RenderGetShadowVisibilityThreshold, "") {
    args.Clear();
    return args.PushNumber(
        ThresholdPercent(RenderConfig::GetShadowVisibilityThreshold(RenderConfig::kCurrentQualityLevel)));
}

ENGINE_SCRIPT_API(Rendering, RenderGetLightVisibilityThreshold, "") {
    args.Clear();
    return args.PushNumber(
        ThresholdPercent(RenderConfig::GetLightVisibilityThreshold(RenderConfig::kCurrentQualityLevel)));
}

ENGINE_SCRIPT_API(Rendering, RenderGetDecalVisibleDistance, "") {
    args.Clear();
    const float distance = RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentQualityLevel);
    return args.PushNumber(distance > 0.0f ? distance : 0.0f);
}

// Textures that are loaded and idle unload and load again under the new limit.
ENGINE_SCRIPT_API(Rendering, RenderSetTextureQuality, "n") {
    const int32_t quality = args.Int(1, 0);
    args.Clear();
    RenderDevice::SetTextureQuality(quality);
    return 0;
}

// The numbers scripts may choose from: 1 to 9 when the device has the full set of levels
// (capability 6), else 1 to 6.
ENGINE_SCRIPT_API(Rendering, RenderGetQualityLevels, "") {
    args.Clear();
    static constexpr int32_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    return PushNumberList(args, kNumbers, GFXPlatformHasCap(6) ? 9 : 6);
}

ENGINE_SCRIPT_API(Rendering, RenderGetIntensity, "") {
    args.Clear();
    return args.PushNumber(RenderPreferences::GetIntensity());
}

// Kept in the user preferences, which are saved.
ENGINE_SCRIPT_API(Rendering, RenderSetIntensity, "n") {
    const float intensity = args.Float(1);
    args.Clear();
    RenderPreferences::SetIntensity(intensity);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderGetScreenResolution, "") {
    args.Clear();
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetViewportSize(width, height);
    return ScriptManager::PushVector2(args.State(),
                                      Vector2(static_cast<float>(width), static_cast<float>(height)));
}

ENGINE_SCRIPT_API(Rendering, RenderGetDeviceResolution, "") {
    args.Clear();
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetDeviceResolution(width, height);
    return ScriptManager::PushVector2(args.State(),
                                      Vector2(static_cast<float>(width), static_cast<float>(height)));
}

// A list of sizes; nothing at all when the display reports none.
ENGINE_SCRIPT_API(Rendering, RenderGetDisplayResolutions, "") {
    args.Clear();
    std::vector<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    if (modes.empty() || !args.Room(3)) {
        return 0;
    }
    lua_State* state = args.State();
    lua_createtable(state, static_cast<int>(std::min<size_t>(modes.size(), 1u << 20)), 0);
    for (size_t i = 0; i < modes.size(); ++i) {
        ScriptManager::PushVector2(state, modes[i]);
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// False without the game window.
ENGINE_SCRIPT_API(Rendering, TestResolution, "nn") {
    const int32_t width = args.Int(1);
    const int32_t height = args.Int(2);
    args.Clear();
    return args.PushBool(GameWindow::GetGlobal() != nullptr &&
                         RenderDevice::IsDisplayModeSupported(width, height));
}

// The window's and the fullscreen size, both kept in the preferences; nothing without the game
// window.
ENGINE_SCRIPT_API(Rendering, RenderSetScreenSize, "nn") {
    const Vector2 size(static_cast<float>(args.Int(1)), static_cast<float>(args.Int(2)));
    args.Clear();
    if (GameWindow::GetGlobal() != nullptr) {
        RenderDevice::SetWindowSize(size);
        RenderDevice::SetFullscreenSize(size);
    }
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderGetAspectRatio, "") {
    args.Clear();
    return args.PushNumber(RenderDevice::GetViewportAspectRatio());
}

ENGINE_SCRIPT_API(Rendering, RenderSetAspectRatio, "n") {
    const float ratio = args.Float(1);
    args.Clear();
    RenderDevice::SetLockedAspectRatio(ratio);
    return 0;
}

// The argument is read and ignored: the ratio is locked to 16:9.
ENGINE_SCRIPT_API(Rendering, RenderForce_16_by_9_AspectRatio, "b") {
    args.Clear();
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetLockedAspectRatio(16.0f / 9.0f);
    return 0;
}

// "alpha", "lines", "afterpost", "afteraa" and "main", compared exactly; another name changes
// nothing.
ENGINE_SCRIPT_API(Rendering, RenderPassDisable, "sb") {
    const String name = args.Text(1);
    const bool disable = args.Bool(2);
    args.Clear();
    struct NamedPass {
        const char* mpName;
        int32_t mPassId;
    };
    static constexpr NamedPass kPasses[] = {
        {"alpha", 10}, {"lines", 18}, {"afterpost", 11}, {"afteraa", 12}, {"main", 6}};
    for (const NamedPass& pass : kPasses) {
        if (std::strcmp(name.c_str(), pass.mpName) == 0) {
            RenderConfig::SetPassDisabled(pass.mPassId, disable);
            break;
        }
    }
    return 0;
}

// The frame built so far goes to the render thread first; the thread is then parked so the
// pool can be walked, and gets the device back with the next frame.
ENGINE_SCRIPT_API(Rendering, RenderTargetDebugDump, "") {
    args.Clear();
    RenderThread::SubmitFrame();
    RenderThread::Suspend();
    RenderTargetPool::DebugDump();
    return 0;
}

// A name argument as the recorder takes it: null when missing, so the recorder refuses it.
class NameArgument {
public:
    NameArgument(const ScriptArguments& args, int index)
        : mbPresent(args.Has(index)), mText(args.Text(index)) {}
    const char* Get() const { return mbPresent ? mText.c_str() : nullptr; }

private:
    bool mbPresent;
    String mText;
};

// A pack's load priority from its name: "low" -1, "normal" 0, "critical" 1; any other name,
// or none, loads at the lowest.
int32_t PreloadPriority(const Symbol& name) {
    if (name == Symbol("normal")) {
        return 0;
    }
    if (name == Symbol("critical")) {
        return 1;
    }
    return -1;
}

ENGINE_SCRIPT_API(Rendering, RenderSetEffectPreloadRecordingEnabled, "b") {
    const bool enabled = args.Bool(1, false);
    args.Clear();
    K4EffectPreload::SetRecordingEnabled(enabled);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetEffectPreloadAutoRecordingEnabled, "b") {
    const bool enabled = args.Bool(1, false);
    args.Clear();
    K4EffectPreload::SetAutoRecordingEnabled(enabled);
    return 0;
}

// Records at the current quality level into the pack named for the name ("<User>/" only).
ENGINE_SCRIPT_API(Rendering, RenderBeginEffectPreloadRecording, "s") {
    const NameArgument name(args, 1);
    args.Clear();
    return args.PushBool(K4EffectPreload::BeginRecording(name.Get(), RenderConfig::GetQualityLevel(), false));
}

ENGINE_SCRIPT_API(Rendering, RenderEffectPreloadRecordScene, "s") {
    const NameArgument name(args, 1);
    args.Clear();
    return args.PushBool(K4EffectPreload::RecordScene(name.Get()));
}

ENGINE_SCRIPT_API(Rendering, RenderEndEffectPreloadRecording, "") {
    args.Clear();
    K4EffectPreload::EndRecording();
    return 0;
}

// Name, start time in seconds (0), priority name (lowest), blocking (false). Returns once the
// preload jobs the pack started have finished, whatever the blocking flag.
ENGINE_SCRIPT_API(Rendering, RenderEffectPreloadPackage, "snkb") {
    const NameArgument name(args, 1);
    const float time = args.Float(2, 0.0f);
    const int32_t priority = PreloadPriority(args.Key(3));
    const bool blocking = args.Bool(4, false);
    args.Clear();
    K4EffectPreload::LoadPackage(name.Get(), time, priority, blocking);
    return 0;
}

} // namespace

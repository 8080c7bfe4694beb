// PreferenceSwitches: the engine variables that follow keys of the engine preferences, for the
// subsystems that read a setting on every use instead of looking it up: sound volume factors,
// animation, chore, scene and script switches, and the style guide's defaults for new guides.
// Each variable holds its initial value until its key's callback runs; from then on every
// change of the key (a value of the variable's class; anything else is ignored) reaches the
// variable.
//
// The keys exist only as name hashes. The callbacks are attached to the preferences in two
// groups: the engine group by the window-preference set-up of start-up, the style-guide group
// when the project's properties have been read (taking the keys' current values at once); each
// group is removed by its own call.
//
// The variables live for the process: a restart keeps them, and the next start calls every
// callback again with the stored preferences, so a key the new preferences lack leaves the
// previous value. Threads: written on the main thread by the callbacks; read by their
// subsystems on the main thread (the audio thread receives its switch from the main thread).
#pragma once

#include "Core/Math/Vector2.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class PropertySet;

struct PreferenceSwitches {
    // --- Sound volume: five categories, each the product of two factors (the fifth also of a
    // factor of the sound system's own). Rows by bus kind: 0 master, 1 music, 2 voice,
    // 3 ambient, 4 sound effects; column 0 the primary factor, column 1 the secondary. ---
    static constexpr int32_t kSoundCategoryCount = 5;
    float mSoundVolumeFactors[kSoundCategoryCount][2] = {
        {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    // Mutes the voice bus; the sound frame sends it to the audio thread when it changes.
    bool mbVoiceMute = false;
    // Animation mixing, blend graphs and lip sync.
    bool mbAnimationBlending = true;
    // Animation mixing.
    bool mbAnimationMixerSwitch = false;
    // Animation resources and attachment locations.
    bool mbAnimationResourceSwitch = false;
    // Read by the path speed-scale script function.
    bool mbPathSpeedScale = true;
    // Chores.
    bool mbChoreSwitch = true;
    // Ambience and music: only the current (bottom visible) scene's sounds are audible.
    bool mbOnlyCurrentSceneAudible = false;
    // Vector and transform math routines: the quaternion curves' fixed-sign mode
    // (QuaternionCurve4::SetFixedSignMode follows it).
    bool mbMathSwitch = false;
    // Animated-value insertion: the chores' resource-group restriction lets values of groups
    // other than joints through while on (ChoreAgentInst::SetResourceGroupsPassOtherValues
    // follows it).
    bool mbAnimatedValueInsertion = false;
    // Script objects of agents.
    bool mbAgentScriptMetatable = false;
    // The script language version the script loader assumes.
    int32_t miScriptLanguageVersion = 52;
    // Scenes.
    bool mbSceneSwitch = true;

    // --- The acting settings: the style guide's defaults for new guides and three switches ---
    // Stored for tools; no engine code reads it.
    bool mbActingStoredSwitch = false;
    float mStyleFloat1 = 0.25f;
    float mStyleFloat2 = 0.0f;
    float mStyleFloat3 = 0.0f;
    int32_t miStylePriority = 30;
    // The tangent mode of new guides; its key holds an EnumeTangentModes (flat when unset).
    int32_t miStyleInt2 = 4;
    TRange<float> mStyleRange1{1.0f, 1.0f};
    TRange<float> mStyleRange2{1.0f, 1.0f};
    // Paths (walking and movement).
    bool mbActingPathSwitch = false;
    // The walk animator's graph-idle refresh.
    bool mbWalkGraphIdleRefresh = false;
    // The walk animator adds its idle, face-idle, eye and talk animations with the second set of
    // options while on.
    bool mbWalkAnimationApplyMode = false;

    // --- The look-at's project switches (read each frame by the look-at's angle computation) ---
    // Measures from the host frame of the look-at's compute stage, wraps the angles and limits
    // their rate of change.
    bool mbLookAtStagedCompute = false;
    // Takes that rate from the look-at's own setting instead of the agent's.
    bool mbLookAtUseModuleRate = false;

    // The product for one sound category (0 to 4); 1 outside that range.
    float GetSoundCategoryVolume(int32_t category) const;

    // The process's variables.
    static PreferenceSwitches& Get();
    // Every variable back to its initial value (a fresh process's state; tests and tools that
    // run several independent engines in one process).
    static void ResetToInitialValues();

    // Adds, or removes, the engine group's callbacks on set. Adding twice adds nothing more.
    static void AttachEngineCallbacks(PropertySet& set);
    static void DetachEngineCallbacks(PropertySet& set);
    // The same for the acting settings (the style guide's seven defaults, three acting
    // switches, the look-at's two, and the path search's curved-path switch, which is kept by
    // the walk paths as WalkPath::sUseCurves).
    static void RegisterActingPreferenceCallbacks(PropertySet& set);
    static void UnregisterActingPreferenceCallbacks(PropertySet& set);

    // The key hashes, in the order their callbacks are attached.
    static constexpr uint64_t kSoundVolumeKeys[kSoundCategoryCount][2] = {
        {0x5347D82F595D6069ull, 0xF1CD8FFFFE1CB324ull},
        {0x1D61944C4E3EFB08ull, 0x8AE2D5ACAEEB9A75ull},
        {0x744CBF2B6060AC37ull, 0xD6C6E8FBC7217F7Aull},
        {0x427A9D4CAC21CC77ull, 0xE0F0CA9C0B601F3Aull},
        {0xDF545B0016B9C1ADull, 0xEA625C4F584F9E98ull}};
    static constexpr uint64_t kVoiceMuteKey = 0x2584A25244B91688ull;
    static constexpr uint64_t kAnimationBlendingKey = 0x8FE24527CD312B9Full;
    static constexpr uint64_t kAnimationMixerSwitchKey = 0x1C999CE846A7FAFDull;
    static constexpr uint64_t kAnimationResourceSwitchKey = 0xAC5E09FFE3931E76ull;
    static constexpr uint64_t kPathSpeedScaleKey = 0x656E21A13C0B804Bull;
    static constexpr uint64_t kChoreSwitchKey = 0x2027C901262BCB26ull;
    static constexpr uint64_t kOnlyCurrentSceneAudibleKey = 0xC37E6E04E00C2666ull;
    static constexpr uint64_t kMathSwitchKey = 0x0A27EDE172C276B2ull;
    static constexpr uint64_t kDialogTreeVersion2Key = 0x32E6E2049AD4CF52ull;
    static constexpr uint64_t kAnimatedValueInsertionKey = 0xA630F7D394B1D054ull;
    // The dialog-tree system's keys: version 2 turns the system on (DlgSystem::Enable20System; it
    // never switches back); the choices handle becomes the choice-presentation set's parent.
    static constexpr uint64_t kDialogTreeChoicesKey = 0xF7F8107D50396E9Dull;
    static constexpr uint64_t kAgentScriptMetatableKey = 0x3712B771A6C6E374ull;
    static constexpr uint64_t kScriptLanguageVersionKey = 0x44AAF221905AECF2ull;
    static constexpr uint64_t kSceneSwitchKey = 0x6961EFFDCDAE4D59ull;

    static constexpr uint64_t kActingStoredSwitchKey = 0xFB304862D67CE4A4ull;
    static constexpr uint64_t kStyleFloat1Key = 0x3AE879EB1625184Dull;
    static constexpr uint64_t kStyleFloat2Key = 0x17C95DFE007ECEB2ull;
    static constexpr uint64_t kStyleFloat3Key = 0x9A627A4316571A81ull;
    static constexpr uint64_t kStylePriorityKey = 0xE204FD2E718CCA1Bull;
    static constexpr uint64_t kStyleInt2Key = 0x0C1E314190D01F26ull;
    static constexpr uint64_t kStyleRange1Key = 0x632C08E64BE46194ull;
    static constexpr uint64_t kStyleRange2Key = 0x6DA3E623CF54498Aull;
    static constexpr uint64_t kActingPathSwitchKey = 0xDDE767E8D498D4D1ull;
    // A bool; WalkPath::sUseCurves holds it as 1 or 0.
    static constexpr uint64_t kUseCurvedPathsKey = 0x8A29C4B8ACC1A104ull;
    static constexpr uint64_t kWalkGraphIdleRefreshKey = 0xE35173FA6BB35AD1ull;
    static constexpr uint64_t kWalkAnimationApplyModeKey = 0x85E2318F7535F345ull;
    static constexpr uint64_t kLookAtStagedComputeKey = 0x69967C61AE2C7675ull;
    static constexpr uint64_t kLookAtUseModuleRateKey = 0x9906F5914B07805Full;
};

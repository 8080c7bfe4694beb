#include "GameEngine/Application/PreferenceSwitches.h"

#include "Animation/LocationInfoBlend.h"
#include "Core/Math/QuaternionCurve.h"
#include "GameEngine/Application/PreferenceKeyCallback.h"
#include "GameEngine/Chore/Acting/ActingOverridablePropOwner.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Walk/WalkPath.h"
#include "Meta/PropertySets/PropertySet.h"

#include <span>

namespace {

PreferenceSwitches gSwitches;

enum class SwitchKind {
    eBool,
    eBoolAsInt,
    eInt,
    eFloat,
    eRange,
    eDialogTreeVersion2,
    eDialogTreeChoices,
    eLocationBlend,
    eMathSwitch,
    eResourceGroups,
    eTangentMode
};

// The contexts of the dialog-tree rows: they write no variable of their own, the dialog system
// keeps the state; the addresses only name the callbacks for their removal.
char gDialogTreeVersion2Tag;
char gDialogTreeChoicesTag;

// One key and the variable its callback writes.
struct SwitchRow {
    uint64_t mKey;
    SwitchKind mKind;
    void* mpTarget;
};

// A bool key kept in an int switch (1 or 0).
void StoreBoolAsInt(void* target, const bool& value) {
    *static_cast<int32_t*>(target) = value ? 1 : 0;
}

// The dialog-tree switch only ever turns version 2 on.
void EnableDialogTreeVersion2(void*, const bool& value) {
    DlgSystem::Enable20System(value);
}

// The location-blending switch is also the animated values' own: keyed and mixed locations
// blend their local placements while it is on.
void StoreLocationBlend(void* target, const bool& value) {
    *static_cast<bool*>(target) = value;
    LocationInfoBlend::SetLocalInterpolation(value);
}

// The math switch is also the quaternion curves' sign mode: while it is on, a segment's blends
// keep the signs fixed at its ends and middle.
void StoreMathSwitch(void* target, const bool& value) {
    *static_cast<bool*>(target) = value;
    QuaternionCurve4::SetFixedSignMode(value);
}

// A tangent-mode key (an EnumeTangentModes value) kept in an int switch.
void StoreTangentMode(void* target, const EnumeTangentModes& value) {
    *static_cast<int32_t*>(target) = value.mVal;
}

// The animated-value insertion switch is also the chores' own: a resource-group restriction
// then lets through the values of groups other than joints.
void StoreResourceGroups(void* target, const bool& value) {
    *static_cast<bool*>(target) = value;
    ChoreAgentInst::SetResourceGroupsPassOtherValues(value);
}

// The presentation set's parent follows the preference (which the callback reads itself).
void ChoicePresentationChanged(void*, const Handle<PropertySet>&) {
    DlgOnChoicePresentationPropsChanged();
}

void AttachRow(PropertySet& set, const SwitchRow& row) {
    std::unique_ptr<FunctionBase> callback;
    switch (row.mKind) {
    case SwitchKind::eBool:
        callback = PreferenceKeyCallback<bool>::Create(&PreferenceKeyCallback<bool>::Store, row.mpTarget);
        break;
    case SwitchKind::eBoolAsInt:
        callback = PreferenceKeyCallback<bool>::Create(&StoreBoolAsInt, row.mpTarget);
        break;
    case SwitchKind::eLocationBlend:
        callback = PreferenceKeyCallback<bool>::Create(&StoreLocationBlend, row.mpTarget);
        break;
    case SwitchKind::eMathSwitch:
        callback = PreferenceKeyCallback<bool>::Create(&StoreMathSwitch, row.mpTarget);
        break;
    case SwitchKind::eResourceGroups:
        callback = PreferenceKeyCallback<bool>::Create(&StoreResourceGroups, row.mpTarget);
        break;
    case SwitchKind::eDialogTreeVersion2:
        callback = PreferenceKeyCallback<bool>::Create(&EnableDialogTreeVersion2, row.mpTarget);
        break;
    case SwitchKind::eDialogTreeChoices:
        callback =
            PreferenceKeyCallback<Handle<PropertySet>>::Create(&ChoicePresentationChanged, row.mpTarget);
        break;
    case SwitchKind::eInt:
        callback =
            PreferenceKeyCallback<int32_t>::Create(&PreferenceKeyCallback<int32_t>::Store, row.mpTarget);
        break;
    case SwitchKind::eTangentMode:
        callback = PreferenceKeyCallback<EnumeTangentModes>::Create(&StoreTangentMode, row.mpTarget);
        break;
    case SwitchKind::eFloat:
        callback = PreferenceKeyCallback<float>::Create(&PreferenceKeyCallback<float>::Store, row.mpTarget);
        break;
    case SwitchKind::eRange:
        callback = PreferenceKeyCallback<TRange<float>>::Create(&PreferenceKeyCallback<TRange<float>>::Store,
                                                                row.mpTarget);
        break;
    }
    const Symbol key(row.mKey);
    if (callback != nullptr && !set.HasKeyCallback(key, callback.get())) {
        set.AddKeyCallback(key, std::move(callback));
    }
}

void DetachRows(PropertySet& set, std::span<const SwitchRow> rows) {
    for (const SwitchRow& row : rows) {
        set.RemoveAllCallbacks(row.mpTarget, Symbol(row.mKey));
    }
}

// The engine group, in the order its callbacks are attached.
std::span<const SwitchRow> EngineRows() {
    using S = PreferenceSwitches;
    auto& v = gSwitches.mSoundVolumeFactors;
    static const SwitchRow rows[] = {
        {S::kSoundVolumeKeys[4][1], SwitchKind::eFloat, &v[4][1]},
        {S::kSoundVolumeKeys[2][1], SwitchKind::eFloat, &v[2][1]},
        {S::kSoundVolumeKeys[0][1], SwitchKind::eFloat, &v[0][1]},
        {S::kSoundVolumeKeys[3][1], SwitchKind::eFloat, &v[3][1]},
        {S::kSoundVolumeKeys[1][1], SwitchKind::eFloat, &v[1][1]},
        {S::kVoiceMuteKey, SwitchKind::eBool, &gSwitches.mbVoiceMute},
        {S::kSoundVolumeKeys[4][0], SwitchKind::eFloat, &v[4][0]},
        {S::kSoundVolumeKeys[2][0], SwitchKind::eFloat, &v[2][0]},
        {S::kSoundVolumeKeys[0][0], SwitchKind::eFloat, &v[0][0]},
        {S::kSoundVolumeKeys[3][0], SwitchKind::eFloat, &v[3][0]},
        {S::kSoundVolumeKeys[1][0], SwitchKind::eFloat, &v[1][0]},
        {S::kAnimationBlendingKey, SwitchKind::eBool, &gSwitches.mbAnimationBlending},
        {S::kAnimationMixerSwitchKey, SwitchKind::eBool, &gSwitches.mbAnimationMixerSwitch},
        {S::kAnimationResourceSwitchKey, SwitchKind::eLocationBlend, &gSwitches.mbAnimationResourceSwitch},
        {S::kPathSpeedScaleKey, SwitchKind::eBool, &gSwitches.mbPathSpeedScale},
        {S::kChoreSwitchKey, SwitchKind::eBool, &gSwitches.mbChoreSwitch},
        {S::kOnlyCurrentSceneAudibleKey, SwitchKind::eBool, &gSwitches.mbOnlyCurrentSceneAudible},
        {S::kMathSwitchKey, SwitchKind::eMathSwitch, &gSwitches.mbMathSwitch},
        {S::kDialogTreeVersion2Key, SwitchKind::eDialogTreeVersion2, &gDialogTreeVersion2Tag},
        {S::kDialogTreeChoicesKey, SwitchKind::eDialogTreeChoices, &gDialogTreeChoicesTag},
        {S::kAnimatedValueInsertionKey, SwitchKind::eResourceGroups, &gSwitches.mbAnimatedValueInsertion},
        {S::kAgentScriptMetatableKey, SwitchKind::eBool, &gSwitches.mbAgentScriptMetatable},
        {S::kScriptLanguageVersionKey, SwitchKind::eInt, &gSwitches.miScriptLanguageVersion},
        {S::kSceneSwitchKey, SwitchKind::eBool, &gSwitches.mbSceneSwitch},
        {S::kWalkAnimationApplyModeKey, SwitchKind::eBool, &gSwitches.mbWalkAnimationApplyMode},
    };
    return rows;
}

std::span<const SwitchRow> StyleGuideRows() {
    using S = PreferenceSwitches;
    static const SwitchRow rows[] = {
        {S::kLookAtStagedComputeKey, SwitchKind::eBool, &gSwitches.mbLookAtStagedCompute},
        {S::kActingStoredSwitchKey, SwitchKind::eBool, &gSwitches.mbActingStoredSwitch},
        {S::kStyleFloat1Key, SwitchKind::eFloat, &gSwitches.mStyleFloat1},
        {S::kStyleFloat2Key, SwitchKind::eFloat, &gSwitches.mStyleFloat2},
        {S::kStyleFloat3Key, SwitchKind::eFloat, &gSwitches.mStyleFloat3},
        {S::kStylePriorityKey, SwitchKind::eInt, &gSwitches.miStylePriority},
        {S::kStyleInt2Key, SwitchKind::eTangentMode, &gSwitches.miStyleInt2},
        {S::kStyleRange1Key, SwitchKind::eRange, &gSwitches.mStyleRange1},
        {S::kStyleRange2Key, SwitchKind::eRange, &gSwitches.mStyleRange2},
        {S::kActingPathSwitchKey, SwitchKind::eBool, &gSwitches.mbActingPathSwitch},
        {S::kUseCurvedPathsKey, SwitchKind::eBoolAsInt, &WalkPath::sUseCurves},
        {S::kLookAtUseModuleRateKey, SwitchKind::eBool, &gSwitches.mbLookAtUseModuleRate},
        {S::kWalkGraphIdleRefreshKey, SwitchKind::eBool, &gSwitches.mbWalkGraphIdleRefresh},
    };
    return rows;
}

} // namespace

float PreferenceSwitches::GetSoundCategoryVolume(int32_t category) const {
    if (category < 0 || category >= kSoundCategoryCount) {
        return 1.0f;
    }
    return mSoundVolumeFactors[category][0] * mSoundVolumeFactors[category][1];
}

PreferenceSwitches& PreferenceSwitches::Get() {
    return gSwitches;
}

void PreferenceSwitches::ResetToInitialValues() {
    gSwitches = PreferenceSwitches();
    WalkPath::sUseCurves = 0;
    LocationInfoBlend::SetLocalInterpolation(gSwitches.mbAnimationResourceSwitch);
    QuaternionCurve4::SetFixedSignMode(gSwitches.mbMathSwitch);
    ChoreAgentInst::SetResourceGroupsPassOtherValues(gSwitches.mbAnimatedValueInsertion);
}

void PreferenceSwitches::AttachEngineCallbacks(PropertySet& set) {
    for (const SwitchRow& row : EngineRows()) {
        AttachRow(set, row);
    }
}

void PreferenceSwitches::DetachEngineCallbacks(PropertySet& set) {
    DetachRows(set, EngineRows());
}

// The acting settings take the keys' current values (found through the set's parents) at once, so
// a guide made before the next pass over every callback already sees them; a key found nowhere
// leaves its setting as it was.
void PreferenceSwitches::RegisterActingPreferenceCallbacks(PropertySet& set) {
    for (const SwitchRow& row : StyleGuideRows()) {
        AttachRow(set, row);
    }
    for (const SwitchRow& row : StyleGuideRows()) {
        set.CallKeyCallbacksForObject(Symbol(row.mKey), row.mpTarget);
    }
}

void PreferenceSwitches::UnregisterActingPreferenceCallbacks(PropertySet& set) {
    DetachRows(set, StyleGuideRows());
}

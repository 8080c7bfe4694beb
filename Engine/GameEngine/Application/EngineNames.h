// EngineNames: the name constants that several subsystems share (property keys, file names,
// script function and metatable names, event names) and the small name tables, fixed here
// once so every subsystem uses the same texts. A String constant keeps its text and case; a
// Symbol constant keeps only the hash of the lower-cased text, so texts that differ only in
// case give the same Symbol.
//
// Invariant: the texts never change. The constants are built during static initialisation
// and used from main on; none depends on another unit's globals.
//
// Threads: read-only after static initialisation; any thread.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"

#include <cstdint>

namespace EngineNames {

// --- Resources ---
extern const String kDefaultSave; // "default.save"

// --- Application core ---
extern const String kEnginePostUpdate; // the script function the frame calls after its updates
extern const String kPlatformProp;     // "platform.prop"
extern const String kIconPng;          // "icon.png"
extern const String kPlatformCode;     // "CVG"

// --- Lua runtime ---
extern const String kAgentMetaTable;
extern const String kContainerIteratorMetaTable;
extern const String kContainerMetaTable;
extern const String kGarbageCollectedScriptObjectMetaTable;
extern const String kPropertySetMetaTable;
extern const String kScriptObjectMetaTable;
extern const String kSymbolMetaTable;
extern const String kDialogIdPrefix; // "dlg_id: "

// --- Scenes, agents and rules ---
extern const String kRuntimeVisible;
extern const Symbol kRuntimeVisibleSymbol;
extern const String kGameLogic;
extern const String kInactive;
extern const String kChore;
extern const String kSceneStarting;

// --- Animation ---
extern const String kChoreClipFilterAll;
extern const String kAnimGroupPropertiesProp;
extern const String kModuleTransitionMapProp;
extern const String kObjLookAt;
extern const String kEyes;
extern const String kBgmPlaybackStart;
extern const String kBgmPlaybackLoop;
extern const String kBgmPlaybackStop;
extern const String kBgmTurnToFace;

// --- Chores and acting ---
extern const String kChorecording;
extern const Symbol kStyleIdleBaseTransitionTime;
extern const Symbol kUseNewStyleIdles;

// --- Dialogs ---
extern const String kNoteCurrentCategory;
extern const String kNoteFilterByCategory;
extern const String kNoteEditorPosition;
extern const String kCurElemIndex;
extern const String kElemData;
extern const String kElemDataPre;
extern const String kElemDataPost;
extern const String kElemUsesInCycle;
extern const String kFinalShuffle;
extern const String kFinished;
extern const String kCompleteCycles;
extern const String kVisDiedOff;
extern const String kChoiceMade;
extern const String kDialogExecuted;
extern const String kDefaultDialogDialogProp;

// --- Localization ---
extern const String kMasterLocalizationRegistry;
extern const String kLanguageRegisterName;
extern const String kLanguageLookupMap;
extern const String kSqlUseOnlyLocalDatabase;
extern const Symbol kLanguageSyncEnableNewSystem;

// --- Walking ---
extern const String kTestBgmTransitionChore;

// --- Materials, meshes, lighting, text ---
extern const String kModuleMaterialProp;
extern const String kModuleDecalMaterialProp;
extern const String kModuleParticleMaterialProp;
extern const String kModulePostMaterialProp;
extern const Symbol kRenderEnlightenForceVisible;
extern const Symbol kRenderShadowForceVisible;
extern const Symbol kLightEnvInternalData;
extern const String kLeftJustified;
extern const String kCentered;
extern const String kRightJustified;
extern const String kTop;
extern const String kMiddle;
extern const String kBottom;
extern const String kNone;
extern const String kModuleAnimationProp;

// --- Script APIs ---
extern const String kStripDirectorsComments;

// --- Name tables ---
struct ValueName {
    int32_t mValue;
    const char* mpName;
};
inline constexpr ValueName kColorSpaceNames[3] = {
    {0, "eRenderColorSpace_Gamma22_Prim709"},
    {1, "eRenderColorSpace_Gamma2084_Prim2020"},
    {2, "eRenderColorSpace_Gamma10_Prim709"},
};
inline constexpr ValueName kHdrNames[2] = {
    {0, "eRenderHDR_10"},
    {1, "eRenderHDR_10_Linear"},
};
// The name of a colour-space or HDR value; "unknown" for a value in neither table.
const String& GetColorSpaceName(int32_t value);
const String& GetHdrName(int32_t value);

inline constexpr int32_t kDialogNodeClassCount = 25;
inline constexpr const char* kDialogNodeClassNames[kDialogNodeClassCount] = {
    "eNodeClassStart",    "eNodeChoices",      "eNodeConditional", "eNodeChore",      "eNodeExchange",
    "eNodeExit",          "eNodeIdle",         "eNodeJump",        "eNodeLogic",      "eNodeScript",
    "eNodeSequence",      "eNodeStart",        "eNodeText",        "eNodeWait",       "eNodeNotes",
    "eNodeCancelChoices", "eNodeParallel",     "eNodeMarker",      "eNodeStoryBoard", "eNodeStats",
    "eNodeClassLast",     "eNodeClassInvalid", "eNodeClassAll",    "eChildChoices",   "eChildConditional",
};

} // namespace EngineNames

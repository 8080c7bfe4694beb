/*
 * Provides shared texts as ready-made String and Symbol constants and turns two kinds of numeric
 * value into names. The constants are built during static initialisation, in the order they stand
 * here but in no fixed order against other units, so another unit's global initialiser must not
 * rely on them. The lookups avoid that limit for their own strings by building them on the first
 * call. Both go through NameOf, which pairs a value table with a list of strings by position, and
 * they return references to strings that are kept until the process ends.
 */
#include "GameEngine/Application/EngineNames.h"

namespace EngineNames {

const String kDefaultSave("default.save");

const String kEnginePostUpdate("EnginePostUpdate");
// CVPlatformSettings.cpp spells this file name and the icon name below in literals of its own, so
// a change here does not reach the settings.
const String kPlatformProp("platform.prop");
const String kIconPng("icon.png");
const String kPlatformCode("CVG");

const String kAgentMetaTable("AgentMetaTable");
const String kContainerIteratorMetaTable("ContainerIteratorMetaTable");
const String kContainerMetaTable("ContainerMetaTable");
const String kGarbageCollectedScriptObjectMetaTable("GarbageCollectedScriptObjectMetaTable");
const String kPropertySetMetaTable("PropertySetMetaTable");
const String kScriptObjectMetaTable("ScriptObjectMetaTable");
const String kSymbolMetaTable("SymbolMetaTable");
// The trailing blank is part of the prefix: appending "12" directly gives "dlg_id: 12".
const String kDialogIdPrefix("dlg_id: ");

const String kRuntimeVisible("Runtime: Visible");
// Made from the text, not from kRuntimeVisible: another unit's global may not be built yet.
const Symbol kRuntimeVisibleSymbol("Runtime: Visible");
const String kGameLogic("Game Logic");
const String kInactive("Inactive");
const String kChore("Chore");
const String kSceneStarting("Scene Starting");

const String kChoreClipFilterAll("Chore Clip Filter All");
const String kAnimGroupPropertiesProp("anim_group_properties.prop");
const String kModuleTransitionMapProp("module_transition_map.prop");
const String kObjLookAt("obj_lookAt");
const String kEyes("Eyes");
const String kBgmPlaybackStart("BGM Playback Start");
const String kBgmPlaybackLoop("BGM Playback Loop");
const String kBgmPlaybackStop("BGM Playback Stop");
const String kBgmTurnToFace("BGM Turn To Face");

const String kChorecording("Chorecording");
// A Symbol is made from the text once at start-up, so its users need not convert the text each
// time.
const Symbol kStyleIdleBaseTransitionTime("Style Idle Base Transition Time");
const Symbol kUseNewStyleIdles("Use New Style Idles");

const String kNoteCurrentCategory("Note Current Category");
const String kNoteFilterByCategory("Note Filter By Category");
const String kNoteEditorPosition("Note Editor Position");
const String kCurElemIndex("cur elem index");
const String kElemData("elem data");
const String kElemDataPre("elem data pre");
const String kElemDataPost("elem data post");
const String kElemUsesInCycle("elem uses in cycle");
const String kFinalShuffle("final shuffle");
const String kFinished("finished");
const String kCompleteCycles("complete cycles");
const String kVisDiedOff("vis died off");
const String kChoiceMade("Choice Made");
const String kDialogExecuted("Dialog Executed");
const String kDefaultDialogDialogProp("Default_Dialog_Dialog.prop");

const String kMasterLocalizationRegistry("MasterLocalizationRegistry.locreg");
const String kLanguageRegisterName("Language Register Name");
const String kLanguageLookupMap("LanguageLookup.llm");
const String kSqlUseOnlyLocalDatabase("SQL Use Only Local Database");
// The double hyphen and the blanks belong to the key; a different spelling would make a different
// symbol.
const Symbol kLanguageSyncEnableNewSystem("Language Sync-- Enable New System for Project");

const String kTestBgmTransitionChore("TestBGMTransition.chore");

const String kModuleMaterialProp("module_material.prop");
const String kModuleDecalMaterialProp("module_decal_material.prop");
const String kModuleParticleMaterialProp("module_particle_material.prop");
const String kModulePostMaterialProp("module_post_material.prop");
const Symbol kRenderEnlightenForceVisible("Render Enlighten Force Visible");
const Symbol kRenderShadowForceVisible("Render Shadow Force Visible");
const Symbol kLightEnvInternalData("LightEnv - Internal Data");
const String kLeftJustified("Left Justified");
const String kCentered("Centered");
const String kRightJustified("Right Justified");
const String kTop("Top");
const String kMiddle("Middle");
const String kBottom("Bottom");
const String kNone("None");
const String kModuleAnimationProp("module_animation.prop");

const String kStripDirectorsComments("Strip director's comments");

namespace {

// Made on first use and kept to the end of the process.
const String& Unknown() {
    // A lasting object is needed because callers receive a reference. Being local to the function,
    // it also exists for calls made during static initialisation.
    static const String sUnknown("unknown");
    return sUnknown;
}

// The name of value in table, whose names as Strings are names; "unknown" when absent.
template <size_t N>
const String& NameOf(const ValueName (&table)[N], const String (&names)[N], int32_t value) {
    // The search compares the stored values, not positions, so values may have gaps or be
    // negative. If a value occurs twice, the first entry wins. Both arrays share N, so lists of
    // different length do not compile.
    for (size_t i = 0; i < N; ++i) {
        if (table[i].mValue == value) {
            return names[i];
        }
    }
    return Unknown();
}

} // namespace

const String& GetColorSpaceName(int32_t value) {
    // The strings are built once from the table, in the table's order, because NameOf returns the
    // string at the position where the value was found. A match on the second table entry returns
    // sNames[1]. An entry added to the table needs one here too, or the call below no longer
    // compiles.
    static const String sNames[3] = {kColorSpaceNames[0].mpName, kColorSpaceNames[1].mpName,
                                     kColorSpaceNames[2].mpName};
    return NameOf(kColorSpaceNames, sNames, value);
}

const String& GetHdrName(int32_t value) {
    static const String sNames[2] = {kHdrNames[0].mpName, kHdrNames[1].mpName};
    // A value in neither of the two entries gives "unknown", so the caller always gets a usable
    // string.
    return NameOf(kHdrNames, sNames, value);
}

} // namespace EngineNames

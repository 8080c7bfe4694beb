// ActingNames: the fixed texts of chores and acting, defined once so that every user (the acting
// command parser, the idle manager's slot defaults, the style idle transitions, the lip-sync
// drivers, the agent map) names the same key, word or file.
//
// The texts are plain literals with static storage: a user that needs a String or a Symbol builds
// it from the literal where it is used, so nothing here depends on the order in which other
// units' globals come up. Case matters where the comments say so: the direction keywords are
// upper case, the direction words and context keys lower case, and property keys keep the case
// written here (a Symbol made from them ignores it anyway).
//
// Invariant: the texts and key values never change; the idle-slot key of slot index i (1 to 11) is
// kIdleSlotKeys[i - 1], index 1 being the background slot.
//
// Threads: read-only constants; any thread.
#pragma once

#include <cstdint>

class AnimOrChore;
class String;

namespace ActingNames {

// --- Acting-direction keywords, upper case (the command parser) ---
inline constexpr const char* kKeywordAct = "ACT";
inline constexpr const char* kKeywordActor = "ACTOR";
inline constexpr const char* kKeywordAlias = "ALIAS";
inline constexpr const char* kKeywordAliasId = "ALIASID";
inline constexpr const char* kKeywordBodyAccent = "BODYACCENT";
inline constexpr const char* kKeywordFaceAccent = "FACEACCENT";
inline constexpr const char* kKeywordImmediately = "IMMEDIATELY";
inline constexpr const char* kKeywordIntensity = "INTENSITY";
inline constexpr const char* kKeywordLineLength = "LINELENGTH";
inline constexpr const char* kKeywordLook = "LOOK";
inline constexpr const char* kKeywordLookPreposition = "LOOKPREPOSITION";
inline constexpr const char* kKeywordLookTarget = "LOOKTARGET";
inline constexpr const char* kKeywordModPalClass = "MODPALCLASS";
inline constexpr const char* kKeywordNatLangMod = "NATLANGMOD";
inline constexpr const char* kKeywordPalClass = "PALCLASS";
inline constexpr const char* kKeywordPause = "PAUSE";
inline constexpr const char* kKeywordPauseTime = "PAUSETIME";
inline constexpr const char* kKeywordSilent = "SILENT";
inline constexpr const char* kKeywordStart = "START";
inline constexpr const char* kKeywordStop = "STOP";
inline constexpr const char* kKeywordStopAct = "STOPACT";
inline constexpr const char* kKeywordStopLook = "STOPLOOK";

// --- Acting-direction words, lower case (the command parser and its word classifier) ---
inline constexpr const char* kWordAct = "act";
inline constexpr const char* kWordActor = "actor";
inline constexpr const char* kWordAgent = "agent";
inline constexpr const char* kWordAlias = "alias";
inline constexpr const char* kWordBodyAccent = "bodyaccent";
inline constexpr const char* kWordCam = "cam";
inline constexpr const char* kWordFaceAccent = "faceaccent";
inline constexpr const char* kWordFloat = "float";
inline constexpr const char* kWordImmediately = "immediately";
inline constexpr const char* kWordIntensity = "intensity";
inline constexpr const char* kWordLook = "look";
inline constexpr const char* kWordNatLangMod = "natlangmod";
inline constexpr const char* kWordPalClass = "palclass";
inline constexpr const char* kWordPause = "pause";
inline constexpr const char* kWordPreposition = "preposition";
inline constexpr const char* kWordSilent = "silent";
inline constexpr const char* kWordStop = "stop";

// --- Keys of a parsed acting context (the parser's callbacks store values under them) ---
// "linelength" is read by voice lines as well, "pausetime" by legacy dialog exchanges.
inline constexpr const char* kContextAliasId = "aliasid";
inline constexpr const char* kContextBodyAccent = "bodyaccent";
inline constexpr const char* kContextFaceAccent = "faceaccent";
inline constexpr const char* kContextIntensity = "intensity";
inline constexpr const char* kContextLineLength = "linelength";
inline constexpr const char* kContextLookTarget = "looktarget";
inline constexpr const char* kContextNatLangMod = "natlangmod";
inline constexpr const char* kContextPalClass = "palclass";
inline constexpr const char* kContextPauseTime = "pausetime";
inline constexpr const char* kContextStyleName = "stylename";

// --- Idle-slot property keys (the idle manager's slot defaults) ---
inline constexpr int32_t kIdleSlotCount = 11;
inline constexpr const char* kIdleSlotKeys[kIdleSlotCount] = {
    "Idle Defaults: Background Slot", "Idle Defaults: Idle Slot 1",  "Idle Defaults: Idle Slot 2",
    "Idle Defaults: Idle Slot 3",     "Idle Defaults: Idle Slot 4",  "Idle Defaults: Idle Slot 5",
    "Idle Defaults: Idle Slot 6",     "Idle Defaults: Idle Slot 7",  "Idle Defaults: Idle Slot 8",
    "Idle Defaults: Idle Slot 9",     "Idle Defaults: Idle Slot 10",
};
// The prefix of the ten idle-slot keys, trailing blank included; the slot-defaults property set
// is built by appending the slot number to it.
inline constexpr const char* kIdleSlotKeyPrefix = "Idle Defaults: Idle Slot ";
// The key of slot index (1 the background slot, 2 to 11 idle slots 1 to 10); null outside 1..11.
inline constexpr const char* GetIdleSlotKey(int32_t slotIndex) {
    return slotIndex >= 1 && slotIndex <= kIdleSlotCount ? kIdleSlotKeys[slotIndex - 1] : nullptr;
}

// --- Resource names and preference keys ---
inline constexpr const char* kDialogNodeLogicItemProps = "module_logicGroup_logicItem_dlgNode.prop";
inline constexpr const char* kStyleGuideOverrideMapKey = "Style Guide Override Map";
inline constexpr const char* kAgentMapKey = "Agent Map";
inline constexpr const char* kActorToAgentMapKey = "Actor to Agent Map";

// --- Style-idle transition keys (style idle transitions and the second lip-sync driver) ---
inline constexpr const char* kIncomingContribution = "Incoming Contribution";
inline constexpr const char* kOutgoingContribution = "Outgoing Contribution";
inline constexpr const char* kOwningAgent = "Owning Agent";
inline constexpr const char* kStyleGuideType = "Style Guide Type";
inline constexpr const char* kStyleIdleTransitionsProps = "module_style_idle_transitions.prop";
inline constexpr const char* kEndTransition = ":End Transition";
inline constexpr const char* kTransition = "Transition";
inline constexpr const char* kStartTransition = ":Start Transition";
inline constexpr const char* kStyleGuide = "Style Guide";
inline constexpr const char* kStyleGuide2 = "Style Guide2";
inline constexpr const char* kStyleIdle = "Style Idle";
inline constexpr const char* kStyleIdle2 = "Style Idle2";
// The agent's mouth animation while it speaks without lip sync (an AnimOrChore), set by the
// style idles, the palette class statuses and the lip-sync module, and a line chore's track of
// the same name. Its Symbol value is 0xB31C6C94C292B41A.
inline constexpr const char* kMumbleMouthAnimation = "Mumble Mouth Animation";
// The second lip-sync driver's own "Style Guide" text, kept apart from kStyleGuide.
inline constexpr const char* kLipSyncStyleGuide = "Style Guide";

// --- Keys known only by their Symbol values (build a Symbol from the value where it is used) ---
// In an idle's settings of a style idle set: the mouth animation (an AnimOrChore) of that idle,
// which the style idle manager publishes as the agent's "Mumble Mouth Animation" and a line
// speaking over that idle takes as its mouth.
inline constexpr uint64_t kStyleIdleMumbleMouthKey = 0x1CAD794A0BE45604ull;
// The agent's `Talking Idle` (an AnimOrChore), published by the style idles and the palette class
// statuses; while it holds one that loads, the agent's walk animator moves the mouth.
inline constexpr uint64_t kTalkingIdleKey = 0x93E1A45962F19E8Eull;

// first, ":" and second joined (the second lip-sync driver names three of its keys so).
String ConcatWithColon(const String& first, const String& second);

// --- Objects built on first use (thread-safe one-time initialisation, destroyed at exit) ---
// The empty AnimOrChore that the palette class runtime hands out as "none".
const AnimOrChore& GetPaletteClassNoneAnim();
// The empty AnimOrChore that the style idle manager hands out as "none".
const AnimOrChore& GetStyleIdleNoneAnim();
// "__uSeR_pAl_cLaSS___": the name of a style guide's user palette class.
const String& GetUserPaletteClassName();

} // namespace ActingNames

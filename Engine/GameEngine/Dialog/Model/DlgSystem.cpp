/*
 * Answers which dialog system runs, from a version cached on the first query, and links the
 * choice-presentation set to the set named in the preferences. Is20SystemEnabled looks at the
 * property file only while the cache holds -1, so Enable20System has to come first to spare that
 * lookup. The preference callback works on property sets alone and does not touch the cached
 * version.
 */
#include "GameEngine/Dialog/Model/DlgSystem.h"

#include "Core/Text/EnclosedRanges.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

namespace DlgSystem {
namespace {

int32_t gCachedVersion = -1;
bool gScriptNodeBlockingDefault = false;

// The int32 under key in set or its parents; false when absent or of another type.
bool FindInt(PropertySet& set, const Symbol& key, int32_t& value) {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    set.GetKeyInfo(key, &info, &owner, PropertySet::eKeyMode_Inherit);
    // The type must match exactly, with no conversion. On a false return value is untouched, so
    // the caller's default survives.
    if (info == nullptr || info->mValue.GetType() != GetMetaClassDescription<int32_t>()) {
        return false;
    }
    const int32_t* stored = info->mValue.GetPtr<int32_t>();
    if (stored == nullptr) {
        return false;
    }
    value = *stored;
    return true;
}

} // namespace

bool Is20SystemEnabled() {
    if (gCachedVersion == -1) {
        // The fallback is stored before the lookup, so a missing file, failed load or absent key
        // leaves 1 and is not tried again. A stored 2 gives true; a stored 3 is cached as 3 and
        // gives false.
        gCachedVersion = 1;
        const Symbol name(kSystemInfoName);
        if (ResourceFindLocation(name)) {
            Handle<PropertySet> info(name);
            if (info.EnsureLoaded()) {
                if (PropertySet* set = info.GetObject()) {
                    int32_t version = 1;
                    if (FindInt(*set, Symbol(kSystemVersionKey), version)) {
                        gCachedVersion = version;
                    }
                }
            }
        }
    }
    return gCachedVersion == kVersion20;
}

void Enable20System(bool enable) {
    if (enable && gCachedVersion != kVersion20) {
        gCachedVersion = kVersion20;
    }
}

int32_t GetCachedVersion() {
    return gCachedVersion;
}

void ResetCachedVersionForTesting() {
    gCachedVersion = -1;
}

void SetScriptNodeBlockingDefault(bool blocking) {
    gScriptNodeBlockingDefault = blocking;
}

bool GetScriptNodeBlockingDefault() {
    return gScriptNodeBlockingDefault;
}

} // namespace DlgSystem

Handle<PropertySet> DlgGetChoicePresentationProps() {
    return Handle<PropertySet>(DlgSystemSettings::kChoicePresentationName);
}

void DlgOnChoicePresentationPropsChanged() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    if (!preferences.EnsureLoaded()) {
        return;
    }
    PropertySet* prefs = preferences.GetObject();
    if (prefs == nullptr) {
        return;
    }
    Handle<PropertySet> parent;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    // Inherit mode also finds the preference when it is set in a parent of the preferences.
    prefs->GetKeyInfo(Symbol(PreferenceSwitches::kDialogTreeChoicesKey), &info, &owner,
                      PropertySet::eKeyMode_Inherit);
    if (info != nullptr && info->mValue.GetType() == GetMetaClassDescription<Handle<PropertySet>>()) {
        if (const Handle<PropertySet>* stored = info->mValue.GetPtr<Handle<PropertySet>>()) {
            parent = *stored;
        }
    }
    // The new parent is checked before the presentation set is touched, so an empty or unloadable
    // preference leaves the existing parents in place.
    if (parent.IsEmpty() || !parent.EnsureLoaded() || parent.GetObject() == nullptr) {
        return;
    }
    Handle<PropertySet> presentation = DlgGetChoicePresentationProps();
    if (!presentation.EnsureLoaded()) {
        return;
    }
    if (PropertySet* set = presentation.GetObject()) {
        // Clearing first keeps repeated calls from piling up parents: after switching from one set
        // to another, only the second remains.
        set->ClearParents(0);
        set->AddParent(parent, false, true, false, false);
    }
}

void DlgStripTextMarkup(String& text) {
    text.StripBracketedText();
}

void DlgFindEnclosedTexts(const String& text, DCArray<String>& out, const char* open, const char* close) {
    String::FindEnclosedTexts(text, out, open, close);
}

/*
 * Maps language-resource ids to dialogs through a list of sets, each with one range and a
 * collection of single ids. AddDlg fills a set from the dialog's language database, using FindSet
 * to reuse the dialog's entry, and FindDlg reads the sets back. The stored ids are a snapshot: a
 * dialog whose ids change has to go through AddDlg again.
 */
#include "GameEngine/Localization/LanguageLookupMap.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/LocalizeInfo.h"

void LanguageLookupMap::DlgIDSet::Clear() {
    mhDlg.Clear();
    mAdditionalIDs.clear();
    mIDRange = TRange<unsigned int>{0, 0};
}

void LanguageLookupMap::DlgIDSet::DescribeMeta(MetaClassBuilder<DlgIDSet>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&DlgIDSet::mIDRange>("mIDRange")
        .Member<&DlgIDSet::mAdditionalIDs>("mAdditionalIDs")
        .Member<&DlgIDSet::mhDlg>("mhDlg");
}

Handle<LanguageLookupMap> LanguageLookupMap::GetProjectMap() {
    // Every id lookup asks for the map: its name is hashed once.
    static const Symbol kName(kProjectMapName);
    return Handle<LanguageLookupMap>(kName);
}

Handle<Dlg> LanguageLookupMap::FindDlg(uint32_t id) const {
    Handle<Dlg> result;
    for (const DlgIDSet& set : mIDSets) {
        if (LocalizeLimits::Contains(set.mIDRange, id)) {
            // Kept before the loaded test, so an unloaded match survives as the fallback. If id 50
            // lies in the range of unloaded dialog A and among the single ids of unloaded dialog
            // B, the second loop replaces A and B is returned.
            result = set.mhDlg;
            if (result.IsLoaded()) {
                return result;
            }
        }
    }
    for (const DlgIDSet& set : mIDSets) {
        if (set.mAdditionalIDs.contains(id)) {
            result = set.mhDlg;
            if (result.IsLoaded()) {
                return result;
            }
        }
    }
    return result;
}

LanguageLookupMap::DlgIDSet* LanguageLookupMap::FindSet(const Handle<Dlg>& dialog, bool create) {
    for (DlgIDSet& set : mIDSets) {
        if (set.mhDlg.Equals(dialog)) {
            return &set;
        }
    }
    if (!create) {
        return nullptr;
    }
    // Null from here means the append failed, so a caller that passes create still has to check
    // the result.
    DlgIDSet* set = mIDSets.AppendDefault();
    if (set != nullptr) {
        set->mhDlg = dialog;
    }
    return set;
}

void LanguageLookupMap::AddDlg(const Handle<Dlg>& dialog) {
    DlgIDSet* set = FindSet(dialog, true);
    if (set == nullptr) {
        return;
    }
    // A reused set is emptied first, so ids the dialog no longer has do not linger. Without a
    // language database the set stays registered with no single ids and the range {0, 0}.
    set->mAdditionalIDs.clear();
    set->mIDRange = TRange<unsigned int>{0, 0};
    set->mhDlg = dialog;
    if (LanguageDB* database = LocalizationHooks::GetDialogLangDB(dialog)) {
        DCArray<TRange<unsigned int>> ranges;
        database->GetIDRanges(ranges, false);
        // A set has room for one range, so only the first is stored.
        if (ranges.GetSize() > 0) {
            set->mIDRange = ranges[0];
        }
        database->CollectIDs(set->mAdditionalIDs, true);
    }
}

void LanguageLookupMap::Clear() {
    mIDSets.ClearElements();
}

void LanguageLookupMap::DescribeMeta(MetaClassBuilder<LanguageLookupMap>& meta) {
    meta.Extension("llm").DefaultObjectFunctions().Member<&LanguageLookupMap::mIDSets>("mIDSets");
}

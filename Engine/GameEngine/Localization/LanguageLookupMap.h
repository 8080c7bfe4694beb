// LanguageLookupMap ("llm"): which dialog holds the record of a language-resource id. Each set
// names a dialog with a span of ids and further single ids. The project's map is the resource
// "LanguageLookup.llm"; LanguageDB::FindLanguageRes asks it before the live databases. The
// engine only reads maps; AddDlg registers a dialog for the tools.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Dialog/Model/DlgFwd.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class LanguageLookupMap {
public:
    static constexpr const char* kProjectMapName = "LanguageLookup.llm";

    struct DlgIDSet {
        TRange<unsigned int> mIDRange;
        Set<unsigned int> mAdditionalIDs;
        Handle<Dlg> mhDlg;

        void Clear();
        static void DescribeMeta(MetaClassBuilder<DlgIDSet>& meta);
    };

    static Handle<LanguageLookupMap> GetProjectMap();

    // The dialog holding id: the first set (in order) whose range holds it and whose dialog is
    // loaded, else the first whose additional ids hold it and whose dialog is loaded, else the
    // last set that matched (range pass first, then the additional ids), else empty.
    Handle<Dlg> FindDlg(uint32_t id) const;
    // Registers or refreshes the set of a dialog from its current language database.
    void AddDlg(const Handle<Dlg>& dialog);
    DlgIDSet* FindSet(const Handle<Dlg>& dialog, bool create);
    void Clear();

    static void DescribeMeta(MetaClassBuilder<LanguageLookupMap>& meta);

    DCArray<DlgIDSet> mIDSets;
};
ENGINE_TYPE_NAME(LanguageLookupMap);
ENGINE_TYPE_NAME(LanguageLookupMap::DlgIDSet);

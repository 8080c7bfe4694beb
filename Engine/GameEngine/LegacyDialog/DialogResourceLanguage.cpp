// The language references of a resource and of every "dlg" resource: collecting, counting,
// replacing and detaching them, marking the lines shared, and the export listing of the lines.
#include "GameEngine/LegacyDialog/DialogResource.h"

#include "GameEngine/Localization/LanguageDatabase.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <vector>

namespace {

// The running line number of the listings, shared by every resource.
int32_t gListLineNumber = 10;

// Calls visit on every element, kinds in the order dialogs ... texts, keys ascending.
template <typename Visit>
void ForEachElement(DialogResource& resource, Visit&& visit) {
    // A generic lambda, because the six maps hold different element types. visit has to accept
    // them all; the callers here take DialogBase&. The maps are iterated directly, so visit must
    // not add or remove elements.
    auto each = [&](auto& map) {
        for (auto& entry : map) {
            if (entry.second.Get() != nullptr) {
                visit(*entry.second.Get());
            }
        }
    };
    each(resource.GetResDialogs());
    each(resource.GetResBranches());
    each(resource.GetResItems());
    each(resource.GetResExchanges());
    each(resource.GetResLines());
    each(resource.GetResTexts());
}

// A linear search, which keeps the caller's list in the order its ids were first met.
bool Holds(const DArray<int32_t>& ids, int32_t id) {
    for (int32_t held : ids) {
        if (held == id) {
            return true;
        }
    }
    return false;
}

// The text references inside one element.
std::vector<void*> ProxiesOf(DialogBase& element) {
    // Reflection finds the proxies wherever they sit in the element, so no list of fields has to
    // be kept up here. The void pointers lead to the live proxies inside it: callers cast them to
    // LanguageResourceProxy and change the element through them, and must do so while it exists.
    ObjectCollector collector(GetMetaClassDescription<LanguageResourceProxy>());
    collector.Collect(element.GetMetaObjectPointer(), element.GetObjectMetaClassDescription());
    return collector.GetFound();
}

// Every loadable "dlg" resource the master location names, in name order.
template <typename Visit>
void ForEachDialogResource(Visit&& visit) {
    ResourceLogicalLocation* master = ResourceGetMasterLocation();
    // Without a master location there is nothing to enumerate, and visit is not called.
    if (master == nullptr) {
        return;
    }
    ResourceNameSet names;
    // The extension comes from the class description, which gives a pattern of the form "*.dlg".
    String pattern("*.");
    pattern += GetMetaClassDescription<DialogResource>()->mpExtension;
    master->GetResourceNames(names, &pattern);
    for (const String& name : names) {
        const String fileName = name.FileName();
        ResourceAddress address;
        address.InitFromString(fileName);
        Handle<DialogResource> handle;
        handle.SetObjectFromAddress(address, GetMetaClassDescription<DialogResource>());
        // A resource that cannot be loaded is left out without a report, so totals and lists cover
        // only those that loaded.
        if (handle.IsEmpty() || !handle.EnsureLoaded() || handle.GetObject() == nullptr) {
            continue;
        }
        // The handle lasts for one round of the loop, so visit should use the resource during the
        // call and not keep the reference.
        visit(fileName, *handle.GetObject());
    }
}

} // namespace

// Adds to ids without clearing it, which lets several resources be gathered into one list. Each
// kind is collected into its own list and then merged without repeats: with ids holding 10 and
// found holding 12, 10, 12, the result is 10, 12.
void DialogResource::CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts) {
    auto kind = [&](auto& map) {
        DArray<int32_t> found;
        for (auto& entry : map) {
            if (entry.second.Get() != nullptr) {
                entry.second->CollectLanguageIDs(found, skipDisplayTexts, false);
            }
        }
        for (int32_t id : found) {
            if (!Holds(ids, id)) {
                ids.Push(id);
            }
        }
    };
    kind(mResDialogs);
    kind(mResBranches);
    kind(mResItems);
    kind(mResExchanges);
    kind(mResLines);
    kind(mResTexts);
}

// One counts object is passed through all the elements, so the caller supplies it in its starting
// state.
void DialogResource::CountLanguageIDs(DialogLanguageCounts& counts) {
    ForEachElement(*this, [&](DialogBase& element) { element.CountLanguageIDs(counts, false, false); });
}

// The sum of six counts, one per element kind.
int32_t DialogResource::CountLanguageRefs(int32_t id) {
    return CountDialogLanguageRefs(id) + CountBranchLanguageRefs(id) + CountItemLanguageRefs(id) +
           CountExchangeLanguageRefs(id) + CountLineLanguageRefs(id) + CountTextLanguageRefs(id);
}

// Changes the id in every proxy that holds oldID, across all six kinds. Only the references are
// rewritten; the language database is not touched, so a record for newID is the caller's concern.
void DialogResource::ReplaceLanguageID(int32_t oldID, int32_t newID) {
    ForEachElement(*this, [&](DialogBase& element) {
        for (void* found : ProxiesOf(element)) {
            auto* proxy = static_cast<LanguageResourceProxy*>(found);
            if (proxy->mLangID == oldID) {
                proxy->mLangID = newID;
            }
        }
    });
}

// Detaches in place: the proxies stay in their elements, and only their own Detach is called.
void DialogResource::DetachLanguageReferences() {
    ForEachElement(*this, [&](DialogBase& element) {
        for (void* found : ProxiesOf(element)) {
            static_cast<LanguageResourceProxy*>(found)->Detach();
        }
    });
}

// Returns whether the active language database could be used, not whether every id was marked. Ids
// without a record in it are passed over and the result is still true.
bool DialogResource::MarkLanguageResourcesShared() {
    DArray<int32_t> ids;
    CollectLanguageIDs(ids, false);
    Handle<LanguageDatabase> active = LanguageDatabase::GetActiveHandle();
    if (active.IsEmpty() || !active.EnsureLoaded() || active.GetObject() == nullptr) {
        return false;
    }
    for (int32_t id : ids) {
        if (LanguageResource* record = active.GetObject()->GetResource(id)) {
            record->SetShared(true);
        }
    }
    return true;
}

// The resource itself is searched first, then the elements one by one through their own class
// descriptions, so the collector sees each as its real type.
void DialogResource::CollectObjectsOfType(ObjectCollector& collector) {
    collector.Collect(this, GetMetaClassDescription<DialogResource>());
    ForEachElement(*this, [&](DialogBase& element) {
        collector.Collect(element.GetMetaObjectPointer(), element.GetObjectMetaClassDescription());
    });
}

void DialogResource::ListLines(DCArray<String>& out, DialogLine::ExportOptions* options) {
    // Numbering restarts for each call, though the counter is shared: ListItemLines carries it on
    // from item to item, through the dialogs and into the solo items.
    gListLineNumber = 10;
    for (int32_t dialogKey : mDialogs) {
        DialogDialog* dialog = GetDialog(dialogKey);
        if (dialog == nullptr) {
            continue;
        }
        for (int32_t index = 0; index < dialog->mBranches.GetSize(); ++index) {
            DialogBranch* branch = dialog->GetBranchAt(index);
            if (branch == nullptr) {
                continue;
            }
            // Items are listed as enter, main, exit, which is the order of the rows in the output.
            for (DialogBranch::ItemList list :
                 {DialogBranch::eList_Enter, DialogBranch::eList_Items, DialogBranch::eList_Exit}) {
                for (int32_t itemKey : branch->GetList(list)) {
                    if (DialogItem* item = GetItem(itemKey)) {
                        ListItemLines(*item, out, options);
                    }
                }
            }
        }
    }
    for (int32_t itemKey : mSoloItems) {
        if (DialogItem* item = GetItem(itemKey)) {
            ListItemLines(*item, out, options);
        }
    }
}

void DialogResource::ListItemLines(const DialogItem& item, DCArray<String>& out,
                                   DialogLine::ExportOptions* options) {
    // Appends one row per line of the item that formats to something. Missing exchanges and lines
    // are skipped.
    for (int32_t index = 0; index < item.GetNumExchanges(); ++index) {
        DialogExchange* exchange = item.GetExchange(index);
        if (exchange == nullptr) {
            continue;
        }
        for (int32_t lineIndex = 0; lineIndex < exchange->GetNumLines(); ++lineIndex) {
            DialogLine* line = exchange->GetLine(lineIndex);
            if (line == nullptr) {
                continue;
            }
            // The formatter clears the options it is given: each line gets the caller's own.
            DialogLine::ExportOptions chosen = options != nullptr ? *options : DialogLine::ExportOptions();
            String row;
            line->FormatExportRow(row, gListLineNumber, 6, &chosen);
            // An empty row is dropped and uses up no number: if the second of three lines is
            // empty, the rows are numbered 10 and 20.
            if (!row.empty()) {
                *out.AppendDefault() = row;
                gListLineNumber += 10;
            }
        }
    }
}

// Since each resource merges into the same list and checks what is already there, an id used by
// several resources appears once.
void CollectDialogLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts) {
    ForEachDialogResource(
        [&](const String&, DialogResource& resource) { resource.CollectLanguageIDs(ids, skipDisplayTexts); });
}

void CountDialogLanguageIDs(DialogLanguageCounts& counts) {
    ForEachDialogResource(
        [&](const String&, DialogResource& resource) { resource.CountLanguageIDs(counts); });
}

// Here the lists stay apart, so an id used by two resources appears under both file names. A list
// is cleared before it is refilled, while entries for names not visited this time stay as they
// are.
void CollectDialogLanguageIDsPerResource(DialogResource::LanguageIDsByResource& lists,
                                         bool skipDisplayTexts) {
    ForEachDialogResource([&](const String& fileName, DialogResource& resource) {
        DArray<int32_t>& ids = lists[fileName];
        ids.Clear();
        resource.CollectLanguageIDs(ids, skipDisplayTexts);
    });
}

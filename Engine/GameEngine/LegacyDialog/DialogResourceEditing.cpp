// The resource's population: making, copying, duplicating, removing and moving elements, the
// removal of unreachable elements after a read, the lookups by name, position, unique id and
// task id, and the dialog tool's defaults.
#include "GameEngine/LegacyDialog/DialogResource.h"

#include "Meta/PropertySets/PropertySetCache.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <algorithm>
#include <vector>

namespace {

// Takes every occurrence of id out of list, the later entries moving up.
void RemoveEveryKey(DArray<int32_t>& list, int32_t id) {
    // Entries are compacted in place: kept counts the survivors and is also the next slot to
    // write, so it never runs ahead of index and no unread entry is overwritten. With [4, 7, 4, 9]
    // and id 4, the 7 goes to slot 0 and the 9 to slot 1, then Truncate(2) leaves [7, 9]. An id
    // that is not in the list leaves it as it was.
    int32_t kept = 0;
    for (int32_t index = 0; index < list.GetSize(); ++index) {
        if (list[index] != id) {
            list[kept++] = list[index];
        }
    }
    list.Truncate(kept);
}

// Swaps the first occurrence of id with the entry before it (up) or after it. In [5, 8, 9], moving
// 8 up gives [8, 5, 9]. False means nothing moved: id is 0, it is not listed, or it already stands
// at that end of the list. Callers pass looked-up ids straight in, so an element that is stored
// but not top-level simply ends in false.
bool SwapTopLevelWithNeighbour(DArray<int32_t>& list, int32_t id, bool up) {
    if (id == 0) {
        return false;
    }
    for (int32_t index = 0; index < list.GetSize(); ++index) {
        if (list[index] != id) {
            continue;
        }
        // The first entry moving up gives -1 and the last moving down gives the list's size; both
        // are refused below, so the order never wraps round.
        const int32_t target = up ? index - 1 : index + 1;
        if (target < 0 || target >= list.GetSize()) {
            return false;
        }
        std::swap(list[index], list[target]);
        return true;
    }
    return false;
}

// Turns a list of keys into element pointers in list order, through the getter given as a member
// pointer. The result has one entry per key, so code that reads it has to allow for a null where
// the getter finds nothing.
template <typename T>
std::vector<const T*> ListedElements(const DArray<int32_t>& list, T* (DialogResource::*get)(int32_t) const,
                                     const DialogResource& resource) {
    std::vector<const T*> elements;
    for (int32_t key : list) {
        elements.push_back((resource.*get)(key));
    }
    return elements;
}

} // namespace

// --- Copies ------------------------------------------------------------------------------------

int32_t DialogResource::AddDialogCopy(const DialogDialog& source, DialogDialog** out) {
    // Stores a copy under a new id without putting that id in mDialogs. Listing it is left to the
    // caller, as DuplicateDialog does; a dialog that stays unlisted is taken out by
    // RemoveUnreferencedElements.
    const int32_t id = NextDialogID();
    // Made empty: the copy brings its own branches.
    auto* dialog = new DialogDialog();
    // The dialog gets its resource and its place in the map before CopyFrom runs, so the copying
    // works on an element that already belongs here.
    dialog->SetResource(this);
    Store(mResDialogs, id, dialog);
    dialog->CopyFrom(source);
    if (out != nullptr) {
        *out = dialog;
    }
    return id;
}

// CreateBranch makes and stores the branch, then the source is copied over it. No dialog refers to
// the new id yet: the caller has to add it to a branch list, or the next removal of unreferenced
// elements drops it.
int32_t DialogResource::AddBranchCopy(const DialogBranch& source, DialogBranch** out) {
    DialogBranch* branch = nullptr;
    const int32_t id = CreateBranch(&branch);
    branch->CopyFrom(source);
    branch->IsValid();
    if (out != nullptr) {
        *out = branch;
    }
    return id;
}

// The copy joins neither mSoloItems nor a branch's lists, so the caller decides where the returned
// id is referenced.
int32_t DialogResource::AddItemCopy(const DialogItem& source, DialogItem** out) {
    DialogItem* item = nullptr;
    const int32_t id = CreateItem(&item);
    item->CopyFrom(source);
    item->IsValid();
    if (out != nullptr) {
        *out = item;
    }
    return id;
}

int32_t DialogResource::AddExchangeCopy(const DialogExchange& source, DialogExchange** out) {
    DialogExchange* exchange = nullptr;
    const int32_t id = CreateExchange(&exchange);
    exchange->CopyFrom(source);
    if (out != nullptr) {
        *out = exchange;
    }
    return id;
}

// A line is copied by plain assignment rather than CopyFrom, after CreateLine has given it its id.
int32_t DialogResource::AddLineCopy(const DialogLine& source, DialogLine** out) {
    DialogLine* line = nullptr;
    const int32_t id = CreateLine(&line);
    *line = source;
    if (out != nullptr) {
        *out = line;
    }
    return id;
}

// The text is stored first and then assigned from the source, name included. It is not added to
// mTexts; DuplicateText does that and sets the name afterwards.
int32_t DialogResource::AddTextCopy(const DialogText& source, DialogText** out) {
    const int32_t id = NextTextID();
    auto* text = new DialogText(this);
    Store(mResTexts, id, text);
    *text = source;
    if (out != nullptr) {
        *out = text;
    }
    return id;
}

// --- Top-level elements ------------------------------------------------------------------------

DialogDialog* DialogResource::CreateDialog() {
    // The name is worked out while the new dialog is neither stored nor listed, so it is compared
    // with the existing dialogs only.
    const String name =
        MakeUniqueElementName(ListedElements(mDialogs, &DialogResource::GetDialog, *this), String("dialog "),
                              [](const DialogDialog& e) { return e.mName; });
    const int32_t id = NextDialogID();
    auto* dialog = new DialogDialog(this);
    Store(mResDialogs, id, dialog);
    dialog->mName = name;
    // Listing the id is what makes the dialog top-level: name lookups and moves work on mDialogs,
    // and an unlisted dialog does not survive RemoveUnreferencedElements.
    mDialogs.Push(id);
    return dialog;
}

DialogItem* DialogResource::CreateSoloItem() {
    const String name = MakeUniqueElementName(ListedElements(mSoloItems, &DialogResource::GetItem, *this),
                                              String("item "), [](const DialogItem& e) { return e.mName; });
    const int32_t id = NextItemID();
    auto* item = new DialogItem(this, name);
    Store(mResItems, id, item);
    // This push is what separates a solo item from one held by a branch; both kinds live in
    // mResItems.
    mSoloItems.Push(id);
    return item;
}

DialogText* DialogResource::CreateText() {
    const String name = MakeUniqueElementName(ListedElements(mTexts, &DialogResource::GetText, *this),
                                              String("text "), [](const DialogText& e) { return e.mName; });
    const int32_t id = NextTextID();
    auto* text = new DialogText(this, name);
    Store(mResTexts, id, text);
    mTexts.Push(id);
    return text;
}

namespace {

// The source's name, or its name followed by 1, 2 ... while a listed element has it.
template <typename T, typename NameOf>
String DerivedName(const String& sourceName, const std::vector<const T*>& listed, NameOf nameOf) {
    // Names are compared without regard to case, so "Door" counts as taken when "door" is listed.
    // Null entries are skipped.
    auto taken = [&](const String& name) {
        for (const T* element : listed) {
            if (element != nullptr && nameOf(*element).IsEqualNoCase(name)) {
                return true;
            }
        }
        return false;
    };
    String name = sourceName;
    // Each round starts again from the source's name, so numbers do not pile up: with "door" and
    // "door1" listed, a copy of "door" becomes "door2", not "door12". A number already in the
    // source's name is kept as part of it, so a copy of "door1" becomes "door11".
    for (int32_t number = 1; taken(name); ++number) {
        name = sourceName;
        name += String(number);
    }
    return name;
}

} // namespace

DialogDialog* DialogResource::DuplicateDialog(const DialogDialog& source) {
    // The name is settled before the copy exists and written after CopyFrom, which would otherwise
    // leave its own result in mName.
    const String name = DerivedName(source.mName, ListedElements(mDialogs, &DialogResource::GetDialog, *this),
                                    [](const DialogDialog& e) { return e.mName; });
    DialogDialog* copy = nullptr;
    mDialogs.Push(AddDialogCopy(source, &copy));
    copy->mName = name;
    return copy;
}

DialogItem* DialogResource::DuplicateSoloItem(const DialogItem& source) {
    String name = source.mName;
    // With the preference off the copy keeps the source's name, so two solo items can share one
    // and FindSoloItem then returns the earlier in the list. The fallback of true applies the
    // postfix when the preference is not set.
    if (DialogBase::GetPreferenceBool("Dialog - Postfix Solo Items", true)) {
        name = DerivedName(source.mName, ListedElements(mSoloItems, &DialogResource::GetItem, *this),
                           [](const DialogItem& e) { return e.mName; });
    }
    DialogItem* copy = nullptr;
    mSoloItems.Push(AddItemCopy(source, &copy));
    copy->mName = name;
    return copy;
}

DialogText* DialogResource::DuplicateText(const DialogText& source) {
    String name = source.mName;
    // Same choice as for solo items, under its own preference; with it off, texts may share a name
    // and FindText gives the first.
    if (DialogBase::GetPreferenceBool("Dialog - Postfix Text Items", true)) {
        name = DerivedName(source.mName, ListedElements(mTexts, &DialogResource::GetText, *this),
                           [](const DialogText& e) { return e.mName; });
    }
    DialogText* copy = nullptr;
    mTexts.Push(AddTextCopy(source, &copy));
    copy->mName = name;
    return copy;
}

// --- Removal -----------------------------------------------------------------------------------

void DialogResource::RemoveResDialog(int32_t id) {
    // Take hands over the stored element, and a null result makes removing an unknown id do
    // nothing. Children go while the dialog is still alive, since their removal works from its own
    // data; its id then leaves mDialogs so that no top-level key points at a deleted element.
    if (DialogDialog* dialog = Take(mResDialogs, id)) {
        dialog->RemoveAllChildren();
        delete dialog;
        RemoveEveryKey(mDialogs, id);
    }
}

// Branches have no top-level list in the resource, so there is no key to clear here after the
// cascade and the delete.
void DialogResource::RemoveResBranch(int32_t id) {
    if (DialogBranch* branch = Take(mResBranches, id)) {
        branch->RemoveAllChildren();
        delete branch;
    }
}

void DialogResource::RemoveResItem(int32_t id) {
    if (DialogItem* item = Take(mResItems, id)) {
        item->RemoveAllChildren();
        delete item;
        // For an item that only a branch held, this finds nothing and changes nothing.
        RemoveEveryKey(mSoloItems, id);
    }
}

void DialogResource::RemoveResExchange(int32_t id) {
    if (DialogExchange* exchange = Take(mResExchanges, id)) {
        exchange->RemoveAllChildren();
        delete exchange;
    }
}

void DialogResource::RemoveResLine(int32_t id) {
    // Deleting null is harmless, so an id without a line needs no test.
    delete Take(mResLines, id);
}

void DialogResource::RemoveResText(int32_t id) {
    if (DialogText* text = Take(mResTexts, id)) {
        delete text;
        RemoveEveryKey(mTexts, id);
    }
}

// Removes at most one dialog, the first in mDialogs order whose name matches without regard to
// case.
void DialogResource::RemoveDialogByName(const String& name) {
    if (DialogDialog* dialog = FindDialog(name)) {
        RemoveResDialog(GetDialogID(dialog));
    }
}

// Searches the stored dialogs rather than mDialogs, so one that is not top-level can be removed
// too.
void DialogResource::RemoveDialogByUID(int32_t uid) {
    for (const auto& entry : mResDialogs) {
        if (entry.second.Get() != nullptr && entry.second->mUID == static_cast<uint32_t>(uid)) {
            RemoveResDialog(entry.first);
            // The walk has to end here, because the removal has just changed the map being
            // iterated.
            return;
        }
    }
}

void DialogResource::RemoveSoloItemByName(const String& name) {
    if (DialogItem* item = FindSoloItem(name, false)) {
        RemoveResItem(FindItemID(item));
    }
}

// Finds items held by branches as well as solo ones, unlike the removal by name, which looks
// through mSoloItems only.
void DialogResource::RemoveItemByUID(int32_t uid) {
    if (DialogItem* item = FindItemByUID(uid)) {
        RemoveResItem(FindItemID(item));
    }
}

void DialogResource::RemoveTextByName(const String& name) {
    if (DialogText* text = FindText(name)) {
        RemoveResText(FindTextID(text));
    }
}

namespace {

// The keys some list names, sorted, for lookups by binary search.
class ListedKeys {
public:
    template <typename Iterator>
    void Add(Iterator first, Iterator last) {
        mKeys.insert(mKeys.end(), first, last);
    }
    void Add(int32_t key) { mKeys.push_back(key); }
    void Seal() { std::sort(mKeys.begin(), mKeys.end()); }
    bool Holds(int32_t key) const { return std::binary_search(mKeys.begin(), mKeys.end(), key); }

private:
    std::vector<int32_t> mKeys;
};

// The keys of map that listed does not hold, in key order.
template <typename T>
std::vector<int32_t> Unlisted(const DialogResource::ElementMap<T>& map, const ListedKeys& listed) {
    // The keys are copied out so that removals can change the map afterwards without disturbing
    // this walk. With map keys 1, 2, 5, 7 and listed keys 2 and 5, the result is 1 and 7.
    std::vector<int32_t> doomed;
    for (const auto& entry : map) {
        if (!listed.Holds(entry.first)) {
            doomed.push_back(entry.first);
        }
    }
    return doomed;
}

} // namespace

// kind runs from 0 for dialogs to 5 for texts, in the order of the passes in
// RemoveUnreferencedElements. Dialogs, items and texts are taken directly instead of through their
// RemoveRes methods: their keys were chosen for being absent from the top-level list, so searching
// that list again would be wasted work. A key that an earlier cascade has already taken is passed
// over.
void DialogResource::RemoveUnlistedElements(int32_t kind, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) {
        switch (kind) {
        case 0:
            if (DialogDialog* dialog = Take(mResDialogs, key)) {
                dialog->RemoveAllChildren();
                delete dialog;
            }
            break;
        case 1:
            RemoveResBranch(key);
            break;
        case 2:
            // Removing an item's exchanges leaves every list of items alone.
            if (DialogItem* item = Take(mResItems, key)) {
                item->RemoveAllChildren();
                delete item;
            }
            break;
        case 3:
            RemoveResExchange(key);
            break;
        case 4:
            RemoveResLine(key);
            break;
        default:
            delete Take(mResTexts, key);
            break;
        }
    }
}

// Works down the chain of ownership: dialogs, branches, items, exchanges, lines, with texts on
// their own at the end. The order matters, since a key counts as referenced while its holder is
// stored. If dialog 3 is unlisted and alone names branch 8, dropping dialog 3 first means branch 8
// is no longer listed in the second pass; the other way round it would survive.
void DialogResource::RemoveUnreferencedElements() {
    // Each pass gathers its keys first (key order), then removes them with their cascades, so
    // the next pass sees what this one left.
    {
        ListedKeys listed;
        listed.Add(mDialogs.begin(), mDialogs.end());
        listed.Seal();
        RemoveUnlistedElements(0, Unlisted(mResDialogs, listed));
    }
    {
        ListedKeys listed;
        for (const auto& entry : mResDialogs) {
            if (entry.second.Get() != nullptr) {
                listed.Add(entry.second->mBranches.begin(), entry.second->mBranches.end());
            }
        }
        listed.Seal();
        RemoveUnlistedElements(1, Unlisted(mResBranches, listed));
    }
    {
        ListedKeys listed;
        // An item stays if it is a solo item or stands in one of the three lists of a remaining
        // branch.
        listed.Add(mSoloItems.begin(), mSoloItems.end());
        for (const auto& entry : mResBranches) {
            if (const DialogBranch* branch = entry.second.Get()) {
                listed.Add(branch->mItems.begin(), branch->mItems.end());
                listed.Add(branch->mEnterItems.begin(), branch->mEnterItems.end());
                listed.Add(branch->mExitItems.begin(), branch->mExitItems.end());
            }
        }
        listed.Seal();
        RemoveUnlistedElements(2, Unlisted(mResItems, listed));
    }
    {
        ListedKeys listed;
        for (const auto& entry : mResItems) {
            if (entry.second.Get() != nullptr) {
                listed.Add(entry.second->mExchanges.begin(), entry.second->mExchanges.end());
            }
        }
        listed.Seal();
        RemoveUnlistedElements(3, Unlisted(mResExchanges, listed));
    }
    {
        ListedKeys listed;
        for (const auto& entry : mResExchanges) {
            if (entry.second.Get() == nullptr) {
                continue;
            }
            for (const DialogExchange::ExchangeElem& elem : entry.second->mElems) {
                // Only elements of the line type carry a line's key. Counting another type's id
                // could keep an unrelated line that happens to have the same number.
                if (elem.mType == DialogExchange::ExchangeElem::eLine) {
                    listed.Add(elem.mID);
                }
            }
        }
        listed.Seal();
        RemoveUnlistedElements(4, Unlisted(mResLines, listed));
    }
    {
        // Texts are held by mTexts alone, so this pass does not depend on the earlier ones.
        ListedKeys listed;
        listed.Add(mTexts.begin(), mTexts.end());
        listed.Seal();
        RemoveUnlistedElements(5, Unlisted(mResTexts, listed));
    }
}

// --- Moving ------------------------------------------------------------------------------------

bool DialogResource::MoveTopLevel(uint32_t uid, bool up) {
    // The first kind that has the uid decides, in the order dialogs, items, texts. The search
    // covers all stored elements, so the uid of an item inside a branch is found but gives false,
    // because its id is not in mSoloItems.
    if (DialogBase* dialog = FindByUIDIn(mResDialogs, uid)) {
        return SwapTopLevelWithNeighbour(mDialogs, GetDialogID(static_cast<DialogDialog*>(dialog)), up);
    }
    if (DialogBase* item = FindByUIDIn(mResItems, uid)) {
        return SwapTopLevelWithNeighbour(mSoloItems, FindItemID(static_cast<DialogItem*>(item)), up);
    }
    if (DialogBase* text = FindByUIDIn(mResTexts, uid)) {
        return SwapTopLevelWithNeighbour(mTexts, FindTextID(static_cast<DialogText*>(text)), up);
    }
    return false;
}

bool DialogResource::MoveDialog(const DialogDialog* dialog, bool up) {
    return SwapTopLevelWithNeighbour(mDialogs, GetDialogID(dialog), up);
}

bool DialogResource::MoveSoloItem(const DialogItem* item, bool up) {
    return SwapTopLevelWithNeighbour(mSoloItems, FindItemID(item), up);
}

bool DialogResource::MoveText(const DialogText* text, bool up) {
    return SwapTopLevelWithNeighbour(mTexts, FindTextID(text), up);
}

// --- Lookups -----------------------------------------------------------------------------------

DialogDialog* DialogResource::FindDialog(const String& name) const {
    for (int32_t key : mDialogs) {
        DialogDialog* dialog = GetDialog(key);
        if (dialog != nullptr && dialog->mName.IsEqualNoCase(name)) {
            return dialog;
        }
    }
    return nullptr;
}

DialogItem* DialogResource::FindSoloItem(const String& name, bool visibleOnly) const {
    for (int32_t key : mSoloItems) {
        DialogItem* item = GetItem(key);
        // Visibility is part of the match, so with visibleOnly an invisible item does not end the
        // search and a later visible one of the same name can be returned.
        if (item != nullptr && item->mName.IsEqualNoCase(name) && (!visibleOnly || item->IsVisible())) {
            return item;
        }
    }
    return nullptr;
}

DialogText* DialogResource::FindText(const String& name) const {
    for (int32_t key : mTexts) {
        DialogText* text = GetText(key);
        if (text != nullptr && text->mName.IsEqualNoCase(name)) {
            return text;
        }
    }
    return nullptr;
}

// The signed uid is converted to the unsigned form in which elements keep theirs, so -1 looks for
// 4294967295.
DialogItem* DialogResource::FindItemByUID(int32_t uid) const {
    return static_cast<DialogItem*>(FindByUIDIn(mResItems, static_cast<uint32_t>(uid)));
}

DialogText* DialogResource::FindTextByUID(int32_t uid) const {
    return static_cast<DialogText*>(FindByUIDIn(mResTexts, static_cast<uint32_t>(uid)));
}

// Walks every stored dialog, listed or not, and returns the first with that task id; null when
// none has it.
DialogDialog* DialogResource::FindDialogByTaskID(int32_t taskID) const {
    for (const auto& entry : mResDialogs) {
        if (entry.second.Get() != nullptr && entry.second->mTaskID == static_cast<uint32_t>(taskID)) {
            return entry.second.Get();
        }
    }
    return nullptr;
}

// Covers solo items and those inside branches alike, since both are in mResItems.
DialogItem* DialogResource::FindItemByTaskID(int32_t taskID) const {
    for (const auto& entry : mResItems) {
        if (entry.second.Get() != nullptr && entry.second->mTaskID == static_cast<uint32_t>(taskID)) {
            return entry.second.Get();
        }
    }
    return nullptr;
}

// --- Authoring defaults ------------------------------------------------------------------------

bool WriteDefaultToolDialogProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    set.SetKeyValue(Symbol("Default Item Playback Mode"), DialogItem::EnumPlaybackMode(), true);
    set.SetKeyValue(Symbol("Default Branch Background Chore Persist Across Jumps"), true, true);
    // These two keys are the ones DuplicateSoloItem and DuplicateText read, so their text has to
    // match there exactly. The value true equals the fallback those methods use, so duplicating
    // works the same with or without the file.
    set.SetKeyValue(Symbol("Dialog - Postfix Solo Items"), true, true);
    set.SetKeyValue(Symbol("Dialog - Postfix Text Items"), true, true);
    set.SetKeyValue(Symbol("Suppress post-localization edit warning"), false, true);
    return PropertySetCache::SaveToResourceLocation(location, String("tool_dialog.prop"), set);
}

void CreateDefaultElementPropertySets() {
    DialogDialog::CreateDefaultProps();
    DialogBranch::CreateDefaultProps();
    DialogItem::CreateDefaultProperties();
    DialogExchange::CreateDefaultProperties();
    DialogLine::CreateDefaultProperties();
}

// Works on a copy and returns it, leaving source alone. Replacing "-" by "+" in "a-b-c" gives
// "a+b-c". An empty find, or one that does not occur, returns the source unchanged.
String StringReplaceFirst(const String& source, const String& find, const String& replacement) {
    String result(source);
    if (find.empty()) {
        return result;
    }
    const uint64_t at = result.Find(find.c_str());
    if (at != String::npos) {
        result.Replace(at, find.length(), replacement.c_str(), replacement.length());
    }
    return result;
}

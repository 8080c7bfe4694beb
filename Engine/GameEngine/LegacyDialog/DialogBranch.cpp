/*
 * Keeps a branch's three item lists (main, enter and exit) in step with the resource that owns the
 * items. The lists hold the items' keys in the resource's map, and nearly all access goes through
 * ItemAt, which turns a key into an item or null. Adding creates the item in the resource before
 * its key is listed; removing drops the key before the item. Walks over texts, validity and
 * collected objects skip keys that give no item. On reading, single enter and exit ids from older
 * data are moved into the lists.
 */
#include "GameEngine/LegacyDialog/DialogBranch.h"

#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Meta/Stream/MetaStream.h"

#include <utility>
#include <vector>

namespace {

// The start of a new item's name, to which AddNewItemTo has an ending added that makes it unique
// in its list.
const char* PrefixOf(DialogBranch::ItemList list) {
    switch (list) {
    case DialogBranch::eList_Enter:
        return "Enter ";
    case DialogBranch::eList_Exit:
        return "Exit ";
    default:
        return "item ";
    }
}

bool BranchListHolds(const DArray<int32_t>& list, int32_t id) {
    for (int32_t key : list) {
        if (key == id) {
            return true;
        }
    }
    return false;
}

// Later keys move down one place, so the order is kept: removing index 1 from 4, 7, 9 gives 4, 9,
// 9 and then 4, 9. The index must be valid, which RemoveItemAt checks.
void RemoveKeyAt(DArray<int32_t>& list, int32_t index) {
    const int32_t size = list.GetSize();
    for (int32_t at = index; at + 1 < size; ++at) {
        list[at] = list[at + 1];
    }
    list.Truncate(size - 1);
}

// Folds an older single item id into its list.
void FoldOlderID(int32_t& id, DArray<int32_t>& list, MetaStream& stream) {
    // Zero means no older id. Otherwise id 12 with list 5 gives list 5, 12 and the id becomes 0,
    // so the fold is not repeated. The stream is marked as converted because the data no longer
    // matches what was read.
    if (id == 0) {
        return;
    }
    if (!BranchListHolds(list, id)) {
        list.Push(id);
    }
    id = 0;
    stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
}

} // namespace

DialogBranch::DialogBranch(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eElem_Branch;
    // Only the starting value for a new branch; CopyFrom replaces it with the source's setting.
    mPersistBGChore = GetPreferenceBool("Default Branch Background Chore Persist Across Jumps", true);
}

// A value other than enter or exit selects the main list.
DArray<int32_t>& DialogBranch::GetList(ItemList list) {
    return list == eList_Enter ? mEnterItems : list == eList_Exit ? mExitItems : mItems;
}

const DArray<int32_t>& DialogBranch::GetList(ItemList list) const {
    return list == eList_Enter ? mEnterItems : list == eList_Exit ? mExitItems : mItems;
}

// Null stands for a bad index, a branch without a resource, or a key the resource does not hold,
// so callers must check the result.
DialogItem* DialogBranch::ItemAt(const DArray<int32_t>& list, int32_t index) const {
    if (index < 0 || index >= list.GetSize() || mpResource == nullptr) {
        return nullptr;
    }
    return mpResource->GetItem(list[index]);
}

void DialogBranch::RemoveAllChildren() {
    for (ItemList list : {eList_Items, eList_Enter, eList_Exit}) {
        // Taking the last key each time avoids shifting the others. RemoveItemAt shortens the list
        // even without a resource, so the loop ends.
        while (!GetList(list).IsEmpty()) {
            RemoveItemAt(list, GetList(list).GetSize() - 1);
        }
    }
}

// A branch has no text references of its own, so without recurse there is nothing to add.
void DialogBranch::CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) {
    if (!recurse) {
        return;
    }
    for (ItemList list : {eList_Enter, eList_Exit, eList_Items}) {
        for (int32_t index = 0; index < GetList(list).GetSize(); ++index) {
            if (DialogItem* item = ItemAt(GetList(list), index)) {
                item->CollectLanguageIDs(ids, skipDisplayTexts, recurse);
            }
        }
    }
}

// Counts once per listed key, so an item that stands in two lists is counted twice.
void DialogBranch::CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) {
    if (!recurse) {
        return;
    }
    for (ItemList list : {eList_Enter, eList_Exit, eList_Items}) {
        for (int32_t index = 0; index < GetList(list).GetSize(); ++index) {
            if (DialogItem* item = ItemAt(GetList(list), index)) {
                item->CountLanguageIDs(counts, skipDisplayTexts, recurse);
            }
        }
    }
}

bool DialogBranch::IsValid() {
    bool valid = DialogBase::IsValid();
    for (ItemList list : {eList_Enter, eList_Exit, eList_Items}) {
        for (int32_t index = 0; index < GetList(list).GetSize(); ++index) {
            if (DialogItem* item = ItemAt(GetList(list), index)) {
                // The item is asked first, so each one's IsValid runs even after a failure has
                // been found. A key without an item does not make the branch invalid.
                valid = item->IsValid() && valid;
            }
        }
    }
    return valid;
}

// True means that the child belongs to this branch. It is also returned when the item is already
// at the end of its list and stays where it is.
bool DialogBranch::MoveChild(int32_t childID, bool up) {
    if (!ContainsItemID(childID) || mpResource == nullptr) {
        return false;
    }
    MoveItem(mpResource->GetItem(childID), up);
    return true;
}

int32_t DialogBranch::GetID() {
    return mpResource != nullptr ? mpResource->FindBranchID(this) : 0;
}

// Links from this branch alone, leaving the resource's other elements out.
void DialogBranch::LinkChildren() {
    LinkDownFrom({.mBranches = {this}});
}

MetaClassDescription* DialogBranch::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogBranch>();
}

DialogItem* DialogBranch::FindItem(ItemList list, const String& name) const {
    const DArray<int32_t>& keys = GetList(list);
    for (int32_t index = 0; index < keys.GetSize(); ++index) {
        DialogItem* item = ItemAt(keys, index);
        if (item != nullptr && item->mName.IsEqualNoCase(name)) {
            return item;
        }
    }
    return nullptr;
}

int32_t DialogBranch::IndexOfItem(ItemList list, const DialogItem* item) const {
    // Needed because ItemAt gives null for a key without an item, which a null argument would
    // otherwise match.
    if (item == nullptr) {
        return -1;
    }
    const DArray<int32_t>& keys = GetList(list);
    for (int32_t index = 0; index < keys.GetSize(); ++index) {
        if (ItemAt(keys, index) == item) {
            return index;
        }
    }
    return -1;
}

DialogItem* DialogBranch::AddNewItemTo(ItemList list) {
    if (mpResource == nullptr) {
        return nullptr;
    }
    // Collected before the new item exists, so its name is compared only with the others in this
    // list. The other two lists are not considered.
    std::vector<const DialogItem*> present;
    for (int32_t index = 0; index < GetList(list).GetSize(); ++index) {
        present.push_back(ItemAt(GetList(list), index));
    }
    DialogItem* item = nullptr;
    const int32_t id = mpResource->CreateItem(&item);
    if (item == nullptr) {
        return nullptr;
    }
    item->mName = MakeUniqueElementName(present, String(PrefixOf(list)),
                                        [](const DialogItem& element) { return element.mName; });
    // The parent is recorded by unique id, which is what GetParent searches for, while the list
    // takes the item's map key.
    item->mParentUID = static_cast<int32_t>(mUID);
    GetList(list).Push(id);
    return item;
}

void DialogBranch::RemoveItemAt(ItemList list, int32_t index) {
    DArray<int32_t>& keys = GetList(list);
    if (index < 0 || index >= keys.GetSize()) {
        return;
    }
    // The key is copied first because removing it overwrites its place. The item goes last, when
    // this list no longer names it at that place.
    const int32_t id = keys[index];
    RemoveKeyAt(keys, index);
    if (mpResource != nullptr) {
        mpResource->RemoveResItem(id);
    }
}

// After true, treat the pointer as dead: the item has been removed from the resource, whose maps
// own it.
bool DialogBranch::RemoveItem(ItemList list, const DialogItem* item) {
    const int32_t index = IndexOfItem(list, item);
    if (index < 0) {
        return false;
    }
    RemoveItemAt(list, index);
    return true;
}

bool DialogBranch::RemoveLastItem(ItemList list) {
    if (GetList(list).IsEmpty()) {
        return false;
    }
    RemoveItemAt(list, GetList(list).GetSize() - 1);
    return true;
}

bool DialogBranch::ContainsItemID(int32_t id) const {
    return BranchListHolds(mItems, id) || BranchListHolds(mEnterItems, id) || BranchListHolds(mExitItems, id);
}

// The main list is also the answer for an item in none of the lists and for null, so this is no
// test of membership; use IndexOfItem or ContainsItemID for that.
int32_t DialogBranch::GetItemListKind(const DialogItem* item) const {
    if (IndexOfItem(eList_Enter, item) >= 0) {
        return eList_Enter;
    }
    return IndexOfItem(eList_Exit, item) >= 0 ? eList_Exit : eList_Items;
}

// Stops at the first list that holds the item, looking in the main list, then enter, then exit.
bool DialogBranch::RemoveItemFromAnyList(const DialogItem* item) {
    return RemoveItem(eList_Items, item) || RemoveItem(eList_Enter, item) || RemoveItem(eList_Exit, item);
}

bool DialogBranch::MoveItem(const DialogItem* item, bool up) {
    const int32_t offset = up ? -1 : 1;
    for (ItemList list : {eList_Items, eList_Enter, eList_Exit}) {
        const int32_t index = IndexOfItem(list, item);
        const int32_t neighbour = index + offset;
        DArray<int32_t>& keys = GetList(list);
        // With keys 3, 8, 5, moving the last item up swaps places 2 and 1 and gives 3, 5, 8. The
        // test of index matters: for an item not in the list it is -1, and moving down would make
        // the neighbour 0, a valid place.
        if (index >= 0 && neighbour >= 0 && neighbour < keys.GetSize()) {
            std::swap(keys[index], keys[neighbour]);
            return true;
        }
    }
    return false;
}

DialogItem* DialogBranch::DuplicateItem(const DialogItem* source, int32_t list) {
    // The list arrives as a plain number, so its range is checked before it is cast to the enum.
    if (source == nullptr || list < eList_Enter || list > eList_Items) {
        return nullptr;
    }
    auto taken = [this](const String& name) {
        for (ItemList kind : {eList_Items, eList_Enter, eList_Exit}) {
            if (FindItem(kind, name) != nullptr) {
                return true;
            }
        }
        return false;
    };
    String name = source->mName;
    // Each round starts again from the source's name, so a taken "Ask" becomes "Ask1" and then
    // "Ask2", not "Ask12". Unlike AddNewItemTo, this looks for the name in all three lists.
    for (int32_t number = 1; taken(name); ++number) {
        name = source->mName;
        name += String(number);
    }
    DialogItem* item = AddNewItemTo(static_cast<ItemList>(list));
    if (item != nullptr) {
        item->CopyFrom(*source);
        // Set last, so the chosen name stands whatever name the two calls above gave the item.
        item->mName = name;
    }
    return item;
}

void DialogBranch::CopyFrom(const DialogBranch& source) {
    // Copying a branch onto itself would empty its own lists in the next step, before they are
    // read.
    if (&source == this) {
        return;
    }
    // The old items go first, while the branch still has the resource it started with; the base
    // copy may then adopt the source's resource if there was none.
    RemoveAllChildren();
    DialogBase::CopyFrom(source);
    mName = source.mName;
    mEnterScript = source.mEnterScript;
    mExitScript = source.mExitScript;
    mPersistBGChore = source.mPersistBGChore;
    if (mpResource == nullptr) {
        return;
    }
    for (ItemList list : {eList_Enter, eList_Exit, eList_Items}) {
        const DArray<int32_t>& keys = source.GetList(list);
        for (int32_t index = 0; index < keys.GetSize(); ++index) {
            // The source's keys mean something only in the source's resource, so they are resolved
            // there. The copy gets its own key in this branch's resource, and the two branches
            // share no item.
            DialogItem* sourceItem = source.ItemAt(keys, index);
            if (sourceItem == nullptr) {
                continue;
            }
            const int32_t id = mpResource->AddItemCopy(*sourceItem, nullptr);
            GetList(list).Push(id);
        }
    }
}

int32_t DialogBranch::MetaSerialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    auto* branch = static_cast<DialogBranch*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (branch == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // Only a successful read goes on to the older ids; writing is finished once the members are
    // stored.
    if (result != MetaOpResult_Succeed || stream->GetMode() != MetaStream::eMetaStream_Read) {
        return result;
    }
    FoldOlderID(branch->mEnterItemID, branch->mEnterItems, *stream);
    FoldOlderID(branch->mExitItemID, branch->mExitItems, *stream);
    return MetaOpResult_Succeed;
}

int32_t DialogBranch::MetaCollectTyped(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    auto* branch = static_cast<DialogBranch*>(object);
    if (branch == nullptr) {
        return MetaOpResult_Succeed;
    }
    // The branch itself is offered to the collector first; its items follow only when the
    // collector's flags ask for children.
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    auto* collector = static_cast<ObjectCollector*>(userData);
    if (collector != nullptr && (collector->GetFlags() & DialogBase::kCollectChildren) != 0) {
        for (ItemList list : {eList_Items, eList_Enter, eList_Exit}) {
            for (int32_t index = 0; index < branch->GetList(list).GetSize(); ++index) {
                if (DialogItem* item = branch->ItemAt(branch->GetList(list), index)) {
                    ObjectCollector::Visit(item, GetMetaClassDescription<DialogItem>(), userData);
                }
            }
        }
    }
    return MetaOpResult_Succeed;
}

namespace {
// A branch is never made through its description.
constexpr MetaObjectFunctions BranchObjectFunctions() {
    // Starts from the usual table and clears the three functions that create objects; the others
    // stay in place.
    MetaObjectFunctions table = MetaObjectFunctionsFor<DialogBranch>::kTable;
    table.mpNew = nullptr;
    table.mpConstruct = nullptr;
    table.mpCopyConstruct = nullptr;
    return table;
}
// Kept at namespace scope because DescribeMeta hands out its address.
constexpr MetaObjectFunctions kBranchObjectFunctions = BranchObjectFunctions();
} // namespace

void DialogBranch::DescribeMeta(MetaClassBuilder<DialogBranch>& meta) {
    // The two single item ids stay registered beside the lists so that older data still loads into
    // them; MetaSerialize then moves them over.
    meta.ObjectFunctions(&kBranchObjectFunctions)
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_Serialize, &DialogBranch::MetaSerialize>()
        .Operation<MetaOperation_CollectTyped, &DialogBranch::MetaCollectTyped>()
        .Base<DialogBase>()
        .Member<&DialogBranch::mName>("mName")
        .Member<&DialogBranch::mItems>("mItems")
        .Member<&DialogBranch::mEnterItemID>("mEnterItemID")
        .Member<&DialogBranch::mExitItemID>("mExitItemID")
        .Member<&DialogBranch::mEnterItems>("mEnterItems")
        .Member<&DialogBranch::mExitItems>("mExitItems")
        .Member<&DialogBranch::mEnterScript>("mEnterScript")
        .Member<&DialogBranch::mExitScript>("mExitScript")
        .Member<&DialogBranch::mPersistBGChore>("mPersistBGChore");
}

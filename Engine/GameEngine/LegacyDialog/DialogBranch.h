// DialogBranch: a named element of a dialog with three ordered lists of items (the enter items,
// the items proper, which are offered as choices, and the exit items), the scripts of entering
// and leaving it and whether its background chore outlives a jump to another branch.
//
// The lists hold keys of the resource's item map and are outside data after a read: walks skip
// a key that names no item and the by-index lookups answer null outside the list.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DArray.h"
#include "GameEngine/LegacyDialog/DialogBase.h"

#include <cstdint>
#include <string>
#include <unordered_set>

class DialogItem;

class DialogBranch : public DialogBase {
public:
    // The lists, as DuplicateItem and GetItemListKind number them.
    enum ItemList : int32_t {
        eList_Enter = 0,
        eList_Exit = 1,
        eList_Items = 2,
    };

    DialogBranch() = default;
    // Kind 3; mPersistBGChore from the preferences (true without them).
    explicit DialogBranch(DialogResource* resource, const String& name = String());
    DialogBranch(const DialogBranch& source) : DialogBase(source.mpResource) { CopyFrom(source); }
    DialogBranch& operator=(const DialogBranch& source) {
        CopyFrom(source);
        return *this;
    }
    ~DialogBranch() override = default;

    Handle<PropertySet> GetDefaultPropsHandle() override {
        return FindDefaultProps(DialogDefaultProps::kBranch);
    }
    void RemoveAllChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) override;
    void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) override;
    String GetDisplayName(bool) override { return mName; }
    bool IsValid() override;
    bool MoveChild(int32_t childID, bool up) override;
    int32_t GetID() override;
    void LinkChildren() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // The list of that kind (eList_Items for any other value).
    DArray<int32_t>& GetList(ItemList list);
    const DArray<int32_t>& GetList(ItemList list) const;
    DialogItem* GetItemAt(int32_t index) const { return ItemAt(mItems, index); }
    DialogItem* GetEnterItemAt(int32_t index) const { return ItemAt(mEnterItems, index); }
    DialogItem* GetExitItemAt(int32_t index) const { return ItemAt(mExitItems, index); }
    DialogItem* FindItem(ItemList list, const String& name) const;
    int32_t IndexOfItem(ItemList list, const DialogItem* item) const;
    DialogItem* AddNewItem() { return AddNewItemTo(eList_Items); }
    DialogItem* AddNewEnterItem() { return AddNewItemTo(eList_Enter); }
    DialogItem* AddNewExitItem() { return AddNewItemTo(eList_Exit); }
    void RemoveItemAt(ItemList list, int32_t index);
    bool RemoveItem(ItemList list, const DialogItem* item);
    bool RemoveLastItem(ItemList list);
    bool ContainsItemID(int32_t id) const;
    int32_t GetItemListKind(const DialogItem* item) const;
    bool RemoveItemFromAnyList(const DialogItem* item);
    bool MoveItem(const DialogItem* item, bool up);
    // A new item of list (0 enter, 1 exit, 2 items) filled from source, named after it; null
    // (nothing added) for any other list.
    DialogItem* DuplicateItem(const DialogItem* source, int32_t list);
    // A deep copy inside this branch's resource: new items (and their exchanges and lines)
    // under fresh keys. The older single ids are not copied.
    void CopyFrom(const DialogBranch& source);

    static constexpr int32_t GetElemType() { return eElem_Branch; }
    static Handle<PropertySet> GetDefaultProps() { return FindDefaultProps(DialogDefaultProps::kBranch); }
    static void CreateDefaultProps() { RegisterDefaultProps(DialogDefaultProps::kBranch); }
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DialogBranch>& meta);

    String mName;
    DArray<int32_t> mItems;
    DArray<int32_t> mEnterItems;
    DArray<int32_t> mExitItems;
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    String mEnterScript;
    String mExitScript;
    bool mPersistBGChore = true;

private:
    DialogItem* ItemAt(const DArray<int32_t>& list, int32_t index) const;
    DialogItem* AddNewItemTo(ItemList list);
};
ENGINE_TYPE_NAME(DialogBranch);
template <>
struct PtrTraits<DialogBranch> : PtrHookNone<DialogBranch> {};

// Shared by the dialog, branch and resource: the first free "<prefix><n>" (n from 1, no leading
// zeros) among names, compared ignoring ASCII case. The names are gathered once, so a call costs
// one pass over the elements and one probe per number tried.
template <typename NameOf, typename Elements>
String MakeUniqueElementName(const Elements& elements, const String& prefix, NameOf nameOf) {
    std::unordered_set<std::string> taken;
    for (const auto* element : elements) {
        if (element != nullptr) {
            String name = nameOf(*element);
            name.ToLower();
            taken.emplace(name.c_str(), name.length());
        }
    }
    String lowerPrefix(prefix);
    lowerPrefix.ToLower();
    for (int32_t number = 1;; ++number) {
        String candidate(lowerPrefix);
        candidate += String(number);
        if (taken.count(std::string(candidate.c_str(), candidate.length())) == 0) {
            String result(prefix);
            result += String(number);
            return result;
        }
    }
}

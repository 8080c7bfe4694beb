// DialogResource ("dlg"): one resource of the older dialog format: its dialogs, branches, items,
// exchanges, lines and texts, each kind in a map from an int key to the element, the three
// top-level lists (dialogs, solo items, texts) and one key counter per kind. Elements never
// point at each other: a parent lists its children by key, and every walk goes through the
// resource.
//
// Invariants: the resource owns every element of its maps and deletes it when the element is
// removed or the resource goes; every element's back pointer is this resource. Key counters move
// past keys in use, follow 2147483647 with 1 and stay on the key they hand out. After a read,
// every element is reachable from a top-level list (unreachable ones are dropped) and every
// listed child knows its parent's unique id. Lists are outside data: a listed key may name no
// element, and every walk skips it.
//
// Stored form: the reflected members (counters, the three lists, the authoring ids), six int32
// counts, then per kind (dialogs, branches, items, exchanges, lines, texts) its keys in
// ascending order followed by its elements, each through its own class. Counts are outside
// data: a negative count, or one that the bytes left cannot hold, fails the read before anything
// grows; a failed element read or write fails the whole operation. Elements stored in the
// current layout are read field by field (DialogElementReader); an element in any other form is
// read on its own through its class's description, which decides.
//
// Threads: main thread (or the loader while it reads the resource, before it is published).
#pragma once

#include "Containers/Templates/DArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/LegacyDialog/DialogBase.h"
#include "GameEngine/LegacyDialog/DialogBranch.h"
#include "GameEngine/LegacyDialog/DialogDialog.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <map>
#include <vector>

class ObjectCollector;
class ResourceConcreteLocation;

// Elements to link the children of, kind by kind; each kind's are walked after those the kind
// above lists (DialogResource::LinkDown). Every list has its initializer, so that a designated
// initializer may name only the kinds it fills.
struct DialogLinkRoots {
    std::vector<DialogDialog*> mDialogs{};
    std::vector<DialogBranch*> mBranches{};
    std::vector<DialogItem*> mItems{};
    std::vector<DialogExchange*> mExchanges{};
};

class DialogResource {
public:
    template <typename T>
    using ElementMap = Map<int32_t, Ptr<T>>;
    // The per-resource id lists of CollectDialogLanguageIDsPerResource, by file name.
    using LanguageIDsByResource = std::map<String, DArray<int32_t>, String::Less>;

    // The smallest stored element: its kind and unique id.
    static constexpr uint64_t kMinElementBytes = 8;

    DialogResource() = default;
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;
    ~DialogResource();

    // --- Lookups by key, unique id and name ---
    DialogDialog* GetDialog(int32_t id) const { return Lookup(mResDialogs, id); }
    DialogBranch* GetBranch(int32_t id) const { return Lookup(mResBranches, id); }
    DialogItem* GetItem(int32_t id) const { return Lookup(mResItems, id); }
    DialogExchange* GetExchange(int32_t id) const { return Lookup(mResExchanges, id); }
    DialogLine* GetLine(int32_t id) const { return Lookup(mResLines, id); }
    DialogText* GetText(int32_t id) const { return Lookup(mResTexts, id); }
    DialogExchange* FindExchange(int32_t id) const { return GetExchange(id); }
    DialogLine* FindLine(int32_t id) const { return GetLine(id); }
    // The first element, kinds in the order dialogs ... texts and keys ascending, whose mUID is
    // uid; null when none.
    DialogBase* FindElementByUID(uint32_t uid) const;
    // The key under which the object is stored; 0 when it is not.
    int32_t GetDialogID(const DialogDialog* dialog) const { return KeyOf(mResDialogs, dialog); }
    int32_t FindBranchID(const DialogBranch* branch) const { return KeyOf(mResBranches, branch); }
    int32_t FindItemID(const DialogItem* item) const { return KeyOf(mResItems, item); }
    int32_t FindExchangeID(const DialogExchange* exchange) const { return KeyOf(mResExchanges, exchange); }
    int32_t FindLineID(const DialogLine* line) const { return KeyOf(mResLines, line); }
    int32_t FindTextID(const DialogText* text) const { return KeyOf(mResTexts, text); }
    // Names compare ignoring ASCII case; the lists' order decides.
    DialogDialog* FindDialog(const String& name) const;
    DialogItem* FindSoloItem(const String& name, bool visibleOnly) const;
    DialogText* FindText(const String& name) const;
    // Null for an index outside the list.
    DialogDialog* GetDialogAt(int32_t index) const { return ListAt(mResDialogs, mDialogs, index); }
    DialogItem* GetSoloItemAt(int32_t index) const { return ListAt(mResItems, mSoloItems, index); }
    DialogText* GetTextAt(int32_t index) const { return ListAt(mResTexts, mTexts, index); }
    DialogItem* FindItemByUID(int32_t uid) const;
    DialogText* FindTextByUID(int32_t uid) const;
    DialogDialog* FindDialogByTaskID(int32_t taskID) const;
    DialogItem* FindItemByTaskID(int32_t taskID) const;
    bool SanityCheck() const { return true; }

    // --- Keys ---
    int32_t NextDialogID() { return NextFreeID(mResDialogs, miNextDialogID); }
    int32_t NextBranchID() { return NextFreeID(mResBranches, miNextBranchID); }
    int32_t NextItemID() { return NextFreeID(mResItems, miNextItemID); }
    int32_t NextExchangeID() { return NextFreeID(mResExchanges, miNextExchangeID); }
    int32_t NextLineID() { return NextFreeID(mResLines, miNextLineID); }
    int32_t NextTextID() { return NextFreeID(mResTexts, miNextTextID); }
    int32_t NextChoreID();

    // --- Making elements (out receives the element when given) ---
    int32_t CreateBranch(DialogBranch** out);
    int32_t CreateItem(DialogItem** out);
    int32_t CreateExchange(DialogExchange** out);
    int32_t CreateLine(DialogLine** out);
    // Copies under fresh keys, listed nowhere: the caller lists the key.
    int32_t AddDialogCopy(const DialogDialog& source, DialogDialog** out);
    int32_t AddBranchCopy(const DialogBranch& source, DialogBranch** out);
    int32_t AddItemCopy(const DialogItem& source, DialogItem** out);
    int32_t AddExchangeCopy(const DialogExchange& source, DialogExchange** out);
    int32_t AddLineCopy(const DialogLine& source, DialogLine** out);
    int32_t AddTextCopy(const DialogText& source, DialogText** out);
    // Stores an element the resource takes over under id; an element stored there before is
    // deleted.
    void SetDialog(int32_t id, DialogDialog* dialog) { Store(mResDialogs, id, dialog); }
    void SetBranch(int32_t id, DialogBranch* branch) { Store(mResBranches, id, branch); }
    void SetItem(int32_t id, DialogItem* item) { Store(mResItems, id, item); }
    void SetExchange(int32_t id, DialogExchange* exchange) { Store(mResExchanges, id, exchange); }
    void SetLine(int32_t id, DialogLine* line) { Store(mResLines, id, line); }
    void SetText(int32_t id, DialogText* text) { Store(mResTexts, id, text); }
    // Top-level elements with generated names ("dialog 1", "item 1", "text 1" ...), listed.
    DialogDialog* CreateDialog();
    DialogItem* CreateSoloItem();
    DialogText* CreateText();
    DialogDialog* DuplicateDialog(const DialogDialog& source);
    DialogItem* DuplicateSoloItem(const DialogItem& source);
    DialogText* DuplicateText(const DialogText& source);

    // --- Removing ---
    // Each removes the element under id with its children and takes id out of the kind's
    // top-level list; nothing for a key the map does not hold.
    void RemoveResDialog(int32_t id);
    void RemoveResBranch(int32_t id);
    void RemoveResItem(int32_t id);
    void RemoveResExchange(int32_t id);
    void RemoveResLine(int32_t id);
    void RemoveResText(int32_t id);
    void RemoveDialogByName(const String& name);
    void RemoveDialogByUID(int32_t uid);
    void RemoveSoloItemByName(const String& name);
    void RemoveItemByUID(int32_t uid);
    void RemoveTextByName(const String& name);
    // Drops, kind by kind, the elements that no list reaches.
    void RemoveUnreferencedElements();
    // Drops the elements of one kind (0 dialogs, 1 branches ... 5 texts) under keys, ascending,
    // with what they list, as RemoveUnreferencedElements drops those no list reaches: the keys
    // are in no top-level list. Keys the kind's map does not hold are passed over.
    void RemoveUnlistedElements(int32_t kind, const std::vector<int32_t>& keys);

    // --- Parents ---
    using LinkRoots = DialogLinkRoots;
    // Gives every element the roots' lists reach, down to the lines, the unique id of the element
    // listing it, as calling each root's LinkChildren in turn would: where several list one, the
    // one met last is its parent. Each element is walked once however often it is listed. whole
    // indexes every kind first (for a walk over the whole resource); else keys are looked up in
    // the maps, and the walk costs what it reaches.
    void LinkDown(LinkRoots roots, bool whole);

    // --- Moving top-level elements one place ---
    bool MoveTopLevel(uint32_t uid, bool up);
    bool MoveDialog(const DialogDialog* dialog, bool up);
    bool MoveSoloItem(const DialogItem* item, bool up);
    bool MoveText(const DialogText* text, bool up);

    // --- Language references ---
    void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts);
    void CountLanguageIDs(DialogLanguageCounts& counts);
    int32_t CountLanguageRefs(int32_t id);
    int32_t CountDialogLanguageRefs(int32_t id) { return CountIn(mResDialogs, id); }
    int32_t CountBranchLanguageRefs(int32_t id) { return CountIn(mResBranches, id); }
    int32_t CountItemLanguageRefs(int32_t id) { return CountIn(mResItems, id); }
    int32_t CountExchangeLanguageRefs(int32_t id) { return CountIn(mResExchanges, id); }
    int32_t CountLineLanguageRefs(int32_t id) { return CountIn(mResLines, id); }
    int32_t CountTextLanguageRefs(int32_t id) { return CountIn(mResTexts, id); }
    void ReplaceLanguageID(int32_t oldID, int32_t newID);
    void DetachLanguageReferences();
    bool MarkLanguageResourcesShared();
    void CollectObjectsOfType(ObjectCollector& collector);
    // The export rows of every line (dialogs' branches' enter, choice and exit items, then the
    // solo items), numbered 10, 20 ... by one running number shared by all resources.
    void ListLines(DCArray<String>& out, DialogLine::ExportOptions* options);
    void ListItemLines(const DialogItem& item, DCArray<String>& out, DialogLine::ExportOptions* options);

    // --- Access ---
    ElementMap<DialogDialog>& GetResDialogs() { return mResDialogs; }
    ElementMap<DialogBranch>& GetResBranches() { return mResBranches; }
    ElementMap<DialogItem>& GetResItems() { return mResItems; }
    ElementMap<DialogExchange>& GetResExchanges() { return mResExchanges; }
    ElementMap<DialogLine>& GetResLines() { return mResLines; }
    ElementMap<DialogText>& GetResTexts() { return mResTexts; }
    DArray<int32_t>& GetDialogs() { return mDialogs; }
    DArray<int32_t>& GetSoloItems() { return mSoloItems; }
    DArray<int32_t>& GetTexts() { return mTexts; }
    // Deletes every element and empties the lists; the counters stay.
    void ClearElements();

    // --- Meta-operations ---
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // The same, with every element read through its class's description (the field-by-field
    // reader's results are checked against it).
    static int32_t MetaSerializeThroughDescriptions(void* object, MetaClassDescription* description,
                                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    // Id 25: the default open; a resource it loaded then receives its name (id 22).
    static int32_t MetaOpenResource(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DialogResource>& meta);

    ElementMap<DialogDialog> mResDialogs;
    ElementMap<DialogBranch> mResBranches;
    ElementMap<DialogItem> mResItems;
    ElementMap<DialogExchange> mResExchanges;
    ElementMap<DialogLine> mResLines;
    ElementMap<DialogText> mResTexts;
    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    // Not reflected: set by the handle cache when the resource is named.
    String mResourceName;
    uint32_t mTaskID = 0;
    int32_t mProjectID = -1;
    String mResourcePath;
    DArray<int32_t> mDialogs;
    DArray<int32_t> mSoloItems;
    DArray<int32_t> mTexts;

private:
    template <typename T>
    static T* Lookup(const ElementMap<T>& map, int32_t id) {
        auto found = map.find(id);
        return found != map.end() ? found->second.Get() : nullptr;
    }
    template <typename T>
    static int32_t KeyOf(const ElementMap<T>& map, const T* object) {
        if (object == nullptr) {
            return 0;
        }
        for (const auto& [key, element] : map) {
            if (element.Get() == object) {
                return key;
            }
        }
        return 0;
    }
    template <typename T>
    static T* ListAt(const ElementMap<T>& map, const DArray<int32_t>& list, int32_t index) {
        return index >= 0 && index < list.GetSize() ? Lookup(map, list[index]) : nullptr;
    }
    template <typename T>
    static int32_t NextFreeID(const ElementMap<T>& map, int32_t& counter) {
        while (map.contains(counter)) {
            counter = counter == INT32_MAX ? 1 : counter + 1;
        }
        return counter;
    }
    template <typename T>
    static T* FindByUIDIn(const ElementMap<T>& map, uint32_t uid) {
        for (const auto& [key, element] : map) {
            if (element.Get() != nullptr && element->mUID == uid) {
                return element.Get();
            }
        }
        return nullptr;
    }
    template <typename T>
    static void Store(ElementMap<T>& map, int32_t id, T* element) {
        auto [entry, inserted] = map.insert(id, Ptr<T>(element));
        if (!inserted && entry->second.Get() != element) {
            T* earlier = entry->second.Get();
            entry->second = Ptr<T>(element);
            delete earlier;
        }
    }
    template <typename T>
    static int32_t CountIn(ElementMap<T>& map, int32_t id) {
        DialogLanguageCounts counts;
        for (auto& entry : map) {
            if (entry.second.Get() != nullptr) {
                entry.second->CountLanguageIDs(counts, false, false);
            }
        }
        auto found = counts.find(id);
        return found != counts.end() ? found->second : 0;
    }
    // Removes id's element from map and returns it (the caller deletes it); null when absent.
    template <typename T>
    static T* Take(ElementMap<T>& map, int32_t id) {
        auto found = map.find(id);
        if (found == map.end()) {
            return nullptr;
        }
        T* element = found->second.Get();
        map.erase(found);
        return element;
    }
};
ENGINE_TYPE_NAME(DialogResource);
template <>
struct PtrTraits<DialogResource> : PtrHookNone<DialogResource> {};

// --- Authoring helpers of the dialog resources ---
// Writes "tool_dialog.prop" with the dialog tool's five defaults into location.
bool WriteDefaultToolDialogProps(const Ptr<ResourceConcreteLocation>& location);
// Registers the element kinds' default property sets in the handle cache (held in memory).
void CreateDefaultElementPropertySets();
// Across every "dlg" resource the master location holds (names that do not load are skipped).
void CollectDialogLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts);
void CountDialogLanguageIDs(DialogLanguageCounts& counts);
void CollectDialogLanguageIDsPerResource(DialogResource::LanguageIDsByResource& lists, bool skipDisplayTexts);
// A copy of source whose first occurrence of find is replaced.
String StringReplaceFirst(const String& source, const String& find, const String& replacement);

// The resource's keys, lookups by unique id and its stored form.
#include "GameEngine/LegacyDialog/DialogResource.h"

#include "GameEngine/LegacyDialog/DialogElementReader.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kKindCount = 6;

bool SerializeCount(MetaStream& stream, int32_t& value) {
    return stream.SerializeInt(&value) == 4;
}

// Writes one kind: its keys in ascending order, then its elements through their own classes.
template <typename T>
int32_t WriteKind(MetaStream& stream, DialogResource::ElementMap<T>& map) {
    for (auto& entry : map) {
        int32_t key = entry.first;
        if (!SerializeCount(stream, key)) {
            return MetaOpResult_Error;
        }
    }
    for (auto& entry : map) {
        T* element = entry.second.Get();
        if (element == nullptr) {
            return MetaOpResult_Error;
        }
        const int32_t result =
            Meta::PerformOperation(element->GetMetaObjectPointer(), element->GetObjectMetaClassDescription(),
                                   nullptr, MetaOperation_Serialize, &stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

// The keys of one kind as read, and the keys the elements read so far list for it, each with
// the unique id of the element listing it.
struct KindKeys {
    std::vector<int32_t> mRead;
    std::vector<std::pair<int32_t, int32_t>> mListed;
    // Whether an element read has a rule (whose name is brought up to date after the read).
    bool mbAnyRule = false;
};

// Adds to the next kind's listed keys the children element lists (read in file order, so the
// listed keys of a kind are complete once the kind above it is read).
void ListKeys(std::vector<std::pair<int32_t, int32_t>>& listed, const DArray<int32_t>& keys,
              uint32_t parent) {
    for (int32_t key : keys) {
        listed.emplace_back(key, static_cast<int32_t>(parent));
    }
}
void ListChildren(const DialogDialog& dialog, KindKeys* kinds) {
    ListKeys(kinds[1].mListed, dialog.mBranches, dialog.mUID);
}
void ListChildren(const DialogBranch& branch, KindKeys* kinds) {
    ListKeys(kinds[2].mListed, branch.mItems, branch.mUID);
    ListKeys(kinds[2].mListed, branch.mEnterItems, branch.mUID);
    ListKeys(kinds[2].mListed, branch.mExitItems, branch.mUID);
}
void ListChildren(const DialogItem& item, KindKeys* kinds) {
    ListKeys(kinds[3].mListed, item.mExchanges, item.mUID);
}
void ListChildren(const DialogExchange& exchange, KindKeys* kinds) {
    for (const DialogExchange::ExchangeElem& elem : exchange.mElems) {
        if (elem.mType == DialogExchange::ExchangeElem::eLine) {
            kinds[4].mListed.emplace_back(elem.mID, static_cast<int32_t>(exchange.mUID));
        }
    }
}
void ListChildren(const DialogLine&, KindKeys*) {}
void ListChildren(const DialogText&, KindKeys*) {}

// The unique id of the one element listing a key (listed sorted by key), or 0; Listed tells
// whether any lists it (the key asked last). Keys asked in ascending order, as a file lists
// them, are mostly found at the next place; any other is searched for.
class ListingParents {
public:
    explicit ListingParents(const std::vector<std::pair<int32_t, int32_t>>& listed) : mListed(listed) {}
    bool Listed(int32_t key) {
        Of(key);
        return mAt < mListed.size() && mListed[mAt].first == key;
    }
    int32_t Of(int32_t key) {
        const size_t size = mListed.size();
        if (mAt < size && mListed[mAt].first < key) {
            if (mAt + 1 < size && mListed[mAt + 1].first >= key) {
                ++mAt;
            } else {
                mAt = Search(mAt, size, key);
            }
        } else if (mAt > 0 && mListed[mAt - 1].first >= key) {
            mAt = Search(0, mAt, key);
        }
        return mAt < size && mListed[mAt].first == key ? mListed[mAt].second : 0;
    }

private:
    size_t Search(size_t from, size_t to, int32_t key) const {
        const auto begin = mListed.begin();
        return static_cast<size_t>(std::lower_bound(begin + static_cast<ptrdiff_t>(from),
                                                    begin + static_cast<ptrdiff_t>(to),
                                                    std::pair<int32_t, int32_t>(key, INT32_MIN)) -
                                   begin);
    }

    const std::vector<std::pair<int32_t, int32_t>>& mListed;
    // The first place whose key is not below the key asked last.
    size_t mAt = 0;
};

// Whether every element read is listed once, by the resource or by an element of the kind
// above, so that the unreferenced-element pass would remove nothing and the links from the top
// would give each element the one element listing it as parent: each kind's keys were stored once
// and are, key for key, the listed keys. A repeated key (its earlier element deleted, with the
// lists it had read) leaves the answer to that pass.
bool EveryElementListedOnce(KindKeys* kinds, const size_t* stored) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        std::vector<int32_t>& read = kinds[kind].mRead;
        const std::vector<std::pair<int32_t, int32_t>>& listed = kinds[kind].mListed;
        if (stored[kind] != read.size() || listed.size() != read.size()) {
            return false;
        }
        if (!std::is_sorted(read.begin(), read.end())) {
            std::sort(read.begin(), read.end());
        }
        for (size_t index = 0; index < read.size(); ++index) {
            if (listed[index].first != read[index]) {
                return false;
            }
        }
    }
    return true;
}

// The keys read of a kind that no element read (nor a top-level list) lists, ascending; the
// kind's read keys sorted. When no key repeats, these are, kind by kind, the keys
// RemoveUnreferencedElements drops: an element whose only listings come from elements dropped
// before it went with them, since dropping an element drops every child it lists.
std::vector<int32_t> UnlistedKeys(KindKeys& kind) {
    std::vector<int32_t>& read = kind.mRead;
    if (!std::is_sorted(read.begin(), read.end())) {
        std::sort(read.begin(), read.end());
    }
    std::vector<int32_t> unlisted;
    const std::vector<std::pair<int32_t, int32_t>>& listed = kind.mListed;
    size_t at = 0;
    for (int32_t key : read) {
        while (at < listed.size() && listed[at].first < key) {
            ++at;
        }
        if (at == listed.size() || listed[at].first != key) {
            unlisted.push_back(key);
        }
    }
    return unlisted;
}

// Whether no key of any kind is listed by two elements of different unique ids (nor as a solo
// item and by a branch): the parent each element got while it was read is then the one the
// links from the top-level lists would give it. (The listed keys of every kind are sorted once
// the kinds are read.)
bool EveryKeyHasOneListingParent(const KindKeys* kinds) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        const std::vector<std::pair<int32_t, int32_t>>& listed = kinds[kind].mListed;
        for (size_t index = 1; index < listed.size(); ++index) {
            if (listed[index].first == listed[index - 1].first &&
                listed[index].second != listed[index - 1].second) {
                return false;
            }
        }
    }
    return true;
}

bool AnyKeyRepeated(const KindKeys* kinds, const size_t* stored) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        if (stored[kind] != kinds[kind].mRead.size()) {
            return true;
        }
    }
    return false;
}

// Where the elements come from: the stream, each element through its class's description...
class DescribedElements {
public:
    explicit DescribedElements(MetaStream& stream) : mStream(stream) {}
    bool CountFits(int64_t count, uint64_t minBytes) { return mStream.CountFits(count, minBytes); }
    bool ReadKey(int32_t& key) { return SerializeCount(mStream, key); }
    template <typename T>
    int32_t ReadElement(std::unique_ptr<T>& element) {
        const int32_t result =
            Meta::PerformOperation(element->GetMetaObjectPointer(), element->GetObjectMetaClassDescription(),
                                   nullptr, MetaOperation_Serialize, &mStream);
        if (result != MetaOpResult_Succeed || mStream.HasReadError()) {
            return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }

private:
    MetaStream& mStream;
};

// ... or the bytes of the stream, read field by field. An element in a form that reader leaves
// to the descriptions (or a damaged one, which the description then reports) is read again, on
// its own, through its class's description, and the reader goes on after it.
class DirectElements {
public:
    DirectElements(DialogElementReader& reader, MetaStream& stream) : mReader(reader), mStream(stream) {}
    bool CountFits(int64_t count, uint64_t minBytes) { return mReader.CountFits(count, minBytes); }
    bool ReadKey(int32_t& key) { return mReader.ReadInt(key); }
    template <typename T>
    int32_t ReadElement(std::unique_ptr<T>& element) {
        const uint64_t at = mReader.GetPosition();
        if (mReader.Read(*element)) {
            return MetaOpResult_Succeed;
        }
        if (!mReader.HandOver(at)) {
            return MetaOpResult_Error;
        }
        element = std::make_unique<T>();
        const int32_t result = DescribedElements(mStream).ReadElement(element);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        return mReader.Resume() ? MetaOpResult_Succeed : MetaOpResult_Error;
    }

private:
    DialogElementReader& mReader;
    MetaStream& mStream;
};

// Reads one kind of count elements: the keys, then each element into a default-constructed one.
// A repeated key keeps the element read last; the one it replaces is deleted at once. The keys
// read and the keys the elements list for the next kind go to kinds.
template <typename T, typename Source>
int32_t ReadKind(Source& source, DialogResource& resource, DialogResource::ElementMap<T>& map, int32_t count,
                 KindKeys* kinds, int32_t kind) {
    if (!source.CountFits(count, 4 + DialogResource::kMinElementBytes)) {
        return MetaOpResult_Error;
    }
    std::vector<int32_t>& keys = kinds[kind].mRead;
    keys.resize(static_cast<size_t>(count));
    for (int32_t& key : keys) {
        if (!source.ReadKey(key)) {
            return MetaOpResult_Error;
        }
    }
    if (!source.CountFits(count, DialogResource::kMinElementBytes)) {
        return MetaOpResult_Error;
    }
    // The kind above is read: its elements' lists are complete. Each element read gets as parent
    // the element listing it; when the file lists an element more than once or not at all, the
    // links are made again after the read.
    // (A file as the writer leaves it lists keys in ascending order: nothing to sort then.)
    std::vector<std::pair<int32_t, int32_t>>& listed = kinds[kind].mListed;
    if (!std::is_sorted(listed.begin(), listed.end())) {
        std::sort(listed.begin(), listed.end());
    }
    ListingParents parents(listed);
    std::vector<std::unique_ptr<T>> elements;
    elements.reserve(keys.size());
    // A line or a text that nothing read lists is one the removal of unreferenced elements
    // would drop (neither lists anything): it goes at once, so the map never holds it, and its
    // key leaves the keys read.
    constexpr bool kLeaf = std::is_same_v<T, DialogLine> || std::is_same_v<T, DialogText>;
    size_t kept = 0;
    for (int32_t index = 0; index < count; ++index) {
        auto element = std::make_unique<T>();
        const int32_t result = source.ReadElement(element);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        const int32_t key = keys[static_cast<size_t>(index)];
        if (kLeaf && !parents.Listed(key)) {
            continue;
        }
        element->SetResource(&resource);
        element->mParentUID = parents.Of(key);
        kinds[kind].mbAnyRule = kinds[kind].mbAnyRule || element->HasRule();
        ListChildren(*element, kinds);
        elements.push_back(std::move(element));
        keys[kept++] = key;
    }
    keys.resize(kept);
    for (size_t index = 0; index < keys.size(); ++index) {
        T* element = elements[index].release();
        auto [entry, inserted] = map.insert(keys[index], Ptr<T>(element));
        if (!inserted) {
            T* earlier = entry->second.Get();
            entry->second = Ptr<T>(element);
            delete earlier;
        }
    }
    return MetaOpResult_Succeed;
}

// Keeps of each element met more than once its last meeting only, the order of the meetings
// kept otherwise.
template <typename T>
void KeepLastMeetings(std::vector<T*>& met) {
    if (met.size() < 2) {
        return;
    }
    std::vector<std::pair<T*, size_t>> byElement;
    byElement.reserve(met.size());
    for (size_t index = 0; index < met.size(); ++index) {
        byElement.emplace_back(met[index], index);
    }
    std::sort(byElement.begin(), byElement.end(), [](const auto& left, const auto& right) {
        return std::less<T*>()(left.first, right.first) ||
               (left.first == right.first && left.second < right.second);
    });
    std::vector<bool> last(met.size(), false);
    for (size_t at = 0; at < byElement.size(); ++at) {
        if (at + 1 == byElement.size() || byElement[at + 1].first != byElement[at].first) {
            last[byElement[at].second] = true;
        }
    }
    size_t kept = 0;
    for (size_t index = 0; index < met.size(); ++index) {
        if (last[index]) {
            met[kept++] = met[index];
        }
    }
    met.resize(kept);
}

// The elements of one kind by key, for the lookups of one linking pass. Over the whole resource
// they are taken from the map in one walk, then found through a table indexed by key when the
// keys are dense (as the writer's counters leave them), else by binary search over the keys: a
// lookup touches one or a few entries of an array instead of a path of tree nodes scattered over
// the heap. For a pass over a few elements the map itself answers, so that the pass costs what
// it reaches.
template <typename T>
class KeyIndex {
public:
    KeyIndex(const DialogResource::ElementMap<T>& map, bool whole) : mMap(map) {
        if (!whole) {
            return;
        }
        mbIndexed = true;
        mKeys.reserve(map.size());
        mElements.reserve(map.size());
        for (const auto& entry : map) {
            mKeys.push_back(entry.first);
            mElements.push_back(entry.second.Get());
        }
        if (mKeys.empty()) {
            return;
        }
        mFirst = mKeys.front();
        // The table's size is bounded by the element count.
        const int64_t span = int64_t{mKeys.back()} - mFirst + 1;
        if (span <= 2 * static_cast<int64_t>(mKeys.size()) + 64) {
            mTable.assign(static_cast<size_t>(span), nullptr);
            for (size_t index = 0; index < mKeys.size(); ++index) {
                mTable[static_cast<size_t>(int64_t{mKeys[index]} - mFirst)] = mElements[index];
            }
        }
    }
    T* Find(int32_t key) const {
        if (!mbIndexed) {
            const auto found = mMap.find(key);
            return found != mMap.end() ? found->second.Get() : nullptr;
        }
        if (!mTable.empty()) {
            const int64_t at = int64_t{key} - mFirst;
            return at >= 0 && at < static_cast<int64_t>(mTable.size()) ? mTable[static_cast<size_t>(at)]
                                                                       : nullptr;
        }
        const auto found = std::lower_bound(mKeys.begin(), mKeys.end(), key);
        return found != mKeys.end() && *found == key ? mElements[static_cast<size_t>(found - mKeys.begin())]
                                                     : nullptr;
    }

private:
    const DialogResource::ElementMap<T>& mMap;
    bool mbIndexed = false;
    std::vector<int32_t> mKeys;
    std::vector<T*> mElements;
    int64_t mFirst = 0;
    std::vector<T*> mTable;
};

} // namespace

void DialogResource::LinkDown(LinkRoots roots, bool whole) {
    // The walk goes one kind at a time, and an element met more than once is walked once, at its
    // last meeting (which decides for its children, as it would last in a walk down every path),
    // so repeated listings cost one step each, where the walk down the tree would take one step
    // for every path to every element. Each kind's roots follow the elements the kind above
    // lists.
    std::vector<DialogDialog*>& dialogs = roots.mDialogs;
    KeepLastMeetings(dialogs);
    const KeyIndex<DialogBranch> branchIndex(mResBranches, whole);
    std::vector<DialogBranch*> branches;
    branches.reserve(whole ? mResBranches.size() : 0);
    for (DialogDialog* dialog : dialogs) {
        for (int32_t id : dialog->mBranches) {
            if (DialogBranch* branch = branchIndex.Find(id)) {
                branch->mParentUID = static_cast<int32_t>(dialog->mUID);
                branches.push_back(branch);
            }
        }
    }
    branches.insert(branches.end(), roots.mBranches.begin(), roots.mBranches.end());
    KeepLastMeetings(branches);
    const KeyIndex<DialogItem> itemIndex(mResItems, whole);
    std::vector<DialogItem*> items;
    items.reserve(whole ? mResItems.size() : 0);
    for (DialogBranch* branch : branches) {
        for (const DArray<int32_t>* list : {&branch->mItems, &branch->mEnterItems, &branch->mExitItems}) {
            for (int32_t id : *list) {
                if (DialogItem* item = itemIndex.Find(id)) {
                    item->mParentUID = static_cast<int32_t>(branch->mUID);
                    items.push_back(item);
                }
            }
        }
    }
    items.insert(items.end(), roots.mItems.begin(), roots.mItems.end());
    KeepLastMeetings(items);
    const KeyIndex<DialogExchange> exchangeIndex(mResExchanges, whole);
    std::vector<DialogExchange*> exchanges;
    exchanges.reserve(whole ? mResExchanges.size() : 0);
    for (DialogItem* item : items) {
        for (int32_t id : item->mExchanges) {
            if (DialogExchange* exchange = exchangeIndex.Find(id)) {
                exchange->mParentUID = static_cast<int32_t>(item->mUID);
                exchanges.push_back(exchange);
            }
        }
    }
    exchanges.insert(exchanges.end(), roots.mExchanges.begin(), roots.mExchanges.end());
    KeepLastMeetings(exchanges);
    const KeyIndex<DialogLine> lineIndex(mResLines, whole);
    for (DialogExchange* exchange : exchanges) {
        for (const DialogExchange::ExchangeElem& elem : exchange->mElems) {
            if (elem.mType != DialogExchange::ExchangeElem::eLine) {
                continue;
            }
            if (DialogLine* line = lineIndex.Find(elem.mID)) {
                line->mParentUID = static_cast<int32_t>(exchange->mUID);
            }
        }
    }
}

namespace {

// Gives every element the lists reach the unique id of the element listing it, as LinkChildren
// on each dialog of mDialogs and then each item of mSoloItems, in list order, would. Solo items
// start without a parent: a branch listing one gives it its own.
void LinkFromTopLevelLists(DialogResource& resource) {
    const KeyIndex<DialogDialog> dialogIndex(resource.mResDialogs, true);
    DialogResource::LinkRoots roots;
    roots.mDialogs.reserve(static_cast<size_t>(resource.mDialogs.GetSize()));
    for (int32_t id : resource.mDialogs) {
        if (DialogDialog* dialog = dialogIndex.Find(id)) {
            roots.mDialogs.push_back(dialog);
        }
    }
    // Solo items are few: each is looked up in the map, since LinkDown indexes every item.
    for (int32_t id : resource.mSoloItems) {
        if (DialogItem* item = resource.GetItem(id)) {
            item->mParentUID = 0;
            roots.mItems.push_back(item);
        }
    }
    resource.LinkDown(std::move(roots), true);
}

template <typename T>
void UpdateRuleNames(DialogResource::ElementMap<T>& map) {
    for (auto& entry : map) {
        if (T* element = entry.second.Get(); element != nullptr && element->HasRule()) {
            element->UpdateRuleName();
        }
    }
}

template <typename T>
void DeleteAll(DialogResource::ElementMap<T>& map) {
    for (auto& entry : map) {
        delete entry.second.Get();
        entry.second = Ptr<T>();
    }
    map.clear();
}

// Deletes every element of the six maps; the lists stay.
void DeleteElements(DialogResource& resource) {
    DeleteAll(resource.mResDialogs);
    DeleteAll(resource.mResBranches);
    DeleteAll(resource.mResItems);
    DeleteAll(resource.mResExchanges);
    DeleteAll(resource.mResLines);
    DeleteAll(resource.mResTexts);
}

int32_t WriteResource(DialogResource& resource, MetaClassDescription* description,
                      MetaMemberDescription* member, MetaStream& stream) {
    int32_t result = Meta::DefaultSerialize(&resource, description, member, &stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    int32_t counts[kKindCount] = {
        static_cast<int32_t>(resource.mResDialogs.size()),
        static_cast<int32_t>(resource.mResBranches.size()),
        static_cast<int32_t>(resource.mResItems.size()),
        static_cast<int32_t>(resource.mResExchanges.size()),
        static_cast<int32_t>(resource.mResLines.size()),
        static_cast<int32_t>(resource.mResTexts.size()),
    };
    for (int32_t& count : counts) {
        if (!SerializeCount(stream, count)) {
            return MetaOpResult_Error;
        }
    }
    for (int32_t step = 0; step < kKindCount && result == MetaOpResult_Succeed; ++step) {
        switch (step) {
        case 0:
            result = WriteKind(stream, resource.mResDialogs);
            break;
        case 1:
            result = WriteKind(stream, resource.mResBranches);
            break;
        case 2:
            result = WriteKind(stream, resource.mResItems);
            break;
        case 3:
            result = WriteKind(stream, resource.mResExchanges);
            break;
        case 4:
            result = WriteKind(stream, resource.mResLines);
            break;
        default:
            result = WriteKind(stream, resource.mResTexts);
            break;
        }
    }
    return result;
}

// Reads the six kinds in their stored order; kinds starts over with the top-level lists.
template <typename Source>
int32_t ReadKinds(Source& source, DialogResource& resource, const int32_t* counts, KindKeys* kinds) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        kinds[kind] = KindKeys();
    }
    // The top-level lists name dialogs, solo items and texts, as no element's children.
    ListKeys(kinds[0].mListed, resource.mDialogs, 0);
    ListKeys(kinds[2].mListed, resource.mSoloItems, 0);
    ListKeys(kinds[5].mListed, resource.mTexts, 0);
    int32_t result = ReadKind(source, resource, resource.mResDialogs, counts[0], kinds, 0);
    if (result == MetaOpResult_Succeed) {
        result = ReadKind(source, resource, resource.mResBranches, counts[1], kinds, 1);
    }
    if (result == MetaOpResult_Succeed) {
        result = ReadKind(source, resource, resource.mResItems, counts[2], kinds, 2);
    }
    if (result == MetaOpResult_Succeed) {
        result = ReadKind(source, resource, resource.mResExchanges, counts[3], kinds, 3);
    }
    if (result == MetaOpResult_Succeed) {
        result = ReadKind(source, resource, resource.mResLines, counts[4], kinds, 4);
    }
    if (result == MetaOpResult_Succeed) {
        result = ReadKind(source, resource, resource.mResTexts, counts[5], kinds, 5);
    }
    return result;
}

// Reads the resource; fieldByField lets DialogElementReader read the elements in the layout it
// knows (else each goes through its class's description).
int32_t ReadResource(DialogResource& resource, MetaClassDescription* description,
                     MetaMemberDescription* member, MetaStream& stream, bool fieldByField) {
    resource.ClearElements();
    int32_t result = Meta::DefaultSerialize(&resource, description, member, &stream);
    if (result != MetaOpResult_Succeed || stream.HasReadError()) {
        return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
    }
    int32_t counts[kKindCount] = {};
    int64_t total = 0;
    for (int32_t& count : counts) {
        if (!SerializeCount(stream, count) || count < 0) {
            return MetaOpResult_Error;
        }
        total += count;
    }
    // Every element takes its key and its smallest stored form at least.
    if (!stream.CountFits(total, 4 + DialogResource::kMinElementBytes)) {
        return MetaOpResult_Error;
    }
    KindKeys kinds[kKindCount];
    if (fieldByField && DialogElementReader::Accepts(stream)) {
        DialogElementReader reader;
        if (!reader.Start(stream)) {
            return MetaOpResult_Error;
        }
        DirectElements source(reader, stream);
        result = ReadKinds(source, resource, counts, kinds);
        if (result == MetaOpResult_Succeed && !reader.Finish(stream)) {
            return MetaOpResult_Error;
        }
    } else {
        DescribedElements source(stream);
        result = ReadKinds(source, resource, counts, kinds);
    }
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    const size_t stored[kKindCount] = {resource.mResDialogs.size(), resource.mResBranches.size(),
                                       resource.mResItems.size(),   resource.mResExchanges.size(),
                                       resource.mResLines.size(),   resource.mResTexts.size()};
    // A file as the writer leaves it lists every element once: nothing is unreferenced and the
    // parents given while reading are the links. Otherwise the unreferenced elements go and the
    // links are made from the top-level lists down, over what remains. That walk reaches every
    // element left but the dialogs, the texts and the items listed only as solo items: no element
    // lists the first two, so the read gave them no parent, and the walk clears the solo items'
    // (which a deleted element of a repeated key may have listed).
    // Without a repeated key, what the elements read list is what the elements left list, and
    // the read tells which go; an element left is listed by an element left (one listed only by
    // elements that go goes with them), so when each key has one listing parent, the parents
    // given while reading are the links still.
    if (!EveryElementListedOnce(kinds, stored)) {
        if (AnyKeyRepeated(kinds, stored)) {
            resource.RemoveUnreferencedElements();
            LinkFromTopLevelLists(resource);
        } else {
            for (int32_t kind = 0; kind < kKindCount; ++kind) {
                resource.RemoveUnlistedElements(kind, UnlistedKeys(kinds[kind]));
            }
            if (!EveryKeyHasOneListingParent(kinds)) {
                LinkFromTopLevelLists(resource);
            }
        }
    }
    if (kinds[0].mbAnyRule) {
        UpdateRuleNames(resource.mResDialogs);
    }
    if (kinds[1].mbAnyRule) {
        UpdateRuleNames(resource.mResBranches);
    }
    if (kinds[2].mbAnyRule) {
        UpdateRuleNames(resource.mResItems);
    }
    if (kinds[3].mbAnyRule) {
        UpdateRuleNames(resource.mResExchanges);
    }
    if (kinds[4].mbAnyRule) {
        UpdateRuleNames(resource.mResLines);
    }
    if (kinds[5].mbAnyRule) {
        UpdateRuleNames(resource.mResTexts);
    }
    return MetaOpResult_Succeed;
}

} // namespace

DialogResource::~DialogResource() {
    ClearElements();
}

void DialogResource::ClearElements() {
    DeleteElements(*this);
    mDialogs.Clear();
    mSoloItems.Clear();
    mTexts.Clear();
}

DialogBase* DialogResource::FindElementByUID(uint32_t uid) const {
    if (DialogBase* found = FindByUIDIn(mResDialogs, uid)) {
        return found;
    }
    if (DialogBase* found = FindByUIDIn(mResBranches, uid)) {
        return found;
    }
    if (DialogBase* found = FindByUIDIn(mResItems, uid)) {
        return found;
    }
    if (DialogBase* found = FindByUIDIn(mResExchanges, uid)) {
        return found;
    }
    if (DialogBase* found = FindByUIDIn(mResLines, uid)) {
        return found;
    }
    return FindByUIDIn(mResTexts, uid);
}

int32_t DialogResource::NextChoreID() {
    miNextChoreID = miNextChoreID == INT32_MAX ? 1 : miNextChoreID + 1;
    return miNextChoreID;
}

int32_t DialogResource::CreateBranch(DialogBranch** out) {
    const int32_t id = NextBranchID();
    auto* branch = new DialogBranch(this);
    Store(mResBranches, id, branch);
    if (out != nullptr) {
        *out = branch;
    }
    return id;
}

int32_t DialogResource::CreateItem(DialogItem** out) {
    const int32_t id = NextItemID();
    auto* item = new DialogItem(this);
    Store(mResItems, id, item);
    if (out != nullptr) {
        *out = item;
    }
    return id;
}

int32_t DialogResource::CreateExchange(DialogExchange** out) {
    const int32_t id = NextExchangeID();
    auto* exchange = new DialogExchange(this);
    Store(mResExchanges, id, exchange);
    if (out != nullptr) {
        *out = exchange;
    }
    return id;
}

int32_t DialogResource::CreateLine(DialogLine** out) {
    const int32_t id = NextLineID();
    auto* line = new DialogLine(this);
    Store(mResLines, id, line);
    if (out != nullptr) {
        *out = line;
    }
    return id;
}

// --- Stored form -------------------------------------------------------------------------------

namespace {

int32_t SerializeResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData, bool fieldByField) {
    auto* resource = static_cast<DialogResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (resource == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        return WriteResource(*resource, description, member, *stream);
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    return ReadResource(*resource, description, member, *stream, fieldByField);
}

} // namespace

int32_t DialogResource::MetaSerialize(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    return SerializeResource(object, description, member, userData, true);
}

int32_t DialogResource::MetaSerializeThroughDescriptions(void* object, MetaClassDescription* description,
                                                         MetaMemberDescription* member, void* userData) {
    return SerializeResource(object, description, member, userData, false);
}

int32_t DialogResource::MetaSecondPass(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    auto* resource = static_cast<DialogResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (resource == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    if (result != MetaOpResult_Succeed || stream == nullptr ||
        stream->GetMode() == MetaStream::eMetaStream_Write) {
        return result;
    }
    Meta::PerformOperation(&resource->mResDialogs, GetMetaClassDescription<ElementMap<DialogDialog>>(),
                           nullptr, MetaOperation_SerializeSecondPass, userData);
    Meta::PerformOperation(&resource->mResBranches, GetMetaClassDescription<ElementMap<DialogBranch>>(),
                           nullptr, MetaOperation_SerializeSecondPass, userData);
    Meta::PerformOperation(&resource->mResItems, GetMetaClassDescription<ElementMap<DialogItem>>(), nullptr,
                           MetaOperation_SerializeSecondPass, userData);
    Meta::PerformOperation(&resource->mResExchanges, GetMetaClassDescription<ElementMap<DialogExchange>>(),
                           nullptr, MetaOperation_SerializeSecondPass, userData);
    Meta::PerformOperation(&resource->mResLines, GetMetaClassDescription<ElementMap<DialogLine>>(), nullptr,
                           MetaOperation_SerializeSecondPass, userData);
    Meta::PerformOperation(&resource->mResTexts, GetMetaClassDescription<ElementMap<DialogText>>(), nullptr,
                           MetaOperation_SerializeSecondPass, userData);
    return MetaOpResult_Succeed;
}

int32_t DialogResource::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* resource = static_cast<DialogResource*>(object);
    auto* name = static_cast<String*>(userData);
    if (resource == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    if (name != &resource->mResourceName) {
        resource->mResourceName = *name;
    }
    return MetaOpResult_Succeed;
}

int32_t DialogResource::MetaOpenResource(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultOpenResource(object, description, member, userData);
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (result == MetaOpResult_Succeed && request != nullptr &&
        request->mMode == ResourceOpenRequest::kModeLoad && request->mpObject != nullptr &&
        request->mpLocation) {
        String name = request->mpLocation->GetResourceName(request->mName);
        Meta::PerformOperation(request->mpObject, description, nullptr, MetaOperation_SetObjectName, &name);
    }
    return result;
}

namespace {
// Copy-construction through the description would make a resource whose elements point at
// another: it is refused.
constexpr MetaObjectFunctions ResourceObjectFunctions() {
    MetaObjectFunctions table = MetaObjectFunctionsFor<DialogResource>::kTable;
    table.mpCopyConstruct = nullptr;
    return table;
}
constexpr MetaObjectFunctions kResourceObjectFunctions = ResourceObjectFunctions();
} // namespace

void DialogResource::DescribeMeta(MetaClassBuilder<DialogResource>& meta) {
    meta.Extension("dlg")
        .ObjectFunctions(&kResourceObjectFunctions)
        .Operation<16, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_Serialize, &DialogResource::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &DialogResource::MetaSecondPass>()
        .Operation<MetaOperation_SetObjectName, &DialogResource::MetaSetName>()
        .Operation<MetaOperation_OpenResource, &DialogResource::MetaOpenResource>()
        .Member<&DialogResource::miNextDialogID>("miNextDialogID")
        .Member<&DialogResource::miNextBranchID>("miNextBranchID")
        .Member<&DialogResource::miNextItemID>("miNextItemID")
        .Member<&DialogResource::miNextExchangeID>("miNextExchangeID")
        .Member<&DialogResource::miNextLineID>("miNextLineID")
        .Member<&DialogResource::miNextTextID>("miNextTextID")
        .Member<&DialogResource::miNextChoreID>("miNextChoreID")
        .Member<&DialogResource::mDialogs>("mDialogs")
        .Member<&DialogResource::mSoloItems>("mSoloItems")
        .Member<&DialogResource::mTexts>("mTexts")
        .Member<&DialogResource::mProjectID>("mProjectID")
        .Member<&DialogResource::mResourcePath>("mResourcePath")
        .Member<&DialogResource::mTaskID>("mTaskID")
        .Member<&DialogResource::mResDialogs>("mResDialogs", MetaMemberFlag_NotSerialized)
        .Member<&DialogResource::mResBranches>("mResBranches", MetaMemberFlag_NotSerialized)
        .Member<&DialogResource::mResItems>("mResItems", MetaMemberFlag_NotSerialized)
        .Member<&DialogResource::mResExchanges>("mResExchanges", MetaMemberFlag_NotSerialized)
        .Member<&DialogResource::mResLines>("mResLines", MetaMemberFlag_NotSerialized)
        .Member<&DialogResource::mResTexts>("mResTexts", MetaMemberFlag_NotSerialized);
}

/*
 * Implements the exchange node, an ordered list of entries that refer by type and id to notes and
 * lines kept in two collections the node owns. The collections are created on demand by GetNotes
 * and GetLines and are mirrored by two bits of mFlags, which decide during serialization whether a
 * collection follows the node's members. Clearing a collection also prunes the entries that no
 * longer resolve. A process-wide map of chore-agent names, separate from any node, is kept at the
 * end.
 */
#include "GameEngine/Dialog/Model/DlgKindDefinitions.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"

using namespace DlgNodeClass;

DLG_DEFINE_NODE_KIND(DlgNodeExchange, eNodeExchange, 0x51)

void DlgNodeExchange::Entry::DescribeMeta(MetaClassBuilder<Entry>& meta) {
    // An entry holds no pointer: mType says which collection mID is looked up in, so a note and a
    // line may carry the same id.
    meta.DefaultObjectFunctions().Member<&Entry::mID>("mID");
    EnumMember<&Entry::mType>(meta, "mType", kTypeNames);
}

DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mPriority(other.mPriority), mhChore(other.mhChore), mEntries(other.mEntries) {
    // The destructor deletes the collections, so the copy needs its own. The copied entries keep
    // their ids and resolve in the new collections.
    if (other.mpNotes != nullptr) {
        mpNotes = new NoteCollection(*other.mpNotes);
    }
    if (other.mpLines != nullptr) {
        mpLines = new DlgLineCollection(*other.mpLines);
    }
    // Rebuilds the two bits from the pointers this copy really holds and leaves the others, such
    // as kFlag_ChainFirst, as the base copy set them. With lines but no notes, kFlag_HasNotes ends
    // up clear and kFlag_HasLines set.
    mFlags.mFlags = (mFlags.mFlags & ~(kFlag_HasNotes | kFlag_HasLines)) |
                    (mpNotes != nullptr ? kFlag_HasNotes : 0) | (mpLines != nullptr ? kFlag_HasLines : 0);
}

DlgNodeExchange::~DlgNodeExchange() {
    ClearNotes(true);
    ClearLines(true);
}

// Appends to out without emptying it, in entry order and with repeated ids kept; the result counts
// only what this call added.
int32_t DlgNodeExchange::GetEntryIDsOfType(int32_t type, DCArray<int32_t>& out) const {
    int32_t appended = 0;
    for (const Entry& entry : mEntries) {
        if (entry.mType == type) {
            out.Push(entry.mID);
            ++appended;
        }
    }
    return appended;
}

// Pure lookup: unlike GetOrCreateLine it never creates the collection, so it leaves the node and
// its flags unchanged.
DlgLine* DlgNodeExchange::GetLine(int32_t id) const {
    return mpLines != nullptr ? mpLines->GetLine(id) : nullptr;
}

// What gets created is the collection, along with its flag; the line itself is whatever the lookup
// by id returns.
DlgLine* DlgNodeExchange::GetOrCreateLine(int32_t id) {
    DlgLineCollection* lines = GetLines();
    return lines != nullptr ? lines->GetLine(id) : nullptr;
}

Note* DlgNodeExchange::GetNote(int32_t id) const {
    return mpNotes != nullptr ? mpNotes->GetNote(id) : nullptr;
}

Note* DlgNodeExchange::GetOrCreateNote(int32_t id) {
    NoteCollection* notes = GetNotes();
    return notes != nullptr ? notes->GetNote(id) : nullptr;
}

// Sets the flag on every call, also when the collection exists, so pointer and bit agree
// afterwards. Even a caller that only wants to look changes the node; GetNote is the form that
// does not.
NoteCollection* DlgNodeExchange::GetNotes() {
    if (mpNotes == nullptr) {
        mpNotes = new NoteCollection();
    }
    if (mpNotes != nullptr) {
        mFlags.mFlags |= kFlag_HasNotes;
    }
    return mpNotes;
}

DlgLineCollection* DlgNodeExchange::GetLines() {
    if (mpLines == nullptr) {
        mpLines = new DlgLineCollection();
    }
    if (mpLines != nullptr) {
        mFlags.mFlags |= kFlag_HasLines;
    }
    return mpLines;
}

// With deleteCollection the collection and its flag go; without it an emptied collection stays,
// and so does the flag.
void DlgNodeExchange::ClearNotes(bool deleteCollection) {
    if (mpNotes != nullptr) {
        if (deleteCollection) {
            delete mpNotes;
            mpNotes = nullptr;
        } else {
            mpNotes->ClearNotes();
        }
        // Runs after the pointer is null or the collection empty, so that note entries count as
        // stale.
        PruneEntries();
    }
    // Outside the pointer test on purpose of the flag: a bit set without a collection is cleared
    // as well.
    if (deleteCollection) {
        mFlags.mFlags &= ~kFlag_HasNotes;
    }
}

void DlgNodeExchange::ClearLines(bool deleteCollection) {
    if (mpLines != nullptr) {
        if (deleteCollection) {
            delete mpLines;
            mpLines = nullptr;
        } else {
            mpLines->ClearLines();
        }
        // Note entries that still resolve survive this, since pruning checks each entry against
        // the collection of its own type.
        PruneEntries();
    }
    if (deleteCollection) {
        mFlags.mFlags &= ~kFlag_HasLines;
    }
}

void DlgNodeExchange::PruneEntries() {
    int32_t kept = 0;
    for (int32_t index = 0; index < mEntries.GetSize(); ++index) {
        const Entry& entry = mEntries[index];
        // Entries of any type other than note or line are never stale.
        bool stale = false;
        if (entry.mType == Entry::eNote) {
            stale = mpNotes == nullptr || mpNotes->GetNote(entry.mID) == nullptr;
        } else if (entry.mType == Entry::eLine) {
            stale = mpLines == nullptr || mpLines->GetLine(entry.mID) == nullptr;
        }
        if (!stale) {
            mEntries[kept++] = entry;
        }
    }
    mEntries.Truncate(kept);
}

// Line entries whose id does not resolve are passed over in favour of the next one. When none
// resolves, out keeps its former content, so callers should set it beforehand.
void DlgNodeExchange::GetFirstLineText(String& out) const {
    for (const Entry& entry : mEntries) {
        if (entry.mType != Entry::eLine) {
            continue;
        }
        if (const DlgLine* line = GetLine(entry.mID)) {
            out = line->mLangResProxy.GetText(true);
            return;
        }
    }
}

int32_t DlgNodeExchange::MetaSerialize(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    auto* exchange = static_cast<DlgNodeExchange*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (exchange == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // Empty collections are never written, and entries naming nothing never survive a save.
    if (exchange->mpNotes != nullptr && exchange->mpNotes->mNotes.empty()) {
        exchange->ClearNotes(true);
    }
    if (exchange->mpLines != nullptr && exchange->mpLines->mLines.empty()) {
        exchange->ClearLines(true);
    }
    // The member walk comes before the flag tests below, so they see mFlags as the walk leaves it.
    // The order members, notes, lines is the stream layout.
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if ((exchange->mFlags.mFlags & kFlag_HasNotes) != 0) {
        // Tested by flag and fetched through GetNotes, so a set bit without a collection still
        // gets an object to serialize into.
        NoteCollection* notes = exchange->GetNotes();
        if (notes == nullptr) {
            return MetaOpResult_Failed;
        }
        result = NoteCollection::MetaSerialize(notes, GetMetaClassDescription<NoteCollection>(), nullptr,
                                               userData);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    if ((exchange->mFlags.mFlags & kFlag_HasLines) != 0) {
        DlgLineCollection* lines = exchange->GetLines();
        if (lines == nullptr) {
            return MetaOpResult_Failed;
        }
        result = DlgSerialize::SerializeObject(lines, GetMetaClassDescription<DlgLineCollection>(), *stream);
    }
    return result;
}

int32_t DlgNodeExchange::MetaVisitHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData) {
    auto* exchange = static_cast<DlgNodeExchange*>(object);
    // An empty chore handle is skipped, and the visit's own result is not passed on.
    if (exchange != nullptr && !exchange->mhChore.IsEmpty()) {
        Meta::PerformOperation(&exchange->mhChore, GetMetaClassDescription<Handle<Chore>>(), nullptr,
                               MetaOperation_VisitResourceHandles, userData);
    }
    return MetaOpResult_Succeed;
}

int32_t DlgNodeExchange::MetaCollectTyped(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    auto* exchange = static_cast<DlgNodeExchange*>(object);
    if (exchange == nullptr) {
        return MetaOpResult_Succeed;
    }
    // The default collection goes by the description, which does not list mpNotes and mpLines;
    // they have to be visited by hand or their contents would be missed.
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    if (exchange->mpNotes != nullptr) {
        ObjectCollector::Visit(exchange->mpNotes, GetMetaClassDescription<NoteCollection>(), userData);
    }
    if (exchange->mpLines != nullptr) {
        ObjectCollector::Visit(exchange->mpLines, GetMetaClassDescription<DlgLineCollection>(), userData);
    }
    return MetaOpResult_Succeed;
}

void DlgNodeExchange::DescribeMeta(MetaClassBuilder<DlgNodeExchange>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgNodeExchange::MetaSerialize>()
        .Operation<MetaOperation_VisitResourceHandles, &DlgNodeExchange::MetaVisitHandles>()
        .Operation<MetaOperation_CollectTyped, &DlgNodeExchange::MetaCollectTyped>()
        .Member<&DlgNodeExchange::mPriority>("mPriority")
        .Member<&DlgNodeExchange::mhChore>("mhChore")
        .Base<DlgNode>()
        .Member<&DlgNodeExchange::mEntries>("mEntries", MetaMemberFlag_DialogMember);
}

// --- The chore-agent remap --------------------------------------------------------------------

namespace DlgExchangeChoreAgentRemap {
namespace {
Map<String, String>& TheRemap() {
    // Constructed on the first call, so it can be used even while other globals are being
    // initialised.
    static Map<String, String> remap;
    return remap;
}
} // namespace

// Returns the live map, not a snapshot: a later Set or Clear shows through the reference.
const Map<String, String>& Get() {
    return TheRemap();
}

void Set(const Map<String, String>& remap) {
    // Set(Get()) passes the map itself, and the assignment is then skipped.
    if (&remap != &TheRemap()) {
        TheRemap() = remap;
    }
}

void Clear() {
    TheRemap().clear();
}

} // namespace DlgExchangeChoreAgentRemap

#include "GameEngine/Dialog/Model/DlgNotes.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Types/PlainDataDescriptions.h"

// --- LanguageResProxy -------------------------------------------------------------------------

LanguageRes* LanguageResProxy::Resolve(bool followAlias, LanguageDB** database) const {
    LanguageDB* holder = nullptr;
    LanguageRes* resource = mID != 0 ? LanguageDB::FindLanguageRes(mID, &holder, followAlias) : nullptr;
    if (database != nullptr) {
        *database = resource != nullptr ? holder : nullptr;
    }
    return resource;
}

String LanguageResProxy::GetText(bool followAlias) const {
    LanguageDB* database = nullptr;
    const LanguageRes* resource = Resolve(followAlias, &database);
    if (resource == nullptr || database == nullptr) {
        return String();
    }
    return resource->GetLocalText(database->GetActiveLanguage(), false);
}

String LanguageResProxy::GetPrefix(bool followAlias) const {
    LanguageDB* database = nullptr;
    const LanguageRes* resource = Resolve(followAlias, &database);
    if (resource == nullptr || database == nullptr) {
        return String();
    }
    return resource->GetLocalPrefix(database->GetActiveLanguage(), false);
}

uint32_t LanguageResProxy::GetFlags(bool followAlias) const {
    const LanguageRes* resource = Resolve(followAlias);
    return resource != nullptr ? resource->mFlags.mFlags : 0;
}

int32_t LanguageResProxy::MetaObjectState(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    Meta::DefaultObjectStateChecksum(object, description, member, userData);
    return MetaOpResult_Succeed;
}

int32_t LanguageResProxy::MetaToString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    auto* proxy = static_cast<LanguageResProxy*>(object);
    auto* out = static_cast<String*>(userData);
    if (proxy == nullptr || out == nullptr) {
        return MetaOpResult_Error;
    }
    String text = proxy->GetText(true);
    if (&text != out) {
        *out = text;
    }
    return MetaOpResult_Succeed;
}

void LanguageResProxy::DescribeMeta(MetaClassBuilder<LanguageResProxy>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ObjectState, &LanguageResProxy::MetaObjectState>()
        .Operation<MetaOperation_ToString, &LanguageResProxy::MetaToString>()
        .Member<&LanguageResProxy::mID>("mID");
}

// --- Lines ------------------------------------------------------------------------------------

MetaClassDescription* DlgLine::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgLine>();
}

void DlgLine::DescribeMeta(MetaClassBuilder<DlgLine>& meta) {
    meta.DefaultObjectFunctions().Base<UID::Owner>().Base<DlgObjIDOwner>().Member<&DlgLine::mLangResProxy>(
        "mLangResProxy");
}

MetaClassDescription* DlgLineCollection::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgLineCollection>();
}

DlgLine* DlgLineCollection::GetLine(int32_t id) {
    auto found = mLines.find(id);
    return found != mLines.end() ? &found->second : nullptr;
}

void DlgLineCollection::ClearLines() {
    mLines.clear();
    Reset();
}

void DlgLineCollection::DescribeMeta(MetaClassBuilder<DlgLineCollection>& meta) {
    meta.DefaultObjectFunctions().Base<UID::Generator>().Member<&DlgLineCollection::mLines>("mLines");
}

// --- Notes ------------------------------------------------------------------------------------

MetaClassDescription* Note::Entry::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Note::Entry>();
}

void Note::Entry::DescribeMeta(MetaClassBuilder<Entry>& meta) {
    meta.DefaultObjectFunctions()
        .Base<UID::Owner>()
        .Base<DlgObjIDOwner>()
        .Member<&Entry::mAuthor>("mAuthor")
        .Member<&Entry::mStamp>("mStamp")
        .Member<&Entry::mCategory>("mCategory")
        .Member<&Entry::mText>("mText");
}

Note::Note(const Note& other) : UID::Generator(other), UID::Owner(other) {
    *this = other;
}

Note& Note::operator=(const Note& other) {
    if (this != &other) {
        ClearEntries();
        mName = other.mName;
        for (const Ptr<Entry>& entry : other.mEntries) {
            if (entry) {
                Entry* copy = new Entry(*entry);
                if (mEntries.Push(Ptr<Entry>(copy)) == nullptr) {
                    delete copy;
                }
            }
        }
    }
    miUniqueID = other.miUniqueID;
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

MetaClassDescription* Note::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<Note>();
}

void Note::ClearEntries() {
    for (Ptr<Entry>& entry : mEntries) {
        delete entry.Get();
        entry = nullptr;
    }
    mEntries.ClearElements();
}

int32_t Note::MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    auto* note = static_cast<Note*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (note == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (Meta::DefaultSerialize(object, description, member, userData) != MetaOpResult_Succeed) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    int32_t count = note->mEntries.GetSize();
    if (!DlgSerialize::SerializeCount(*stream, count)) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* entryClass = GetMetaClassDescription<Entry>();
    if (!reading) {
        for (Ptr<Entry>& entry : note->mEntries) {
            if (!entry ||
                DlgSerialize::SerializeObject(entry.Get(), entryClass, *stream) != MetaOpResult_Succeed) {
                return MetaOpResult_Error;
            }
        }
        return MetaOpResult_Succeed;
    }
    // An entry takes at least its id, its dialog id and three text lengths.
    if (!stream->CountFits(count, 24)) {
        return MetaOpResult_Error;
    }
    const int32_t storedNext = note->miNextUniqueID;
    note->GetNextUniqueID(true);
    int32_t result = MetaOpResult_Succeed;
    for (int32_t index = 0; index < count; ++index) {
        Entry* entry = new Entry();
        if (entry == nullptr) {
            result = MetaOpResult_Failed;
            break;
        }
        entry->miUniqueID = note->GetNextUniqueID(true);
        if (note->mEntries.Push(Ptr<Entry>(entry)) == nullptr) {
            delete entry;
            result = MetaOpResult_Failed;
            break;
        }
        // A failed entry leaves the stream inside it: the read ends here.
        if (DlgSerialize::SerializeObject(entry, entryClass, *stream) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
            break;
        }
    }
    note->miNextUniqueID = storedNext;
    return result;
}

void Note::DescribeMeta(MetaClassBuilder<Note>& meta) {
    meta.Extension("note")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Note::MetaSerialize>()
        .Base<UID::Generator>()
        .Base<UID::Owner>()
        .Member<&Note::mEntries>("mEntries", MetaMemberFlag_NotSerialized)
        .Member<&Note::mName>("mName");
}

NoteCollection::NoteCollection(const NoteCollection& other) : UID::Generator(other) {
    *this = other;
}

NoteCollection& NoteCollection::operator=(const NoteCollection& other) {
    if (this == &other) {
        return *this;
    }
    ClearNotes();
    for (const auto& entry : other.mNotes) {
        if (entry.second) {
            Note* copy = new Note(*entry.second);
            if (copy != nullptr) {
                mNotes[copy->miUniqueID] = Ptr<Note>(copy);
            }
        }
    }
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

MetaClassDescription* NoteCollection::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<NoteCollection>();
}

void NoteCollection::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    for (const auto& [id, note] : mNotes) {
        ENGINE_VALIDATE_CHECK(note && note->miUniqueID == id, "a collection's notes are keyed by their ids");
        for (const Ptr<Note::Entry>& entry : note->mEntries) {
            ENGINE_VALIDATE_CHECK(entry, "a note owns its entries");
        }
    }
}

int32_t NoteCollection::AddNote(Note** note) {
    Note* made = new Note();
    const int32_t id = GetNextUniqueID(true);
    made->miUniqueID = id;
    Ptr<Note>& slot = mNotes[id];
    delete slot.Get();
    slot = Ptr<Note>(made);
    if (note != nullptr) {
        *note = made;
    }
    return id;
}

bool NoteCollection::RemoveNote(int32_t id) {
    auto found = mNotes.find(id);
    if (found == mNotes.end()) {
        return false;
    }
    delete found->second.Get();
    mNotes.erase(found);
    return true;
}

Note* NoteCollection::GetNote(int32_t id) const {
    auto found = mNotes.find(id);
    return found != mNotes.end() ? found->second.Get() : nullptr;
}

void NoteCollection::ClearNotes() {
    for (auto& entry : mNotes) {
        delete entry.second.Get();
        entry.second = nullptr;
    }
    mNotes.clear();
    Reset();
}

int32_t NoteCollection::MetaSerialize(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    auto* collection = static_cast<NoteCollection*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (collection == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (Meta::DefaultSerialize(object, description, member, userData) != MetaOpResult_Succeed) {
        return MetaOpResult_Error;
    }
    int32_t count = static_cast<int32_t>(collection->mNotes.size());
    if (!DlgSerialize::SerializeCount(*stream, count)) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* noteClass = GetMetaClassDescription<Note>();
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        for (auto& entry : collection->mNotes) {
            if (!entry.second ||
                Note::MetaSerialize(entry.second.Get(), noteClass, nullptr, stream) != MetaOpResult_Succeed) {
                return MetaOpResult_Error;
            }
        }
        return MetaOpResult_Succeed;
    }
    // A note takes at least its two ids, its name's length and its entry count.
    if (!stream->CountFits(count, 16)) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < count; ++index) {
        Note* note = new Note();
        if (note == nullptr) {
            return MetaOpResult_Failed;
        }
        if (Note::MetaSerialize(note, noteClass, nullptr, stream) != MetaOpResult_Succeed) {
            delete note;
            return MetaOpResult_Error;
        }
        // A later note of the same id replaces the earlier one, which is deleted.
        Ptr<Note>& slot = collection->mNotes[note->miUniqueID];
        delete slot.Get();
        slot = Ptr<Note>(note);
    }
    return MetaOpResult_Succeed;
}

void NoteCollection::DescribeMeta(MetaClassBuilder<NoteCollection>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &NoteCollection::MetaSerialize>()
        .Base<UID::Generator>()
        .Member<&NoteCollection::mNotes>("mNotes", MetaMemberFlag_NotSerialized);
}

// --- Note categories --------------------------------------------------------------------------

namespace DlgNoteCategories {
namespace {

struct Registry {
    Map<String, NoteCategory> mCategories;
    UID::Generator mGenerator;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

const NoteCategory* FindCategory(const String& name) {
    for (const auto& entry : TheRegistry().mCategories) {
        if (entry.second.mName.IsEqualNoCase(name)) {
            return &entry.second;
        }
    }
    return nullptr;
}

bool AddCategory(const String& name, const Color& color) {
    Registry& registry = TheRegistry();
    if (FindCategory(name) != nullptr ||
        static_cast<int32_t>(registry.mCategories.size()) >= kMaxCategories) {
        return false;
    }
    NoteCategory category;
    category.miUniqueID = registry.mGenerator.GetNextUniqueID(true);
    category.mName = name;
    category.mColor = color;
    registry.mCategories[name] = category;
    return true;
}

const Map<String, NoteCategory>& GetCategories() {
    return TheRegistry().mCategories;
}

void Clear() {
    TheRegistry().mCategories.clear();
}

} // namespace DlgNoteCategories

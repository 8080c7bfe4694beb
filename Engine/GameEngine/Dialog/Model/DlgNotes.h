// Exchange content: authoring notes (NoteCollection of Note, each a titled list of Note::Entry)
// and dialog lines (DlgLineCollection of DlgLine, each a LanguageResProxy: a localized language
// resource by its 32-bit id), plus the process-wide registry of note categories.
//
// Invariants: a collection owns its notes (keyed by their ids, ascending) and a note owns its
// entries; ids come from the owner's generator (1, 2, ...; a collection that is cleared restarts
// at 1). A note read after another of the same id replaces it (the earlier one is deleted).
// Lines are held by value. Copies are deep.
//
// Threads: main thread, or the loader thread that reads the dialog before it is published. The
// category registry is main-thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Color.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Time/DateStamp.h"
#include "Core/UID.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/NoteCategory.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

#include <cstdint>

class LanguageRes;
class LanguageDB;
struct LocalizeInfo;

// A localized language resource named by id (0: none).
struct LanguageResProxy {
    // The resource and the database that holds it; null when the id is 0 or names nothing.
    LanguageRes* Resolve(bool followAlias, LanguageDB** database = nullptr) const;
    // The resource's text / prefix for its database's active language; empty when unresolved.
    String GetText(bool followAlias) const;
    String GetPrefix(bool followAlias) const;
    // The resource's flag word, or 0 when unresolved.
    uint32_t GetFlags(bool followAlias) const;

    // 15: the member walk, success whatever it reported. 23: the resolved text into a String.
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static int32_t MetaToString(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<LanguageResProxy>& meta);

    uint32_t mID = 0;
};
ENGINE_TYPE_NAME(LanguageResProxy);

class DlgLine : public UID::Owner, public DlgObjIDOwner {
public:
    DlgLine() = default;
    DlgLine(const DlgLine&) = default;
    DlgLine& operator=(const DlgLine&) = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }
    static void DescribeMeta(MetaClassBuilder<DlgLine>& meta);

    LanguageResProxy mLangResProxy;
};
ENGINE_TYPE_NAME(DlgLine);

class DlgLineCollection : public UID::Generator {
public:
    DlgLineCollection() = default;
    DlgLineCollection(const DlgLineCollection&) = default;
    DlgLineCollection& operator=(const DlgLineCollection&) = default;
    ~DlgLineCollection() override = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    // The line stored under id, or null; valid until the line is removed.
    DlgLine* GetLine(int32_t id);
    void ClearLines();
    static void DescribeMeta(MetaClassBuilder<DlgLineCollection>& meta);

    Map<int, DlgLine> mLines;
};
ENGINE_TYPE_NAME(DlgLineCollection);

class Note : public UID::Generator, public UID::Owner {
public:
    class Entry : public UID::Owner, public DlgObjIDOwner {
    public:
        Entry() = default;
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;

        MetaClassDescription* GetObjectMetaClassDescription() override;
        void* GetMetaObjectPointer() override { return this; }
        static void DescribeMeta(MetaClassBuilder<Entry>& meta);

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;
    };

    Note() = default;
    Note(const Note& other);
    Note& operator=(const Note& other);
    ~Note() override { ClearEntries(); }

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }
    void ClearEntries();

    // 74: the members, an int32 entry count, then each entry (see the .cpp).
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<Note>& meta);

    DCArray<Ptr<Entry>> mEntries;
    String mName;
};
ENGINE_TYPE_NAME(Note);
ENGINE_TYPE_NAME(Note::Entry);
template <>
struct PtrTraits<Note> : PtrHookNone<Note> {};
template <>
struct PtrTraits<Note::Entry> : PtrHookNone<Note::Entry> {};

class NoteCollection : public UID::Generator {
public:
    NoteCollection() = default;
    NoteCollection(const NoteCollection& other);
    NoteCollection& operator=(const NoteCollection& other);
    ~NoteCollection() override { ClearNotes(); }

    MetaClassDescription* GetObjectMetaClassDescription() override;
    // A new note under the next id; returns the id (note receives the note when given).
    int32_t AddNote(Note** note = nullptr);
    bool RemoveNote(int32_t id);
    Note* GetNote(int32_t id) const;
    // Deletes every note and restarts the ids at 1.
    void ClearNotes();
    // Validating builds: each note is present, filed under its own id, and holds no empty
    // entry.
    void Validate() const;

    // 74: the members, an int32 note count, then each note.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<NoteCollection>& meta);

    Map<int, Ptr<Note>> mNotes;
};
ENGINE_TYPE_NAME(NoteCollection);

// The process-wide registry of note categories, filled by the script function NoteAddCategory.
namespace DlgNoteCategories {

inline constexpr int32_t kMaxCategories = 50;

// Adds a category unless one of that name (letter case ignored) exists or 50 are registered.
// Returns whether it was added.
bool AddCategory(const String& name, const Color& color);
// The category of that name (letter case ignored), or null.
const NoteCategory* FindCategory(const String& name);
const Map<String, NoteCategory>& GetCategories();
// Empties the registry; its id generator goes on where it was.
void Clear();

} // namespace DlgNoteCategories

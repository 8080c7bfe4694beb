// JiraRecordManager: the issue-tracker records of one dialog tree, by name in ascending String
// order. Every dialog embeds one. Only the names are stored: a dialog's stream carries them in
// its second (debug) section, and reading makes a default record for each, so a round trip
// keeps every name and resets every record.
//
// Stored form, inside the stream's second section: an int32 count, then that many names, each
// an int32 byte length and the bytes without terminator. A stream that cannot switch to its
// second section stores and reads nothing, and the operation still succeeds.
//
// Invariant: every table value is a non-null record the table holds a reference on; emptying
// the table or destroying the manager releases them. A read that fails changes nothing.
//
// Threads: the manager is used by the thread that uses its dialog (the main thread); the
// description getter may be called from any thread.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/PlatformServices/JiraRecord.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstdint>

class JiraRecordManager {
public:
    using RecordMap = Map<String, Ptr<JiraRecord>>;

    JiraRecordManager() = default;
    // A copy holds the same records (each gains a reference) and the same address.
    JiraRecordManager(const JiraRecordManager&) = default;
    JiraRecordManager& operator=(const JiraRecordManager&) = default;
    // The table goes first, releasing every record, then the address.
    virtual ~JiraRecordManager() = default;

    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer() { return this; }

    const RecordMap& GetRecords() const { return mRecords; }
    // The record stored under name, or null.
    JiraRecord* FindRecord(const String& name) const;
    // Stores a new default record under name, releasing one already stored there; returns it.
    JiraRecord* AddRecord(const String& name);
    // Releases every record.
    void Clear() { mRecords.clear(); }

    static void DescribeMeta(MetaClassBuilder<JiraRecordManager>& meta);
    // Serialize (see the stored form above): reading adds the names read to the table (entries
    // present before stay); writing writes the table's names. MetaOpResult_Error, with the
    // table unchanged, when the stored names are cut short or the count is negative.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);

    // Not reflected and not stored: reserved for the address of the dialog's records.
    ResourceAddress mAddress;
    RecordMap mRecords;
};
ENGINE_TYPE_NAME(JiraRecordManager);

// JiraRecord: one issue-tracker record that a dialog tree keeps about itself. The engine never
// looks inside a record: a dialog's manager (JiraRecordManager) keeps records by name, and only
// the names reach the dialog's files, so every record the engine makes is a default one.
//
// Ownership: a record is held through Ptr<JiraRecord>, which counts its references and deletes
// it when the last one goes, so a table entry replaced, erased or copied never leaves a record
// behind or frees one that another table still holds.
//
// Threads: a record is used by the thread that uses its dialog (the main thread).
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class JiraRecord;

template <>
struct PtrTraits<JiraRecord>;

class JiraRecord {
public:
    static constexpr int32_t kTextCount = 6;
    static constexpr int32_t kValueCount = 2;

    // Every text empty, both values 0, no symbols.
    JiraRecord() = default;
    JiraRecord(const JiraRecord&) = default;
    JiraRecord& operator=(const JiraRecord&) = default;
    ~JiraRecord() = default;

    // The record's texts and values; the engine gives them no meaning of its own.
    String mTexts[kTextCount];
    int32_t mValues[kValueCount] = {};
    Set<Symbol> mSymbols;

private:
    friend struct PtrTraits<JiraRecord>;
    AtomicRefCount mRefCount;
};
ENGINE_TYPE_NAME(JiraRecord);

template <>
struct PtrTraits<JiraRecord> : PtrHookCountedDeleting<JiraRecord, &JiraRecord::mRefCount> {};

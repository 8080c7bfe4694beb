// The checks the issue-tracker record fuzz target runs on every input, shared with the test
// that replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same
// way.
//
// The input is a whole serialized file holding a dialog's record table (JiraRecordManager),
// read as a resource load reads it, with the stream's second section kept. Whatever the bytes,
// the read must stay inside the section, and a failed read must leave the table as it was (one
// record stands in it before the read); a table that was read must hold no more names than
// the section has bytes for (each name takes four bytes at least). A table that was read is
// then written, read back and written again: both writes must succeed and give the same bytes.
#pragma once

#include "GameEngine/PlatformServices/JiraRecordManager.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace JiraRecordFuzz {

using serialized_object_fuzz::StreamOf;

// Reads the table from the file with the second section kept; the serialize result, or -1 when
// the header was refused.
inline int32_t Read(const Ptr<DataStream>& file, JiraRecordManager& manager, const char*& failure) {
    MetaStream meta;
    uint64_t missing = 0;
    if (!meta.AttachPartial(file, file, missing) || missing != 0) {
        meta.Close();
        return -1;
    }
    const uint64_t before = manager.GetRecords().size();
    const int32_t result = JiraRecordManager::MetaSerialize(
        &manager, GetMetaClassDescription<JiraRecordManager>(), nullptr, &meta);
    if (meta.GetCurrentSectionIndex() != MetaStream::eSection_Default) {
        failure = "the read did not return to the first section";
    } else if (meta.GetPos() > meta.GetSize()) {
        failure = "the read ran past the section";
    } else if (result != MetaOpResult_Succeed && manager.GetRecords().size() != before) {
        failure = "a failed read changed the table";
    }
    meta.Close();
    return result;
}

// The file of one written table; empty when the write failed.
inline std::vector<uint8_t> Write(JiraRecordManager& manager) {
    return serialized_object_fuzz::WriteObject(&manager, GetMetaClassDescription<JiraRecordManager>(),
                                               &JiraRecordManager::MetaSerialize);
}

} // namespace JiraRecordFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* JiraRecordFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    Ptr<DataStream> input = JiraRecordFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    JiraRecordManager manager;
    manager.AddRecord("kept");
    const int32_t result = JiraRecordFuzz::Read(input, manager, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    if ((manager.GetRecords().size() - 1) * 4u > size) {
        return "more names were kept than the input holds";
    }
    return serialized_object_fuzz::CheckRewrite(manager, &JiraRecordFuzz::Read, &JiraRecordFuzz::Write);
}

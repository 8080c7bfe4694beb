// The checks the event-store fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file, read once as a store (".estore") and once as a page
// (".epage") through the classes' serialize operations. Whatever the bytes, a read must end
// inside the section, and the page heap that holds what was read may grow only with the bytes
// of the input, never with the counts it claims. A file that was read completely is then
// written, read back and written again: both writes must succeed and give the same bytes.
#pragma once

#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/EventStoragePage.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EventStoreFuzz {

using serialized_object_fuzz::StreamOf;

// The heap bytes a read may hold: every stored record costs at most this many times the bytes
// it was read from, plus the heap's first pages (at most the largest heap page each).
constexpr uint64_t kHeapBytesPerInputByte = 64;
constexpr uint64_t kHeapSlackBytes = 2 * EventStoragePage::kMaxHeapPageSize;

template <class T>
int32_t ReadAs(const Ptr<DataStream>& file, T& object, const char*& failure) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::ReadObject(
        file, &object, type, Meta::GetOperation(type, MetaOperation_Serialize), nullptr, failure);
}

template <class T>
std::vector<uint8_t> WriteAs(T& object) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::WriteObject(&object, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

inline bool HeapWithinBound(EventStoragePage* page, size_t inputSize) {
    return page == nullptr ||
           page->GetHeap().GetTotalPageBytes() <= kHeapBytesPerInputByte * inputSize + kHeapSlackBytes;
}

template <class T>
const char* Check(const uint8_t* data, size_t size, EventStoragePage* (*pageOf)(T&)) {
    const char* failure = nullptr;
    T object;
    const int32_t result = ReadAs(StreamOf(data, size), object, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (!HeapWithinBound(pageOf(object), size)) {
        return "the events read took more memory than their bytes allow";
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(object, &ReadAs<T>, &WriteAs<T>);
}

inline EventStoragePage* OpenPageOf(EventStorage& store) {
    return store.GetOpenPage();
}

inline EventStoragePage* PageItself(EventStoragePage& page) {
    return &page;
}

} // namespace EventStoreFuzz

// Null when the readers behaved; otherwise what went wrong.
inline const char* EventStoreFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    if (const char* failure = EventStoreFuzz::Check<EventStorage>(data, size, &EventStoreFuzz::OpenPageOf)) {
        return failure;
    }
    return EventStoreFuzz::Check<EventStoragePage>(data, size, &EventStoreFuzz::PageItself);
}

// Helpers of the JSON import tests: import from text, arrays of repeated elements, own-key
// counts, embedded sets, and a stream whose reads fail.
#pragma once

#include "Meta/PropertySets/PropertySet.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Streams/DataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace property_set_json_test {

using handle_test::CacheFixture;

inline Ptr<DataStream> StreamOfText(const std::string& text) {
    return handle_test::StreamOfBytes(handle_test::ByteVector(text.begin(), text.end()));
}

inline bool Import(PropertySet& set, const std::string& text) {
    return PropertySet::ImportJSON(&set, StreamOfText(text));
}

// An array of count copies of element.
inline std::string ArrayOf(int64_t count, const char* element) {
    std::string text = "[";
    for (int64_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += element;
    }
    return text + "]";
}

// The number of own keys.
inline int32_t OwnKeyCount(PropertySet& set) {
    return set.GetNumKeys(false);
}

inline PropertySet* Embedded(PropertySet& set, const char* key) {
    return set.GetKeyValue<PropertySet>(Symbol(key), false);
}

// A stream that reports a size but whose reads fail.
class UnreadableStream final : public DataStream {
public:
    UnreadableStream() : DataStream(ResourceAddress()) {}
    bool DoRead(DataStreamOp&) override { return false; }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 8; }
};

using PropertySetJsonTest = CacheFixture;

} // namespace property_set_json_test

// The checks the container stream fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is the content of section 1 of a serialized file: it is wrapped in a current-form
// header (no class table, empty sections 2 and 3) and read through the serialize operation of
// the description of each container type below into a fresh object made by that description.
// After every read:
//   - the element count is bounded by the input: every element of a type that always takes
//     bytes must have had its bytes (one element more is allowed on a failed read: the element
//     being read when the bytes ran out), and elements that take no bytes stay within
//     kMaxBytelessElementCount; nested containers are bounded the same way in total;
//   - when the read succeeded, writing the object and reading that file into a fresh object
//     succeeds, ends exactly at the end of the section and writes the same file again; for
//     the types whose form has one spelling per value (arrays, lists and deques of ints and
//     Strings, read from a non-negative count), the written section is the input's consumed
//     prefix byte for byte;
//   - the object is deleted through its description.
// Out-of-bounds accesses, leaks, use of dead elements and huge allocations are left to the
// sanitizers.
//
// Uncompressed memory streams move no data through jobs, so the caller needs no job scheduler.
#pragma once

#include "Containers/ArrayDescriptions.h"
#include "Containers/ContainerElementPolicy.h"
#include "Containers/ContainerSerialize.h"
#include "Containers/DArray.h"
#include "Containers/DCArray.h"
#include "Containers/Deque.h"
#include "Containers/List.h"
#include "Containers/Map.h"
#include "Containers/SArray.h"
#include "Containers/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace container_stream_fuzz {

using Bytes = std::vector<uint8_t>;

// Inputs larger than this are passed without a check (the form caps sections at 2^31 - 1).
inline constexpr size_t kMaxInputSize = 1u << 20;

inline void PutU32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline uint32_t GetU32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A current-form file: magic, the sizes of sections 1 to 3, an empty class table, section 1.
inline Bytes FileAround(const uint8_t* section, size_t size) {
    Bytes file;
    file.reserve(20 + size);
    for (const char c : {'6', 'V', 'S', 'M'}) {
        file.push_back(static_cast<uint8_t>(c));
    }
    PutU32(file, static_cast<uint32_t>(size));
    PutU32(file, 0);
    PutU32(file, 0);
    PutU32(file, 0);
    if (size > 0) {
        file.insert(file.end(), section, section + size);
    }
    return file;
}

// Section 1 of an uncompressed current-form file the engine wrote; empty with ok false when
// the file is not one.
inline Bytes Section1Of(const Bytes& file, bool& ok) {
    ok = false;
    if (file.size() < 20) {
        return {};
    }
    const uint64_t header = 20 + 12 * uint64_t{GetU32(file, 16)};
    const uint32_t storedSize = GetU32(file, 4);
    if ((storedSize & 0x80000000u) != 0 || file.size() < header + storedSize) {
        return {};
    }
    ok = true;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header),
                 file.begin() + static_cast<std::ptrdiff_t>(header + storedSize));
}

inline int32_t SerializeThrough(void* object, MetaClassDescription* description, MetaStream& stream) {
    MetaOperation function =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (function == nullptr) {
        function = &Meta::DefaultSerialize;
    }
    return function(object, description, nullptr, &stream);
}

// An object made and deleted by its description's object functions.
class DescribedObject {
public:
    explicit DescribedObject(MetaClassDescription* description)
        : mpDescription(description), mpObject(description->mpObjectFunctions->mpNew()) {}
    ~DescribedObject() {
        if (mpObject != nullptr) {
            mpDescription->mpObjectFunctions->mpDelete(mpObject);
        }
    }
    DescribedObject(const DescribedObject&) = delete;
    DescribedObject& operator=(const DescribedObject&) = delete;

    void* Get() const { return mpObject; }

private:
    MetaClassDescription* mpDescription;
    void* mpObject;
};

struct ReadOutcome {
    bool mbAttached = false;
    int32_t mResult = MetaOpResult_Error;
    uint64_t mConsumed = 0;    // section position after the read
    uint64_t mSectionSize = 0; // section 1's size
};

// Reads file's section 1 into object through description's serialize operation.
inline ReadOutcome ReadFile(const Bytes& file, void* object, MetaClassDescription* description) {
    ReadOutcome outcome;
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("container stream fuzz input"),
                                                const_cast<uint8_t*>(file.data()), file.size());
    if (!buffer) {
        return outcome;
    }
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        stream.Close();
        return outcome;
    }
    outcome.mbAttached = true;
    outcome.mResult = SerializeThrough(object, description, stream);
    outcome.mConsumed = stream.GetPos();
    outcome.mSectionSize = stream.GetSize();
    stream.Close();
    return outcome;
}

// Writes object through description into an uncompressed file; ok false when the stream
// refused.
inline Bytes WriteFile(void* object, MetaClassDescription* description, int32_t& result, bool& ok) {
    ok = false;
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("container stream fuzz output"), nullptr);
    if (!memory) {
        return {};
    }
    MetaStream stream;
    const bool compress = false;
    if (!stream.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        stream.Close();
        return {};
    }
    result = SerializeThrough(object, description, stream);
    stream.Close();
    Bytes bytes(memory->GetSize());
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        if (!memory->Read(op) || op.mDoneCount != bytes.size()) {
            return {};
        }
    }
    ok = true;
    return bytes;
}

// --- What each container type must respect. ---

// Elements of the top level and, for nested containers, of the level below.
struct ElementCounts {
    uint64_t mTop = 0;
    uint64_t mInner = 0;
};

template <typename T>
ElementCounts CountOf(const DCArray<T>& array) {
    ElementCounts counts{static_cast<uint64_t>(array.GetSize()), 0};
    if constexpr (requires(const T& element) { element.GetSize(); }) {
        for (const T& element : array) {
            counts.mInner += static_cast<uint64_t>(element.GetSize());
        }
    }
    return counts;
}
template <typename T>
ElementCounts CountOf(const DArray<T>& array) {
    return {static_cast<uint64_t>(array.GetSize()), 0};
}
template <typename T, int N>
ElementCounts CountOf(const SArray<T, N>&) {
    return {static_cast<uint64_t>(N), 0};
}
template <typename T>
ElementCounts CountOf(const List<T>& list) {
    return {list.GetSize(), 0};
}
template <typename T>
ElementCounts CountOf(const Deque<T>& deque) {
    return {static_cast<uint64_t>(deque.GetSize()), 0};
}
template <typename K, typename V>
ElementCounts CountOf(const Map<K, V>& map) {
    ElementCounts counts{map.size(), 0};
    if constexpr (requires(const V& value) { value.GetSize(); }) {
        for (const auto& entry : map) {
            counts.mInner += static_cast<uint64_t>(entry.second.GetSize());
        }
    }
    return counts;
}
template <typename T>
ElementCounts CountOf(const Set<T>& set) {
    return {set.size(), 0};
}

struct TypeRule {
    // Fewest bytes a top-level element takes; 0: it may take none (count capped instead).
    uint32_t mTopBytes;
    // Fewest bytes an element of the nested level takes (0 when there is no nested level).
    uint32_t mInnerBytes;
    // The written section equals the consumed input (for a counted form: when the input's
    // count is not negative, since any negative count reads as none and is written as 0).
    bool mbCanonical;
    // The form starts with an int32 count (everything but the fixed array).
    bool mbCounted = true;
};

// Whether counts respects rule for a read that consumed consumed bytes of a size-byte section.
inline const char* CheckCounts(const ElementCounts& counts, const TypeRule& rule, bool succeeded,
                               uint64_t consumed, uint64_t size) {
    // A failed read may hold the element it was reading when the bytes ran out.
    const uint64_t slack = succeeded ? 0 : 1;
    if (rule.mTopBytes == 0) {
        if (counts.mTop > static_cast<uint64_t>(kMaxBytelessElementCount)) {
            return "more elements that take no bytes than the cap";
        }
    } else if (counts.mTop > (succeeded ? consumed : size) / rule.mTopBytes + slack) {
        return "more elements than the input's bytes can hold";
    }
    if (rule.mInnerBytes != 0 && counts.mInner > (succeeded ? consumed : size) / rule.mInnerBytes + slack) {
        return "more nested elements than the input's bytes can hold";
    }
    return nullptr;
}

// Reads the input into a fresh C and checks the result (see the top of the file).
template <typename C>
const char* CheckType(const Bytes& file, const uint8_t* section, size_t size, const TypeRule& rule) {
    MetaClassDescription* description = GetMetaClassDescription<C>();
    if (description == nullptr || description->mpObjectFunctions == nullptr) {
        return "the container has no description";
    }
    if (MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize) == nullptr) {
        return "the container's description has no serialize operation";
    }
    DescribedObject read(description);
    if (read.Get() == nullptr) {
        return nullptr; // no memory: nothing to judge
    }
    const ReadOutcome outcome = ReadFile(file, read.Get(), description);
    if (!outcome.mbAttached) {
        return "a current-form header around the input was refused";
    }
    if (outcome.mSectionSize != size || outcome.mConsumed > size) {
        return "the section is not the input";
    }
    const bool succeeded = outcome.mResult == MetaOpResult_Succeed;
    if (const char* failure = CheckCounts(CountOf(*static_cast<const C*>(read.Get())), rule, succeeded,
                                          outcome.mConsumed, size)) {
        return failure;
    }
    if (!succeeded) {
        return nullptr;
    }

    int32_t writeResult = MetaOpResult_Error;
    bool ok = false;
    const Bytes written = WriteFile(read.Get(), description, writeResult, ok);
    if (!ok) {
        return "writing what was read could not be attached";
    }
    if (writeResult != MetaOpResult_Succeed) {
        return "writing what was read failed";
    }
    const Bytes writtenSection = Section1Of(written, ok);
    if (!ok) {
        return "the written file is not an uncompressed current-form file";
    }
    int32_t count = 0;
    if (rule.mbCounted && size >= 4) {
        std::memcpy(&count, section, 4);
    }
    if (rule.mbCanonical && count >= 0 &&
        (writtenSection.size() != outcome.mConsumed ||
         (outcome.mConsumed > 0 && std::memcmp(writtenSection.data(), section, outcome.mConsumed) != 0))) {
        return "the written section differs from the bytes read";
    }

    DescribedObject again(description);
    if (again.Get() == nullptr) {
        return nullptr;
    }
    const ReadOutcome second = ReadFile(written, again.Get(), description);
    if (!second.mbAttached) {
        return "the engine's own file was refused";
    }
    if (second.mResult != MetaOpResult_Succeed) {
        return "reading the engine's own file failed";
    }
    if (second.mConsumed != second.mSectionSize) {
        return "reading the engine's own file did not end at the end of its section";
    }
    const Bytes rewritten = WriteFile(again.Get(), description, writeResult, ok);
    if (!ok || writeResult != MetaOpResult_Succeed) {
        return "writing the second read failed";
    }
    if (rewritten != written) {
        return "the round trip changed the bytes";
    }
    return nullptr;
}

} // namespace container_stream_fuzz

// Null when every container reader behaved; otherwise what went wrong and for which type.
inline const char* ContainerStreamFuzzCheck(const uint8_t* data, size_t size) {
    using namespace container_stream_fuzz;
    if (size > kMaxInputSize) {
        return nullptr;
    }
    const Bytes file = FileAround(data, size);

    struct Entry {
        const char* mpName;
        const char* (*mpCheck)(const Bytes&, const uint8_t*, size_t, const TypeRule&);
        TypeRule mRule;
    };
    static const Entry kEntries[] = {
        {"DCArray<int>", &CheckType<DCArray<int>>, {4, 0, true}},
        {"DCArray<String>", &CheckType<DCArray<String>>, {4, 0, true}},
        {"DCArray<DCArray<int>>", &CheckType<DCArray<DCArray<int>>>, {4, 4, false}},
        {"DCArray<Ptr>", &CheckType<DCArray<Ptr<PtrBase>>>, {0, 0, true}},
        {"DArray<int>", &CheckType<DArray<int>>, {4, 0, true}},
        // A fixed array holds its three elements whatever is read: no count to bound.
        {"SArray<int,3>", &CheckType<SArray<int, 3>>, {0, 0, true, false}},
        {"List<int>", &CheckType<List<int>>, {4, 0, true}},
        {"List<String>", &CheckType<List<String>>, {4, 0, true}},
        {"List<Ptr>", &CheckType<List<Ptr<PtrBase>>>, {0, 0, true}},
        {"Deque<int>", &CheckType<Deque<int>>, {4, 0, true}},
        {"Map<String,float>", &CheckType<Map<String, float>>, {8, 0, false}},
        {"Map<Symbol,int>", &CheckType<Map<Symbol, int>>, {12, 0, false}},
        {"Set<String>", &CheckType<Set<String>>, {4, 0, false}},
        {"Map<int,DCArray<String>>", &CheckType<Map<int, DCArray<String>>>, {8, 4, false}},
    };
    static thread_local char message[160];
    for (const Entry& entry : kEntries) {
        if (const char* failure = entry.mpCheck(file, data, size, entry.mRule)) {
            std::snprintf(message, sizeof(message), "%s: %s", entry.mpName, failure);
            return message;
        }
    }
    return nullptr;
}

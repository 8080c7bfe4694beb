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
//     prefix byte for byte (the replay tests write back every type, the fuzz target one type
//     per input, see RoundTrips);
//   - the object is deleted through its description.
// The input is also read, through every type whose elements take bytes, from a section stored
// as a container around it, deflated and stored, whose size claims more than it holds
// (SectionWrapFuzz.h): the element counts must then be bounded by the bytes the container can
// deliver, and the engine heap's high-water mark during the read by a small multiple of those
// plus the readers' allowance.
// Out-of-bounds accesses, leaks and use of dead elements are left to the sanitizers.
//
// The caller provides the thread registry and the job scheduler (container sections decode
// their chunks as jobs).
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/ContainerSerialize.h"
#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/DArray.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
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
    Bytes bytes;
    if (!serialized_object_fuzz::ContentOf(memory, bytes)) {
        return {};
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

// Reads the input into a fresh C and checks the result (see the top of the file); the write
// round trip only when roundTrip is set.
template <typename C>
const char* CheckType(const Bytes& file, const uint8_t* section, size_t size, const TypeRule& rule,
                      bool roundTrip) {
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
    if (!succeeded || !roundTrip) {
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

// Reads a file whose section 1 is a container around the size-byte input into a fresh C and
// checks what the read made and held (see the top of the file).
template <typename C>
const char* CheckWrapped(const Bytes& file, size_t size, const TypeRule& rule) {
    MetaClassDescription* description = GetMetaClassDescription<C>();
    DescribedObject read(description);
    if (read.Get() == nullptr) {
        return nullptr;
    }
    ReadOutcome outcome;
    const int64_t peak =
        section_wrap_fuzz::HeapPeakOf([&] { outcome = ReadFile(file, read.Get(), description); });
    if (!outcome.mbAttached) {
        return "a container section around the input was refused";
    }
    const uint64_t deliverable = section_wrap_fuzz::DeliverableBytes(size);
    const bool succeeded = outcome.mResult == MetaOpResult_Succeed;
    if (succeeded && outcome.mConsumed > deliverable) {
        return "a read from a container section succeeded past the bytes it holds";
    }
    if (const char* failure = CheckCounts(CountOf(*static_cast<const C*>(read.Get())), rule, succeeded,
                                          outcome.mConsumed, deliverable)) {
        return failure;
    }
    if (peak > section_wrap_fuzz::WrappedBytesLimit(size, file.size())) {
        return "reading a container section held more memory than its bytes allow";
    }
    return nullptr;
}

} // namespace container_stream_fuzz

// How much of the check an input gets.
enum class RoundTrips {
    // Every type is written back, and read from both container forms: the replay tests.
    eEveryType,
    // One type, chosen by a hash of the input, is written back, and the container form is
    // chosen by the hash too: the fuzz target, where writing fourteen files (each section a
    // 256 KiB memory page) and opening twenty-two containers would be most of an input's cost.
    eOneTypePerInput,
};

namespace container_stream_fuzz {

// One container type an input is read through, with what it must respect.
struct FuzzType {
    const char* mpName;
    const char* (*mpCheck)(const Bytes&, const uint8_t*, size_t, const TypeRule&, bool);
    const char* (*mpCheckWrapped)(const Bytes&, size_t, const TypeRule&);
    TypeRule mRule;
};
// The name and the two checks of a FuzzType for container type C: {CONTAINER_STREAM_FUZZ_TYPE(
// "name", C), rule}.
#define CONTAINER_STREAM_FUZZ_TYPE(name, ...)                                                                \
    name, &container_stream_fuzz::CheckType<__VA_ARGS__>, &container_stream_fuzz::CheckWrapped<__VA_ARGS__>

// FNV-1a of the input: it picks what a sampled check does.
inline uint32_t InputHash(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash;
}

// Null when the size-byte input read through each of the count types behaved; otherwise what
// went wrong and for which type (valid until the thread's next check).
inline const char* CheckTypes(const FuzzType* types, size_t count, const uint8_t* data, size_t size,
                              RoundTrips roundTrips) {
    if (size > kMaxInputSize) {
        return nullptr;
    }
    const Bytes file = FileAround(data, size);
    const Bytes deflated =
        section_wrap_fuzz::FileWithWrappedSections(data, size, section_wrap_fuzz::Wrap::eDeflated);
    const Bytes stored =
        section_wrap_fuzz::FileWithWrappedSections(data, size, section_wrap_fuzz::Wrap::eStored);
    const uint32_t hash = InputHash(data, size);
    const size_t roundTripType = hash % count;
    static thread_local char message[160];
    for (size_t i = 0; i < count; ++i) {
        const FuzzType& type = types[i];
        const bool roundTrip = roundTrips == RoundTrips::eEveryType || i == roundTripType;
        const char* failure = type.mpCheck(file, data, size, type.mRule, roundTrip);
        const char* variant = "";
        // Elements that take no bytes are bounded by their count limit, not by the bytes a
        // section claims: the container sections are read for the other types.
        const bool wrapped = type.mRule.mTopBytes != 0;
        const bool every = roundTrips == RoundTrips::eEveryType;
        if (failure == nullptr && wrapped && (every || (hash & 0x80000000u) == 0)) {
            failure = type.mpCheckWrapped(deflated, size, type.mRule);
            variant = ", deflated section";
        }
        if (failure == nullptr && wrapped && (every || (hash & 0x80000000u) != 0)) {
            failure = type.mpCheckWrapped(stored, size, type.mRule);
            variant = ", stored section";
        }
        if (failure != nullptr) {
            std::snprintf(message, sizeof(message), "%s%s: %s", type.mpName, variant, failure);
            return message;
        }
    }
    return nullptr;
}

} // namespace container_stream_fuzz

// Null when every container reader behaved; otherwise what went wrong and for which type.
inline const char* ContainerStreamFuzzCheck(const uint8_t* data, size_t size,
                                            RoundTrips roundTrips = RoundTrips::eEveryType) {
    using namespace container_stream_fuzz;
    static const FuzzType kTypes[] = {
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<int>", DCArray<int>), {4, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<String>", DCArray<String>), {4, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<DCArray<int>>", DCArray<DCArray<int>>), {4, 4, false}},
        {CONTAINER_STREAM_FUZZ_TYPE("DCArray<Ptr>", DCArray<Ptr<PtrBase>>), {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("DArray<int>", DArray<int>), {4, 0, true}},
        // A fixed array holds its three elements whatever is read: no count to bound.
        {CONTAINER_STREAM_FUZZ_TYPE("SArray<int,3>", SArray<int, 3>), {0, 0, true, false}},
        {CONTAINER_STREAM_FUZZ_TYPE("List<int>", List<int>), {4, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("List<String>", List<String>), {4, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("List<Ptr>", List<Ptr<PtrBase>>), {0, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("Deque<int>", Deque<int>), {4, 0, true}},
        {CONTAINER_STREAM_FUZZ_TYPE("Map<String,float>", Map<String, float>), {8, 0, false}},
        {CONTAINER_STREAM_FUZZ_TYPE("Map<Symbol,int>", Map<Symbol, int>), {12, 0, false}},
        {CONTAINER_STREAM_FUZZ_TYPE("Set<String>", Set<String>), {4, 0, false}},
        {CONTAINER_STREAM_FUZZ_TYPE("Map<int,DCArray<String>>", Map<int, DCArray<String>>), {8, 4, false}},
    };
    return CheckTypes(kTypes, std::size(kTypes), data, size, roundTrips);
}

// The one stream form of the reflected containers (DCArray, DArray, List, Deque) and of the
// fixed array SArray, built once for every container kind.
//
// Form: a signed 32-bit element count (little-endian, MetaStream::SerializeInt), then each
// element as its own type's serialize operation writes it (Meta::DefaultSerialize when it has
// none), in container order, with no block, name or version of the container's own. A count of
// 0 or below means no elements follow. A fixed array is its N elements without a count.
//
// Around the elements a container kind with a label calls the stream's annotation hooks, which
// the engine's MetaStream leaves empty: BeginDebugName(label, 0), SetObjectAsArrayType, per
// element BeginAnonObject(element when writing, null when reading) ... EndAnonObject(token), and
// EndDebugName(label). A kind without a label calls none.
//
// Reading appends: the elements read come after those already held; nothing is cleared. Nothing
// read is trusted: a count larger than the bytes left in the stream's current section is
// refused before anything is reserved (MetaOpResult_Error, nothing appended), and for element
// types that may take no bytes at all (not serialized, or a class without serialized members
// and without a serializer of its own: pointers, Ptr, WeakPtr, empty records) the count is
// also bounded by kMaxBytelessElementCount. The bytes left are only what a compressed section
// claims to hold, so a count that passes is still no evidence: storage grows as elements
// arrive (a first step of at most 64 KiB is reserved). Every element whose read took no byte
// of the stream (whatever its type, a serializer that writes nothing included) is counted:
// past kMaxBytelessElementCount in one container, or past the stream's allowance for them
// (MetaStream::kBytelessElementAllowance over the whole read), reading ends with
// MetaOpResult_Error. Reading stops when the stream meets bad bytes.
//
// Results: writing or reading fails as a whole when an element fails. A write that fails takes
// back everything it wrote, in every section (WriteWhole): the stream is as it was before the
// container, so a file never states a count with fewer elements behind it. Elements whose type
// is flagged never to be serialized take no bytes in both directions, so they succeed (their
// owners go on serializing); reading them appends default elements.
//
// Threads: the caller owns the container and the stream for the call; no lock is taken.
#pragma once

#include "Containers/Descriptions/ContainerMetaOperations.h"

#include <cstdint>

class MetaStream;

// Count limit for element types that can take no bytes in a stream (see above).
inline constexpr int32_t kMaxBytelessElementCount = 65536;
// Bytes charged per element that took no bytes besides its own size (a node's links).
inline constexpr uint64_t kBytelessElementOverhead = 32;

// How a container kind treats an element that does not succeed.
enum class ContainerFailureRule : int32_t {
    // DCArray, SArray: stop at the first element result other than MetaOpResult_Succeed and
    // return it (the element read stays in the container).
    eStopAtFirstFailure,
    // List, Deque, DArray: go on with the next element; MetaOpResult_Error at the end.
    eVisitEveryElement,
};

// What the shared body needs of one container kind.
struct ContainerStreamForm {
    // The annotation label ("DCArray", "List"), or null for a kind that calls no hook.
    const char* mpLabel = nullptr;
    ContainerFailureRule mRule = ContainerFailureRule::eStopAtFirstFailure;
};

// Where elements read from a stream go.
struct ContainerAppendTarget {
    void* mpContainer = nullptr;
    // Makes room for count more elements with one allocation; null for a kind that cannot
    // reserve. False: the container is as it was, nothing is read and the result is
    // MetaOpResult_Failed.
    bool (*mpReserve)(void* container, int32_t count) = nullptr;
    // Constructs a default element after the last one and returns it; null when it could not
    // be made (reading then ends with MetaOpResult_Failed).
    void* (*mpAppendDefault)(void* container) = nullptr;
};

namespace ContainerSerialize {

// MetaOperation_Serialize of a counted container. Writing (stream mode 2) writes walk's count
// and elements; any other mode reads the count and appends through target. The element
// description always comes from walk; walk's elements are only read when writing, target only
// used when reading. A container of more than 2^31 - 1 elements cannot be written: nothing is
// written and the result is MetaOpResult_Error.
int32_t Serialize(const ContainerElementWalk& walk, const ContainerAppendTarget& target,
                  const ContainerStreamForm& form, MetaStream& stream);

// MetaOperation_Serialize of a fixed array: its elements in place, label "SArray", no count;
// stops at the first element result other than MetaOpResult_Succeed and returns it.
int32_t SerializeFixed(const ContainerElementWalk& walk, MetaStream& stream);

// Runs write, the whole write of one container to stream, and returns its result; when that is
// not MetaOpResult_Succeed, everything it wrote is taken back (MetaStream::RewindWrite). Every
// container kind's write goes through it.
int32_t WriteWhole(MetaStream& stream, int32_t (*write)(const void* context, MetaStream& stream),
                   const void* context);

// Whether an element of description can occupy no bytes in a stream (see above).
bool CanTakeNoBytes(const MetaClassDescription* elementDescription);

// The memory charged to a read for one element of description that took no bytes: its size
// and the links of a node.
uint64_t BytelessElementCost(const MetaClassDescription* elementDescription);

// Counts one more element that took no bytes of stream (byteless: the container's count so
// far) and charges elementCost to the stream's allowance; false once either limit is passed.
// Every reader of counted elements calls it.
bool AcceptBytelessElement(MetaStream& stream, uint64_t elementCost, int32_t& byteless);

} // namespace ContainerSerialize

// EventStorageStream: the stream forms that event store and page files share: the event
// record, blocks holding a String, the class check of the two resource classes and the size
// measure of a write.
//
// Event record: uint32 id, int32 severity, then a block of: int32 group count G, int32
// reserved (0), G group headers (Symbol key, int32 value count N, N type bytes), then for each
// group in order its values (Symbol for type 0, int64 for type 1, double for type 2, nothing
// for any other type), each followed by its int8 level.
//
// Reading trusts nothing: every count is bounded by the bytes left before anything is
// allocated, and a record whose block is not used up exactly is refused.
//
// Threads: none of its own; a stream and a heap belong to one thread at a time.
#pragma once

#include <cstdint>

class EventLoggerEvent;
class LinearHeap;
class MetaClassDescription;
class MetaStream;
class String;

namespace EventStorageStream {

// Writing: lists description in the stream's class table. Reading: the table must list the
// class in its current layout (these classes have no older one).
bool CheckClass(MetaStream& stream, MetaClassDescription* description);

// A String inside a block; false on a damaged block or String.
bool SerializeStringBlock(MetaStream& stream, String& text);

void WriteEvent(MetaStream& stream, const EventLoggerEvent& event);
// Reads one record into a new event of heap; null when the record is damaged or the heap ran
// out (what was allocated stays in the heap, unlisted).
EventLoggerEvent* ReadEvent(MetaStream& stream, LinearHeap& heap);

// The size of writing object (its serialize and second pass) through a MetaStream over a
// memory stream named name, with section compression as asked; -1 when the write failed.
int32_t MeasureObject(void* object, MetaClassDescription* description, const char* name, bool compress);

} // namespace EventStorageStream

// Helpers of the chore classes' own serializers: the bytes a read may still take, the bound on
// stored counts, and one object serialized through its class (its own operation 74, else the
// default member walk).
//
// Counts read from a stream are outside data: a count is accepted only when that many entries
// of at least their smallest stored size fit in the bytes left, so memory grows with the bytes
// actually read.
//
// Threads: the caller's stream, one thread at a time.
#pragma once

#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"

#include <cstdint>

class MetaClassDescription;

namespace ChoreSerialize {

// The bytes left to read in the current section, within the innermost open block.
uint64_t BytesLeft(MetaStream& stream);
// Whether count entries of at least minBytes each fit in the bytes left (always in write mode);
// a negative count never fits.
bool CountFits(MetaStream& stream, int32_t count, uint64_t minBytes);
// Operation 74 on object of description: the class's own, else Meta::DefaultSerialize.
int32_t SerializeObject(void* object, MetaClassDescription* description, MetaStream& stream);

} // namespace ChoreSerialize

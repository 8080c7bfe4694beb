// The fuzz checks' way to read bytes through a stream: a memory stream holding a copy of them,
// for an input itself or a file a check makes from it. The stream owns its copy, so the bytes
// may go once it is made.
#pragma once

#include "Core/Symbol.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>

namespace fuzz_input {

// A memory stream holding a copy of the bytes; null when it cannot be made. size must fit in 32
// bits (the checks pass larger inputs over).
inline Ptr<DataStream> StreamOf(const uint8_t* data, size_t size) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("fuzz input"), nullptr);
    if (stream && size > 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mLength = static_cast<uint32_t>(size);
        if (!stream->Write(op)) {
            return Ptr<DataStream>();
        }
    }
    return stream;
}

} // namespace fuzz_input

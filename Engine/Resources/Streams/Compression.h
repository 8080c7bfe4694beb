// Compression: the raw deflate codec of the chunked container's chunks (RFC 1951 data with
// no zlib header and no checksum). Writing favours speed (level 1, largest memory level);
// reading must restore exactly the length the container promises.
//
// Invariant: neither function leaves an allocation behind or writes outside the output
// buffer it was given; a false result means the output bytes are unspecified.
//
// Threads: both functions may run on any number of threads at once. The deflater's working
// memory is cut from the calling thread's scratch area (its mark is restored afterwards), or
// from a temporary heap of the call when the area has no room.
#pragma once

#include <cstdint>

// Raw-deflates inputLength bytes at input into output, which holds outputLength bytes. On
// success outputLength becomes the compressed length and the result is true; when the
// compressed data does not fit (or the codec fails) the result is false and outputLength is
// left as it was.
bool CompressDeflate(uint8_t* output, uint32_t& outputLength, const uint8_t* input, uint32_t inputLength);

// Raw-inflates inputLength bytes at input into output, which holds expectedLength bytes.
// True only when the data is a valid deflate stream that produces exactly expectedLength
// bytes; corrupt data, a shorter result or one that would overflow the buffer give false.
bool DecompressInflate(uint8_t* output, uint32_t expectedLength, const uint8_t* input, uint32_t inputLength);

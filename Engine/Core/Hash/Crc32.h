// CRC-32 routines: the engine's 32-bit checksum (object-state checksums, stream checksums).
//
// The code is the standard CRC-32 of zlib's crc32 (ISO-HDLC: reflected polynomial 0xEDB88320,
// value complemented before and after each update). An update from 0 gives the plain
// checksum, and passing a previous result continues it, so a checksum taken in pieces equals
// the one taken whole. The CRC of "123456789" is 0xCBF43926.
//
// Threads: pure functions over the caller's bytes; any thread.
#pragma once

#include <cstdint>

// The CRC-32 of count bytes continued from crc (0 to start). A null bytes pointer gives 0
// whatever the other arguments.
uint32_t CRC32Update(uint32_t crc, const void* bytes, uint64_t count);

// String::Crc32 (declared in String.h) is defined with these routines.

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

class String;

// The CRC-32 of count bytes continued from crc (0 to start). A null bytes pointer gives 0
// whatever the other arguments.
uint32_t CRC32Update(uint32_t crc, const void* bytes, uint64_t count);

// The CRC-32 from 0 of the String's bytes (all of them, zero bytes included). When
// caseSensitive is false every byte first goes through SymbolFoldTable (only A to Z fold), so
// texts that differ only in the case of ASCII letters give the same value. Empty gives 0.
uint32_t StringCrc32(const String& text, bool caseSensitive);

// Files of the operating system as byte streams. The platform's file stream implements the
// engine's DataStream over one open file with positioned transfers, so that several streams
// (sub-streams, parallel I/O jobs) can share one open file without a shared file pointer.
//
// Paths are the operating system's; '\' in a path is taken as a separator, so paths written
// by Windows tools open unchanged. A failed open gives null, which callers treat as "not found"
// or "cannot create"; an open for writing that failed, and a failed write, also say why
// (Core/Diagnostics/WriteFailure.h; the stream's own GetWriteFailure for a write).
//
// Threads: any thread may open files and use the streams; the shared open-file record is
// counted atomically and closed with its last stream.
#pragma once

#include <cstdint>

class DataStream;
class ResourceAddress;
class String;
template <class T>
class Ptr;

class DataStreamFile {
public:
    // Access flags of Open.
    static constexpr int32_t kAccessRead = 0x1;
    static constexpr int32_t kAccessWrite = 0x2;
    // Creation modes of Open: create or empty an existing file; open or create; open an
    // existing file only; create a file that does not exist yet, failing when anything (a
    // file, a folder, a symbolic link, dangling or not) has the name, so that no link can lead
    // the write elsewhere. Any other mode fails.
    static constexpr int32_t kCreateAlways = 0;
    static constexpr int32_t kOpenAlways = 1;
    static constexpr int32_t kOpenExisting = 2;
    static constexpr int32_t kCreateNew = 3;

    // A stream of kind 0 over the whole file, named by the path's file address; null when
    // the file cannot be opened as asked.
    static Ptr<DataStream> Open(const String& path, int32_t access, int32_t mode);
    // A stream over a new scratch file, readable and writable, that vanishes when its last
    // stream is destroyed; it takes the given address. Null when none can be made.
    static Ptr<DataStream> CreateTemp(const ResourceAddress& address);
};

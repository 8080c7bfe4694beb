// FileWriteFailure_Linux: the reasons the file layer gives for a create, write, flush, rename
// or removal that failed (Core/Diagnostics/WriteFailure.h), worded for the person who reads the
// line: the causes a player can mend (no space, a read-only folder, a name too long) in words of
// their own, any other error number as the system describes it.
//
// Invariant: every text returned is static (a literal or the C library's fixed description), so
// it may be kept and passed between threads.
//
// Threads: any thread.
#pragma once

// A symbolic link that the write confinement refuses to write through stands where a file was
// to be changed (WriteConfinement_Linux).
inline constexpr const char* kWriteFailureLinkInPlace =
    "a symbolic link that leads out of the engine's folders stands in place of the file";
// The folder's path and the name together are longer than the file layer handles.
inline constexpr const char* kWriteFailurePathTooLong = "the path is too long";

// The reason for the error number error (an errno value).
const char* FileWriteFailureReason(int error);
// Records the reason for error on the calling thread (RecordWriteFailure).
void RecordFileWriteFailure(int error);

// WriteFailure: why a change to a stored file failed, carried from the system call that failed
// up to the code that names the failed write.
//
// The platform's file layer knows the cause (no space left, a read-only folder, a name too
// long, a symbolic link it refuses to write through) but not what the write was for; the writer
// of a save or of the preferences knows what it was for but sees only a false. The file layer
// says why with RecordWriteFailure at the point of failure; the reason goes to the innermost
// WriteFailureScope open on the calling thread, so a writer opens a scope around its steps and
// reads the reason when a step failed. A write that runs on a job thread has no scope there: its
// stream keeps the reason of its own (DataStream::GetWriteFailure).
//
// Invariants:
// - A reason is static text (a string literal or the system's fixed description of an error
//   number): it outlives every scope and may be passed between threads as a pointer.
// - A scope keeps the first reason recorded while it is the innermost one: the failing call
//   records first, and a clean-up that fails after it (removing a temporary) says less.
// - A record made while no scope is open goes nowhere.
//
// Threads: scopes belong to their thread (a thread-local chain), so a reason never lands in a
// write of another thread; a scope ends on the thread that opened it, and scopes nest.
#pragma once

class WriteFailureScope {
public:
    // Becomes the innermost scope of the calling thread, with no reason.
    WriteFailureScope();
    // Gives the thread's innermost place back to the scope it was opened in.
    ~WriteFailureScope();
    WriteFailureScope(const WriteFailureScope&) = delete;
    WriteFailureScope& operator=(const WriteFailureScope&) = delete;

    // The first reason recorded, or null.
    const char* GetReason() const { return mpReason; }
    // Forgets the reason, so that the next failure of a later step is the one kept.
    void Clear() { mpReason = nullptr; }

private:
    friend void RecordWriteFailure(const char* reason);

    WriteFailureScope* mpOuter;
    const char* mpReason = nullptr;
};

// Records why the write in progress on the calling thread failed (static text, see above).
// Nothing happens without an open scope, for a null reason, or when the innermost scope holds a
// reason already.
void RecordWriteFailure(const char* reason);

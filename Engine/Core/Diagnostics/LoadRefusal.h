// LoadRefusal: why the load of a resource was refused, and the one line that says so. The line
// of a failed write (a save, the preferences) goes out the same way (ReportWriteFailure).
//
// Readers refuse damaged input at many points, often deep inside a load whose file they never
// see. A reader says why with RecordLoadRefusal at its refusal point; the reason goes to the
// innermost LoadRefusalScope open on the calling thread, the load in progress there. The layer
// that knows the file (the handle load, the asynchronous loader, the sound bank loader, the
// shader package loader) opens the scope around its read and, when the read fails, reports
// "<file>: <reason>" through the scope, with a generic reason when the reader recorded none.
// A file's line is written once for the life of the process, however often its load is
// refused again.
//
// Invariants:
// - A scope keeps the first reason recorded while it is the innermost one: the earliest refusal
//   point is the most specific, and what fails further up because of it says less. A record
//   made while no scope is open goes nowhere.
// - Every line goes out through ReportLoadRefusal: to the installed sink, or to the error
//   stream when there is none (the engine program installs none).
// - A file's line is written at most once until ForgetReportedLoadRefusals; a failed write's
//   line once for each file and reason.
//
// Threads: loads run on the main thread, job threads and the audio thread at once. Scopes and
// records belong to their thread (a thread-local chain of scopes), so a reason never lands in
// a load of another thread; a scope ends on the thread that opened it, and scopes nest (a job
// that runs another job while it waits opens the inner one inside its own). ReportLoadRefusal,
// the sink and the set of reported files are under one lock; any thread may report.
#pragma once

#include <cstddef>

// The reason given for a refused load whose reader recorded none.
inline constexpr const char* kLoadRefusalUnreadable =
    "the data is damaged or of a form the engine does not read";

class LoadRefusalScope {
public:
    // Longer reasons are cut to fit.
    static constexpr size_t kReasonCapacity = 200;

    // Becomes the innermost scope of the calling thread, with no reason.
    LoadRefusalScope();
    // Gives the thread's innermost place back to the scope it was opened in.
    ~LoadRefusalScope();
    LoadRefusalScope(const LoadRefusalScope&) = delete;
    LoadRefusalScope& operator=(const LoadRefusalScope&) = delete;

    bool HasReason() const { return mReason[0] != '\0'; }
    // The reason recorded, or the empty text.
    const char* GetReason() const { return mReason; }
    // The reason recorded, or fallback when there is none.
    const char* GetReasonOr(const char* fallback) const { return HasReason() ? mReason : fallback; }
    // Reports the refused load of file with the reason recorded, or fallback when there is
    // none; false when the file's line was written before.
    bool Report(const char* file, const char* fallback = kLoadRefusalUnreadable) const;

private:
    friend void RecordLoadRefusal(const char* format, ...);

    LoadRefusalScope* mpOuter;
    char mReason[kReasonCapacity];
};

// Records why the load in progress on the calling thread is refused (a printf format). Nothing
// happens without an open scope or when the innermost scope holds a reason already.
void RecordLoadRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "<file>: <reason>\n" unless a line of file was written before; true when it wrote.
// A null file or reason counts as the empty text.
bool ReportLoadRefusal(const char* file, const char* reason);

// Writes "<file>: <reason>\n" for a failed write unless that same line was written before;
// true when it wrote. A file whose writes fail for two causes is named once for each.
bool ReportWriteFailure(const char* file, const char* reason);

// Where the lines go: sink(line, user) with each whole line, its newline included; a null sink
// puts the error stream back. For tests, which capture the lines this way.
using LoadRefusalSink = void (*)(const char* line, void* user);
void SetLoadRefusalSink(LoadRefusalSink sink, void* user);

// Forgets which files and failed writes were reported, so that each is reported again once.
// For tests.
void ForgetReportedLoadRefusals();

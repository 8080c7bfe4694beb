// SessionLogDiskLimits: the bytes and the number of files that session logs may take in the
// user folder "<User>/". It keeps the session log files it knows (recorded by tracked saves
// and by Scan), oldest first, with their sizes. A tracked save first reserves its bytes:
// while the limits would be exceeded, the oldest recorded page files are deleted; store files
// are never deleted here. What cannot get below the limits is refused, and the save does not
// happen.
//
// Deletes reach only page files of the form "<store base>_Page<digits>.epage" and ".tmpevent"
// files; store files are recorded, never deleted.
//
// While the limit switch (engine preference, default on) is off, every reservation succeeds
// and no delete is queued. Until Scan has run, the limits are 0: with the switch on, every
// reservation is over them and is refused once no recorded page is left to delete.
//
// Lifetime: one per process between engine start-up and shut-down (Create, Destroy, Get).
// Threads: Reserve, AddFile, Scan and Update run on the main thread (the recorded list has no
// lock); the pending-delete queue is guarded by mLock, as delete jobs are queued from any
// thread that saves.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/String.h"
#include "CriticalSection.h"

#include <cstdint>
#include <deque>
#include <vector>

class SessionLogDiskLimits {
public:
    struct RecordedFile {
        String mName;
        uint64_t mSize = 0;
    };

    static constexpr uint32_t kLockSpinCount = 4000;
    // The limits the engine scans with after creating the limits.
    static constexpr uint64_t kEngineByteLimit = 32ull * 1024 * 1024;
    static constexpr uint64_t kEngineFileLimit = 256;

    static void Create();
    // Completes the pending deletes, waiting for each, then destroys the limits.
    static void Destroy();
    static SessionLogDiskLimits* Get();

    // The engine preference that switches the limits on (default true).
    static bool IsLimitSwitchOn();

    // True when a file of bytes may be written, after deleting the oldest recorded page files
    // as needed.
    bool Reserve(int32_t bytes);
    // Records a written file with its size, or updates the size of a recorded one.
    void AddFile(const String& name, uint64_t bytes);
    // Starts deleting a page file or a ".tmpevent" file of "<User>/" as a job; any other name
    // is left alone.
    void QueueDelete(const String& name);
    // Retires finished delete jobs, oldest first (with wait set, waiting for each).
    void ProcessDeletes(bool wait);
    // Per frame: when initialised, ProcessDeletes(false).
    void Update();
    // Sets the limits, forgets the recorded files and records the session log files of
    // "<User>/" whose names start with one of prefixes; pages of no store of their prefix
    // are deleted, and so are the prefix's ".tmpevent" files in "<Temp>/".
    void Scan(uint64_t byteLimit, uint64_t fileLimit, const std::vector<String>& prefixes);

    bool IsInitialized() const { return mbInitialized; }
    uint64_t GetByteLimit() const { return mByteLimit; }
    uint64_t GetFileLimit() const { return mFileLimit; }
    uint64_t GetRecordedBytes() const { return mRecordedBytes; }
    const std::vector<RecordedFile>& GetRecordedFiles() const { return mFiles; }
    int32_t GetPendingDeleteCount();

    // For tests: the limits and the recorded list as Scan would leave them.
    void SetLimits(uint64_t byteLimit, uint64_t fileLimit, bool initialized);

private:
    struct PendingDelete {
        JobHandleBase mJob;
        String mName;
    };

    SessionLogDiskLimits() = default;
    ~SessionLogDiskLimits();

    bool IsOverLimits(uint64_t bytes) const;
    void ForgetFile(const String& name);

    bool mbInitialized = false;
    uint64_t mByteLimit = 0;
    uint64_t mFileLimit = 0;
    uint64_t mRecordedBytes = 0;
    std::vector<RecordedFile> mFiles;
    // Guarded by mLock.
    std::deque<PendingDelete> mPendingDeletes;
    CriticalSection mLock{kLockSpinCount};
};

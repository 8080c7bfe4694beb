// SessionEventLogManager: what scripts set about uploading session logs: whether upload is
// enabled and which logs are registered for it. The engine uploads nothing; nothing reads
// these settings, and processing the logs does nothing.
//
// Lifetime: one per process between engine start-up and shut-down (Create, Destroy, Get).
// Threads: main thread only (script functions).
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/String.h"

class SessionEventLogManager {
public:
    static void Create();
    static void Destroy();
    static SessionEventLogManager* Get();

    void SetUploadEnabled(bool enabled) { mbUploadEnabled = enabled; }
    bool IsUploadEnabled() const { return mbUploadEnabled; }
    // Adds name to the registered logs; always true.
    bool RegisterLogForUpload(const String& name);
    // Does nothing and answers false.
    bool ProcessLogs() { return false; }
    const Set<String>& GetRegisteredLogs() const { return mRegisteredLogs; }

private:
    SessionEventLogManager() = default;

    bool mbUploadEnabled = false;
    Set<String> mRegisteredLogs;
};
